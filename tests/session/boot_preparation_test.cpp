// Boot preparation over fixture game files and caches written by the cache's
// own save: the game files it reads, the 13 fly-over caches it configures, the
// choice of a fly-over realm (never last start's), the castle fallback, damaged
// and foreign caches, and errors stored in the result.
#include "runtime/session/fast_boot/boot_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "tests/import/import_fixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using import_test::pattern;
using import_test::ScratchDir;
using import_test::write_bytes;

void put_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Inverts one byte of a file; a negative offset counts from the end.
void flip_byte(const fs::path& path, std::streamoff offset) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (offset < 0)
        f.seekg(offset, std::ios::end);
    else
        f.seekg(offset);
    const std::streamoff at = f.tellg();
    const char old = static_cast<char>(f.get());
    f.seekp(at);
    f.put(static_cast<char>(~old));
    ASSERT_TRUE(f.good());
}

std::string error_text(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The checkpoint a realm's fly-over cache holds, different for every realm.
Bytes realm_checkpoint(int realm) { return pattern(4096 + 16 * static_cast<std::size_t>(realm), std::uint8_t(realm + 40)); }
const Bytes kCastleCheckpoint = pattern(5000, 99);

class BootPrep : public testing::Test {
protected:
    void SetUp() override {
        facts_ = import_test::small_release_facts();
        program_ = import_test::fixture_program(facts_);
        import_test::write_fixture_disk(dir_.file("tolvank.img"), facts_, program_);
        import_test::write_fixture_rom_set(dir_.file("tolvank.zip"));
        write_bytes(dir_.file("qel_port"), {1, 2, 3});
        fs::create_directory(saves());

        inputs_.read_program = true;
        inputs_.disk_image = dir_.file("tolvank.img");
        inputs_.rom_set = dir_.file("tolvank.zip");
        inputs_.fast_boot = true;
        inputs_.save_folder = saves();
        inputs_.own_program = dir_.file("qel_port");
        inputs_.key_text = "launch config";
        inputs_.checks.facts = &facts_;
        inputs_.checks.log = [](const std::string&) {};
        inputs_.shuffle = [this](std::vector<int>& realms) {
            offered_.push_back(realms);
            if (reverse_) std::reverse(realms.begin(), realms.end());
        };

        castle_.configure(saves(), inputs_.own_program, inputs_.disk_image, inputs_.rom_set, inputs_.key_text);
    }

    fs::path saves() const { return dir_.path() / "saves"; }

    void save_flyover(int realm, const std::string& key = {}) {
        CastleBootCache cache;
        cache.path = flyover_cache_path(saves(), realm);
        cache.key = key.empty() ? castle_.key : key;
        cache.save(net::compress_checkpoint(realm_checkpoint(realm)));
    }
    void save_castle() { castle_.save(kCastleCheckpoint); }

    ScratchDir dir_;
    ReleaseFacts facts_;
    Bytes program_;
    BootPrepInputs inputs_;
    CastleBootCache castle_;   // as the task configures it
    bool reverse_ = false;
    std::vector<std::vector<int>> offered_;  // what each shuffle was given
};

TEST_F(BootPrep, ReadsTheGameFilesAndConfiguresEveryCache) {
    const BootPrepResult r = prepare_boot(inputs_);
    ASSERT_FALSE(r.error) << error_text(r.error);
    EXPECT_EQ(r.program, program_);
    EXPECT_EQ(r.sound_rom, import_test::fixture_sound_rom());
    EXPECT_EQ(r.boot_eprom, import_test::fixture_boot_eprom());
    EXPECT_TRUE(r.boot_eprom_error.empty());

    EXPECT_TRUE(r.configured);
    EXPECT_EQ(r.castle.path, saves() / "castle-boot.cache");
    EXPECT_EQ(r.castle.key, castle_.key);
    ASSERT_EQ(r.flyovers.size(), 13u);
    for (int realm = 0; realm < 13; ++realm) {
        EXPECT_EQ(r.flyovers[std::size_t(realm)].path, saves() / ("flyover-boot-" + std::to_string(realm) + ".cache"));
        EXPECT_EQ(r.flyovers[std::size_t(realm)].key, castle_.key);
    }
    EXPECT_EQ(r.flyover_set_record, saves() / "flyover-boot.done");
    EXPECT_EQ(r.last_flyover_record, saves() / "flyover-boot.last");
    // No cache at all: nothing to restore, the game boots normally.
    EXPECT_TRUE(r.state.empty());
    EXPECT_EQ(r.realm, -1);
}

TEST_F(BootPrep, ChoosesAReadyRealmOtherThanLastStartsElseTheCastle) {
    struct Case {
        const char* what;
        std::vector<int> ready;
        std::optional<std::string> last;   // content of "flyover-boot.last"
        bool reverse = false;
        bool flyover_boot = true;
        bool castle = true;
        std::vector<int> offered;          // ascending, last start's realm removed
        int realm;                         // -1: the castle (or nothing)
    };
    const Case cases[] = {
        {"no fly-over ready", {}, std::nullopt, false, true, true, {}, -1},
        {"first of two, no record", {3, 7}, std::nullopt, false, true, true, {3, 7}, 3},
        {"the shuffle's order decides", {3, 7}, std::nullopt, true, true, true, {3, 7}, 7},
        {"last start's realm is passed over", {3, 7}, "3\n", false, true, true, {7}, 7},
        {"the only ready realm was shown last time", {3}, "3\n", false, true, true, {}, -1},
        {"an unreadable record removes nothing", {5}, "five\n", false, true, true, {5}, 5},
        {"a record of another realm", {0, 12}, "4", true, true, true, {0, 12}, 12},
        {"fly-over boot switched off", {2, 5}, std::nullopt, false, false, true, {}, -1},
        {"nothing ready, no castle", {}, std::nullopt, false, true, false, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(saves())) fs::remove_all(e.path());
        for (int realm : c.ready) save_flyover(realm);
        if (c.last) put_text(saves() / "flyover-boot.last", *c.last);
        if (c.castle) save_castle();
        reverse_ = c.reverse;
        offered_.clear();
        inputs_.flyover_boot = c.flyover_boot;

        const BootPrepResult r = prepare_boot(inputs_);
        ASSERT_FALSE(r.error) << error_text(r.error);
        EXPECT_EQ(r.realm, c.realm);
        if (c.realm >= 0) {
            EXPECT_EQ(r.state, realm_checkpoint(c.realm));
        } else
            EXPECT_EQ(r.state, c.castle ? kCastleCheckpoint : Bytes());
        if (c.flyover_boot) {
            ASSERT_EQ(offered_.size(), 1u);
            EXPECT_EQ(offered_[0], c.offered);
        } else {
            EXPECT_TRUE(offered_.empty());  // the caches are configured but not read
            EXPECT_EQ(r.flyovers.size(), 13u);
        }
    }
}

TEST_F(BootPrep, DamagedOrForeignFlyoversArePassedOver) {
    save_castle();
    save_flyover(1, std::string(64, 'f'));  // another setup's: not ready
    save_flyover(4);                        // payload altered: refused silently
    flip_byte(flyover_cache_path(saves(), 4), 200);
    {
        CastleBootCache plain;  // a payload that is no compressed checkpoint
        plain.path = flyover_cache_path(saves(), 6);
        plain.key = castle_.key;
        plain.save(realm_checkpoint(6));
    }
    save_flyover(9);

    testing::internal::CaptureStderr();
    BootPrepResult r = prepare_boot(inputs_);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.error) << error_text(r.error);
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_EQ(offered_[0], (std::vector<int>{4, 6, 9}));
    EXPECT_EQ(r.realm, 9);
    EXPECT_EQ(r.state, realm_checkpoint(9));
    EXPECT_EQ(err, "Fly-over checkpoint 6 skipped: checkpoint stream is not compressed state\n");

    // With every fly-over bad the castle is used; with the castle damaged too,
    // nothing is restored and the run prepares the checkpoint afresh.
    fs::remove(flyover_cache_path(saves(), 9));
    testing::internal::CaptureStderr();
    r = prepare_boot(inputs_);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.realm, -1);
    EXPECT_EQ(r.state, kCastleCheckpoint);

    flip_byte(castle_.path, -1);
    testing::internal::CaptureStderr();
    r = prepare_boot(inputs_);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(r.configured);
    EXPECT_TRUE(r.state.empty());
    EXPECT_EQ(r.realm, -1);
}

TEST_F(BootPrep, FirstFailureIsStoredAndStopsTheTask) {
    save_castle();
    // A missing disk image: the game-file error, nothing later is done.
    BootPrepInputs missing_disk = inputs_;
    missing_disk.disk_image = dir_.file("gone.img");
    BootPrepResult r = prepare_boot(missing_disk);
    EXPECT_NE(error_text(r.error).find("The game disk image was not found:\n" + missing_disk.disk_image),
              std::string::npos)
        << error_text(r.error);
    EXPECT_TRUE(r.program.empty());
    EXPECT_TRUE(r.sound_rom.empty());
    EXPECT_FALSE(r.configured);
    EXPECT_TRUE(r.castle.key.empty());
    EXPECT_TRUE(r.flyovers.empty());
    EXPECT_TRUE(r.state.empty());

    // A failing configure (the program's own file is gone) after the game files were read.
    BootPrepInputs no_program = inputs_;
    no_program.own_program = dir_.file("missing_exe");
    r = prepare_boot(no_program);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.program, program_);
    EXPECT_FALSE(r.configured);
    EXPECT_TRUE(r.flyovers.empty());
    EXPECT_TRUE(r.state.empty());

    // Without fast boot only the game files are read.
    BootPrepInputs no_fast_boot = inputs_;
    no_fast_boot.fast_boot = false;
    no_fast_boot.read_program = false;
    r = prepare_boot(no_fast_boot);
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(r.program.empty());
    EXPECT_EQ(r.sound_rom, import_test::fixture_sound_rom());
    EXPECT_FALSE(r.configured);
    EXPECT_TRUE(r.state.empty());
}

TEST_F(BootPrep, RunsOnItsOwnThreadWithARandomChoice) {
    for (int realm : {2, 8, 11}) save_flyover(realm);
    put_text(saves() / "flyover-boot.last", "8\n");
    save_castle();

    inputs_.shuffle = nullptr;  // the real random order
    inputs_.read_program = false;
    std::set<int> seen;
    for (int run = 0; run < 24; ++run) {
        std::future<BootPrepResult> future = start_boot_preparation(inputs_);
        BootPrepResult r = future.get();
        ASSERT_FALSE(r.error) << error_text(r.error);
        ASSERT_TRUE(r.realm == 2 || r.realm == 11) << r.realm;
        EXPECT_EQ(r.state, realm_checkpoint(r.realm));
        seen.insert(r.realm);
    }
    // Both candidates come up (fails with probability 2^-23 for a fair shuffle).
    EXPECT_EQ(seen.size(), 2u);

    // Errors travel in the result, never as the future's exception.
    BootPrepInputs bad = inputs_;
    bad.disk_image = dir_.file("gone.img");
    std::future<BootPrepResult> future = start_boot_preparation(bad);
    BootPrepResult r;
    ASSERT_NO_THROW(r = future.get());
    EXPECT_TRUE(r.error);
}

}  // namespace
}  // namespace qel
