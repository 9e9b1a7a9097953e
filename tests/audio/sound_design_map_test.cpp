// Sound-design map lookup: the installed pack wins over the development maps,
// and nothing found gives an empty path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/audio/sound_design_map.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(SoundDesignMap, TakesTheFirstCandidateThatOpens) {
    const fs::path root = fs::temp_directory_path() / ("qel_sound_map_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path bin = root / "a" / "b";
    fs::create_directories(bin);
    const std::string base = bin.string() + "/";
    EXPECT_EQ(sound_design_map(base), "");

    fs::create_directories(root / "tools/audio/maps");
    std::ofstream(root / "tools/audio/maps/sound_design.map") << "map";
    EXPECT_EQ(sound_design_map(base), base + "../../tools/audio/maps/sound_design.map");
    fs::create_directories(root / "a/hd_sound");
    std::ofstream(root / "a/hd_sound/sound_design.qelsnd") << "pack";
    EXPECT_EQ(sound_design_map(base), base + "../hd_sound/sound_design.qelsnd");
    // Regression: a FIFO in the first place held the lookup until a writer came.
    fs::create_directories(bin / "hd_sound");
    ASSERT_EQ(::mkfifo((bin / "hd_sound/sound_design.qelsnd").c_str(), 0600), 0);
    EXPECT_EQ(sound_design_map(base), base + "../hd_sound/sound_design.qelsnd") << "a FIFO is passed over";
    fs::remove(bin / "hd_sound/sound_design.qelsnd");
    std::ofstream(bin / "hd_sound/sound_design.qelsnd") << "pack";
    EXPECT_EQ(sound_design_map(base), base + "hd_sound/sound_design.qelsnd");
    fs::remove_all(root);
}

}  // namespace
}  // namespace qel
