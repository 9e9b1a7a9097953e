// The hero profile store: the save's heroes (name, initials, passport code,
// time stamps and the game's 512-byte passport block) kept in profile.txt in
// the save folder, the last hero the title offers to continue with, the
// retired passport keys of removed heroes, and the hero name shown for each
// of the four player slots. Process-wide; every function is safe from any
// thread. Copies are handed out, never references.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/profile/heroes.h"
#include "runtime/profile/reserved_codes.h"

namespace qel::profile {

// The most of profile.txt that is read: it holds a line of about 1,100 bytes
// per hero.
inline constexpr std::uint64_t kProfileFileLimit = 64ull << 20;

// What the text of a profile.txt holds, read as open() reads it but into
// nothing: the hero lines that read (whole or in part) and the lines that
// cannot be read at all, with the heroes' names and passport keys ("ADA
// 101") and the retired keys of the heroes removed from it.
struct ProfileTally {
    std::size_t heroes = 0;
    std::size_t unreadable = 0;
    std::vector<std::pair<std::string, std::string>> named;  // name, passport key
    std::vector<std::string> retired;
};
ProfileTally tally_profile(const std::string& text);

// The name's first three characters, spaces as '_', padded with '_'.
std::string initials_of(const std::string& name);
// The 9nn code a hero arriving from a party plays under.
std::string online_code(const std::string& name);
// 512 bytes starting 0x20 0x01.
bool valid_block(const std::vector<std::uint8_t>& block);

// Makes `folder` the save folder and loads its profile.txt (missing or bad
// lines load as nothing); an empty folder keeps the store in memory only.
void open(const std::filesystem::path& folder);
std::filesystem::path folder();
bool has_save();
// Most recently played first.
std::vector<Hero> heroes();
std::optional<Hero> find(const std::string& name);
// The last hero; empty only when there is none.
std::optional<Hero> last();
// Checks the name, gives the hero a free passport code (none of the
// reserved ones) and saves.
CreateResult create(const std::string& name);
// False when there is no such hero; its passport key is never given again.
bool remove(const std::string& name);
// Stamps the hero (this exact name) as played now, ahead of every other.
void touch(const std::string& name, bool make_last);
// Stores a captured passport block (ignored unless valid) for the hero.
void note_block(const std::string& name, const std::vector<std::uint8_t>& block, bool pending);
// Forgets every hero, the last hero and the retired keys, and saves.
void wipe();
// Writes profile.txt again when its last write failed, at most once every
// 5 s; true when the file holds everything the store knows.
bool save_pending();
// Writes profile.txt once more when its last write failed, whenever that
// was (at exit); true when the file holds everything the store knows.
bool save_now();
// Keeps every change in memory only from now on (another process writes
// the save folder); false writes again from the next change on.
void hold_writes(bool hold);
// Grows at every open and every save.
std::uint64_t generation();
void set_shown_name(int slot, const std::string& name);
std::string shown_name(int slot);

// The clocks and the random source behind creation (the system clock in
// seconds since 1970 and std::random_device by default); empty restores them.
struct StoreSources {
    std::function<std::uint64_t()> wall_seconds;
    std::function<std::uint32_t()> random;
};
void set_store_sources(StoreSources sources);

}  // namespace qel::profile
