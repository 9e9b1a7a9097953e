// The hero roster: the host's read-only view of the running game's heroes.
// It reads the character-select screen from guest RAM, decodes the game's
// saved-hero records from the timekeeper NVRAM, notices the game writing a
// record (a SaveNote and a CaptureRequest for the interface side) and holds
// the class, colour and realm tables (runtime/profile/heroes.h). The run
// thread polls it between slices; the interface side takes copies. All
// roster state is one process-wide record behind one mutex.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/profile/heroes.h"

namespace qel::hero_roster {

// A non-owning view of guest RAM: an address is taken as its offset AND
// 0x1FFFFFFF; a read that does not lie wholly inside gives 0. Little-endian.
struct Guest {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;

    bool valid(std::uint32_t address, std::uint64_t length) const;
    std::uint32_t u32(std::uint32_t address) const;
    std::uint16_t u16(std::uint32_t address) const;
    std::uint8_t u8(std::uint32_t address) const;
    float f32(std::uint32_t address) const;
};

// The saved-hero records of the NVRAM image: 112 bytes each from byte 0x914,
// at most 271 of them (they end at byte 0x7FA4). Big-endian.
inline constexpr std::uint64_t kRecordsAt = 0x914, kRecordBytes = 112, kRecordsEnd = 0x7FA4;
inline constexpr int kMaxRecords = 271;

struct ClassEntry {
    std::int32_t level = 0;
    std::array<std::int32_t, 4> attributes{};
};

struct SavedHero {
    std::int32_t slot = -1;  // the record's index in the image
    std::string initials;
    std::int32_t hero_class = 0;
    std::int32_t level = 0;  // the level of the hero's own class
    std::array<ClassEntry, 16> classes{};
    std::uint32_t realms = 0;      // 12-bit mask, bit k named realm_of_bit(k)
    std::uint32_t runestones = 0;  // 13-bit mask
    std::uint32_t credits = 0, play_seconds = 0, enemies_slain = 0, generators_destroyed = 0, treasures_found = 0,
                  oskel_defeats = 0, vharek_defeats = 0;
    std::uint32_t order = 0;

    // The initials with everything but 0-9 and A-Z made '_', then '_' and
    // the class code ("AB__WIZ").
    std::string key() const;
};

// The game has just written a hero.
struct SaveNote {
    std::string key;
    std::int32_t gold = -1;     // -1 unknown
    std::int32_t player = -1;   // -1 no player matched
    std::uint32_t order = 0;
};

struct PlayerBlock {
    bool valid = false;
    std::uint32_t gold = 0, class_value = 0, value_at_32 = 0;
};

struct SelectPlayer {
    bool present = false;
    bool ready = false;
    std::int32_t hero_class = 0;
    std::int32_t level = 1;
    std::array<float, 4> attributes{};
    std::array<float, 4> class_attributes{};
    std::string initials;
    std::int32_t choice = 0;
    std::string caption;  // up to four lines joined by '\n'
};

struct SelectState {
    bool active = false;     // the mode word is 0x400A
    std::int32_t mode = 0;   // 0 when unreadable
    std::array<SelectPlayer, 4> players{};
};

struct CaptureRequest {
    bool pending = false;
    std::uint64_t id = 0;
    bool for_save = false;
    std::vector<std::string> keys;
    std::int32_t player = 0;
};

struct Snapshot {
    std::uint64_t sequence = 0;
    SelectState select;
    bool heroes_counted = false;
    std::vector<SavedHero> heroes;
    std::int32_t mode = 0;
};

// Field `index` (0..78) of the game's settings image read through its own
// descriptor table; 0xFFFFFFFF above 78.
std::uint32_t eeprom_word(const Guest& guest, std::uint32_t index);
SelectState read_select(const Guest& guest);
// false when the initials are not valid; `out` (but for its slot) is filled
// only when true.
bool parse_record(const std::uint8_t* record, SavedHero& out);
// The valid records of the image, largest order value first. `count` < 0:
// the walk ends at the first invalid record; else at most `count` records
// are read and invalid ones are passed over.
std::vector<SavedHero> parse_nvram(const std::uint8_t* image, std::uint64_t size, int count);
PlayerBlock read_block(const Guest& guest, int player, int hero_class);

// One poll of the run thread between slices; `nvram` (may be null) is a copy
// of the timekeeper image. Without an image, polls closer than 12 ms to the
// last one do nothing. Always returns 0.012.
double poll(const Guest& guest, const std::uint8_t* nvram, std::uint64_t nvram_size, double now);
Snapshot snapshot();
// The waiting request (pending or not); clears it but for its player.
CaptureRequest take_capture_request();
std::vector<SaveNote> take_save_notes();

// Forgets everything, as at start (tests only).
void reset_for_tests();

}  // namespace qel::hero_roster
