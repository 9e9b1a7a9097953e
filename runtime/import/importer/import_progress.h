// The import's shared progress record, watched from another thread, and the
// output interface the import writes the disk image through.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace qel::import {

// The stages of an import, in order.
enum class Stage : std::uint32_t {
    waiting = 0,
    checking_rom_set = 1,
    checking_disk = 2,
    decompressing_chd = 3,
    verifying_disk = 4,
    copying_disk = 5,
    reading_program = 6,
    saving = 7,
    done = 8,
    failed = 9,
    cancelled = 10,
};

// Shared between the import and whoever shows it. The counters and flags are
// atomics; the two texts are read and written under `mutex`.
struct Progress {
    std::atomic<Stage> stage{Stage::waiting};
    std::atomic<std::uint64_t> done_bytes{0};
    std::atomic<std::uint64_t> total_bytes{0};  // 0 when the stage has no byte count
    std::atomic<bool> cancel{false};            // set by the watcher
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::string item;   // what is being worked on
    std::string error;  // the failure message, written by the caller of the import
};

// An output that accepts bytes in order.
class Writer {
public:
    virtual ~Writer() = default;
    // Throws std::runtime_error when the bytes cannot be written.
    virtual void write(const void* data, std::size_t size) = 0;
};

}  // namespace qel::import
