// The mixer-channel stand-in: levels in 0.1 dB per voice, written into the voice's mix by
// MIXUpdateSettings (the rules are in mix.h).
#include "ax/AXInternal.h"

#include <math.h>

namespace sdk {
namespace ax {
namespace {

struct Channel {
    AXVPB* voice = nullptr;
    u32 mode = 0;
    int input = 0, auxA = 0, auxB = 0, auxC = 0, pan = 0, span = 0, fader = 0;
};
Channel s_channels[AX_MAX_VOICES];

double Gain(int dB10) { return dB10 <= MIX_VOLUME_OFF ? 0.0 : pow(10.0, dB10 / 200.0); }

double Send(int level, int fader) {
    return level <= MIX_VOLUME_OFF || fader <= MIX_VOLUME_OFF ? 0.0 : Gain(level + fader);
}

u16 Level(double v) {
    double level = floor(v * 32768.0);
    return level <= 0.0 ? 0 : level >= 65535.0 ? 0xFFFF : u16(level);
}

Channel* Find(const AXVPB* voice) {
    if (!voice || voice->index >= AX_MAX_VOICES)
        return nullptr;
    Channel& c = s_channels[voice->index];
    return c.voice == voice ? &c : nullptr;
}

} // namespace

void ResetMixChannels() {
    for (Channel& c : s_channels)
        c = Channel();
}

void ReleaseMixChannel(const AXVPB* voice) {
    if (Channel* c = Find(voice))
        *c = Channel();
}

bool MixChannelView(const AXVPB* voice, sdk_ax_voice* out) {
    Channel* c = Find(voice);
    if (!c)
        return false;
    out->mixChannel = 1;
    out->mixInput = c->input;
    out->mixAuxA = c->auxA;
    out->mixAuxB = c->auxB;
    out->mixAuxC = c->auxC;
    out->mixPan = c->pan;
    out->mixSpan = c->span;
    out->mixFader = c->fader;
    return true;
}

} // namespace ax
} // namespace sdk

using namespace sdk::ax;

extern "C" {

void MIXInitSpecifyMem(void* mem) {
    LogCall("MIXInitSpecifyMem", mem);
    ResetMixChannels();
}

void MIXQuit(void) {
    LogCall("MIXQuit");
    ResetMixChannels();
}

void MIXInitChannel(AXVPB* voice, u32 mode, int input, int auxA, int auxB, int auxC, int pan,
                    int span, int fader) {
    if (!voice || voice->index >= AX_MAX_VOICES)
        return;
    sdk::InterruptsOff off;
    Channel& c = s_channels[voice->index];
    c.voice = voice;
    c.mode = mode;
    c.input = input;
    c.auxA = auxA;
    c.auxB = auxB;
    c.auxC = auxC;
    c.pan = pan < MIX_PAN_LEFT ? MIX_PAN_LEFT : pan > MIX_PAN_RIGHT ? MIX_PAN_RIGHT : pan;
    c.span = span;
    c.fader = fader;
}

void MIXReleaseChannel(AXVPB* voice) {
    sdk::InterruptsOff off;
    ReleaseMixChannel(voice);
}

void MIXUpdateSettings(void) {
    sdk::InterruptsOff off;
    for (Channel& c : s_channels) {
        if (!c.voice)
            continue;
        const double angle = double(c.pan) / MIX_PAN_RIGHT * M_PI / 2.0;
        const double left = cos(angle), right = sin(angle);
        const double main = Send(c.input, c.fader);
        const double a = Send(c.auxA, c.fader), b = Send(c.auxB, c.fader),
                     cc = Send(c.auxC, c.fader);
        AXPBMIX& m = c.voice->pb.mix;
        m.vL = Level(main * left);
        m.vR = Level(main * right);
        m.vAuxAL = Level(a * left);
        m.vAuxAR = Level(a * right);
        m.vAuxBL = Level(b * left);
        m.vAuxBR = Level(b * right);
        m.vAuxCL = Level(cc * left);
        m.vAuxCR = Level(cc * right);
        c.voice->sync |= AX_SYNC_USER_MIX;
    }
}

} // extern "C"
