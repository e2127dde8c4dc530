// Script classes for script passes: each pass writes the material being drawn into its first
// reference field and the renderer (or null) into its second before it calls a method.
using System;
using System.Runtime.CompilerServices;
using KelvoEngine;

// What the passes saw, for the tests to read: "Method material renderer;" per call, with "-"
// for null.
public static class PassJournal
{
    public static string s_Text = "";

    // Tells the test that a method ran, so it can note what had reached the device by then.
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern void Mark(string method);

    public static void Record(string method, Material material, Renderer renderer)
    {
        s_Text += method + " " + (material == null ? "-" : "m" + material.GetInstanceID()) + " " +
                  (renderer == null ? "-" : "r" + renderer.GetInstanceID()) + ";";
        Mark(method);
    }
}

// Every method, each answering its static switch.
public class FullPass : ScriptableObject
{
    public Material material;
    public Renderer renderer;
    public int calls;

    public static bool s_Supported = true;
    public static bool s_Draw = true;

    bool OnIsSupported() { PassJournal.Record("OnIsSupported", material, renderer); calls++; return s_Supported; }
    bool OnApply() { PassJournal.Record("OnApply", material, renderer); calls++; return s_Draw; }
    bool OnCleanup() { PassJournal.Record("OnCleanup", material, renderer); calls++; return true; }
    bool OnBecameVisible() { PassJournal.Record("OnBecameVisible", material, renderer); calls++; return true; }
    bool OnBecameInvisible() { PassJournal.Record("OnBecameInvisible", material, renderer); calls++; return true; }
}

// No methods: supported (the support test's default) and never drawn (the apply's).
public class BarePass : ScriptableObject
{
    public Material material;
    public Renderer renderer;
}

// Fields declared by a base class count as the leading ones.
public class DerivedPass : BarePass
{
    public int extra;

    bool OnApply() { PassJournal.Record("DerivedApply", material, renderer); return true; }
}

// Methods that give no bool: a method returning nothing and one that throws both answer false.
public class VoidPass : ScriptableObject
{
    public Material material;
    public Renderer renderer;

    void OnIsSupported() { PassJournal.Record("VoidSupported", material, renderer); }
    bool OnApply() { throw new InvalidOperationException("apply failed"); }
    int OnCleanup() { return 1; }
}

// Reference fields of other types where the material and the renderer go: writing them would
// put a Material into a string.
public class WrongFieldsPass : ScriptableObject
{
    public string first = "first";
    public string second = "second";

    bool OnIsSupported() { PassJournal.Record("WrongSupported", null, null); return true; }
    bool OnApply() { PassJournal.Record("WrongApply", null, null); return true; }
}

// Only one reference field: the renderer's place holds an int.
public class OneFieldPass : ScriptableObject
{
    public Material material;
    public int count = 7;

    bool OnIsSupported() { return true; }
}

// A script component class, which a pass cannot instantiate.
public class BehaviourPass : MonoBehaviour
{
    public Material material;
    public Renderer drawn;
}
