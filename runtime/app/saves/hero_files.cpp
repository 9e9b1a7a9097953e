// Hero files: the installed ones, or the hero-profile store with no PC hero
// list and no hero capture (profile play is not in this build).
#include "runtime/app/saves/hero_files.h"

#include "runtime/profile/profile_store.h"

namespace qel {
namespace {

class StoreHeroFiles : public HeroFiles {
public:
    void heroes_open(const std::string&) override {}
    void profile_open(const std::filesystem::path& folder) override { profile::open(folder); }
    void profile_wipe() override { profile::wipe(); }
    std::vector<HeroBlockReport> poll(Machine&, unsigned) override { return {}; }
    void note_block(const std::string& name, const std::vector<std::uint8_t>& block, bool pending) override {
        profile::note_block(name, block, pending);
    }
};

StoreHeroFiles g_store_hero_files;
HeroFiles* g_hero_files = &g_store_hero_files;

}  // namespace

HeroFiles& hero_files() { return *g_hero_files; }

void install_hero_files(HeroFiles* files) { g_hero_files = files ? files : &g_store_hero_files; }

}  // namespace qel
