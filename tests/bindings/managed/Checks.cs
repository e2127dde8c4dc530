// What the managed binding tests share: the failures a case gathers and the exception an action
// throws, described.
using System;
using System.Text;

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
    }
}
