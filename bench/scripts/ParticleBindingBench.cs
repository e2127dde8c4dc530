// The particle benchmark's script side: an emitter's particles read into a new array and the
// same array written back, through ParticleEmitter.particles.
namespace KelvoBench
{
    public static class ParticleLoops
    {
        // The particles read out; their count, -1 when it differs from the emitter's.
        public static int Read(KelvoEngine.ParticleEmitter emitter)
        {
            KelvoEngine.Particle[] particles = emitter.particles;
            return particles.Length == emitter.particleCount ? particles.Length : -1;
        }

        // The array written to the emitter; the live count afterwards.
        public static int Write(KelvoEngine.ParticleEmitter emitter, KelvoEngine.Particle[] particles)
        {
            emitter.particles = particles;
            return emitter.particleCount;
        }
    }
}
