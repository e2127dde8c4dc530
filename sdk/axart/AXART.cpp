// The 3D articulation stand-in: sounds with their articulators, serviced once per frame into
// their voices' mix and rate (the rules are in axart.h).
#include "ax/AXInternal.h"

#include <math.h>

namespace sdk {
namespace ax {
namespace {

// The list is threaded through the callers' own AXART_SOUND objects, newest first, and nothing is
// allocated here, so a sound must stay alive while it is linked.
struct Articulation {
    AXART_SOUND* sounds = nullptr;
    f32 distanceScale = 1.0f;
    f32 dopplerScale = 1.0f;
};
Articulation s_art;

// NaN (an infinite distance times a silent side) is silent: nothing converts a NaN.
u16 Level(double v) {
    // 32768 is unity gain: 1.0 gives 0x8000 and 0.5 gives 0x4000. The test below is written as
    // !(level > 0.0) so that a NaN also lands on 0, and levels from 65535 up saturate before the
    // cast.
    double level = floor(v * 32768.0);
    return !(level > 0.0) ? 0 : level >= 65535.0 ? 0xFFFF : u16(level);
}

// A level is turned back into a factor first: 0x4000 at amplitude 0.5 is 0.25, which Level stores
// as 0x2000.
u16 Scaled(u16 level, double amplitude) { return Level(double(level) / 32768.0 * amplitude); }

double AttenuationGain(s32 attenuation) {
    // The unit is 1/65536 of a tenth of a decibel: -3932160 is -6 dB, a gain of about 0.501. From
    // -96 dB down the gain is exactly 0.
    const double dB = double(attenuation) / 655360.0;
    return dB <= -96.0 ? 0.0 : pow(10.0, dB / 20.0);
}

// Compares addresses only and never reads the argument's own links, so it can be asked about a
// sound that is not linked. Both callers keep interrupts off while it walks.
bool Contains(const AXART_SOUND* sound) {
    for (AXART_SOUND* s = s_art.sounds; s; s = static_cast<AXART_SOUND*>(s->next))
        if (s == sound)
            return true;
    return false;
}

// The combined result of one sound's articulators. amplitude, pitch and doppler are products that
// start from a neutral 1.0; pan, attenuation and pitchValue come from the first articulator of
// their kind, and the last two serve only ArticulationView.
struct Effect {
    bool has3D = false;
    bool hasPitch = false;
    f32 pan = 0.0f;
    double amplitude = 1.0;
    double pitch = 1.0;
    double doppler = 1.0;
    s32 attenuation = 0;
    s32 pitchValue = AXART_PITCH_UNCHANGED;
    bool firstVolume = true;
};

// The volume and pitch words are written by the game's thread while the audio frame reads
// them, without a lock: each is read once, as one atomic word.
s32 LoadWord(const s32& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }

// Walks the sound's articulators (bounded, so a looped list cannot hang the frame).
Effect Evaluate(AXART_SOUND* sound, bool update) {
    // With update false nothing is written to the articulators, so ArticulationView reports the 3D
    // values cached by the last service and leaves a pending update for the next one.
    Effect e;
    int guard = 0;
    for (AXART_ART* art = sound->articulators; art && guard < 64;
         art = static_cast<AXART_ART*>(art->next), ++guard) {
        switch (art->type) {
        case AXART_TYPE_3D: {
            AXART_3D* a = reinterpret_cast<AXART_3D*>(art);
            // Position inputs are recomputed only while the articulator's update flag is set. A
            // new angle, distance or speed, and also a new global scale, has no effect on this
            // articulator until the flag is raised again.
            if (update && a->update) {
                // NaN inputs take the neutral values: centre, distance 1, no doppler.
                const double pan = sin(double(a->hAngle));
                a->pan = f32(pan == pan ? pan : 0.0);
                // A scaled distance below 1 counts as 1, so the gain never exceeds 1; a distance
                // of 4 gives 0.25. NaN fails the comparison and takes 1 as well.
                double d = double(a->dist) * s_art.distanceScale;
                a->amplitude = f32(1.0 / (d > 1.0 ? d : 1.0));
                double v = double(a->closingSpeed) * s_art.dopplerScale;
                // A positive closing speed raises the pitch: half of AXART_SOUND_SPEED gives 1.5.
                // The result is held between 0.25 and 4, and NaN is tested first because it would
                // pass through both range tests.
                double doppler = (AXART_SOUND_SPEED + v) / AXART_SOUND_SPEED;
                a->doppler = f32(doppler != doppler ? 1.0 : doppler < 0.25 ? 0.25 : doppler > 4.0 ? 4.0 : doppler);
                a->update = 0;
            }
            if (!e.has3D)
                e.pan = a->pan;
            e.has3D = true;
            e.amplitude *= a->amplitude;
            e.doppler *= a->doppler;
            break;
        }
        case AXART_TYPE_VOLUME: {
            AXART_VOLUME* a = reinterpret_cast<AXART_VOLUME*>(art);
            const s32 attenuation = LoadWord(a->attenuation);
            e.amplitude *= AttenuationGain(attenuation);
            if (e.firstVolume)
                e.attenuation = attenuation;
            e.firstVolume = false;
            break;
        }
        case AXART_TYPE_PITCH: {
            AXART_PITCH* a = reinterpret_cast<AXART_PITCH*>(art);
            const s32 cents = LoadWord(a->cents);
            if (!e.hasPitch)
                e.pitchValue = cents;
            e.hasPitch = true;
            // The word acts as a linear ratio: twice AXART_PITCH_UNCHANGED doubles the playback
            // rate, and several pitch articulators multiply.
            e.pitch *= double(cents) / double(AXART_PITCH_UNCHANGED);
            break;
        }
        default:
            break;
        }
    }
    return e;
}

void Service(AXART_SOUND* sound) {
    AXVPB* v = sound->axvpb;
    if (!v)
        return;
    Effect e = Evaluate(sound, true);
    // This replaces the voice's whole mix below, so what is not filled in, such as the aux levels
    // of a 3D sound, goes out as zero.
    AXPBMIX mix = {};
    if (e.has3D) {
        // Pan -1..1 becomes an angle of 0..90 degrees, which keeps the summed power constant.
        // Centre gives 45 degrees and 23170 on both sides at amplitude 1; pan 1 gives 0 left and
        // 0x8000 right.
        const double angle = (double(e.pan) + 1.0) * M_PI / 4.0;
        mix.vL = Level(e.amplitude * cos(angle));
        mix.vR = Level(e.amplitude * sin(angle));
    } else {
        // No position: the voice's own mix (each channel of a stereo sound on its side) at the
        // sound's amplitude.
        const AXPBMIX& own = sound->mix;
        // The source is the copy kept in the sound, not v->pb.mix, which each service overwrites;
        // scaling that one would compound the attenuation frame after frame.
        mix.vL = Scaled(own.vL, e.amplitude);
        mix.vR = Scaled(own.vR, e.amplitude);
        mix.vAuxAL = Scaled(own.vAuxAL, e.amplitude);
        mix.vAuxAR = Scaled(own.vAuxAR, e.amplitude);
        mix.vAuxBL = Scaled(own.vAuxBL, e.amplitude);
        mix.vAuxBR = Scaled(own.vAuxBR, e.amplitude);
        mix.vAuxCL = Scaled(own.vAuxCL, e.amplitude);
        mix.vAuxCR = Scaled(own.vAuxCR, e.amplitude);
    }
    v->pb.mix = mix;
    v->sync |= AX_SYNC_USER_MIX;
    // Without a 3D or pitch articulator the voice's ratio is left alone, so a rate set elsewhere
    // survives.
    if (e.has3D || e.hasPitch) {
        // The ratio is 16.16 fixed point: a sound at half of AX_SAMPLE_RATE gets 0x8000, so
        // ratioHi is 0. Starting from sampleRate each time keeps pitch and doppler from
        // accumulating.
        const double base = floor(double(sound->sampleRate) * 65536.0 / AX_SAMPLE_RATE);
        const double ratio = floor(base * e.pitch * e.doppler);
        const u32 r = !(ratio > 0.0) ? 0u : ratio >= 4294967295.0 ? 0xFFFFFFFFu : u32(ratio);
        v->pb.src.ratioHi = u16(r >> 16);
        v->pb.src.ratioLo = u16(r);
        v->sync |= AX_SYNC_USER_SRCRATIO;
    }
}

} // namespace

// Drops the list head without touching the sounds, whose links stay as they were; AXARTAddSound
// rewrites both links when one is added again.
void ResetArticulation() {
    s_art.sounds = nullptr;
    s_art.distanceScale = 1.0f;
    s_art.dopplerScale = 1.0f;
}

bool ArticulationView(const AXVPB* voice, sdk_ax_voice* out) {
    // out is written only when a linked sound uses this voice; on false the caller's values stand.
    int guard = 0;
    for (AXART_SOUND* s = s_art.sounds; s && guard < 1024;
         s = static_cast<AXART_SOUND*>(s->next), ++guard) {
        if (s->axvpb != voice)
            continue;
        Effect e = Evaluate(s, false);
        out->articulated = 1;
        out->pan = e.pan;
        out->amplitude = f32(e.amplitude);
        out->attenuation = e.attenuation;
        out->pitch = e.pitchValue;
        out->doppler = f32(e.doppler);
        return true;
    }
    return false;
}

} // namespace ax
} // namespace sdk

using namespace sdk::ax;

extern "C" {

void AXARTInit(void) {
    LogCall("AXARTInit");
    ResetArticulation();
}

void AXARTQuit(void) {
    LogCall("AXARTQuit");
    ResetArticulation();
}

void AXARTServiceSounds(void) {
    // Keeps AXARTAddSound and AXARTRemoveSound from relinking the list during the walk.
    sdk::InterruptsOff off;
    int guard = 0;
    for (AXART_SOUND* s = s_art.sounds; s && guard < 1024;
         s = static_cast<AXART_SOUND*>(s->next), ++guard)
        Service(s);
}

void AXARTSet3DDistanceScale(f32 scale) {
    LogScaleCall("AXARTSet3DDistanceScale", scale);
    s_art.distanceScale = scale;
}

void AXARTSet3DDopplerScale(f32 scale) {
    LogScaleCall("AXARTSet3DDopplerScale", scale);
    s_art.dopplerScale = scale;
}

void AXARTInitSound(AXART_SOUND* sound, AXVPB* voice, u32 sampleRate) {
    if (!sound)
        return;
    // The sound must not be linked at this point: clearing next would cut off the sounds behind
    // it.
    sound->next = sound->prev = nullptr;
    sound->axvpb = voice;
    sound->sampleRate = sampleRate;
    sound->articulators = nullptr;
    sound->mix = AXPBMIX();
    if (voice)
        sound->mix = voice->pb.mix;
}

void AXARTAddSound(AXART_SOUND* sound) {
    sdk::InterruptsOff off;
    if (!sound || Contains(sound))
        return;
    // Taken again because the voice's mix may have been set since AXARTInitSound; from here on
    // Service scales this copy.
    if (sound->axvpb)
        sound->mix = sound->axvpb->pb.mix;
    sound->prev = nullptr;
    sound->next = s_art.sounds;
    if (s_art.sounds)
        s_art.sounds->prev = sound;
    s_art.sounds = sound;
}

void AXARTRemoveSound(AXART_SOUND* sound) {
    sdk::InterruptsOff off;
    // Without the membership test, a sound that is not linked and has null links would take the
    // branch for the head and empty the list.
    if (!sound || !Contains(sound))
        return;
    AXART_SOUND* prev = static_cast<AXART_SOUND*>(sound->prev);
    AXART_SOUND* next = static_cast<AXART_SOUND*>(sound->next);
    if (prev)
        prev->next = next;
    else
        s_art.sounds = next;
    if (next)
        next->prev = prev;
    sound->next = sound->prev = nullptr;
}

void AXARTAddArticulator(AXART_SOUND* sound, AXART_ART* articulator) {
    if (!sound || !articulator)
        return;
    sdk::InterruptsOff off;
    // Articulators are appended, and their order matters: the first 3D one decides the pan.
    articulator->next = nullptr;
    if (!sound->articulators) {
        sound->articulators = articulator;
        return;
    }
    AXART_ART* last = sound->articulators;
    int guard = 0;
    while (last->next && guard++ < 64)
        last = static_cast<AXART_ART*>(last->next);
    last->next = articulator;
}

void AXARTInitArt3D(AXART_3D* a) {
    if (!a)
        return;
    a->art.next = nullptr;
    a->art.type = AXART_TYPE_3D;
    a->hAngle = a->vAngle = a->dist = a->closingSpeed = 0.0f;
    // Makes the first service compute from whatever position has been set by then; the neutral
    // results below are what a view shows until that happens.
    a->update = 1;
    a->pan = 0.0f;
    a->amplitude = 1.0f;
    a->doppler = 1.0f;
}

void AXARTInitArtVolume(AXART_VOLUME* a) {
    if (!a)
        return;
    a->art.next = nullptr;
    a->art.type = AXART_TYPE_VOLUME;
    a->attenuation = 0;
}

void AXARTInitArtPitch(AXART_PITCH* a) {
    if (!a)
        return;
    a->art.next = nullptr;
    a->art.type = AXART_TYPE_PITCH;
    a->cents = AXART_PITCH_UNCHANGED;
}

} // extern "C"
