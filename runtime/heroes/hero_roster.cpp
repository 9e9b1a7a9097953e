// The hero roster over guest RAM and the timekeeper NVRAM image.
#include "runtime/heroes/hero_roster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <mutex>
#include <utility>
#include "runtime/heroes/hero_switches.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::hero_roster {
namespace {

// Guest addresses; the per-player ones are those of player 0, with the next player kPlayerStride
// bytes further on.
constexpr std::uint32_t kMode = 0x8021CC00, kFlags = 0x8021CBC8, kActivity = 0x8021CC08;
constexpr std::uint32_t kTextTable = 0x8021CDF4, kTextIndexes = 0x8021CDFC, kTextRecords = 0x8021CE00;
constexpr std::uint32_t kLineOffsets = 0x8021CE04, kLineBase = 0x8021CE0C;
constexpr std::uint32_t kPlayerStride = 0x964;
constexpr std::uint32_t kChoice = 0x8021E3F4, kClassWord = 0x8021E3F8, kState = 0x8021E4B8;
constexpr std::uint32_t kLoadedCharacter = 0x8021E4C0, kOwnAttributes = 0x8021E4C4;
constexpr std::uint32_t kInitials = 0x8021E5F8, kCodeShift = 0x8021E604, kCode = 0x8021E610;
constexpr std::uint32_t kLevel = 0x8021EB90, kClassRecordWord = 0x8021EBA4;
constexpr std::uint32_t kClassRecords = 0x80226C30;
constexpr std::uint32_t kFieldDescriptors = 0x8013DF68, kSettingsImage = 0x8020D7C0, kFieldLowBytes = 0x8020D847;
constexpr std::uint32_t kBlocks = 0x8019E218, kBlockBytes = 512;
constexpr std::int32_t kSelectMode = 0x400A, kPlayMode = 0x400F;
constexpr std::uint32_t kHeroCountField = 76;
// Upper bound for row and record numbers read from guest memory; it keeps the address arithmetic
// in caption_of from wrapping on garbage.
constexpr std::uint32_t kGuestLimit = 100000;
// Seconds, on the clock that poll's caller passes as now.
constexpr double kThrottle = 0.012, kIdleCapture = 12.0, kSelectDumpAfter = 2.0;

// Big-endian, as the saved records and player blocks are read, while Guest reads words the other
// way round. Bytes 01 02 03 give 0x010203 = 66051. More than four bytes would push the first ones
// out.
std::uint32_t be(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

bool initial_char(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '!' || c == '-' || c == '.' ||
           c == '?' || c == '_';
}

// The first character is held to a narrower set than the other two. Records filled with 0x00 or
// 0xFF fail here, which is how parse_record tells an empty slot.
bool valid_initials(const std::uint8_t* i) {
    const bool first = (i[0] >= '0' && i[0] <= '9') || (i[0] >= 'A' && i[0] <= 'Z') || i[0] == '_' || i[0] == '?';
    return first && initial_char(i[1]) && initial_char(i[2]);
}

// Replaces NaN, infinities, negative values and those above 100000 with 0, so garbage from guest
// memory does not reach the screens.
float clean(float v) { return std::isfinite(v) && v >= 0.0f && v <= 100000.0f ? v : 0.0f; }

// Follows the game's text tables: the choice picks an index, the index a record, the record up to
// four line offsets, and those the characters. A link outside guest memory before the lines gives
// an empty caption.
std::string caption_of(const Guest& g, std::int32_t choice) {
    const std::uint32_t table = g.u32(kTextTable), indexes = g.u32(kTextIndexes);
    const std::uint32_t lines = g.u32(kLineOffsets), base = g.u32(kLineBase);
    if (!g.valid(table + 0x18, 8) || !g.valid(indexes, 4) || !g.valid(lines, 4) || !g.valid(base, 1)) return {};
    const std::int32_t count = std::int32_t(g.u32(table + 0x18));
    const std::uint32_t row = g.u32(table + 0x1C);
    // Checks the upper end only; read_select passes a choice masked to 0..7, so it cannot be
    // negative.
    if (!(choice < count) || row > kGuestLimit) return {};
    // Row 10 and choice 2 read index 12, which is 48 bytes into the index table.
    const std::uint32_t index_at = indexes + 4 * (row + std::uint32_t(choice));
    if (!g.valid(index_at, 4)) return {};
    const std::uint32_t r = g.u32(index_at);
    if (r > kGuestLimit) return {};
    const std::uint32_t record = g.u32(kTextRecords) + 20 * r;
    if (!g.valid(record, 20)) return {};
    // Signed, so a negative line count runs the loop zero times; a count above 4 is cut to 4.
    const std::int32_t n = std::min(std::int32_t(g.u32(record)), 4);
    const std::uint32_t first = g.u32(record + 4);
    std::string caption;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint32_t offset_at = lines + 4 * (first + std::uint32_t(k));
        // Ends the caption here but keeps the lines already read.
        if (!g.valid(offset_at, 4)) break;
        const std::uint32_t at = base + g.u32(offset_at);
        std::string line;
        // The limit of 48 counts guest bytes, not kept characters, so it ends the read even where
        // no zero byte follows. Unprintable bytes are skipped.
        for (std::uint32_t i = 0; i < 48 && g.valid(at + i, 1); ++i) {
            const std::uint8_t c = g.u8(at + i);
            if (c == 0) break;
            if (c >= 0x20 && c <= 0x7E) line += char(c);
        }
        if (!caption.empty()) caption += '\n';
        caption += line;
    }
    return caption;
}

// Best effort: a folder that cannot be made or a file that cannot be opened means no dump, and the
// poll goes on. With size 0 the file is created empty.
void write_dump(const std::string& folder, const char* name, const std::uint8_t* data, std::uint64_t size) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::FILE* out = open_diagnostic_output(std::filesystem::path(folder) / name, "hero RAM dump", OutputMode::replace);
    if (out == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
}

// The mutex guards what other threads take through snapshot and the two take functions; the fields
// of the last group are touched by the poll without it.
struct State {
    std::mutex mutex;
    std::uint64_t sequence = 0;
    SelectState select;
    bool heroes_counted = false;
    std::vector<SavedHero> heroes;
    std::int32_t mode = 0;
    std::vector<std::uint8_t> records;
    // Tells "no image seen yet" from an image whose record area is empty.
    bool have_records = false;
    std::int32_t last_mode = 0;
    double play_since = -1.0;
    bool idle_capture_done = false, active_capture_done = false;
    CaptureRequest request;
    std::uint64_t next_request_id = 1;
    std::vector<SaveNote> notes;
    // The poll's own, run thread only.
    double last_poll = -1.0, select_since = -1.0;
    bool dump_read = false, select_dumped = false;
    std::string dump_folder;
    std::vector<std::uint8_t> last_nvram;
};

State& state() {
    // process-wide: the roster of saved heroes every screen of the process shows
    static State s;
    return s;
}

// The player who saved a record: initials, class and code (its first byte
// shifted by 0x11 when the code-shift halfword is set) as the game keeps them.
int saving_player(const Guest& g, const std::uint8_t* rec, int hero_class) {
    // The first player who matches wins; -1 means that none of the four does.
    for (int p = 0; p < 4; ++p) {
        const std::uint32_t P = kPlayerStride * std::uint32_t(p);
        bool same = true;
        for (std::uint32_t i = 0; i < 3 && same; ++i) same = g.u8(kInitials + P + i) == rec[102 + i];
        // The class is the low four bits of the class word, the same mask that read_select uses.
        if (!same || int(g.u32(kClassWord + P) & 0xF) != hero_class) continue;
        const std::uint8_t first = g.u8(kCode + P);
        const bool shifted = g.valid(kCodeShift + P, 2) && g.u16(kCodeShift + P) != 0;
        // The sum is cut to a byte, as the record stores it: 0x41 becomes 0x52, and 0xF5 wraps to
        // 0x06.
        if (rec[105] != std::uint8_t(shifted ? first + 0x11 : first)) continue;
        if (rec[106] != g.u8(kCode + P + 1) || rec[107] != g.u8(kCode + P + 2)) continue;
        return p;
    }
    return -1;
}

// Clears the keys, so a caller that wants to carry over those of a pending request must copy them
// first, as note_save does.
void new_request(State& s, bool for_save) {
    s.request.pending = true;
    s.request.id = s.next_request_id++;
    s.request.for_save = for_save;
    s.request.keys.clear();
}

// Capture requests while the game plays a level (mode 0x400F): one when the
// players are first active, and one after 12 s of play when nobody was.
void capture_requests(State& s, const Guest& g, std::int32_t mode, double now) {
    if (mode != kPlayMode) return;
    // Entering play restarts the clock and both flags. This works because poll stores last_mode
    // after this call; stored earlier, the change of mode would go unseen.
    if (s.last_mode != kPlayMode) {
        s.play_since = now;
        s.idle_capture_done = s.active_capture_done = false;
    }
    // Either sign is enough: a positive activity word, or a player in state 6.
    bool activity = g.valid(kActivity, 4) && std::int32_t(g.u32(kActivity)) > 0;
    for (std::uint32_t p = 0; p < 4 && !activity; ++p)
        activity = g.valid(kState + kPlayerStride * p, 4) && g.u32(kState + kPlayerStride * p) == 6;
    // A request that nobody has taken yet stays as it is. Replacing it would lose the keys of a
    // save still waiting for its capture.
    if (s.request.pending) return;
    if (s.idle_capture_done) {
        if (activity && !s.active_capture_done) {
            new_request(s, false);
            s.active_capture_done = true;
        }
    } else if (now - s.play_since >= kIdleCapture) {
        new_request(s, false);
        (activity ? s.active_capture_done : s.idle_capture_done) = true;
    } else if (activity && !s.active_capture_done) {
        new_request(s, false);
        s.active_capture_done = true;
    }
}

// The RAM dumps of the dump switch (read on the first poll): the select
// screen once a player has stood on it for more than 2 s, and the image kept
// for the dumps of a save.
void dumps_of_the_poll(State& s, const Guest& g, const SelectState& sel, const std::uint8_t* nvram,
                       std::uint64_t nvram_size, double now) {
    // A flag of its own, because an empty folder is a valid answer that means no dumps and should
    // not cause another read.
    if (!s.dump_read) {
        s.dump_read = true;
        s.dump_folder = read_hero_switches().ram_dump;
    }
    if (s.dump_folder.empty()) return;
    const bool any = std::any_of(sel.players.begin(), sel.players.end(), [](const SelectPlayer& p) { return p.present; });
    // An empty select screen resets the timer, so the 2 s must be unbroken. A player first seen at
    // 10.0 brings the dump on the first poll after 12.0.
    if (!any) s.select_since = -1.0;
    if (any && s.select_since < 0) s.select_since = now;
    if (any && !s.select_dumped && now - s.select_since > kSelectDumpAfter) {
        s.select_dumped = true;
        write_dump(s.dump_folder, "select.ram", g.data, g.data ? g.size : 0);
    }
    // Kept only while dumps are on. poll does this before note_save, so save.nvram holds the image
    // that contains the new record.
    if (nvram != nullptr) s.last_nvram.assign(nvram, nvram + nvram_size);
}

// The records whose bytes differ from the last image's, which the image's
// record area then replaces (the first image only sets it).
std::vector<std::uint64_t> changed_records(State& s, const std::uint8_t* nvram, std::uint64_t nvram_size) {
    // Copied before the lock is taken. The caller must make sure that the image reaches
    // kRecordsAt, or the range would run backwards; poll's image test does this.
    const std::vector<std::uint8_t> area(nvram + kRecordsAt, nvram + std::min<std::uint64_t>(nvram_size, kRecordsEnd));
    std::vector<std::uint64_t> changed;
    // Locks by itself, so poll must call this before taking the mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(s.mutex);
    // The first image reports nothing; otherwise the heroes already stored would look like fresh
    // saves at the start.
    if (s.have_records && area != s.records) {
        // Whole records only; a cut-off one at the end is left out. A record past the end of the
        // previous area counts as changed.
        for (std::uint64_t k = 0; kRecordBytes * (k + 1) <= area.size(); ++k)
            if (s.records.size() < kRecordBytes * (k + 1) ||
                std::memcmp(s.records.data() + kRecordBytes * k, area.data() + kRecordBytes * k, kRecordBytes) != 0)
                changed.push_back(k);
    }
    s.records = area;
    s.have_records = true;
    return changed;
}

// A saved record: its note with the player who saved it and that player's
// gold, the dumps of the save, and the capture request for it. Under the
// roster's mutex.
void note_save(State& s, const Guest& g, const std::uint8_t* rec) {
    SavedHero hero;
    // A record that changed to something without valid initials, such as a cleared slot, is not
    // treated as a save.
    if (!parse_record(rec, hero)) return;
    // Player and gold stay -1 when no current player matches the record; gold also does when the
    // player's block is not valid.
    SaveNote note{hero.key(), -1, -1, hero.order};
    if (const int p = saving_player(g, rec, hero.hero_class); p >= 0) {
        note.player = p;
        if (const PlayerBlock b = read_block(g, p, hero.hero_class); b.valid) note.gold = std::int32_t(b.gold);
    }
    s.notes.push_back(note);
    if (!s.dump_folder.empty() && !s.last_nvram.empty()) {
        write_dump(s.dump_folder, "save.ram", g.data, g.data ? g.size : 0);
        write_dump(s.dump_folder, "save.nvram", s.last_nvram.data(), s.last_nvram.size());
    }
    // Saves that arrive before the request is taken share it: the first one sets the player and
    // later ones add their keys. A pending request of the other kind becomes a save request under
    // a new id.
    if (!(s.request.pending && s.request.for_save)) {
        std::vector<std::string> keys = s.request.pending ? s.request.keys : std::vector<std::string>{};
        new_request(s, true);
        s.request.keys = std::move(keys);
        // A save whose player is unknown is captured as player 0, although its note keeps -1.
        s.request.player = std::max(note.player, 0);
    }
    s.request.keys.push_back(note.key);
}

}  // namespace

// Drops the top three address bits, so 0x80152F4C becomes offset 0x152F4C. The sum is made in 64
// bits, so a large length cannot wrap round and pass.
bool Guest::valid(std::uint32_t address, std::uint64_t length) const {
    return data != nullptr && std::uint64_t(address & 0x1FFFFFFFu) + length <= size;
}
// Like the wider reads below, gives 0 outside guest memory. Where a real zero must be told from a
// missing value, the caller has to ask valid first.
std::uint8_t Guest::u8(std::uint32_t a) const { return valid(a, 1) ? data[a & 0x1FFFFFFFu] : 0; }
std::uint16_t Guest::u16(std::uint32_t a) const {
    if (!valid(a, 2)) return 0;
    const std::uint8_t* p = data + (a & 0x1FFFFFFFu);
    return std::uint16_t(p[0] | p[1] << 8);
}
std::uint32_t Guest::u32(std::uint32_t a) const {
    if (!valid(a, 4)) return 0;
    std::uint32_t v;
    // Copied rather than read through a cast pointer, because the address need not be aligned for
    // the host. The bytes are taken in the host's order.
    std::memcpy(&v, data + (a & 0x1FFFFFFFu), 4);
    return v;
}
float Guest::f32(std::uint32_t a) const {
    const std::uint32_t bits = u32(a);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Characters other than digits and capitals become '_', so "A B" and "A?B" of one class give the
// same key. Keys are therefore not unique to a hero.
std::string SavedHero::key() const {
    std::string k;
    for (char c : initials) k += (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ? c : '_';
    return k + "_" + class_info(hero_class)->code;
}

// Puts a settings field together from nibbles, highest first; an even nibble number is the low
// half of its byte. Descriptor 0x4060 means 2 nibbles from number 3 on: with byte 1 = 0xA0 and
// byte 2 = 0x0B, nibble 4 gives 0xB and nibble 3 gives 0xA, so the value is 0xBA = 186.
std::uint32_t eeprom_word(const Guest& g, std::uint32_t index) {
    // Field numbers end at 78. poll takes this result as an unknown count, since it is not below
    // 272.
    if (index > 78) return 0xFFFFFFFFu;
    const std::uint32_t desc = g.u32(kFieldDescriptors + 4 * index);
    const std::uint32_t nibbles = ((desc >> 14) & 7u) + 1, lowest = (desc >> 5) & 0x1FFu;
    std::uint32_t value = 0;
    for (std::uint32_t q = lowest + nibbles; q-- > lowest;) {
        const std::uint8_t byte = g.u8(kSettingsImage + (q >> 1));
        value = value << 4 | ((q & 1u) ? byte >> 4 : byte & 0xFu);
    }
    // A nonzero number in the low five bits names an extra byte that becomes the lowest eight bits
    // of the value.
    if (const std::uint32_t e = desc & 0x1Fu; e != 0) value = value << 8 | g.u8(kFieldLowBytes + e);
    return value;
}

// Outside the select mode the result carries the mode alone, with no player present. Inside it,
// players in states other than 4 and 5 stay absent.
SelectState read_select(const Guest& g) {
    SelectState out;
    if (!g.valid(kMode, 4)) return out;
    out.mode = std::int32_t(g.u32(kMode));
    out.active = out.mode == kSelectMode;
    if (!out.active) return out;
    const std::uint32_t flags = g.u32(kFlags);
    for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t P = kPlayerStride * p;
        if (!g.valid(kState + P, 4)) continue;
        const std::uint32_t st = g.u32(kState + P);
        if (st != 4 && st != 5) continue;
        SelectPlayer& pl = out.players[p];
        pl.present = true;
        pl.ready = st == 5;
        pl.hero_class = std::int32_t(g.u32(kClassWord + P) & 0xFu);
        pl.choice = std::int32_t(g.u32(kChoice + P) & 7u);
        pl.caption = caption_of(g, pl.choice);
        // Levels below 1, and a level word outside guest memory, show as 1.
        pl.level = g.valid(kLevel + P, 4) ? std::max<std::int32_t>(std::int32_t(g.u32(kLevel + P)), 1) : 1;
        std::uint8_t ini[3];
        bool all_under = true, ok = true;
        for (std::uint32_t i = 0; i < 3; ++i) {
            ini[i] = g.u8(kInitials + P + i);
            ok = ok && initial_char(ini[i]);
            all_under = all_under && ini[i] == '_';
        }
        // Initials stay empty while one of the characters is not allowed or while all three are
        // still underscores.
        if (ok && !all_under) pl.initials.assign(reinterpret_cast<const char*>(ini), 3);
        const std::uint32_t record = g.u32(kClassRecords + 4 * p);
        // The pointer must have its top bit set, and 0x44 bytes must be readable because the last
        // float read below starts at 0x40.
        const bool usable = (record & 0x80000000u) != 0 && g.valid(record, 0x44);
        bool has_code = false;
        // Three underscores mean that no code was entered; a byte that cannot be read counts as
        // one.
        for (std::uint32_t i = 0; i < 3; ++i)
            has_code = has_code || !g.valid(kCode + P + i, 1) || g.u8(kCode + P + i) != '_';
        const bool no_loaded = !g.valid(kLoadedCharacter + P, 4) || g.u32(kLoadedCharacter + P) == 0;
        const std::uint32_t w = g.u32(kClassRecordWord + P);
        // The player's own attributes are taken when the flag bit is set for a player with a code
        // and no loaded character, when there is no usable class record, or when the record word
        // names the class shown. In that word the class starts at bit 4: 0x52 stands for class 5.
        const bool own = ((flags & 0x01000000u) != 0 && has_code && no_loaded) || !usable ||
                         (w != 0 && std::int32_t(w >> 4) == pl.hero_class);
        if (own) {
            pl.attributes = {g.f32(kOwnAttributes + P), g.f32(kOwnAttributes + P + 12), g.f32(kOwnAttributes + P + 4),
                             g.f32(kOwnAttributes + P + 8)};
        } else {
            pl.attributes = {g.f32(record + 0x24), g.f32(record + 0x2C), g.f32(record + 0x34), g.f32(record + 0x3C)};
        }
        if (usable)
            pl.class_attributes = {g.f32(record + 0x28), g.f32(record + 0x30), g.f32(record + 0x38),
                                   g.f32(record + 0x40)};
        // Runs after either source was chosen, so both go through the same range check.
        for (float& v : pl.attributes) v = clean(v);
        for (float& v : pl.class_attributes) v = clean(v);
    }
    return out;
}

// Checks the initials before it writes, so a refused record leaves out as it was.
bool parse_record(const std::uint8_t* r, SavedHero& out) {
    if (!valid_initials(r + 102)) return false;
    // The slot is not part of the record's bytes; it is carried across the reset for a caller that
    // has set it already.
    const std::int32_t slot = out.slot;
    out = SavedHero{};
    out.slot = slot;
    out.initials.assign(reinterpret_cast<const char*>(r + 102), 3);
    out.hero_class = r[0] & 0xF;
    // Bytes 0x35 and 0x0F mean class 5 and the twelve realm bits 0x30F.
    out.realms = std::uint32_t(r[0] >> 4) << 8 | r[1];
    out.runestones = std::uint32_t(r[4] & 0x1F) << 8 | r[5];
    out.play_seconds = be(r + 7, 3);
    out.credits = be(r + 10, 2);
    out.enemies_slain = be(r + 12, 2);
    out.generators_destroyed = be(r + 14, 2);
    out.treasures_found = be(r + 16, 2);
    out.oskel_defeats = be(r + 18, 2);
    out.vharek_defeats = be(r + 20, 2);
    // Sixteen groups of five bytes fill offsets 22 to 101, right up to the initials at 102.
    // Attributes are stored in steps of 5, so a byte of 60 means 300.
    for (int c = 0; c < 16; ++c) {
        const std::uint8_t* e = r + 22 + 5 * c;
        out.classes[std::size_t(c)] = {e[0], {e[1] * 5, e[3] * 5, e[2] * 5, e[4] * 5}};
    }
    // Has to follow the loop, which fills the level of the hero's own class.
    out.level = out.classes[std::size_t(out.hero_class)].level;
    out.order = be(r + 108, 4);
    return true;
}

// A negative count means unknown: reading then stops at the first record without valid initials.
// With a count, such a record is skipped, and the ones after it within the count are still read.
std::vector<SavedHero> parse_nvram(const std::uint8_t* image, std::uint64_t size, int count) {
    std::vector<SavedHero> out;
    if (image == nullptr || size < kRecordsAt + kRecordBytes) return out;
    std::uint64_t n = std::min<std::uint64_t>((size - kRecordsAt) / kRecordBytes, kMaxRecords);
    if (count >= 0) n = std::min<std::uint64_t>(n, std::uint64_t(count));
    for (std::uint64_t i = 0; i < n; ++i) {
        SavedHero hero;
        if (!parse_record(image + kRecordsAt + kRecordBytes * i, hero)) {
            if (count < 0) break;
            continue;
        }
        // The position in the image, taken before sorting, so gaps left by skipped records remain
        // visible.
        hero.slot = std::int32_t(i);
        out.push_back(std::move(hero));
    }
    // Highest order number first; being stable, the sort leaves equal ones in slot order.
    std::stable_sort(out.begin(), out.end(), [](const SavedHero& a, const SavedHero& b) { return a.order > b.order; });
    return out;
}

// The result is valid only if the whole block is readable and begins with bytes 0x20 0x01;
// otherwise the defaults come back.
PlayerBlock read_block(const Guest& g, int player, int hero_class) {
    PlayerBlock out;
    if (player < 0 || player > 3) return out;
    const std::uint32_t at = kBlocks + kBlockBytes * std::uint32_t(player);
    if (!g.valid(at, kBlockBytes)) return out;
    const std::uint8_t* b = g.data + (at & 0x1FFFFFFFu);
    if (b[0] != 0x20 || b[1] != 0x01) return out;
    out.valid = true;
    out.gold = be(b + 4, 4);
    out.value_at_32 = be(b + 32, 4);
    // One word every 20 bytes: class 15 reads offsets 368 to 371, well inside the 512-byte block.
    // Another class number leaves the field at its default.
    if (hero_class >= 0 && hero_class < 16) out.class_value = be(b + 0x44 + 20 * hero_class, 4);
    return out;
}

// Reads guest memory and the image first, then takes the mutex and publishes the results together,
// so a snapshot does not mix two polls. The return value is the throttle interval in seconds.
double poll(const Guest& g, const std::uint8_t* nvram, std::uint64_t nvram_size, double now) {
    State& s = state();
    // Polls closer together than 12 ms are dropped, but not one that brings an image: a save
    // noticed there would be missed.
    if (nvram == nullptr && s.last_poll >= 0 && now - s.last_poll < kThrottle) return kThrottle;
    s.last_poll = now;
    const SelectState sel = read_select(g);
    dumps_of_the_poll(s, g, sel, nvram, nvram_size, now);
    const std::int32_t mode = std::int32_t(g.u32(kMode));
    const bool image = nvram != nullptr && nvram_size >= kRecordsAt;
    // An image that ends before the record area counts as none, and the count then takes the value
    // for unknown.
    const std::uint32_t count = image ? eeprom_word(g, kHeroCountField) : 0xFFFFFFFFu;
    std::vector<SavedHero> heroes;
    std::vector<std::uint64_t> changed;
    if (image) {
        // Counts of 272 and above are not believed and become -1, which makes parse_nvram find the
        // end by itself.
        heroes = parse_nvram(nvram, nvram_size, count < 272 ? int(count) : -1);
        changed = changed_records(s, nvram, nvram_size);
    }

    std::lock_guard<std::mutex> lock(s.mutex);
    capture_requests(s, g, mode, now);
    s.last_mode = mode;
    // changed_records has already stored the new area, so these pointers lead to the saved records
    // and not to the ones they replaced.
    for (const std::uint64_t k : changed) note_save(s, g, s.records.data() + kRecordBytes * k);
    s.select = sel;
    s.mode = mode;
    // A poll without an image keeps the heroes of the last one; an image too short for records
    // empties the list.
    if (nvram != nullptr) {
        s.heroes = std::move(heroes);
        s.heroes_counted = image && count < 272;
    }
    // Rises with each poll that was not throttled, even when nothing else changed.
    ++s.sequence;
    return kThrottle;
}

// Copied under the lock, so the caller may keep the result while polls go on.
Snapshot snapshot() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return {s.sequence, s.select, s.heroes_counted, s.heroes, s.mode};
}

// Hands the request over once: the stored one is no longer pending, which lets capture_requests
// make the next. The caller must look at pending in the copy, since a call without a waiting
// request returns one too.
CaptureRequest take_capture_request() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    CaptureRequest out = s.request;
    s.request.pending = false;
    s.request.id = 0;
    s.request.for_save = false;
    s.request.keys.clear();
    return out;
}

std::vector<SaveNote> take_save_notes() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Takes the notes and leaves an empty list in one step under the lock, so a note is delivered
    // once.
    return std::exchange(s.notes, {});
}

void reset_for_tests() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sequence = 0;
    s.select = {};
    s.heroes_counted = false;
    s.heroes.clear();
    s.mode = 0;
    s.records.clear();
    s.have_records = false;
    s.last_mode = 0;
    s.play_since = -1.0;
    s.idle_capture_done = s.active_capture_done = false;
    s.request = {};
    s.next_request_id = 1;
    s.notes.clear();
    s.last_poll = s.select_since = -1.0;
    // Clearing dump_read makes the next poll read the dump switch again.
    s.dump_read = s.select_dumped = false;
    s.dump_folder.clear();
    s.last_nvram.clear();
}

}  // namespace qel::hero_roster
