// Hero files: the installed hero-profile store, or the stand-in that keeps no
// heroes and writes the empty profile list durably.
#include "runtime/app/saves/hero_files.h"

#include "runtime/app/saves/save_backups.h"
#include "runtime/platform/durable_file.h"

namespace qel {
namespace {

class NoHeroFiles : public HeroFiles {
public:
    void heroes_open(const std::string&) override {}
    void profile_open(const std::filesystem::path& folder) override { folder_ = folder; }
    void profile_wipe() override {
        if (folder_.empty()) return;
        write_file_durably(folder_ / kProfileSaveName, "", 0);
    }
    std::vector<HeroBlockReport> poll(Machine&, unsigned) override { return {}; }
    void note_block(const std::string&, const std::vector<std::uint8_t>&, bool) override {}

private:
    std::filesystem::path folder_;
};

NoHeroFiles g_no_hero_files;
HeroFiles* g_hero_files = &g_no_hero_files;

}  // namespace

HeroFiles& hero_files() { return *g_hero_files; }

void install_hero_files(HeroFiles* files) { g_hero_files = files ? files : &g_no_hero_files; }

}  // namespace qel
