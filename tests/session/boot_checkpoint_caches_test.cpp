// The run thread's castle and fly-over caches over real cache files: a saved
// castle checkpoint carries the cache's key, and a realm without a cache is
// an error that the fly-over handler logs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "runtime/session/fast_boot/boot_checkpoint_caches.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(CastleBootCaches, SavesUnderTheKeyAndRefusesUnknownRealms) {
    const fs::path dir = fs::temp_directory_path() / ("qel_boot_caches_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    CastleBootCache castle;
    castle.path = dir / "castle-boot.cache";
    castle.key = std::string(64, 'c');
    std::vector<CastleBootCache> flyovers(2);
    flyovers[1].path = dir / "flyover-1.cache";
    flyovers[1].key = std::string(64, 'f');
    CastleBootCaches caches(castle, flyovers, nullptr);

    EXPECT_EQ(caches.castle_stored_key(), "") << "nothing saved yet";
    caches.save_castle({1, 2, 3});
    EXPECT_EQ(caches.castle_stored_key(), caches.castle_key());
    EXPECT_EQ(castle.load(), (std::vector<std::uint8_t>{1, 2, 3}));
    caches.save_flyover(1, {9});
    EXPECT_EQ(flyovers[1].load(), (std::vector<std::uint8_t>{9}));
    EXPECT_THROW(caches.save_flyover(2, {9}), std::out_of_range);
    EXPECT_THROW(caches.save_flyover(-1, {9}), std::out_of_range);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel
