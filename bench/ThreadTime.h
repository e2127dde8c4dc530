#pragma once
// Processor time the calling thread has used, for benchmarks that time two halves beside each
// other: a busy machine that takes the processor away in the middle of one half does not tilt
// their ratio.
#include <time.h>

inline double ThreadNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Mean processor seconds of one call of f over enough calls to use about 0.2 s.
template <class F> double MeanThreadSeconds(F f) {
    int calls = 0;
    const double start = ThreadNanoseconds();
    double elapsed = 0;
    do {
        f();
        ++calls;
        elapsed = (ThreadNanoseconds() - start) * 1e-9;
    } while (elapsed < 0.2);
    return elapsed / calls;
}
