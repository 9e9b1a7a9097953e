// Release facts of Tolvane Ashkeep AK 2.52. The digests of the release's
// files are not known to this build; they stay empty (unpinned), so the
// import records what it finds and later starts hold the files to that.
#include "runtime/import/release_facts.h"

namespace qel {

const ReleaseFacts& release_facts() {
    static const ReleaseFacts facts = [] {
        ReleaseFacts f;
        f.version = "AK 2.52";
        f.raw_disk_size = 3228696576ull;  // 0xC0720000
        f.game_program_path = "/CODE/vmunix";
        f.game_program_size = 1421216;
        f.sound_rom_member = "marlosio.bin";
        f.sound_rom_size = 32768;
        f.boot_eprom_member = "tolvank.bin";
        f.boot_eprom_size = 524288;
        f.rom_members = {
            {"marlosio.bin", 32768, "sound board boot ROM", std::nullopt},
            {"tolvank.bin", 524288, "boot EPROM 1.7", std::nullopt},
        };
        return f;
    }();
    return facts;
}

}  // namespace qel
