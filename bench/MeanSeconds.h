#pragma once
// Wall-clock mean of a call, for benchmarks that report one figure as a ratio to another.
#include <chrono>

// Mean seconds of one call of f over enough calls to last about 0.2 s.
template <class F> double MeanSeconds(F f) {
    typedef std::chrono::steady_clock Clock;
    int calls = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        f();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.2);
    return elapsed / calls;
}
