// The scene recorder's summary and its verify mode, which checks at every
// capture that reading guest RAM directly agrees with the runtime's reads.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/cpu/runtime.h"
#include "runtime/scene/recorder/scene_recorder.h"

namespace qel::scene {

namespace {

constexpr uint32_t kVerifyAddresses[16] = {0x8021CC94, 0x8021CC98, 0x8021CC00, 0x8021CF58, 0x8021CF5C, 0x80157EE8,
                                           0x8021D1E8, 0x8021D1F0, 0x8021D1F8, 0x80244EC4, 0x8021CF04, 0x8024AF60,
                                           0x8024AFC4, 0x80000000, 0x80000180, 0x807FFFFC};

// In microseconds, made from samples in nanoseconds.
struct CostSummary {
    double mean = 0, p99 = 0, worst = 0;
};

// Takes its samples by value because it sorts them; the recorder's own lists keep capture order.
// For 250 samples the 99th percentile is the element at index 247, and the min keeps the index
// inside the list.
CostSummary summarize(std::vector<uint32_t> samples) {
    CostSummary s;
    if (samples.empty()) return s;
    double sum = 0;
    for (uint32_t v : samples) sum += v;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    s.mean = sum / double(n) / 1000.0;
    s.p99 = samples[std::min(n - 1, size_t(double(n) * 0.99))] / 1000.0;
    s.worst = samples.back() / 1000.0;
    return s;
}

// A formatted piece is cut at 511 characters, so long text has to be added in several calls.
template <class... Args>
void append(std::string& out, const char* format, Args... args) {
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    out += line;
}

}  // namespace

// stop() calls this after joining the writer thread, so the written counts are final.
std::string SceneRecorder::build_summary(bool file_error) const {
    std::string s;
    using ull = unsigned long long;
    // Postponed counts attempts that found no free RAM slot; a periodic key frame retried over
    // several captures is counted each time.
    append(s, "scene record: %llu captures, %llu frames written, %llu dropped (ring full), %llu gaps, RAM key frames "
              "%llu written / %llu postponed, file %s\n",
           ull(seen_), ull(frames_written_.load()), ull(dropped_), ull(live_->gaps_total.load()),
           ull(ram_written_.load()), ull(ram_postponed_.load()), file_error ? "WRITE ERROR" : "complete");
    const uint64_t presents = live_->present_events.load();
    append(s, "scene record: present events (PC 0x800FB548) seen: %llu%s\n", ull(presents),
           presents ? "; gaps come from them and from the vblank interval" : "; gaps are inferred from the vblank interval");
    append(s, "scene record: system-text swap events (PC 0x800DD24C) seen: %llu; RAM snapshots taken by the capture: %llu\n",
           ull(live_->text_swap_events.load()), ull(live_->snapshots_taken.load()));
    // Both lists gain one sample per sink call until they are full, so one sample count serves for
    // both, and captures after that do not affect these figures.
    const CostSummary capture = summarize(capture_costs_), total = summarize(total_costs_);
    append(s, "scene record: capture cost on the guest thread, microseconds: capture only mean %.1f, 99th percentile "
              "%.1f, worst %.1f; capture + copy to the ring (+ RAM key frame when taken) mean %.1f, 99th percentile "
              "%.1f, worst %.1f (%zu samples)\n",
           capture.mean, capture.p99, capture.worst, total.mean, total.p99, total.worst, total_costs_.size());
    if (verify_) {
        append(s, "scene record: rdram check: %llu events, %llu words compared with qel_load32, %llu mismatches",
               ull(verify_events_), ull(verify_words_), ull(verify_mismatches_));
        if (verify_mismatches_)
            append(s, " (first: address %08X, through rdram %08X, through the runtime %08X)", mismatch_address_,
                   mismatch_ram_, mismatch_runtime_);
        s += "\n";
    }
    return s;
}

void SceneRecorder::verify(recomp_context* ctx, const uint8_t* ram) {
    auto compare = [&](uint32_t address) {
        uint32_t direct;
        // Clearing the top bit turns an address into an offset: 0x8021CC94 reads at 0x21CC94. The
        // word is taken in host byte order, without a swap.
        std::memcpy(&direct, ram + (address & 0x7FFFFFFFu), 4);
        const uint32_t runtime = static_cast<uint32_t>(qel_load32(ctx, const_cast<uint8_t*>(ram), address));
        ++verify_words_;
        if (direct != runtime) {
            // Only the first mismatch keeps its details; later ones are just counted.
            if (!have_mismatch_) {
                have_mismatch_ = true;
                mismatch_address_ = address;
                mismatch_ram_ = direct;
                mismatch_runtime_ = runtime;
            }
            ++verify_mismatches_;
        }
    };
    for (uint32_t a : kVerifyAddresses) compare(a);
    for (int i = 0; i < 256; ++i) {
        // The position carries over between captures, so successive checks reach different words.
        // The mask keeps it word-aligned and below 8 MiB: from 0 it goes to 0x3779B0, 0x6EF360,
        // then wraps to 0x266D10.
        verify_walk_ = (verify_walk_ + 0x3779B1u) & 0x7FFFFCu;
        compare(0x80000000u | verify_walk_);
    }
    ++verify_events_;
}

// Installed instead of SceneLive::pc_event when verify is on, with the recorder as user. The
// destructor finds the handler by that same pair.
void SceneRecorder::verify_event(recomp_context* ctx, uint8_t* ram, unsigned pc, void* user) {
    SceneRecorder& r = *static_cast<SceneRecorder*>(user);
    // The comparison needs the runtime's context; without one the event is only forwarded.
    if (pc == kPcFrameCapture && ram && ctx) r.verify(ctx, ram);
    // Forwarding comes after the comparison and passes live_, since pc_event casts its user to
    // SceneLive.
    SceneLive::pc_event(ctx, ram, pc, r.live_);
}

}  // namespace qel::scene
