// What the option-preview job tests share: waiting for the job to end while
// polling its status as the menu does, and the cache's manifest as the
// menu would read it.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

#include "runtime/app/option_previews.h"
#include "tests/support/eventually.h"

namespace qel::previews {

// The status once the job is neither running nor stopping (or once the
// process tree used `cpu_seconds` of CPU time on it: the job's children are
// this process's).
inline JobStatus wait_for_job_end(double cpu_seconds) {
    test::WorkBound bound(cpu_seconds);
    JobStatus st = job_status();
    while ((st.state == Running || st.state == Stopping) && bound.within()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        st = job_status();
    }
    return st;
}

inline Manifest manifest_in(const std::filesystem::path& cache) {
    Manifest m;
    load_manifest(cache.string(), m);
    return m;
}

}  // namespace qel::previews
