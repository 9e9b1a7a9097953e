// Stem command filter: parses the host's sound command stream, starts sounds
// of other stems at the lowest level instead of dropping them (so the DSP
// allocates channels exactly as on the primary board), and passes channel and
// stream volume commands only to the stem that owns the channel, learning the
// owners from the DSP's replies.
#include "runtime/sound/qsn_stem_filter.h"

#include <cstdio>

#include "runtime/sound/qsn_command_log.h"
#include "runtime/sound/qsn_commands.h"
#include "runtime/sound/qsn_stem_routes.h"

namespace qel {

// process-wide: the sound board's counters and options, which its C boundary and the stem filters reach without a run
QsnStemStats qsn_stem_stats;
std::atomic<uint64_t> qsn_stem_clock{0};

namespace {

constexpr uint16_t kChannelVolume = 0x55AB;  // argument: bits 8-14 channels, bits 0-7 level
constexpr uint16_t kStreamVolume = 0x55B3;
constexpr uint16_t kFirstControlWord = 0x55A9;  // lowest word that resynchronises the parser
constexpr unsigned kClassMusic = 1, kClassVoice = 2, kClassRest = 3;

// Length of a command including its command word; 0 for an unlisted word.
unsigned command_length(uint16_t w) {
    const int args = qsn_command_arguments(w);
    return args < 0 ? 0 : unsigned(args) + 1;
}

void count(std::atomic<uint64_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }

unsigned long long clock_now() { return (unsigned long long)qsn_stem_clock.load(std::memory_order_relaxed); }

}  // namespace

std::string qsn_stem_stats_line(unsigned shadows, unsigned long long blocks, unsigned long long lock_step_losses) {
    const QsnStemStats& s = qsn_stem_stats;
    auto v = [](const std::atomic<uint64_t>& c) { return (unsigned long long)c.load(std::memory_order_relaxed); };
    char line[512];
    std::snprintf(line, sizeof line,
                  "QSN stems: %u shadows, %llu blocks, %llu lock-step losses; plays %llu muted %llu replies %llu "
                  "volume cmds %llu muted %llu stream volume cmds %llu muted %llu unsynced %llu narrator plays %llu\n",
                  shadows, blocks, lock_step_losses, v(s.plays), v(s.muted), v(s.replies), v(s.volume_cmds),
                  v(s.volume_muted), v(s.stream_volume_cmds), v(s.stream_volume_muted), v(s.unsynced),
                  v(s.narrator_plays));
    return line;
}

QsnStemFilter::QsnStemFilter(StemRole role) : role_(role) {}

unsigned QsnStemFilter::sound_class(uint16_t call) const {
    const QsnStemRoutes& r = qsn_stem_routes;
    if (!r.valid.load(std::memory_order_relaxed)) return kClassRest;
    if (qsn_route_has(r.music, call)) return kClassMusic;
    if (qsn_route_has(r.narrator, call) || qsn_route_has(r.player_voice, call)) return kClassVoice;
    return kClassRest;
}

bool QsnStemFilter::keeps(unsigned cls) const {
    switch (role_) {
    case StemRole::music: return cls == kClassMusic;
    case StemRole::voice: return cls == kClassVoice;
    case StemRole::rest: return cls == kClassRest;
    default: return true;
    }
}

// The channels this stem owns, as bits 8-14 in the layout of a 0x55AB argument.
uint32_t QsnStemFilter::channel_set() const {
    uint32_t set = 0;
    for (unsigned c = 0; c < channel_class_.size(); ++c) {
        const uint8_t cc = channel_class_[c];
        bool match;
        switch (role_) {
        case StemRole::music: match = cc == 0 || cc == kClassMusic; break;  // unseen channels play music
        case StemRole::voice: match = cc == kClassVoice; break;
        case StemRole::rest: match = cc == kClassRest; break;
        default: match = true; break;
        }
        if (match) set |= 1u << (8 + c);
    }
    return set;
}

void QsnStemFilter::expect_reply(unsigned cls) {
    const uint8_t entry = (uint8_t)(cls * 2 + 1);
    const uint32_t size = (uint32_t)reply_classes_.size();
    if (reply_count_ == size) {  // full: the oldest expectation gives way
        reply_classes_[reply_head_] = entry;
        reply_head_ = (reply_head_ + 1) % size;
    } else {
        reply_classes_[(reply_head_ + reply_count_) % size] = entry;
        ++reply_count_;
    }
}

uint16_t QsnStemFilter::argument(uint16_t word) {
    --args_left_;
    const uint32_t i = arg_index_++;
    if (role_ == StemRole::unfiltered) {
        qsn_command_log_line(false, "  a%u %04x\n", (unsigned)i, (unsigned)word);
        return word;
    }
    if (i != 0) return word;
    if (is_call_ && !keep_) {
        count(qsn_stem_stats.muted);
        return (uint16_t)((word & 0x00FF) | 0x0100);  // lowest start level, same sound parameters
    }
    if (command_ == kChannelVolume) {
        count(qsn_stem_stats.volume_cmds);
        if (word & channel_set()) return word;
        count(qsn_stem_stats.volume_muted);
        return (uint16_t)((word & 0xFF00) | 0x0001);
    }
    if (command_ == kStreamVolume) {
        count(qsn_stem_stats.stream_volume_cmds);
        if (role_ == StemRole::music) return word;
        count(qsn_stem_stats.stream_volume_muted);
        return 0x0001;
    }
    return word;
}

uint16_t QsnStemFilter::command_word(uint16_t word) {
    const unsigned length = command_length(word);
    if (!synced_) {
        // Out of sync only a known control word marks a command boundary.
        if (word < kFirstControlWord || length == 0) return word;
        synced_ = true;
    }
    if (length == 0) {
        synced_ = false;
        count(qsn_stem_stats.unsynced);
        if (role_ == StemRole::unfiltered) qsn_command_log_line(true, "%llu U %04x\n", clock_now(), (unsigned)word);
        return word;
    }
    is_call_ = word < 0x1000;
    args_left_ = length - 1;
    arg_index_ = 0;
    command_ = word;
    if (is_call_) {
        const unsigned cls = sound_class(word);
        keep_ = keeps(cls);
        expect_reply(cls);
    } else {
        keep_ = true;
    }
    if (role_ == StemRole::unfiltered)
        qsn_command_log_line(true, "%llu C %04x len %u\n", clock_now(), (unsigned)word, length);
    if (is_call_) {
        count(qsn_stem_stats.plays);
        if (role_ == StemRole::voice) {
            const bool narrator = qsn_stem_routes.valid.load(std::memory_order_relaxed) &&
                                  qsn_route_has(qsn_stem_routes.narrator, word);
            if (narrator) count(qsn_stem_stats.narrator_plays);
            if (narrator || keep_) count(qsn_stem_stats.voice_plays);
        }
    }
    return word;
}

uint16_t QsnStemFilter::feed(uint16_t word, bool accepting) {
    if (!accepting) {
        // Downloads and the first stage pass untouched; replies expected so
        // far will not come.
        if (armed_) {
            reply_head_ = 0;
            reply_count_ = 0;
        }
        armed_ = false;
        return word;
    }
    if (!armed_) {
        armed_ = true;
        synced_ = true;
        args_left_ = 0;
        return command_word(word);
    }
    if (args_left_ > 0) return argument(word);
    return command_word(word);
}

void QsnStemFilter::reply(uint16_t word) {
    if (role_ == StemRole::unfiltered) qsn_command_log_line(true, "%llu R %04x\n", clock_now(), (unsigned)word);
    if ((word & 0x00FF) != 0 || reply_count_ == 0) return;
    const uint8_t entry = reply_classes_[reply_head_];
    reply_head_ = (reply_head_ + 1) % (uint32_t)reply_classes_.size();
    --reply_count_;
    count(qsn_stem_stats.replies);
    for (unsigned b = 8; b <= 14; ++b)
        if (word & (1u << b)) channel_class_[b - 8] = (uint8_t)(entry >> 1);
}

void QsnStemFilter::reset() {
    armed_ = false;
    reply_head_ = 0;
    reply_count_ = 0;
    channel_class_.fill(0);
}

}  // namespace qel
