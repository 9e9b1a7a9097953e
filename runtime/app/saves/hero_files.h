// Hero files of a save folder: the PC hero list (heroes.txt) and the hero
// profiles (profile.txt), reached through one small interface so that the
// save set-up and the hero capture between slices do not depend on how the
// hero profiles are kept. By default the PC hero list and the hero-profile
// store serve it, with the seated heroes' blocks polled by profile play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel {

class Machine;

// One hero block that changed in guest RAM since the last poll.
struct HeroBlockReport {
    unsigned slot = 0;  // player slot 0..3
    std::string name;
    std::vector<std::uint8_t> block;
    bool pending = false;  // kept for this PC's save, written into the game later
};

class HeroFiles {
public:
    virtual ~HeroFiles() = default;
    // Opens the PC hero list at `path`.
    virtual void heroes_open(const std::string& path) = 0;
    // Opens and loads the hero profiles in `folder`.
    virtual void profile_open(const std::filesystem::path& folder) = 0;
    // Forgets every hero and writes an empty profile.txt.
    virtual void profile_wipe() = 0;
    // The blocks of the seated slots in `seat_mask` whose guest RAM changed.
    // Run thread only, between slices.
    virtual std::vector<HeroBlockReport> poll(Machine& machine, unsigned seat_mask) = 0;
    // Stores a hero's block in its profile.
    virtual void note_block(const std::string& name, const std::vector<std::uint8_t>& block, bool pending) = 0;
    // Writes the hero profiles again when their last write failed.
    virtual void save_pending() {}
    // The same at exit, however recent the failed write.
    virtual void save_now() {}
    // Keeps both lists in memory only from now on: another process writes
    // the save folder.
    virtual void hold_writes() {}
};

// The process's hero files: the installed ones, else the hero-profile store.
HeroFiles& hero_files();
// Installs `files` (not owned; null brings the store back). Main thread,
// before the run thread starts.
void install_hero_files(HeroFiles* files);

}  // namespace qel
