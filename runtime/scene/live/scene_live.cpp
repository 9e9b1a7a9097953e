// The live hand-over: pc events, gap counting, capture and publication
// through the three-slot lock-free buffer.
#include "runtime/scene/live/scene_live.h"

#include <chrono>

namespace qel::scene {

namespace {
uint64_t steady_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

SceneLive::SceneLive(bool capture_all_objects) : capture_all(capture_all_objects), clock(&steady_ns) {
    for (Published& slot : slots_) slot.frame.reserve_default();
}

void SceneLive::pc_event(recomp_context*, uint8_t* ram, unsigned pc, void* user) {
    if (!user) return;
    SceneLive& live = *static_cast<SceneLive*>(user);
    switch (pc) {
        case kPcFrameCapture:
            if (ram) live.capture_event(ram);
            break;
        case kPcPresent: live.present_event(ram); break;
        case kPcTextSwap: live.text_swap_event(); break;
        default: break;
    }
}

// The pending count goes out with the next publication and is then reset, while gaps_total keeps
// running.
void SceneLive::count_gap() {
    ++capture_.sequence;
    ++pending_gaps_;
    gaps_total.fetch_add(1, std::memory_order_relaxed);
}

void SceneLive::present_event(const uint8_t* ram) {
    // Nothing was captured before the first present, so one capture is assumed here and that
    // present is not counted as a gap.
    if (!first_present_seen_) {
        first_present_seen_ = true;
        captures_since_present_ = 1;
    }
    present_events.fetch_add(1, std::memory_order_relaxed);
    if (captures_since_present_ != 0 && ram) {
        present_vblank_ = GuestRam{ram}.u32(ram_layout::kVblank);
        present_vblank_valid_ = true;
    }
    if (captures_since_present_ == 0) count_gap();
    captures_since_present_ = 0;
}

void SceneLive::text_swap_event() {
    text_swap_events.fetch_add(1, std::memory_order_relaxed);
    count_gap();
    captures_since_present_ = 0;
    // The next publication then reports 0 instead of the vblank of a present from before the swap.
    present_vblank_valid_ = false;
}

void SceneLive::capture_event(const uint8_t* ram) {
    Published& slot = slots_[write_index_];
    const uint64_t t0 = clock();
    if (vblank_step != 0) {
        const uint32_t v = GuestRam{ram}.u32(ram_layout::kVblank);
        // The unsigned difference survives a counter wrap: from 0xFFFFFFFE to 3 is 5, no gap at a
        // step of 6. A longer interval counts as one gap, whatever its length.
        if (have_last_vblank_ && v - last_vblank_ > vblank_step) count_gap();
        last_vblank_ = v;
        have_last_vblank_ = true;
    }
    uint32_t enhancement_mask = enhancements.load(std::memory_order_relaxed);
    if (exact_picture.load(std::memory_order_relaxed)) enhancement_mask &= ~kLimbTrackingBit;
    capture_.gore_tracker().set_enhancements(enhancement_mask);
    capture_.gore_tracker().set_level(static_cast<GoreLevel>(gore_level.load(std::memory_order_relaxed)));
    capture_.replace_weapons = (enhancement_mask & 0x100u) != 0;
    capture_.capture(ram, slot.frame, capture_all.load(std::memory_order_relaxed));

    slot.has_ram = false;
    if (ram_mode_ == kEveryCapture) {
        slot.has_ram = true;
        copy_snapshot(write_index_, ram);
        snapshots_taken.fetch_add(1, std::memory_order_relaxed);
    } else if (ram_mode_ != kNoSnapshots) {
        // published_count_ + 1 is the number this publication gets below. Snapshots repeat until
        // the consumer is known to hold that one or a later one: with new data at 10, publications
        // 10, 11 and so on carry RAM until consumer_known reaches 10.
        if (refers_to_new_data(slot.frame, ram)) new_data_publish_ = published_count_ + 1;
        slot.has_ram = new_data_publish_ > consumer_known.load(std::memory_order_acquire);
        if (slot.has_ram) {
            copy_snapshot(write_index_, ram);
            snapshots_taken.fetch_add(1, std::memory_order_relaxed);
        }
    }
    const uint64_t t1 = clock();
    slot.capture_end = t1;
    slot.capture_time = static_cast<uint32_t>(t1 - t0);
    slot.publish_seq = ++published_count_;
    slot.vblank = slot.frame.state.vblank;
    slot.gaps = pending_gaps_;
    slot.present_vblank = present_vblank_valid_ ? present_vblank_ : 0;
    present_vblank_valid_ = false;
    slot.lost = 0;
    pending_gaps_ = 0;
    ++captures_since_present_;
    // The sink runs on the capturing thread and must finish before the exchange below, after which
    // the consumer may own the slot.
    if (sink) sink(slot, ram, sink_user);
    untaken_sounds_.fetch_or(slot.frame.gore.combat_sounds, std::memory_order_relaxed);
    // Releases the slot's contents together with its index.
    write_index_ = middle_.exchange(write_index_ | 4, std::memory_order_acq_rel) & 3;
    captures_published.fetch_add(1, std::memory_order_relaxed);
}

SceneLive::Published* SceneLive::acquire() {
    // Bit 4 of middle_ marks an untaken publication and the low two bits hold a slot index. From
    // write 0, middle 1, read 2, the first capture stores 4 and goes on with slot 1; acquire then
    // leaves 2 there, without the mark, and reads slot 0. A publication landing between this load
    // and the exchange is marked too, so the exchange still gets an untaken slot.
    if ((middle_.load(std::memory_order_acquire) & 4) == 0) return nullptr;
    read_index_ = middle_.exchange(read_index_, std::memory_order_acq_rel) & 3;
    Published& slot = slots_[read_index_];
    // Publications replaced before they were taken: 7 after 4 gives 2.
    slot.lost = static_cast<uint32_t>(slot.publish_seq - last_acquired_ - 1);
    // The slot's own sounds are among these (OR-ed in before it was released).
    slot.frame.gore.combat_sounds = untaken_sounds_.exchange(0, std::memory_order_relaxed);
    last_acquired_ = slot.publish_seq;
    return &slot;
}

void SceneLive::raise_consumer_known(uint64_t seq) {
    uint64_t known = consumer_known.load(std::memory_order_relaxed);
    // A failed exchange reloads known, so the loop also ends once another thread has raised it to
    // seq or beyond.
    while (known < seq && !consumer_known.compare_exchange_weak(known, seq, std::memory_order_acq_rel)) {
    }
}

}  // namespace qel::scene
