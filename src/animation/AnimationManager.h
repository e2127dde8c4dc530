#pragma once
// The animation driver, as far as the player drives it. The animation system replaces this with
// the global manager of manager slot 8; until then no animation plays.
class AnimationManager {
public:
    // Advances and applies every playing animation.
    void Update() {}
};

inline AnimationManager& GetAnimationManager() {
    static AnimationManager s_Manager;
    return s_Manager;
}
