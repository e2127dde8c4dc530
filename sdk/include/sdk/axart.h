#pragma once
// 3D articulation (AXART): sounds, each a voice with a list of articulators, serviced once per
// audio frame by AXARTServiceSounds, which writes each sound's voice mix (main left and right;
// the aux sends are cleared) and, when the sound has a pitch or 3D articulator, its
// sample-rate ratio.
//
// The stand-in's rules, which the audio sources rely on:
// - Amplitude: the product of the volume articulators' gains and, for a 3D articulator,
//   1 / max(1, distance * distance scale). Mix volume = 0x8000 * amplitude * side, at most
//   0xFFFF.
// - 3D pan: p = sin(horizontal angle), with the horizontal angle of the listener-space vector
//   as the engine computes it (+-pi in front, +pi/2 to the right, -pi/2 to the left, 0 behind);
//   the vertical angle is not used. Equal power: left = cos((p + 1) * pi / 4), right =
//   sin((p + 1) * pi / 4) (about 0.707 each in front and behind), aux sends cleared. Without a
//   3D articulator the sound keeps the voice's own mix (all eight levels, as the voice held
//   them when the sound was added), times the amplitude: the program places each channel of
//   a stereo sound on its side that way.
// - NaN 3D inputs take the neutral values (centre, distance 1, no doppler); no NaN reaches an
//   integer level or ratio.
// - Doppler: a closing speed v (units per millisecond, positive when source and listener
//   approach) times the doppler scale multiplies the rate by (c + v) / c, with c = 0.343 (the
//   speed of sound, 343 units per second), kept within 0.25 to 4; 1 at speed 0.
// - 3D inputs are taken when the articulator's update flag is set (the flag is then cleared).
// - Volume articulator: attenuation in 0.1 dB * 65536 (0 is none, -655360 is -1 dB); the gain
//   is 10^(dB / 20), and -96 dB and below are silent.
// - Pitch articulator: a rate multiplier in 1/655,360 (655,360 is unchanged, the value an
//   initialised articulator holds).
// - Rate: floor(sample rate * 65536 / 32000) * pitch * doppler, as the voice's 16.16 ratio.
#include "sdk/ax.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AXART_TYPE_3D 1
#define AXART_TYPE_VOLUME 2
#define AXART_TYPE_PITCH 3

#define AXART_PITCH_UNCHANGED 655360
#define AXART_SOUND_SPEED 0.343f // units per millisecond

typedef struct AXART_ART {
    void* next; // the next articulator of the sound
    u32 type;   // AXART_TYPE_*
} AXART_ART;

typedef struct AXART_3D {
    AXART_ART art;
    f32 hAngle; // radians
    f32 vAngle; // radians, not used
    f32 dist;
    f32 closingSpeed; // units per millisecond
    u32 update;       // set after changing the inputs
    // Taken at the last update.
    f32 pan;       // -1 left to 1 right
    f32 amplitude; // from the distance
    f32 doppler;   // rate factor
} AXART_3D;

typedef struct AXART_VOLUME {
    AXART_ART art;
    s32 attenuation; // 0.1 dB * 65536; 0 is none
} AXART_VOLUME;

typedef struct AXART_PITCH {
    AXART_ART art;
    s32 cents; // rate multiplier in 1/655,360
} AXART_PITCH;

typedef struct AXART_SOUND {
    void* next;
    void* prev;
    AXVPB* axvpb;
    u32 sampleRate;
    AXART_ART* articulators;
    AXPBMIX mix; // the voice's own mix, taken by AXARTInitSound and AXARTAddSound
} AXART_SOUND;

void AXARTInit(void);
void AXARTQuit(void);
void AXARTServiceSounds(void);
void AXARTSet3DDistanceScale(f32 scale);
void AXARTSet3DDopplerScale(f32 scale);

void AXARTInitSound(AXART_SOUND* sound, AXVPB* voice, u32 sampleRate);
void AXARTAddSound(AXART_SOUND* sound);
void AXARTRemoveSound(AXART_SOUND* sound);
void AXARTAddArticulator(AXART_SOUND* sound, AXART_ART* articulator);

void AXARTInitArt3D(AXART_3D* articulator);
void AXARTInitArtVolume(AXART_VOLUME* articulator);
void AXARTInitArtPitch(AXART_PITCH* articulator);

#ifdef __cplusplus
}
#endif
