// SceneLive: the running game's connection to the scene side. On the run
// thread it takes the CPU runtime's pc events, captures a frame at the game's
// frame event, counts frames the game showed without a capture, optionally
// attaches a snapshot of guest RAM (only the pages written since that slot's
// last copy), and publishes the slot through a lock-free triple buffer; one
// consumer thread takes the newest slot with acquire().
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/platform/memory/zeroed_allocator.h"
#include "runtime/scene/capture/scene_capture.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene {

// The game's program points that raise pc events.
constexpr uint32_t kPcFrameCapture = 0x80015528u;
constexpr uint32_t kPcLoadingCapture = 0x800136B8u;
constexpr uint32_t kPcPresent = 0x800FB548u;
constexpr uint32_t kPcTextSwap = 0x800DD24Cu;

class SceneLive {
public:
    struct Published {
        SceneFrame frame;
        uint64_t publish_seq = 0;
        uint32_t vblank = 0;
        uint32_t gaps = 0;
        uint32_t lost = 0;
        uint64_t capture_end = 0;
        uint32_t capture_time = 0;
        bool has_ram = false;
        uint32_t present_vblank = 0;
        // Guest RAM copies: made at full size when snapshots are switched on,
        // but a page is faulted in only once a copy writes it, so a run that
        // never captures a frame pays nothing for the three.
        std::vector<uint8_t, ZeroedAllocator<uint8_t>> ram;
    };

    enum RamSnapshot : uint8_t { kNoSnapshots = 0, kEveryCapture = 1, kNewData = 2, kTableChanges = 3 };

    using Sink = void (*)(const Published& slot, const uint8_t* ram, void* user);
    // The written-page query of guest RAM (qel_guest_ram_written_pages).
    using WrittenPages = int64_t (*)(void* base, size_t size, int32_t* pages, int64_t capacity);
    using Clock = uint64_t (*)();

    explicit SceneLive(bool capture_all = false);
    SceneLive(const SceneLive&) = delete;
    SceneLive& operator=(const SceneLive&) = delete;

    // The runtime's pc-event handler; `user` is the SceneLive.
    static void pc_event(recomp_context* ctx, uint8_t* ram, unsigned pc, void* user);
    void capture_event(const uint8_t* ram);
    // The newest publication not yet taken, or null; it stays the reader's
    // until the next successful acquire. Its frame's combat sounds are those
    // of every frame captured since the last acquire, so a sound of a
    // publication replaced before it was taken still plays.
    Published* acquire();
    void set_ram_snapshot(uint8_t mode);
    void copy_snapshot(int slot, const uint8_t* ram);
    bool refers_to_new_data(const SceneFrame& frame, const uint8_t* ram);

    // Settings the owner sets before the game runs (enhancements, gore_level
    // and capture_all also between captures, from another thread).
    Sink sink = nullptr;
    void* sink_user = nullptr;
    uint32_t vblank_step = 0;
    std::atomic<uint32_t> enhancements{0};
    std::atomic<uint8_t> gore_level{uint8_t(GoreLevel::off)};
    std::atomic<bool> capture_all{false};
    // The picture is the board's own (the exact 5-6-5 renderer): the frame
    // keeps every object as the game drew it, so no limb tracking, which
    // takes dying bodies out of it and puts their pieces in.
    std::atomic<bool> exact_picture{false};
    WrittenPages written_pages = nullptr;
    bool verify_snapshots = false;
    Clock clock;   // steady-clock nanoseconds

    // Statistics, read by other threads for reports.
    std::atomic<uint64_t> pages_copied{0};
    std::atomic<uint64_t> verify_mismatches{0};
    std::atomic<uint64_t> captures_published{0};
    std::atomic<uint64_t> gaps_total{0};
    std::atomic<uint64_t> present_events{0};
    std::atomic<uint64_t> text_swap_events{0};
    std::atomic<uint64_t> snapshots_taken{0};
    // Highest publication whose RAM image a client is known to hold; only raised.
    std::atomic<uint64_t> consumer_known{0};
    void raise_consumer_known(uint64_t seq);

    SceneCapture& scene_capture() { return capture_; }
    uint8_t ram_mode() const { return ram_mode_; }

private:
    void count_gap();
    void present_event(const uint8_t* ram);
    void text_swap_event();

    std::array<Published, 3> slots_;
    std::atomic<int32_t> middle_{1};
    int32_t write_index_ = 0;
    int32_t read_index_ = 2;
    uint64_t last_acquired_ = 0;
    // Combat sounds of captured frames that no acquire has handed on yet.
    std::atomic<uint32_t> untaken_sounds_{0};
    SceneCapture capture_;
    uint64_t published_count_ = 0;
    uint32_t captures_since_present_ = 0;
    uint32_t pending_gaps_ = 0;
    uint32_t last_vblank_ = 0;
    bool have_last_vblank_ = false;
    uint8_t ram_mode_ = kNoSnapshots;
    std::vector<uint64_t> seen_keys_;
    uint32_t seen_count_ = 0;
    uint64_t texture_hash_ = 0;
    uint64_t new_data_publish_ = 0;
    uint32_t present_vblank_ = 0;
    bool present_vblank_valid_ = false;
    bool first_present_seen_ = false;
    bool page_maps_ready_ = false;
    std::array<std::array<uint8_t, 2048>, 3> page_maps_{};
    std::vector<int32_t> page_scratch_;
};

}  // namespace qel::scene
