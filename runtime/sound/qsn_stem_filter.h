// Stem command filter: sits in front of a shadow board's host data port and
// rewrites the argument words that would make sounds of other stems audible.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/sound/qsn_stem_role.h"

namespace qel {

// Counters of every filter of every shadow, incremented atomically.
struct QsnStemStats {
    std::atomic<uint64_t> plays{0};                // sound calls seen
    std::atomic<uint64_t> muted{0};                // sound calls muted
    std::atomic<uint64_t> replies{0};              // DSP replies matched to a sound call
    std::atomic<uint64_t> volume_cmds{0};          // 0x55AB channel volume arguments seen
    std::atomic<uint64_t> volume_muted{0};         // ... of them muted
    std::atomic<uint64_t> stream_volume_cmds{0};   // 0x55B3 stream volume arguments seen
    std::atomic<uint64_t> stream_volume_muted{0};  // ... of them muted
    std::atomic<uint64_t> unsynced{0};             // unlisted command words
    std::atomic<uint64_t> narrator_plays{0};       // narrator calls seen by voice filters
    // Voice calls (narrator or character) that voice filters let through;
    // it rises whenever narrator_plays rises.
    std::atomic<uint64_t> voice_plays{0};
};
// process-wide: the sound board's counters and options, which its C boundary and the stem filters reach without a run
extern QsnStemStats qsn_stem_stats;

// Board time of the shadow that last handed a word to its filter; the board
// stores it before calling feed. Used only for the command log.
// process-wide: the sound board's counters and options, which its C boundary and the stem filters reach without a run
extern std::atomic<uint64_t> qsn_stem_clock;

// The exit report's statistics line, led by the board's stem state.
std::string qsn_stem_stats_line(unsigned shadows, unsigned long long blocks, unsigned long long lock_step_losses);

class QsnStemFilter {
public:
    explicit QsnStemFilter(StemRole role);

    // Every replayed host data word; returns the word the board uses instead.
    // `accepting`: the board is in its second download stage with no
    // transfer under way.
    uint16_t feed(uint16_t word, bool accepting);
    // Every host read of the output word that is not an empty-mailbox read.
    void reply(uint16_t word);
    // The board's reset line was driven.
    void reset();

    StemRole role() const { return role_; }

private:
    unsigned sound_class(uint16_t call) const;
    bool keeps(unsigned cls) const;
    uint32_t channel_set() const;
    uint16_t argument(uint16_t word);
    uint16_t command_word(uint16_t word);
    void expect_reply(unsigned cls);

    StemRole role_;
    bool armed_ = false;
    bool synced_ = false;
    uint32_t args_left_ = 0;
    uint32_t arg_index_ = 0;
    uint16_t command_ = 0;
    bool is_call_ = false;
    bool keep_ = false;
    std::array<uint8_t, 32> reply_classes_{};  // class * 2 + 1 per call awaiting its reply
    uint32_t reply_head_ = 0;
    uint32_t reply_count_ = 0;
    std::array<uint8_t, 7> channel_class_{};   // class last placed on each output channel, 0 unseen
};

}  // namespace qel
