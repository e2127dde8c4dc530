// The domain loader: the first managed code the player runs. Its entry point hands the current
// domain to the engine, which loads the engine and game assemblies into it later.
using System.Runtime.CompilerServices;

namespace KelvoEngine
{
    public static class KelvoDomainLoad
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void RegisterDomainAndLoadAssemblies(int unused);

        public static int Main(string[] args)
        {
            RegisterDomainAndLoadAssemblies(0);
            return 0;
        }

        // Called when a child domain goes away; the player runs in the root domain only.
        public static void UnloadDomain()
        {
        }
    }
}
