// The program's notes for the host's lines (sdk/host.h): repeated lines counted and said once
// more at the end of the run, and the screen shown before the game.
#include "core/Core.h"
#include "sdk/host.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Taken from any thread (the exit may run on the interrupt watcher's); never held while the
// program's code runs.
pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
// Each repeated line and how often it came, in the order of their first time.
std::vector<std::pair<std::string, unsigned long>>* s_repeats;
char s_screen[128];
s64 s_pressesFrom;

} // namespace

extern "C" BOOL HOSTFirstOfRepeatedLine(const char* line) {
    if (!line || !sdk::Config().print_summary)
        return TRUE;
    pthread_mutex_lock(&s_lock);
    if (!s_repeats)
        s_repeats = new std::vector<std::pair<std::string, unsigned long>>();
    BOOL first = TRUE;
    for (auto& r : *s_repeats) {
        if (r.first == line) {
            ++r.second;
            first = FALSE;
            break;
        }
    }
    if (first)
        s_repeats->emplace_back(line, 1);
    pthread_mutex_unlock(&s_lock);
    return first;
}

extern "C" void HOSTStartScreen(const char* name, OSTime pressesFrom) {
    pthread_mutex_lock(&s_lock);
    snprintf(s_screen, sizeof(s_screen), "%s", name ? name : "");
    s_pressesFrom = pressesFrom;
    pthread_mutex_unlock(&s_lock);
}

namespace sdk {

void PrintRepeatedLines() {
    if (!LockWithin(&s_lock, 200))
        return;
    if (s_repeats)
        for (const auto& r : *s_repeats)
            if (r.second > 1)
                fprintf(stderr, "sdk: the line \"%s\" came %lu times in all (printed once)\n",
                        r.first.c_str(), r.second);
    pthread_mutex_unlock(&s_lock);
}

bool StartScreenNote(char* note, size_t size) {
    if (!LockWithin(&s_lock, 200))
        return false;
    const bool up = s_screen[0] != 0;
    if (up) {
        // The press's time as the summary gives time: from the start of the clock.
        const long long ms =
            static_cast<long long>((s_pressesFrom - (Now() - ElapsedTicks())) / (OS_TIMER_CLOCK / 1000));
        snprintf(note, size,
                 "; %s was still up (a press of a remote's button other than HOME ends it from "
                 "%s time %lld.%03lld s on)",
                 s_screen, IsRealTime() ? "real" : "virtual", ms / 1000, ms % 1000);
    }
    pthread_mutex_unlock(&s_lock);
    return up;
}

} // namespace sdk
