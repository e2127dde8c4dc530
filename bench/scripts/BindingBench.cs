// The binding benchmark's script side: a wrapper class of the benchmark (its generated accessor
// comes from BindingBench.manifest) and the managed loops the benchmark times.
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
    }
}
