// Hero files: the installed ones, or the PC hero list and the hero-profile
// store with the passport blocks of the seated heroes polled from guest RAM.
#include "runtime/app/saves/hero_files.h"

#include "runtime/machine/machine.h"
#include "runtime/profile/console_entries.h"
#include "runtime/profile/profile_play.h"
#include "runtime/profile/profile_store.h"

namespace qel {
namespace {

class StoreHeroFiles : public HeroFiles {
public:
    void heroes_open(const std::string& path) override { console::heroes_open(path); }
    void profile_open(const std::filesystem::path& folder) override { profile::open(folder); }
    void profile_wipe() override { profile::wipe(); }
    std::vector<HeroBlockReport> poll(Machine& machine, unsigned seat_mask) override {
        std::vector<HeroBlockReport> out;
        const console::Ram ram{machine.ram_base(), machine.ram_size()};
        for (profile_play::Capture& c : profile_play::poll(ram, seat_mask))
            out.push_back({unsigned(c.slot), std::move(c.name), std::move(c.block), c.pending});
        return out;
    }
    void note_block(const std::string& name, const std::vector<std::uint8_t>& block, bool pending) override {
        profile::note_block(name, block, pending);
    }
    void save_pending() override { profile::save_pending(); }
    void save_now() override { profile::save_now(); }
    void hold_writes() override {
        console::heroes_hold_writes();
        profile::hold_writes(true);
    }
};

// process-wide: the hero files the saves read, a test's stand-in in their place
StoreHeroFiles g_store_hero_files;
HeroFiles* g_hero_files = &g_store_hero_files;

}  // namespace

HeroFiles& hero_files() { return *g_hero_files; }

void install_hero_files(HeroFiles* files) { g_hero_files = files ? files : &g_store_hero_files; }

}  // namespace qel
