#pragma once
// Particle systems, as far as the player drives them. The particle subsystem replaces this with
// the emitter component; until then there is no particle system.
class ParticleEmitter {
public:
    // Emits, animates and collides every particle system for the frame.
    static void UpdateAllParticleSystems() {}
};
