// What the managed binding tests share: the failures a case gathers, the exception an action
// throws, described, value builders, and the instance rows called on dead wrappers.
using System;
using System.Reflection;
using System.Reflection.Emit;
using System.Text;
using KelvoEngine;

namespace KelvoTest
{
    public static class Checks
    {
        static StringBuilder s_Failures = new StringBuilder();

        // Notes a failed expectation; the case returns what it gathered with Done.
        public static void Expect(bool holds, string what)
        {
            if (!holds)
                s_Failures.Append(what).Append('\n');
        }

        // The failures noted since the last call, one a line; "" when every expectation held.
        public static string Done()
        {
            string failures = s_Failures.ToString();
            s_Failures.Length = 0;
            return failures;
        }

        // Runs the action; the exception it throws, described, or "" for none.
        public static string Thrown(Action action)
        {
            try
            {
                action();
            }
            catch (Exception e)
            {
                return EchoTests.Describe(e);
            }
            return "";
        }

        public static Color MakeColor(float r, float g, float b, float a)
        {
            Color c;
            c.r = r;
            c.g = g;
            c.b = b;
            c.a = a;
            return c;
        }

        public static Rect MakeRect(float x, float y, float width, float height)
        {
            Rect r;
            r.x = x;
            r.y = y;
            r.width = width;
            r.height = height;
            return r;
        }

        const string kEmptyNullReference = "System.NullReferenceException: ";

        // Calls the member on the object given, with default arguments (a fresh local for a
        // by-reference parameter).
        static Action<object> CallOn(MethodInfo member)
        {
            DynamicMethod call = new DynamicMethod("Call_" + member.Name, typeof(void), new Type[] { typeof(object) },
                                                   typeof(Checks).Module, true);
            ILGenerator il = call.GetILGenerator();
            il.Emit(OpCodes.Ldarg_0);
            foreach (ParameterInfo p in member.GetParameters())
            {
                if (p.ParameterType.IsByRef)
                {
                    LocalBuilder local = il.DeclareLocal(p.ParameterType.GetElementType());
                    il.Emit(OpCodes.Ldloca, local);
                }
                else if (p.ParameterType.IsValueType)
                {
                    LocalBuilder local = il.DeclareLocal(p.ParameterType);
                    il.Emit(OpCodes.Ldloca, local);
                    il.Emit(OpCodes.Initobj, p.ParameterType);
                    il.Emit(OpCodes.Ldloc, local);
                }
                else
                {
                    il.Emit(OpCodes.Ldnull);
                }
            }
            il.Emit(OpCodes.Call, member);
            if (member.ReturnType != typeof(void))
                il.Emit(OpCodes.Pop);
            il.Emit(OpCodes.Ret);
            return (Action<object>)call.CreateDelegate(typeof(Action<object>));
        }

        // Calls every public instance extern each class declares on null and on that class's
        // entry of dead (a wrapper whose object is gone). The runtime refuses a null object
        // itself, with its own message, before the binding runs; the binding raises the empty
        // NullReferenceException on the dead wrapper. Gives the number of externs of each class.
        public static int[] InstanceRowsOnDead(Type[] classes, object[] dead)
        {
            int[] rows = new int[classes.Length];
            for (int c = 0; c < classes.Length; ++c)
            {
                MethodInfo[] members = classes[c].GetMethods(BindingFlags.Instance | BindingFlags.Public | BindingFlags.DeclaredOnly);
                foreach (MethodInfo member in members)
                {
                    if ((member.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) == 0)
                        continue;
                    ++rows[c];
                    string name = classes[c].Name + "." + member.Name;
                    Action<object> call = CallOn(member);
                    string onNull = Thrown(() => call(null));
                    Expect(onNull.StartsWith(kEmptyNullReference), name + " on null threw '" + onNull + "'");
                    object target = dead[c];
                    string onDead = Thrown(() => call(target));
                    Expect(onDead == kEmptyNullReference, name + " on a dead wrapper threw '" + onDead + "'");
                }
            }
            return rows;
        }

        public static int Sum(int[] values)
        {
            int sum = 0;
            foreach (int value in values)
                sum += value;
            return sum;
        }
    }
}
