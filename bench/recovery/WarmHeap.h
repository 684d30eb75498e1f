// The scanning benchmarks repeat a scan that keeps a million entries. On some
// virtual machines the first touch of a page fresh from the system costs tens
// of microseconds, so a table whose memory the heap hands back to the system
// between repetitions would be timed mostly on page faults, and a table whose
// memory stays in the heap would not: the timings would compare how the
// allocator happens to recycle, not the scans. Keeping every freed block in
// the process makes each repetition after the first reuse warm memory, the
// same for every way of storing the entries.
#pragma once

#include <malloc.h>

#include <benchmark/benchmark.h>

inline int RunWithWarmHeap(int argc, char** argv) {
    // The largest threshold glibc accepts for mapping a block of its own.
    constexpr int kMapAbove = 32 << 20;
    constexpr int kNeverTrim = 1 << 30;
    mallopt(M_MMAP_THRESHOLD, kMapAbove);
    mallopt(M_TRIM_THRESHOLD, kNeverTrim);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
