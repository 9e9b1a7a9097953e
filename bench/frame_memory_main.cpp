// The main of the benchmarks that count a frame's page faults: the
// program's heap policy for frame memory is set first, as its start sets
// it, before any thread, so that the faults counted are the program's.
#include <benchmark/benchmark.h>

#include "runtime/platform/memory/frame_memory.h"

int main(int argc, char** argv) {
    qel::keep_frame_memory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
