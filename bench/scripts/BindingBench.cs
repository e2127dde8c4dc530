// The binding benchmark's script side: a wrapper class of the benchmark (its generated accessor
// comes from BindingBench.manifest) and the managed loops the benchmark times, over it and over
// the engine's Transform.position.
using System.Runtime.CompilerServices;

namespace KelvoBench
{
    public sealed partial class Probe : KelvoEngine.Object
    {
        // Registered by the benchmark itself: a plain function of get_layer's native signature
        // that returns a constant, without a thunk or a wrapper lookup.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int RawLayer();
    }

    public static class BindingLoops
    {
        public static int Accessor(Probe probe, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += probe.layer;
            return sum;
        }

        public static int Raw(Probe probe, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += probe.RawLayer();
            return sum;
        }

        // Transform.position read and written through the engine's own bindings.
        public static float PositionGet(KelvoEngine.Transform transform, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += transform.position.y;
            return sum;
        }

        public static float PositionSet(KelvoEngine.Transform transform, int count)
        {
            KelvoEngine.Vector3 position = new KelvoEngine.Vector3(1, 2, 3);
            for (int i = 0; i < count; ++i)
            {
                position.x = i;
                transform.position = position;
            }
            return position.x;
        }
    }
}
