// The Home button menu stand-in: the menu's results come from scripted actions, HOME and the
// end of a black-out. It draws nothing, so it says on a host line when it opens and how it
// closes.
#include "core/Core.h"
#include "sdk/sdkctl_hbm.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

// Turns timed inputs into the menu's result codes, with one shared state for the whole process.
// HBMCreate records whether the needed resources are there, HBMInit opens the menu, and HBMCalc
// gives HBM_SELECT_NULL while nothing closes it. Scripted actions wait in a queue that outlives a
// close, and HBMStartBlackOut only sets a deadline; both take effect when HBMCalc next compares
// them with sdkctl_now(). sdkctl_hbm_state hands out the live state, counters included.
sdk_hbm_state s_state;
bool s_firstFrame;
// The console's reset button fades the open menu to black; at the end of the fade the menu
// resets (-1: no black-out under way).
constexpr s64 kBlackOutTicks = OS_TIMER_CLOCK / 2;
s64 s_blackOutEnd = -1;

struct Scripted {
    s64 tick;
    int action;
};
// Kept in rising tick order by sdkctl_hbm_action_at, so the first due entry HBMCalc finds is the
// earliest.
std::vector<Scripted> s_actions;

const char* ResultName(int result) {
    switch (result) {
    case HBM_SELECT_HOMEBTN: return "HOME closes it";
    case HBM_SELECT_BTN1: return "its choice is the return to the system menu";
    case HBM_SELECT_BTN2: return "its choice is the reset";
    case HBM_SELECT_BTN3:
    case HBM_SELECT_BTN4: return "its choice is the operations manual";
    case HBM_SELECT_RESETCLOSE: return "its choice is the reset, closing it first";
    default: return "it closes";
    }
}

// Clears the open flag before handing the result back, so it is reported once: the next HBMCalc
// gives HBM_SELECT_NULL.
int Close(int result) {
    s_state.open = 0;
    s_blackOutEnd = -1;
    OSReport("HBM: the Home button menu closes: %s\n", ResultName(result));
    return result;
}

// The resources the menu was created without, said on one line once the sound is created too
// (or when the menu would open without that).
std::vector<const char*> s_missing;

void SayMissing() {
    if (s_missing.empty())
        return;
    std::string names;
    // Three names join as "a, b and c"; a single one gets no separator.
    for (size_t i = 0; i < s_missing.size(); ++i)
        names += std::string(i == 0 ? "" : i + 1 == s_missing.size() ? " and " : ", ") + s_missing[i];
    OSReport("HBM: no %s; the menu will not open\n", names.c_str());
    s_missing.clear();
}

} // namespace

extern "C" {

void HBMCreate(const HBMDataInfo* info) {
    ++s_state.created;
    memset(&s_state.info, 0, sizeof(s_state.info));
    if (info)
        s_state.info = *info;
    // With a null info this is the zeroed copy, so all six entries below count as missing and
    // nothing is read through the null pointer.
    const HBMDataInfo& i = s_state.info;
    struct {
        const void* p;
        const char* what;
    } needed[] = {{info, "data info"},          {i.layoutBuf, "layout archive"},
                  {i.spkSeBuf, "speaker sounds"}, {i.msgBuf, "message table"},
                  {i.configBuf, "configuration"}, {i.mem, "work memory"}};
    s_state.usable = 1;
    s_missing.clear();
    for (const auto& n : needed) {
        if (!n.p) {
            s_missing.push_back(n.what);
            s_state.usable = 0;
        }
    }
}

void HBMDelete(void) { s_state.open = 0; }

void HBMInit(void) {
    SayMissing();
    ++s_state.inits;
    s_state.open = 1;
    s_firstFrame = true;
    s_blackOutEnd = -1;
    if (s_state.usable)
        OSReport("HBM: the Home button menu opens (it draws nothing of its own; HOME closes it)\n");
}

int HBMCalc(const HBMControllerData* controllers) {
    ++s_state.calcs;
    if (!s_state.open)
        return HBM_SELECT_NULL;
    // Closes without Close(), so no host line says that a menu which never opened has closed.
    if (!s_state.usable) {
        s_state.open = 0;
        return HBM_SELECT_HOMEBTN;
    }
    s64 now = sdkctl_now();
    // At most one action is taken per call, ahead of the black-out and HOME; others already due
    // wait for later calls. A code outside the range is passed on with the menu still open.
    for (size_t k = 0; k < s_actions.size(); ++k) {
        if (s_actions[k].tick <= now) {
            int action = s_actions[k].action;
            s_actions.erase(s_actions.begin() + static_cast<long>(k));
            return action >= HBM_SELECT_HOMEBTN && action <= HBM_SELECT_RESETCLOSE
                       ? Close(action)
                       : action;
        }
    }
    if (s_blackOutEnd >= 0 && now >= s_blackOutEnd)
        return Close(HBM_SELECT_BTN2);
    bool first = s_firstFrame;
    s_firstFrame = false;
    // A HOME press still reported on the first pass after HBMInit would otherwise close the menu
    // at once.
    if (controllers && !first) {
        for (const HBMKPadData& c : controllers->wiiCon)
            if (c.kpad && (c.kpad->pressed & WPAD_BUTTON_HOME))
                return Close(HBM_SELECT_HOMEBTN);
    }
    return HBM_SELECT_NULL;
}

void HBMDraw(void) { ++s_state.draws; }

void HBMStartBlackOut(void) {
    ++s_state.blackouts;
    // A further call during the fade does not move its end.
    if (s_state.open && s_state.usable && s_blackOutEnd < 0) {
        s_blackOutEnd = sdkctl_now() + kBlackOutTicks;
        OSReport("HBM: the Home button menu fades to black for the console's reset button, then "
                 "resets\n");
    }
}

void HBMSetAdjustFlag(BOOL flag) { s_state.adjust = flag ? 1 : 0; }

void HBMCreateSound(void* soundData, void* memBuf, u32 memSize) {
    s_state.sound = soundData && memBuf ? 1 : 0;
    s_state.soundMemSize = memSize;
    if (!soundData)
        s_missing.push_back("sound archive");
    SayMissing();
}

void HBMDeleteSound(void) { s_state.sound = 0; }

const sdk_hbm_state* sdkctl_hbm_state(void) { return &s_state; }

void sdkctl_hbm_action_at(s64 tick, int action) {
    size_t at = 0;
    // Passing equal ticks keeps actions of one tick in the order they were added: with 10, 20, 20
    // queued, a new 20 goes to index 3 and a 15 to index 1.
    while (at < s_actions.size() && s_actions[at].tick <= tick)
        ++at;
    s_actions.insert(s_actions.begin() + static_cast<long>(at), Scripted{tick, action});
}

void sdkctl_hbm_reset(void) {
    memset(&s_state, 0, sizeof(s_state));
    s_missing.clear();
    s_actions.clear();
    s_firstFrame = false;
    s_blackOutEnd = -1;
}

} // extern "C"
