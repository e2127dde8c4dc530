// The animation bindings as scripts call them: the component, its states, clips, curves and
// events, on an animated object the native side builds (clips "Walk", keys from 1 to 3 s and an
// event at 2 s calling OnClipEvent, and "Still", without curves), and the states' wrappers
// made and dropped in numbers.
using System;
using System.Reflection;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public static class AnimationTests
    {
        const string OutOfScope = "System.NullReferenceException: Animation Event is out of scope";
        const string EmptyNull = "System.NullReferenceException: ";
        const string ReadOnly = "KelvoEngine.KelvoException: AnimationEvents sent by an Animation Event callback may " +
                                "not modify the AnimationEvent data";

        static AnimationState s_Kept;

        // Reads a value for its side effects only.
        public static void Sink(object value)
        {
        }

        // ---- Script behaviours ----

        public static string FieldInitializers(GameObject go)
        {
            AnimationFieldProbe probe = go.AddComponent("AnimationFieldProbe") as AnimationFieldProbe;
            Expect(probe != null, "the script was added");
            if (probe != null)
                Expect(probe.seven == 7 && probe.label == "set", "field initializers: " + probe.seven + " " + probe.label);
            return Done();
        }

        public static string KeepState(AnimationState state)
        {
            s_Kept = state;
            return state.name;
        }

        // A released state keeps its numbers (its name and clip go with the owner's release).
        public static string KeptWeight()
        {
            return s_Kept == null ? "none" : s_Kept.weight.ToString();
        }

        public static void DropKept()
        {
            s_Kept = null;
        }

        // Wrappers of the state at the index, made and left to the collector.
        public static void MakeWrappers(Animation animation, int index, int count)
        {
            for (int i = 0; i < count; ++i)
                Expect(animation.GetStateAtIndex(index) != null, "wrapper " + i);
        }

        public static void Collect()
        {
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        // ---- The component ----

        public static string Component(Animation animation, AnimationClip walk)
        {
            Expect(animation.clip == walk, "the default clip");
            animation.clip = null;
            Expect(animation.clip == null, "a null clip clears it");
            Expect(!animation.PlayDefaultAnimation(0), "no default clip: nothing to play");
            animation.clip = walk;
            Expect(animation.PlayDefaultAnimation(0), "the default clip plays");
            Expect(animation.IsPlaying("Walk") && !animation.IsPlaying("Still") && animation.isPlaying, "playing Walk");
            animation.Stop();
            Expect(!animation.isPlaying, "all stopped");

            Expect(animation.GetStateCount() == 2, "two states");
            Expect(Thrown(() => animation.GetStateAtIndex(-1)) == "KelvoEngine.KelvoException: Animation State out of bounds!",
                   "index -1");
            Expect(Thrown(() => animation.GetStateAtIndex(2)) == "KelvoEngine.KelvoException: Animation State out of bounds!",
                   "index 2");
            AnimationState first = animation.GetStateAtIndex(0);
            AnimationState again = animation.GetStateAtIndex(0);
            Expect(!ReferenceEquals(first, again), "two wrappers");
            first.weight = 0.25f;
            Expect(again.weight == 0.25f, "of one state");
            Expect(animation.GetState("Walk") != null && animation.GetState("Walk").name == "Walk", "GetState");
            Expect(animation.GetState("Nowhere") == null, "GetState of a missing name");

            animation.wrapMode = 2;
            Expect(animation.wrapMode == 2, "wrapMode");
            for (int i = 0; i < animation.GetStateCount(); ++i)
                Expect(animation.GetStateAtIndex(i).wrapMode == 2, "the wrap mode reaches state " + i);

            Expect(animation.Play("Nowhere", 0), "Play of a missing name answers true");
            Expect(animation.Play("Walk", 0) && animation.IsPlaying("Walk"), "Play");
            animation.Internal_StopByName("Walk");
            Expect(!animation.IsPlaying("Walk"), "stopped by name");
            AnimationState walkState = animation.GetState("Walk");
            walkState.time = 1.5f;
            animation.Rewind();
            Expect(walkState.time == 0, "rewound: " + walkState.time);
            walkState.time = 1.5f;
            animation.Internal_RewindByName("Walk");
            Expect(walkState.time == 0, "rewound by name");
            animation.Sample();

            animation.CrossFade("Walk", 0.5f, 0);
            Expect(animation.IsPlaying("Walk"), "cross-faded in");
            animation.Blend("Still", 0.5f, 0.25f);
            Expect(animation.GetState("Still").enabled, "blended in");
            animation.Stop();

            Expect(Thrown(() => animation.AddClip(null, "Copy", 0, 10, false)) == EmptyNull, "AddClip(null)");
            animation.AddClip(walk, "WalkCopy", 0, 30, false);
            Expect(animation.GetClipCount() == 3 && animation.GetState("WalkCopy") != null, "the copy was added");
            animation.RemoveClip2("WalkCopy");
            Expect(animation.GetClipCount() == 2 && animation.GetState("WalkCopy") == null, "RemoveClip2");
            Expect(Thrown(() => animation.RemoveClip(null)) == EmptyNull, "RemoveClip(null)");
            animation.SyncLayer(3);
            animation.SyncLayer(1);
            animation.SyncLayer(3);
            return Done();
        }

        public static string Queued(Animation animation)
        {
            Expect(animation.CrossFadeQueued("Nowhere", 0.25f, 0, 0) == null, "a missing name queues nothing");
            Expect(animation.PlayQueued("Nowhere", 0, 0) == null, "PlayQueued of a missing name");
            animation.Play("Walk", 0);
            AnimationState faded = animation.CrossFadeQueued("Walk", 0.25f, 0, 0);
            Expect(faded != null && faded.clip != null && faded.clip.name == "Walk", "CrossFadeQueued gives the clone");
            AnimationState queued = animation.PlayQueued("Still", 0, 0);
            Expect(queued != null && queued.clip != null && queued.clip.name == "Still", "PlayQueued gives the clone");
            return Done();
        }

        public static void SetFlags(Animation animation, bool playAutomatically, bool animatePhysics)
        {
            animation.playAutomatically = playAutomatically;
            animation.animatePhysics = animatePhysics;
            Expect(animation.playAutomatically == playAutomatically && animation.animatePhysics == animatePhysics, "flags");
        }

        // ---- States ----

        public static string States(Animation animation, Transform mix)
        {
            AnimationState walk = animation.GetState("Walk");
            AnimationState instant = animation.GetState("Instant");
            Expect(walk.clip == animation.clip, "the state's clip");
            walk.enabled = true;
            Expect(walk.enabled, "enabled");
            walk.weight = 0.5f;
            Expect(walk.weight == 0.5f, "weight");
            walk.wrapMode = 4;
            Expect(walk.wrapMode == 4, "wrapMode");
            Expect(walk.length == 3, "length " + walk.length);
            walk.time = 1.25f;
            Expect(walk.time == 1.25f, "time");
            walk.normalizedTime = 0.5f;
            Expect(walk.time == 1.5f && walk.normalizedTime == 0.5f, "normalizedTime: " + walk.time);
            Expect(instant.length == 0, "a state of no length: " + instant.length);
            instant.time = 1;
            Expect(float.IsPositiveInfinity(instant.normalizedTime), "time 1 over length 0: " + instant.normalizedTime);
            instant.time = 0;
            Expect(float.IsNaN(instant.normalizedTime), "time 0 over length 0: " + instant.normalizedTime);
            walk.name = "Stroll";
            Expect(walk.name == "Stroll" && animation.GetState("Stroll") != null, "name");
            walk.name = "Walk";
            walk.blendMode = 1;
            Expect(walk.blendMode == 1, "blendMode");
            Expect(Thrown(() => walk.AddMixingTransform(null, true)) == EmptyNull, "AddMixingTransform(null)");
            walk.AddMixingTransform(mix, true);
            walk.layer = 7;
            Expect(walk.layer == 7, "layer");
            return Done();
        }

        public static string StateSpeeds(Animation animation)
        {
            AnimationState walk = animation.GetState("Walk");
            walk.speed = 2;
            Expect(walk.speed == 2 && System.Math.Abs(walk.normalizedSpeed - 2.0f / 3) < 1e-6f, "speed");
            walk.normalizedSpeed = 0.5f;
            Expect(walk.speed == 1.5f && walk.normalizedSpeed == 0.5f, "normalizedSpeed: " + walk.speed);
            return Done();
        }

        // A state that holds no record (as reflection could make one) raises instead of reading it.
        public static string EmptyState()
        {
            AnimationState state = (AnimationState)Activator.CreateInstance(typeof(AnimationState), true);
            Expect(Thrown(() => Sink(state.weight)) == EmptyNull, "weight");
            Expect(Thrown(() => state.time = 1) == EmptyNull, "time");
            Expect(Thrown(() => Sink(state.length)) == EmptyNull, "length");
            Expect(Thrown(() => Sink(state.name)) == EmptyNull, "name");
            return Done();
        }

        // ---- Clips ----

        public static string Clips(AnimationClip walk, float sampleRate)
        {
            AnimationClip made = new AnimationClip();
            Expect(float.IsNegativeInfinity(made.length), "a new clip's length: " + made.length);
            Expect(walk.length == 3, "keys from 1 to 3 s: " + walk.length);
            Expect(walk.frameRate == sampleRate, "frameRate");
            Expect(Thrown(() => made.SetCurve("", null, "m_Intensity", new AnimationCurve())) == EmptyNull,
                   "a null type");
            AnimationCurve curve = new AnimationCurve(new Keyframe(0.5f, 1), new Keyframe(2, 2));
            made.SetCurve("", typeof(Light), "m_Intensity", curve);
            Expect(made.length == 2, "the curve's range: " + made.length);
            curve.AddKey(9, 9);
            Expect(made.length == 2, "the clip keeps a copy");
            made.SetCurve("", typeof(Light), "m_Intensity", null);
            Expect(float.IsNegativeInfinity(made.length), "a null curve removes it");

            made.SetCurve("", typeof(Light), "m_Range", curve);
            made.ClearCurves();
            Expect(float.IsNegativeInfinity(made.length), "ClearCurves");
            made.EnsureQuaternionContinuity();

            AnimationEvent evt = new AnimationEvent();
            evt.time = 5;
            evt.functionName = "Later";
            made.AddEvent(evt);
            Expect(made.length == 5, "the event's time: " + made.length);
            evt.time = 7;
            Expect(made.length == 5, "the clip copied the event");
            Expect(Thrown(() => made.AddEvent(null)) == OutOfScope, "AddEvent(null)");
            KelvoEngine.Object.DestroyImmediate(made, false);
            return Done();
        }

        // SetCurve on a script class no script is registered for; the clip's curves are counted natively.
        public static void CurveOfUnknownScript(AnimationClip clip)
        {
            clip.SetCurve("", typeof(AnimationUnregistered), "speed", new AnimationCurve(new Keyframe(0, 1)));
        }

        // ---- Curves ----

        static string Times(AnimationCurve curve)
        {
            string text = "";
            foreach (Keyframe key in curve.GetKeys())
                text += (text.Length > 0 ? " " : "") + key.time;
            return text;
        }

        public static string Curves()
        {
            AnimationCurve curve = new AnimationCurve(new Keyframe(2, 20), new Keyframe(0, 0), new Keyframe(1, 10));
            Expect(Times(curve) == "0 1 2", "Init sorts: " + Times(curve));
            curve.SetKeys(new Keyframe[] { new Keyframe(3, 3), new Keyframe(1, 1), new Keyframe(2, 2) });
            Expect(Times(curve) == "1 2 3" && curve.length == 3, "SetKeys sorts: " + Times(curve));
            Keyframe[] copy = curve.GetKeys();
            copy[0].time = -5;
            Expect(curve.GetKey_Internal(0).time == 1, "GetKeys gives a copy");
            Expect(curve.Evaluate(2) == 2, "Evaluate at a key");
            Expect(curve.AddKey(2, 7) == -1 && curve.length == 3, "AddKey at a key's time");
            Expect(curve.AddKey_Internal(new Keyframe(3, 1)) == -1 && curve.length == 3, "AddKey_Internal at a key's time");
            Expect(curve.AddKey(2.5f, 4) == 2 && curve.length == 4, "AddKey");
            Expect(curve.AddKey_Internal(new Keyframe(0, 0)) == 0 && curve.length == 5, "AddKey_Internal");
            Expect(curve.MoveKey(0, new Keyframe(4, 8)) == 4 && curve.GetKey_Internal(4).value == 8, "MoveKey");
            curve.RemoveKey(4);
            Expect(Times(curve) == "1 2 2.5 3", "RemoveKey: " + Times(curve));
            curve.SmoothTangents(1, 0);

            foreach (int index in new int[] { -1, 4 })
            {
                string at = " at " + index;
                Expect(Thrown(() => curve.GetKey_Internal(index)) == "System.IndexOutOfRangeException: ", "GetKey_Internal" + at);
                Expect(Thrown(() => curve.MoveKey(index, new Keyframe(9, 9))) == "System.IndexOutOfRangeException: ",
                       "MoveKey" + at);
                Expect(Thrown(() => curve.RemoveKey(index)) == "System.IndexOutOfRangeException: ", "RemoveKey" + at);
                Expect(Thrown(() => curve.SmoothTangents(index, 0)) == "System.IndexOutOfRangeException: ",
                       "SmoothTangents" + at);
            }
            Expect(Times(curve) == "1 2 2.5 3", "the refused calls changed nothing: " + Times(curve));

            curve.SetKeys(null);
            Expect(curve.length == 0 && curve.GetKeys().Length == 0, "SetKeys(null) empties the curve");
            Expect(curve.Evaluate(1) == 0, "an empty curve gives 0");

            // NaN times go after all others; keys of equal time keep their order.
            curve.SetKeys(new Keyframe[] { new Keyframe(float.NaN, 1), new Keyframe(2, 2), new Keyframe(float.NaN, 3),
                                           new Keyframe(1, 4), new Keyframe(1, 5), new Keyframe(0, 6) });
            string values = "";
            foreach (Keyframe key in curve.GetKeys())
                values += key.value;
            Expect(values == "645213", "NaN times sorted: " + values);

            int[][] modes = { new int[] { 2, 2 }, new int[] { 4, 4 }, new int[] { 8, 8 }, new int[] { 3, 8 },
                              new int[] { 0, 8 }, new int[] { 1, 8 } };
            foreach (int[] mode in modes)
            {
                curve.preWrapMode = mode[0];
                curve.postWrapMode = mode[0];
                Expect(curve.preWrapMode == mode[1] && curve.postWrapMode == mode[1],
                       "wrap mode " + mode[0] + " reads " + curve.preWrapMode + " " + curve.postWrapMode);
            }
            return Done();
        }

        // After Cleanup every row raises the empty NullReferenceException, and Cleanup is harmless again.
        public static string CurveAfterCleanup()
        {
            AnimationCurve curve = new AnimationCurve(new Keyframe(0, 1));
            curve.Cleanup();
            curve.Cleanup();
            Action[] rows = {
                () => curve.SetKeys(null), () => curve.GetKeys(), () => Sink(curve.length),
                () => curve.GetKey_Internal(0), () => curve.Evaluate(0), () => curve.AddKey(1, 1),
                () => curve.AddKey_Internal(new Keyframe(1, 1)), () => curve.MoveKey(0, new Keyframe(1, 1)),
                () => curve.RemoveKey(0), () => curve.SmoothTangents(0, 0), () => Sink(curve.preWrapMode),
                () => curve.preWrapMode = 2, () => Sink(curve.postWrapMode), () => curve.postWrapMode = 2,
            };
            for (int i = 0; i < rows.Length; ++i)
                Expect(Thrown(rows[i]) == EmptyNull, "row " + i + ": " + Thrown(rows[i]));
            return Done();
        }

        public static AnimationCurve NewCurve()
        {
            return new AnimationCurve();
        }

        // Edits of a curve whose keys the native side made borrowed.
        public static string EditBorrowed(AnimationCurve curve)
        {
            curve.SmoothTangents(1, 0);
            Expect(curve.MoveKey(0, new Keyframe(0.5f, 5)) == 0, "MoveKey");
            Expect(curve.GetKey_Internal(0).value == 5 && curve.length == 3, "the curve changed");
            return Done();
        }

        // ---- Events ----

        public static string Events()
        {
            AnimationEvent evt = new AnimationEvent();
            FieldInfo source = typeof(AnimationEvent).GetField("m_Source", BindingFlags.NonPublic | BindingFlags.Instance);
            Expect(source != null && (int)source.GetValue(evt) == 1, "a script's event is its own");
            Expect(evt.functionName == "" && evt.data == "" && evt.messageOptions == 0 && evt.time == 0, "empty");
            Expect(evt.animationState == null, "no state outside a callback");
            evt.functionName = "Step";
            evt.data = "left";
            evt.time = 0.75f;
            evt.messageOptions = 1;
            Expect(evt.functionName == "Step" && evt.data == "left" && evt.time == 0.75f && evt.messageOptions == 1,
                   "set and read back");
            evt.Destroy();
            Expect(Thrown(() => Sink(evt.functionName)) == OutOfScope, "destroyed: out of scope");
            Expect(Thrown(() => evt.time = 1) == OutOfScope, "destroyed: a setter");
            evt.Destroy();
            return Done();
        }

        // What the probe saw during the fixture's event, and the event it kept, now out of scope.
        public static string AfterCallback()
        {
            Expect(AnimationEventProbe.s_Calls == 1, "one call: " + AnimationEventProbe.s_Calls);
            Expect(AnimationEventProbe.s_Seen == "OnClipEvent step 2 Walk", "seen: " + AnimationEventProbe.s_Seen);
            Expect(AnimationEventProbe.s_SetTime == ReadOnly, "setting time: " + AnimationEventProbe.s_SetTime);
            Expect(AnimationEventProbe.s_AfterDestroy == OutOfScope, "after Destroy: " + AnimationEventProbe.s_AfterDestroy);
            return KeptOutOfScope();
        }

        // The event the probe kept: every access is out of scope.
        public static string KeptOutOfScope()
        {
            AnimationEvent kept = AnimationEventProbe.s_Kept;
            Expect(kept != null, "kept");
            if (kept != null)
            {
                Expect(Thrown(() => Sink(kept.functionName)) == OutOfScope, "functionName");
                Expect(Thrown(() => Sink(kept.time)) == OutOfScope, "time");
                Expect(Thrown(() => Sink(kept.animationState)) == OutOfScope, "animationState");
                Expect(Thrown(() => kept.data = "x") == ReadOnly, "a setter checks the source first");
                kept.Destroy();
            }
            return Done();
        }

        public static void ResetProbe()
        {
            AnimationEventProbe.Reset();
        }

        public static string EditInCallback()
        {
            AnimationEventProbe.s_Edit = true;
            return "";
        }

        public static string Edited()
        {
            Expect(AnimationEventProbe.s_Copied == "2 OnClipEvent", "copied: " + AnimationEventProbe.s_Copied);
            Expect(AnimationEventProbe.s_Calls == 2 && AnimationEventProbe.s_Seen == "OnClipEvent later 2.75 Walk",
                   "the added event fired: " + AnimationEventProbe.s_Calls + " " + AnimationEventProbe.s_Seen);
            return Done();
        }

        public static void CollectInCallback()
        {
            AnimationEventProbe.s_Collect = true;
        }
    }
}

// Field initializers of a script class: kept through the behaviour's constructor.
public class AnimationFieldProbe : MonoBehaviour
{
    public int seven = 7;
    public string label = "set";
}

// A script class no script is registered for.
public class AnimationUnregistered : MonoBehaviour
{
    public float speed = 1;
}

// Records the clip event it is called with; the first call destroys its second copy of the event.
public class AnimationEventProbe : MonoBehaviour
{
    public static int s_Calls;
    public static string s_Seen = "";
    public static string s_SetTime = "";
    public static string s_AfterDestroy = "";
    public static AnimationEvent s_Kept;
    // Runs the collector and its finalizers inside the call (inside the animation's update).
    public static bool s_Collect;
    // Adds a later event to the firing clip, and copies the call's own event into a new clip.
    public static bool s_Edit;
    public static string s_Copied = "";

    public static void Reset()
    {
        s_Collect = false;
        s_Edit = false;
        s_Copied = "";
        s_Calls = 0;
        s_Seen = s_SetTime = s_AfterDestroy = "";
        s_Kept = null;
    }

    public void OnClipEvent(AnimationEvent evt)
    {
        ++s_Calls;
        if (s_Collect)
            KelvoTest.AnimationTests.Collect();
        AnimationState state = evt.animationState;
        s_Seen = evt.functionName + " " + evt.data + " " + evt.time + " " + (state == null ? "none" : state.name);
        s_SetTime = KelvoTest.Checks.Thrown(() => evt.time = 9);
        s_Kept = evt;
        if (s_Edit && s_Calls == 1)
        {
            // The clip's list grows (and moves) while it fires; the call reads its own copy.
            AnimationEvent later = new AnimationEvent();
            later.time = 2.75f;
            later.functionName = "OnClipEvent";
            later.data = "later";
            state.clip.AddEvent(later);
            // AddEvent checks the scope, not the read-only rule.
            AnimationClip other = new AnimationClip();
            other.AddEvent(evt);
            s_Copied = other.length + " " + evt.functionName;
            KelvoEngine.Object.DestroyImmediate(other, false);
        }
        // A callback's event is the caller's: Destroy frees nothing and leaves it out of scope.
        evt.Destroy();
        s_AfterDestroy = KelvoTest.Checks.Thrown(() => KelvoTest.AnimationTests.Sink(evt.functionName));
    }
}
