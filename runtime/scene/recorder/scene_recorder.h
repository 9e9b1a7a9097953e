// SceneRecorder: writes every scene frame the game produces, with full copies
// of guest RAM at chosen moments (RAM key frames), into a scene stream while
// the game runs. Its own SceneLive captures at the guest's pc events and hands
// each publication to the recorder's sink on the run thread; a writer thread
// drains a 64-frame ring into the file. The program's one recorder is made
// by main from its switches (recorder_switches.h), started by the run and
// finished when the process ends (recorder_instance.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/scene/live/scene_live.h"
#include "runtime/scene/recorder/recorder_switches.h"
#include "runtime/scene/recorder/stream_format.h"

namespace qel {
class DurableFile;
}

namespace qel::scene {

class SceneRecorder {
public:
    // Starts recording when the options name a file; `install_handler`
    // registers the recorder's pc-event handler with the CPU runtime.
    explicit SceneRecorder(const RecorderOptions& options, bool install_handler = true);
    ~SceneRecorder();
    SceneRecorder(const SceneRecorder&) = delete;
    SceneRecorder& operator=(const SceneRecorder&) = delete;

    static void sink(const SceneLive::Published& published, const uint8_t* live_ram, void* recorder);
    static void verify_event(recomp_context* ctx, uint8_t* ram, unsigned pc, void* recorder);

    // Stops, finishes the stream and writes the summary; later calls do nothing.
    void stop();
    bool running() const { return running_; }
    SceneLive* live() { return live_; }
    const std::string& summary() const { return summary_; }

    // Holds the writer thread (diagnosis of a stalled disk, and tests).
    std::atomic<bool> writer_hold{false};
    // Everything queued so far has been written.
    bool drained() const;

private:
    struct RingSlot {
        StreamFrameMeta meta;
        SceneFrame frame;
    };
    struct RamSlot {
        std::vector<uint8_t> bytes;
        uint64_t seq = 0;
        std::atomic<bool> full{false};
    };
    class FileOut;

    bool start(bool install_handler);
    RamSlot* free_ram_slot();
    void store_ram(RamSlot& slot, const uint8_t* ram, uint64_t seq);
    void writer_main();
    void checkpoint();
    void write_ram_slots_up_to(uint64_t seq, bool all);
    std::string build_summary(bool file_error) const;
    void verify(recomp_context* ctx, const uint8_t* ram);

    RecorderOptions options_;
    bool running_ = false;
    bool stopped_ = false;
    bool verify_ = false;
    std::unique_ptr<DurableFile> file_;
    std::unique_ptr<FileOut> out_;
    SceneLive* live_ = nullptr;
    std::unique_ptr<SceneLive> owned_live_;
    std::vector<std::unique_ptr<RingSlot>> ring_;
    std::atomic<uint32_t> head_{0}, tail_{0};
    std::array<RamSlot, 2> ram_slots_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
    uint64_t start_time_ = 0;
    int key_interval_ = 300;
    int ram_mode_ = 0;   // 0 periodic, 1 none, 2 every, 3 tables, 4 new data
    uint64_t window_first_ = 1, window_last_ = 0;
    bool have_key_ = false;
    uint32_t key_state_ = 0, key_sets_ = 0;
    uint64_t key_seq_ = 0;
    uint32_t running_gap_ = 0;
    uint64_t seen_ = 0, dropped_ = 0, ram_queued_ = 0;
    std::atomic<uint64_t> ram_postponed_{0}, frames_written_{0}, ram_written_{0};
    std::atomic<bool> write_error_{false};
    // The run's guard refused the target: the stream stays in its temporary file.
    std::atomic<bool> refused_{false};
    bool published_ = false;  // the stream is at the target (writer thread, then stop)
    uint64_t verify_events_ = 0, verify_words_ = 0, verify_mismatches_ = 0;
    uint32_t verify_walk_ = 0;
    bool have_mismatch_ = false;
    uint32_t mismatch_address_ = 0, mismatch_ram_ = 0, mismatch_runtime_ = 0;
    std::vector<uint32_t> capture_costs_, total_costs_;
    std::string summary_;
};

}  // namespace qel::scene
