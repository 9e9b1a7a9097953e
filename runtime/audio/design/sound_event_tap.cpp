// Sound event tap: ring drain, name and voice lookups, JSON lines and the
// process-wide sink and log.
#include "runtime/audio/design/sound_event_tap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "runtime/platform/files/output_path_guard.h"
#include "runtime/audio/design/sound_design_env.h"
#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/text/json_text.h"

namespace qel {
namespace {

// Copies new sound requests from a ring in guest RAM and passes them to a sink and a JSON-lines
// log. Each poll drains the ring up to the game's head index, adding names from the sound
// directory and channel data from the voice table. The sink, log, tap and event buffer share one
// mutex that is held while the sink runs, so a sink must not call back into the functions that
// lock it. The log is opened at the first poll or activity check, so its guard must be set before
// then.
constexpr std::uint64_t kHeadOffset = 0x1540FC;
constexpr std::uint64_t kRingOffset = 0x18E6C0;
constexpr std::uint32_t kRingEntries = 1024;
constexpr std::uint64_t kEntryBytes = 12;
constexpr std::uint64_t kStateOffset = 0x21CC00;
constexpr std::uint64_t kDirectoryOffset = 0x21CDDC;
constexpr std::uint64_t kRealmOffset = 0x21CE90;
constexpr std::uint64_t kLevelOffset = 0x21D16C;
constexpr std::uint64_t kVoicesOffset = 0x22B200;
constexpr std::uint32_t kVoices = 32;
constexpr std::uint64_t kVoiceBytes = 60;

// Guest RAM with the tap's reading rules: fixed offsets must lie wholly in
// RAM; guest addresses are followed only in the kernel segment.
class Ram {
public:
    // Null RAM gets size 0, so reads yield zeros or empty strings.
    Ram(std::uint8_t const* ram, std::uint64_t size) : ram_(ram), size_(ram ? size : 0) {}

    template <class T>
    T at(std::uint64_t offset) const {
        T v{};
        // Testing the offset first keeps the subtraction from wrapping, and memcpy allows
        // unaligned offsets.
        if (offset <= size_ && sizeof(T) <= size_ - offset) std::memcpy(&v, ram_ + offset, sizeof(T));
        return v;
    }
    // Whether `w` bytes at a fixed RAM offset lie wholly inside RAM.
    bool holds(std::uint64_t offset, std::uint64_t w) const { return offset <= size_ && w <= size_ - offset; }
    // Whether `w` bytes at guest address `a` can be read.
    bool readable(std::uint32_t a, std::uint64_t w) const {
        if (!(a & 0x80000000u)) return false;
        // Rejects a range that runs past the 32-bit address space: 8 bytes at 0xFFFFFFFC would end
        // at 2^32 + 4.
        if (std::uint64_t{a} + w > (std::uint64_t{1} << 32)) return false;
        return std::uint64_t{a & 0x1FFFFFFFu} + w <= size_;
    }
    template <class T>
    T get(std::uint32_t a) const {
        return readable(a, sizeof(T)) ? at<T>(a & 0x1FFFFFFFu) : T{};
    }
    std::string str(std::uint32_t a, std::size_t max) const {
        std::string s;
        if (!(a & 0x80000000u)) return s;
        std::uint64_t o = a & 0x1FFFFFFFu;
        while (s.size() < max && o < size_ && ram_[o] != 0) {
            const std::uint8_t c = ram_[o++];
            // Bytes outside printable ASCII become '?', so a damaged name still gives plain text.
            s.push_back(c >= 32 && c <= 126 ? static_cast<char>(c) : '?');
        }
        return s;
    }

private:
    std::uint8_t const* ram_;
    std::uint64_t size_;
};

// Tests the exponent bits: infinity masks to 0x7F800000 and NaN to something larger, so both fail
// whatever their sign.
bool finite_bits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x7FFFFFFFu) < 0x7F800000u;
}

void names_of(Ram const& ram, SoundEvent& ev) {
    const std::uint32_t dir = ram.at<std::uint32_t>(kDirectoryOffset);
    // The 24 bytes cover the fields read at +4, +16 and +20. Ids with the top bit set, such as the
    // all-ones host id, get no names.
    if (!ram.readable(dir, 24) || (ev.id & 0x80000000u)) return;
    const std::int32_t count = ram.get<std::int32_t>(dir + 4);
    const std::uint32_t bank = ev.id >> 16;
    if (count < 0 || count > 4096 || bank >= static_cast<std::uint32_t>(count)) return;
    // Id 0x00020005 is bank 2, index 5, so its bank record starts 88 bytes into the table.
    const std::uint32_t record = ram.get<std::uint32_t>(dir + 16) + 44u * bank;
    if (!ram.readable(record, 44)) return;
    ev.bank = ram.str(record + 16, 16);
    const std::int16_t sounds = ram.get<std::int16_t>(record + 36);
    const std::int16_t first = ram.get<std::int16_t>(record + 38);
    const std::int32_t index = static_cast<std::int32_t>(ev.id & 0xFFF);
    // The bank name is already set and stays when the index is out of range. A negative count
    // rejects every index.
    if (index >= sounds) return;
    // With first = 40 and index 5 this is sound 45, at 1260 bytes into the table. The
    // multiplication is unsigned, so odd values wrap without undefined behaviour, and the address
    // is checked before it is followed.
    const std::uint32_t sound = ram.get<std::uint32_t>(dir + 20) + 28u * static_cast<std::uint32_t>(first + index);
    if (ram.readable(sound, 28)) ev.name = ram.str(sound, 16);
}

void voice_of(Ram const& ram, SoundEvent& ev) {
    // Searches from the last slot down, so the highest matching slot wins when several play the
    // same id. Slots with priority 0 are skipped.
    for (int k = kVoices - 1; k >= 0; --k) {
        const std::uint64_t v = kVoicesOffset + kVoiceBytes * static_cast<std::uint64_t>(k);
        const std::int32_t prio = ram.at<std::int32_t>(v + 4);
        if (prio == 0 || ram.at<std::uint32_t>(v) != ev.id) continue;
        ev.has_channel = true;
        ev.prio = prio;
        ev.vol = ram.at<std::int32_t>(v + 8);
        ev.pan = ram.at<std::int32_t>(v + 16);
        const std::uint32_t pos = ram.at<std::uint32_t>(v + 12);
        if (pos != 0 && ram.readable(pos, 12)) {
            ev.pos_addr = pos;
            for (int i = 0; i < 3; ++i) ev.pos[i] = ram.get<float>(pos + 4u * static_cast<std::uint32_t>(i));
            // pos_addr stays set when a coordinate is infinite or NaN; only has_pos tells whether
            // the coordinates can be used.
            ev.has_pos = finite_bits(ev.pos[0]) && finite_bits(ev.pos[1]) && finite_bits(ev.pos[2]);
        }
        return;
    }
}

// snprintf returns the length it wanted to write, which can exceed the buffer, so each piece is
// cut to 511 characters. An error or an empty result adds nothing.
void append_cut(std::string& out, char const* text, int n) {
    if (n <= 0) return;
    out.append(text, static_cast<std::size_t>(n > 511 ? 511 : n));
}

struct EventLog {
    std::mutex mutex;
    std::function<void(SoundEvent const&)> sink;
    std::FILE* log = nullptr;
    bool checked = false;
    std::optional<std::string> path_override;
    OutputPathGuard const* guard = nullptr;
    SoundEventTap tap;
    // Kept between polls so that its storage is reused.
    std::vector<SoundEvent> events;

    ~EventLog() {
        if (log) std::fclose(log);
    }
    // Called with the mutex held.
    void check_environment() {
        if (checked) return;
        // Set before the open, so a missing path or a failed open is not tried again at each poll.
        checked = true;
        std::string path;
        if (path_override) {
            path = *path_override;
        } else {
            path = read_sound_design_env().sound_event_log;
        }
        if (path.empty()) return;
        log = open_diagnostic_output(path, "sound event log", OutputMode::append, guard);
    }
};

EventLog& event_log() {
    // process-wide: the event log of the process's one sound engine
    static EventLog l;
    return l;
}

}  // namespace

std::size_t SoundEventTap::drain(std::uint8_t const* ram_bytes, std::uint64_t size, std::vector<SoundEvent>& out) {
    const Ram ram(ram_bytes, size);
    const std::uint32_t head = ram.at<std::uint32_t>(kHeadOffset);
    if (head >= kRingEntries) {
        // A head outside the ring cannot be followed; dropping the primed state makes the next
        // valid head a fresh start.
        primed_ = false;
        return 0;
    }
    if (!primed_) {
        primed_ = true;
        // The first valid poll only notes the head, so requests already in the ring are not
        // replayed.
        read_index_ = head;
        return 0;
    }
    // Read once per drain: its events all carry the state, realm and level of this moment, not
    // those of their request.
    const std::uint32_t state = ram.at<std::uint32_t>(kStateOffset);
    const std::uint32_t realm = ram.at<std::uint32_t>(kRealmOffset);
    const std::int32_t level = ram.at<std::int32_t>(kLevelOffset);
    std::size_t count = 0;
    // From read index 1022 to head 2 this reads entries 1022, 1023, 0 and 1. Equal indices mean
    // nothing new, so polls must come before the game writes a full lap of 1024 entries.
    while (read_index_ != head) {
        const std::uint64_t entry = kRingOffset + kEntryBytes * read_index_;
        // Advanced before the bounds check, so a skipped entry still moves the loop towards its
        // end.
        read_index_ = (read_index_ + 1) % kRingEntries;
        if (!ram.holds(entry, kEntryBytes)) {
            ++skipped_;
            continue;
        }
        SoundEvent ev;
        ev.qsn = ram.at<std::int32_t>(entry);
        ev.id = ram.at<std::uint32_t>(entry + 4);
        ev.t = ram.at<float>(entry + 8);
        ev.state = state;
        ev.realm = realm;
        ev.level = level;
        names_of(ram, ev);
        voice_of(ram, ev);
        out.push_back(std::move(ev));
        ++count;
    }
    return count;
}

std::string sound_event_json(SoundEvent const& ev) {
    // Signed, so the all-ones host id prints as -1, with bank_no -1 and index 4095.
    const std::int32_t id = static_cast<std::int32_t>(ev.id);
    char buf[1024];
    std::string out;
    append_cut(out, buf,
               std::snprintf(buf, sizeof buf,
                             "{\"id\":%d,\"bank_no\":%d,\"index\":%d,\"qsn\":%d,\"t\":%.4f,\"bank\":%s,\"name\":%s,"
                             "\"state\":%u,\"realm\":%u,\"level\":%d",
                             id, id >> 16, id & 0xFFF, ev.qsn, static_cast<double>(ev.t), json_string(ev.bank).c_str(),
                             json_string(ev.name).c_str(), ev.state, ev.realm, ev.level));
    // A position is written only together with channel data; has_pos alone adds nothing.
    if (ev.has_channel) {
        append_cut(out, buf, std::snprintf(buf, sizeof buf, ",\"vol\":%d,\"pan\":%d,\"prio\":%d", ev.vol, ev.pan, ev.prio));
        if (ev.has_pos)
            append_cut(out, buf,
                       std::snprintf(buf, sizeof buf, ",\"pos\":[%.3f,%.3f,%.3f]", static_cast<double>(ev.pos[0]),
                                     static_cast<double>(ev.pos[1]), static_cast<double>(ev.pos[2])));
    }
    out += "}";
    return out;
}

// Waits for a poll in progress, so the old sink is no longer running once this returns.
void set_sound_event_sink(std::function<void(SoundEvent const&)> sink) {
    EventLog& l = event_log();
    std::lock_guard lock(l.mutex);
    l.sink = std::move(sink);
}

bool sound_events_active() {
    EventLog& l = event_log();
    std::lock_guard lock(l.mutex);
    // The first call may open the log file as a side effect.
    l.check_environment();
    return l.sink || l.log;
}

void sound_events_poll(std::uint8_t const* ram, std::uint64_t size) {
    EventLog& l = event_log();
    std::lock_guard lock(l.mutex);
    l.check_environment();
    // With neither a log nor a sink the ring is not drained and the tap's read index stays where
    // it was.
    if (!l.log && !l.sink) return;
    l.events.clear();
    const std::size_t n = l.tap.drain(ram, size, l.events);
    for (SoundEvent const& ev : l.events) {
        if (l.log) {
            const std::string line = sound_event_json(ev) + "\n";
            std::fwrite(line.data(), 1, line.size(), l.log);
        }
        if (l.sink) l.sink(ev);
    }
    // One flush per poll that found events, not one per line.
    if (n > 0 && l.log) std::fflush(l.log);
}

// Host-made cues go to the sink alone and are not written to the log.
void deliver_sound_event(SoundEvent const& ev) {
    EventLog& l = event_log();
    std::lock_guard lock(l.mutex);
    if (l.sink) l.sink(ev);
}

// The guard is used only when the log is opened, so setting it later does not affect an open log.
void sound_events_set_output_guard(OutputPathGuard const* guard) {
    EventLog& l = event_log();
    std::lock_guard lock(l.mutex);
    l.guard = guard;
}

void set_sound_event_log_path_for_tests(std::string path) {
    EventLog& l = event_log();
    std::lock_guard lock(l.mutex);
    l.path_override = std::move(path);
    if (l.log) std::fclose(l.log);
    l.log = nullptr;
    // Makes the next poll or activity check open the new path; an empty one turns the log off. The
    // sink and the tap's position are kept.
    l.checked = false;
}

}  // namespace qel
