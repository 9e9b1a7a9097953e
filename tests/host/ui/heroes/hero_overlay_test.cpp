// The hero overlay's service over the real hero roster, fed a synthetic 8 MiB
// guest RAM and a synthetic timekeeper image, on an injected clock: notes
// become text files, a requested capture that the fake window writes becomes
// a 320 x 180 portrait, a stored picture serves saves for 900 s, the select
// screen's interface captures, file names made safe, and text layout.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/heroes/title_panel.h"
#include "runtime/platform/image/ppm_image.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"

namespace qel::hero_overlay {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kStride = 0x964;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 640 x 400 capture: a bright 640 x 360 picture between black bars.
std::vector<std::uint8_t> capture_ppm() {
    std::vector<std::uint8_t> rgb(640u * 400u * 3u, 0);
    for (std::size_t y = 20; y < 380; ++y)
        for (std::size_t x = 0; x < 640; ++x) {
            std::uint8_t* p = rgb.data() + (y * 640 + x) * 3;
            p[0] = 200, p[1] = std::uint8_t(x / 4), p[2] = 90;
        }
    return form_ppm_from_rgb(640, 400, rgb.data());
}

// The window as the service sees it: captures are recorded and, while
// `answer` is set, written at once (their folder made, as the window's
// durable write makes it).
class FakeHost : public Host {
public:
    void request_capture(const std::string& path) override {
        captures.push_back(path);
        if (answer.empty()) return;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(answer.data()),
                                                    std::streamsize(answer.size()));
    }
    int front_end_screen() const override { return screen; }
    bool front_end_confirming() const override { return false; }
    std::uint32_t game_status() const override { return status; }

    std::vector<std::string> captures;
    std::vector<std::uint8_t> answer;
    int screen = 0;
    std::uint32_t status = 0;
};

class HeroOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("QEL_HERO_UI_CAPTURE");
        ::unsetenv("QEL_HERO_RAM_DUMP");
        hero_roster::reset_for_tests();
        // The game's hero count, settings field 76, reads 2.
        put32(0x8013DF68 + 4 * 76, (1u << 14) | (10u << 5));
        ram[0x20D7C0 + 5] = 2;
        poll_image(-10.0);
    }
    void TearDown() override {
        overlay.wait_for_loader();
        ::unsetenv("QEL_HERO_UI_CAPTURE");
        hero_roster::reset_for_tests();
    }

    void put32(std::uint32_t a, std::uint32_t v) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), &v, 4); }
    void poll_image(double now) { hero_roster::poll({ram.data(), ram.size()}, nvram.data(), nvram.size(), now); }
    void poll_ram(double now) { hero_roster::poll({ram.data(), ram.size()}, nullptr, 0, now); }

    // Player p with these initials, class and code, on the select screen
    // (state 4) or playing.
    void player(int p, const char* initials, int hero_class, const char* code, std::uint32_t state = 4) {
        const std::uint32_t P = kStride * std::uint32_t(p);
        std::memcpy(ram.data() + 0x21E5F8 + P, initials, 3);
        put32(0x8021E3F8 + P, std::uint32_t(hero_class));
        std::memcpy(ram.data() + 0x21E610 + P, code, 3);
        put32(0x8021E4B8 + P, state);
    }
    // The game writes record k of its saved heroes.
    void save(int k, int hero_class, const char* initials, const char* code, std::uint32_t order, double now) {
        std::uint8_t* r = nvram.data() + hero_roster::kRecordsAt + hero_roster::kRecordBytes * std::size_t(k);
        std::memset(r, 0, hero_roster::kRecordBytes);
        r[0] = std::uint8_t(hero_class);
        std::memcpy(r + 102, initials, 3);
        std::memcpy(r + 105, code, 3);
        r[111] = std::uint8_t(order);
        r[22 + 5 * hero_class] = 3;
        poll_image(now);
    }
    // Player 1's passport block with 300 gold.
    void gold_of_player_1() {
        std::uint8_t* block = ram.data() + 0x19E218 + 512;
        block[0] = 0x20, block[1] = 0x01;
        block[4] = 0, block[5] = 0, block[6] = 0x01, block[7] = 0x2C;
    }
    // The window shows the title over the ready game, with the interface
    // captures asked for into the returned folder.
    fs::path title_shown_with_captures() {
        const fs::path shots = scratch.path() / "shots";
        ::setenv("QEL_HERO_UI_CAPTURE", shots.c_str(), 1);
        host.screen = 1;
        host.status = 0x100;
        return shots;
    }
    // The game plays a level, idle for 12 s: the roster asks for a capture.
    void idle_capture_request(double from) {
        put32(0x8021CC00, 0x400F);
        poll_ram(from);
        poll_ram(from + 12.0);
    }
    // Passes at `now` until the capture loader has delivered.
    void serve_until_loaded(double now) {
        overlay.service(host, now);
        ASSERT_TRUE(test::eventually([&] {
            overlay.service(host, now);
            return !overlay.state().loader.valid() && overlay.state().capture_path.empty();
        }));
    }

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(8u << 20);
    std::vector<std::uint8_t> nvram = std::vector<std::uint8_t>(32768);
    test::ScratchDir scratch{"hero-overlay"};
    fs::path folder = scratch.path() / "saves" / "heroes";
    fs::path captures = scratch.path() / "cache" / "hero_captures";
    std::ostringstream out;
    FakeHost host;
    Overlay overlay{[this] { return folder.string(); }, [this] { return captures.string(); }, out};
};

TEST_F(HeroOverlay, ANoteBecomesATextFileOfTheValuesTheGameHad) {
    player(1, "ADA", 5, "789", 1);
    gold_of_player_1();
    save(0, 5, "ADA", "789", 1, 1.0);  // player 2 saved ADA
    save(1, 0, "ZED", "111", 2, 1.1);  // nobody in play is ZED
    overlay.service(host, 2.0);
    EXPECT_EQ(out.str(), "Hero roster: ADA_KNI saved by the game (player 2)\nHero roster: ZED_WAR saved by the game\n");
    EXPECT_EQ(read_text(folder / "ADA_KNI.txt"),
              "# Tolvane Ashkeep PC port: values the host read from the game's saved hero (display only)\n"
              "gold=300\nplayer=1\n");
    EXPECT_FALSE(fs::exists(folder / "ZED_WAR.txt")) << "no value known, no file";
    EXPECT_FALSE(fs::exists(folder / "ADA_KNI.txt.tmp"));
    EXPECT_EQ(overlay.state().gold_by_key.at("ADA_KNI"), 300);
    EXPECT_EQ(overlay.state().player_by_key.at("ADA_KNI"), 1);
    EXPECT_EQ(overlay.state().gold_by_key.count("ZED_WAR"), 0u);
    EXPECT_TRUE(host.captures.empty()) << "a save without a picture waits for the next capture";
    EXPECT_EQ(overlay.state().deferred_names, (std::vector<std::string>{"ADA_KNI", "ZED_WAR"}));
}

TEST_F(HeroOverlay, ACaptureBecomesAPortraitThatServesSavesFor900Seconds) {
    host.answer = capture_ppm();
    idle_capture_request(10.0);
    overlay.service(host, 22.0);
    ASSERT_EQ(host.captures.size(), 1u);
    EXPECT_EQ(host.captures[0], (captures / capture_name(1)).string()) << "a working file of the cache folder";
    ASSERT_NO_FATAL_FAILURE(serve_until_loaded(22.5));
    EXPECT_FALSE(fs::exists(host.captures[0])) << "the loader removes the capture";
    ASSERT_EQ(overlay.state().picture.width, 320);
    EXPECT_EQ(overlay.state().picture.height, 180);
    EXPECT_DOUBLE_EQ(overlay.state().picture_at, 22.5);
    // The black bars were cut: the top row is the bright picture.
    EXPECT_NE(overlay.state().picture.pixels[0] & 0xFFFFFFu, 0u);

    // A save 899 s later takes the stored picture at once.
    save(0, 2, "BOB", "222", 1, 30.0);
    overlay.service(host, 22.5 + 899.0);
    hero_roster::Image png;
    ASSERT_TRUE(hero_roster::read_png((folder / "BOB_WIZ.png").string(), png));
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 180);
    EXPECT_EQ(png.pixels, overlay.state().picture.pixels);
    EXPECT_NE(out.str().find("Hero roster: picture of BOB_WIZ saved\n"), std::string::npos) << out.str();
    EXPECT_EQ(host.captures.size(), 1u);

    // 900 s after it, the picture is too old: the key waits, once however
    // often it is saved, and the next capture writes it.
    save(0, 2, "BOB", "223", 2, 31.0);
    overlay.service(host, 22.5 + 900.0);
    save(0, 2, "BOB", "223", 3, 32.0);
    overlay.service(host, 22.5 + 900.1);
    EXPECT_EQ(overlay.state().deferred_names, std::vector<std::string>{"BOB_WIZ"});
    fs::remove(folder / "BOB_WIZ.png");
    put32(0x8021CC00, 0x400A);
    poll_ram(33.0);
    idle_capture_request(34.0);
    overlay.service(host, 930.0);
    ASSERT_EQ(host.captures.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(serve_until_loaded(931.0));
    EXPECT_TRUE(fs::exists(folder / "BOB_WIZ.png"));
    EXPECT_TRUE(overlay.state().deferred_names.empty());
    EXPECT_GE(overlay.state().title_refreshes, 2u);
}

TEST_F(HeroOverlay, AnUnreadableCaptureWritesNothingAndTheKeysWaitForTheNextGoodOne) {
    save(0, 1, "CAT", "333", 1, 1.0);
    overlay.service(host, 1.0);
    ASSERT_EQ(overlay.state().deferred_names, std::vector<std::string>{"CAT_VAL"});

    host.answer = std::vector<std::uint8_t>(40, 'x');  // no PPM
    idle_capture_request(2.0);
    overlay.service(host, 14.0);
    ASSERT_NO_FATAL_FAILURE(serve_until_loaded(15.0));
    EXPECT_EQ(overlay.state().picture.width, 0);
    EXPECT_FALSE(fs::exists(folder / "CAT_VAL.png"));
    EXPECT_FALSE(fs::exists(host.captures.at(0))) << "a bad capture is removed too";
    EXPECT_EQ(overlay.state().deferred_names, std::vector<std::string>{"CAT_VAL"});

    host.answer = capture_ppm();
    put32(0x8021CC00, 0x400A);
    poll_ram(16.0);
    idle_capture_request(17.0);
    overlay.service(host, 30.0);
    ASSERT_NO_FATAL_FAILURE(serve_until_loaded(31.0));
    EXPECT_TRUE(fs::exists(folder / "CAT_VAL.png"));
}

TEST_F(HeroOverlay, ACaptureThatNeverComesIsGivenUpAfterTenSeconds) {
    idle_capture_request(0.0);
    overlay.service(host, 12.0);
    ASSERT_EQ(host.captures.size(), 1u);
    overlay.service(host, 22.0);
    EXPECT_FALSE(overlay.state().capture_path.empty()) << "10 s are not yet more than 10 s";
    overlay.service(host, 22.01);
    EXPECT_TRUE(overlay.state().capture_path.empty());
    EXPECT_FALSE(overlay.state().loader.valid());
}

// The capture is a working file of the cache folder, never left behind: one
// the window writes after it was given up is removed when it comes, one in
// flight or given up when the run ends goes with the run, and those an
// earlier run left (it ended between a capture and its load), in the
// captures folder or, from earlier versions, in the heroes folder, go at the
// first pass, while a fresh one (another copy's, on the same folders) stays.
TEST_F(HeroOverlay, NoCaptureStaysBehind) {
    fs::create_directories(folder);
    fs::create_directories(captures);
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(30);
    const fs::path old_files[] = {folder / ".capture_1.ppm", folder / ".capture_12.ppm",
                                  captures / "hero_capture_77_1.ppm"};
    const fs::path kept[] = {folder / ".capture_3.ppm", captures / "hero_capture_78_2.ppm", folder / "ADA_WAR.png",
                             folder / "hero_capture_1.ppm"};
    for (const fs::path& p : old_files) {
        std::ofstream(p) << "P6\n";
        fs::last_write_time(p, old_time);
    }
    for (const fs::path& p : kept) std::ofstream(p) << "P6\n";
    fs::last_write_time(folder / "ADA_WAR.png", old_time);
    fs::last_write_time(folder / "hero_capture_1.ppm", old_time);
    overlay.service(host, 1.0);
    for (const fs::path& p : old_files) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(kept[0])) << "a fresh capture may be another copy's";
    EXPECT_TRUE(fs::exists(kept[1])) << "a fresh capture may be another copy's";
    EXPECT_TRUE(fs::exists(kept[2])) << "the player's pictures stay";
    EXPECT_TRUE(fs::exists(kept[3])) << "only the captures' own names are taken in each folder";

    idle_capture_request(10.0);
    overlay.service(host, 22.0);
    ASSERT_EQ(host.captures.size(), 1u);
    const fs::path late = host.captures[0];
    EXPECT_EQ(late.parent_path(), captures);
    overlay.service(host, 32.5);
    ASSERT_TRUE(overlay.state().capture_path.empty()) << "given up";
    std::ofstream(late, std::ios::binary) << "P6\n";  // the window writes it after all
    overlay.service(host, 33.0);
    EXPECT_FALSE(fs::exists(late)) << "removed when it came";
    EXPECT_TRUE(overlay.state().abandoned_captures.empty());
    EXPECT_FALSE(overlay.state().loader.valid()) << "not taken as a picture";

    // The run ends with one capture given up and the next one asked for,
    // both written by the window's last frames and neither loaded.
    put32(0x8021CC00, 0x400A);
    poll_ram(34.0);
    idle_capture_request(35.0);
    overlay.service(host, 47.1);
    ASSERT_EQ(host.captures.size(), 2u);
    overlay.service(host, 57.2);
    ASSERT_EQ(overlay.state().abandoned_captures.size(), 1u);
    put32(0x8021CC00, 0x400A);
    poll_ram(58.0);
    idle_capture_request(59.0);
    overlay.service(host, 71.1);
    ASSERT_EQ(host.captures.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) std::ofstream(host.captures[i], std::ios::binary) << "P6\n";
    overlay.end_run();
    for (std::size_t i = 1; i < 3; ++i) EXPECT_FALSE(fs::exists(host.captures[i])) << host.captures[i];
    EXPECT_TRUE(overlay.state().capture_path.empty());
    EXPECT_TRUE(overlay.state().abandoned_captures.empty());
}

// Without a cache folder no capture is asked for: the save folder holds
// none, and saves wait for a picture.
TEST_F(HeroOverlay, WithoutACacheFolderNoCaptureIsAskedFor) {
    Overlay uncached{[this] { return folder.string(); }, [] { return std::string(); }, out};
    host.answer = capture_ppm();
    idle_capture_request(10.0);
    uncached.service(host, 22.0);
    EXPECT_TRUE(host.captures.empty());
    EXPECT_FALSE(hero_roster::take_capture_request().pending) << "taken and dropped";
}

TEST_F(HeroOverlay, ModeWordsUpTo0x8009DropTheStoredPicture) {
    struct Case {
        std::uint32_t mode;
        bool kept;
    } cases[] = {{0x7FFF, true}, {0x8000, false}, {0x8009, false}, {0x800A, true}};
    double now = 100.0;
    for (const Case& c : cases) {
        overlay.state().picture = hero_roster::Image{2, 2, std::vector<std::uint32_t>(4, 0xFF112233)};
        overlay.state().picture_at = now;
        overlay.state().deferred_names = {"KEY"};
        put32(0x8021CC00, c.mode);
        poll_ram(now);
        overlay.service(host, now + 0.1);
        EXPECT_EQ(overlay.state().picture.width > 0, c.kept) << std::hex << c.mode;
        EXPECT_EQ(overlay.state().deferred_names.empty(), !c.kept) << std::hex << c.mode;
        EXPECT_DOUBLE_EQ(overlay.state().picture_at, now) << "the time stays";
        now += 1.0;
    }
}

TEST_F(HeroOverlay, WithoutASaveFolderNotesAreKeptInMemoryAndRequestsDropped) {
    folder.clear();
    player(1, "ADA", 5, "789", 1);
    gold_of_player_1();
    save(0, 5, "ADA", "789", 1, 1.0);
    idle_capture_request(2.0);
    overlay.service(host, 14.0);
    EXPECT_EQ(overlay.state().gold_by_key.at("ADA_KNI"), 300);
    EXPECT_TRUE(host.captures.empty());
    EXPECT_FALSE(hero_roster::take_capture_request().pending) << "taken and dropped";
    EXPECT_FALSE(fs::exists(scratch.path() / "saves"));
}

TEST_F(HeroOverlay, TheSelectScreenIsCapturedOncePerCountAndOncePerSetOfPlayers) {
    const fs::path shots = scratch.path() / "shots";
    ::setenv("QEL_HERO_UI_CAPTURE", shots.c_str(), 1);
    put32(0x8021CC00, 0x400A);
    player(0, "AAA", 0, "111");
    player(1, "BBB", 1, "222");
    player(2, "CCC", 2, "333");
    poll_ram(0.0);
    overlay.service(host, 0.0);
    EXPECT_TRUE(fs::is_directory(shots));
    EXPECT_TRUE(overlay.select_wanted(0.0));
    overlay.service(host, 0.1);  // the count of 3 holds from here
    overlay.service(host, 2.6);
    EXPECT_TRUE(host.captures.empty()) << "2.5 s are not more than 2.5 s";
    overlay.service(host, 2.61);
    ASSERT_EQ(host.captures, std::vector<std::string>{(shots / "hero_select_3p.ppm").string()});
    overlay.service(host, 3.3);
    EXPECT_EQ(host.captures.size(), 1u) << "the count has held for 3.2 s, not more";
    overlay.service(host, 3.31);
    ASSERT_EQ(host.captures.size(), 2u);
    EXPECT_EQ(host.captures[1], (shots / "hero_select_slots_7.ppm").string());
    for (double t = 4.0; t < 20.0; t += 1.0) overlay.service(host, t);
    EXPECT_EQ(host.captures.size(), 2u) << "each capture once per process";

    // While a roster capture is in flight no interface capture is asked for.
    player(3, "DDD", 3, "444");
    poll_ram(20.0);
    put32(0x8021CC00, 0x400F);
    poll_ram(21.0);
    poll_ram(33.0);
    put32(0x8021CC00, 0x400A);
    overlay.service(host, 33.0);
    ASSERT_EQ(host.captures.size(), 3u);
    EXPECT_EQ(fs::path(host.captures[2]).filename(), capture_name(1));
    poll_ram(34.0);
    for (double t = 34.0; t < 43.0; t += 0.5) overlay.service(host, t);
    EXPECT_EQ(host.captures.size(), 3u);
}

TEST_F(HeroOverlay, TheTitleIsCapturedOnceItHasShownForFourSeconds) {
    const fs::path shots = title_shown_with_captures();
    overlay.service(host, 0.0);
    overlay.service(host, 4.0);
    EXPECT_TRUE(host.captures.empty());
    host.screen = 0;
    overlay.service(host, 4.5);  // the condition broke: it starts again
    host.screen = 1;
    overlay.service(host, 5.0);
    overlay.service(host, 9.0);
    EXPECT_TRUE(host.captures.empty());
    overlay.service(host, 9.01);
    EXPECT_EQ(host.captures, std::vector<std::string>{(shots / "hero_title.ppm").string()});
    overlay.service(host, 20.0);
    EXPECT_EQ(host.captures.size(), 1u);
}

TEST_F(HeroOverlay, TheTitleCaptureIsFollowedByTheFirstHerosDetailsWhichCloseAgain) {
    reset_title_for_tests();
    save(0, 2, "ADA", "123", 1, 0.0);
    ASSERT_FALSE(hero_roster::snapshot().heroes.empty());
    const fs::path shots = title_shown_with_captures();
    host.answer = {'P', '6'};  // the window writes each capture at once
    overlay.service(host, 0.0);
    overlay.service(host, 4.01);
    ASSERT_EQ(host.captures, std::vector<std::string>{(shots / "hero_title.ppm").string()});
    overlay.service(host, 5.0);
    EXPECT_FALSE(title().details_open) << "5 s are not more than 5 s";
    overlay.service(host, 5.01);
    ASSERT_TRUE(title().details_open);
    EXPECT_EQ(title().details_hero, 0);
    EXPECT_EQ(title().selected, 0);
    EXPECT_DOUBLE_EQ(title().details_opened_at, 4.01) << "shown fully faded in";
    overlay.service(host, 6.0);
    EXPECT_EQ(host.captures.size(), 1u);
    overlay.service(host, 6.01);
    ASSERT_EQ(host.captures.size(), 2u);
    EXPECT_EQ(host.captures[1], (shots / "hero_title_details.ppm").string());
    overlay.service(host, 7.0);
    EXPECT_TRUE(title().details_open);
    overlay.service(host, 7.01);
    EXPECT_FALSE(title().details_open) << "closed again after the capture";
    for (double t = 8; t < 20; t += 1) overlay.service(host, t);
    EXPECT_EQ(host.captures.size(), 2u) << "each once per process";
    EXPECT_FALSE(title().details_open);
    reset_title_for_tests();
}

// The window writes a capture at its next presented frame, which a loaded
// machine may draw seconds after the ask: the details view opens only once
// the title's picture is written (a file left from an earlier run does not
// count), and closes only once its own is; a capture never written is given
// up after ten seconds.
TEST_F(HeroOverlay, TheTitleCapturesWaitForTheWindowToWriteEachPicture) {
    reset_title_for_tests();
    save(0, 2, "ADA", "123", 1, 0.0);
    const fs::path shots = title_shown_with_captures();
    overlay.service(host, 0.0);  // makes the folder
    const fs::path title_file = shots / "hero_title.ppm", details_file = shots / "hero_title_details.ppm";
    std::ofstream(title_file) << "an earlier run's";
    fs::last_write_time(title_file, fs::last_write_time(title_file) - std::chrono::hours(1));
    overlay.service(host, 4.01);
    ASSERT_EQ(host.captures, std::vector<std::string>{title_file.string()});
    for (double t = 5.01; t < 9.0; t += 1.0) overlay.service(host, t);
    EXPECT_FALSE(title().details_open) << "the title's picture is not written yet";
    std::ofstream(title_file) << "P6";
    overlay.service(host, 9.0);
    ASSERT_TRUE(title().details_open);
    EXPECT_DOUBLE_EQ(title().details_opened_at, 8.0) << "shown fully faded in";
    overlay.service(host, 9.1);
    ASSERT_EQ(host.captures.size(), 2u);
    EXPECT_EQ(host.captures[1], details_file.string());
    overlay.service(host, 12.0);
    EXPECT_TRUE(title().details_open) << "the details' picture is not written yet";
    std::ofstream(details_file) << "P6";
    overlay.service(host, 12.1);
    EXPECT_FALSE(title().details_open) << "closed once its picture is written";
    reset_title_for_tests();

    // A window that never writes the title's picture.
    Overlay other{[this] { return folder.string(); }, [this] { return captures.string(); }, out};
    FakeHost silent;
    silent.screen = 1;
    silent.status = 0x100;
    other.service(silent, 20.0);
    other.service(silent, 24.01);
    ASSERT_EQ(silent.captures.size(), 1u);
    other.service(silent, 34.0);
    EXPECT_FALSE(title().details_open);
    other.service(silent, 34.02);
    EXPECT_TRUE(title().details_open) << "given up after ten seconds";
    reset_title_for_tests();
}

TEST(HeroFiles, KeysFromGuestDataNameFilesOnlyInsideTheFolder) {
    struct Case {
        const char* key;
        const char* stem;
    } cases[] = {
        {"ADA_KNI", "ADA_KNI"}, {"../../etc", "______etc"}, {"..", "__"},   {"A/B", "A_B"},
        {"A\\B", "A_B"},        {"a b.c", "a_b_c"},         {"", ""},       {"\xC3\xA9", "__"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_stem(c.key), c.stem) << c.key;
        const std::string path = hero_file("/data/heroes", c.key, ".txt");
        if (*c.stem == '\0') {
            EXPECT_EQ(path, "") << c.key;
        } else {
            EXPECT_EQ(fs::path(path).parent_path(), "/data/heroes") << c.key;
        }
    }
    EXPECT_EQ(file_stem(std::string(300, 'A')).size(), kMaxStem);
    EXPECT_EQ(hero_file("", "ADA_KNI", ".png"), "");
}

TEST(HeroFiles, ANoteThatCannotBeWrittenLeavesTheOldFile) {
    test::ScratchDir scratch("hero-note");
    const fs::path path = scratch.path() / "ADA_KNI.txt";
    ASSERT_TRUE(write_note(path.string(), 5, -1));
    EXPECT_EQ(read_text(path),
              "# Tolvane Ashkeep PC port: values the host read from the game's saved hero (display only)\ngold=5\n");
    // A folder in place of the temporary name makes the write fail.
    fs::create_directory(scratch.path() / "ADA_KNI.txt.tmp");
    fs::create_directory(scratch.path() / "ADA_KNI.txt.tmp" / "inside");
    EXPECT_FALSE(write_note(path.string(), 7, 1));
    EXPECT_NE(read_text(path).find("gold=5\n"), std::string::npos);
    EXPECT_TRUE(write_note((scratch.path() / "none.txt").string(), -1, -1));
    EXPECT_FALSE(fs::exists(scratch.path() / "none.txt"));
}

// Text measured one unit a byte.
float bytes(const std::string& s) { return float(s.size()); }

TEST(HeroTextLayout, FitShortensWithDotsAndWrapBreaksAtWhiteSpace) {
    EXPECT_EQ(fit(bytes, "Warrior", 7), "Warrior");
    EXPECT_EQ(fit(bytes, "Warrior", 6), "War...");
    EXPECT_EQ(fit(bytes, "Warrior", 2), "...") << "not even one byte fits with the dots";
    EXPECT_TRUE(wrap(bytes, " \t\n ", 10, 3).empty());
    EXPECT_EQ(wrap(bytes, "  one two  three ", 7, 5), (std::vector<std::string>{"one two", "three"}));
    EXPECT_EQ(wrap(bytes, "a enormousword b", 4, 5), (std::vector<std::string>{"a", "enormousword", "b"}))
        << "a word wider than the line keeps a line of its own";
    const std::vector<std::string> two = wrap(bytes, "aaaaaa bb cccccc", 8, 2);
    EXPECT_EQ(two, (std::vector<std::string>{"aaaaaa", "bb ..."}));
    const std::vector<std::string> tight = wrap(bytes, "aaaaaa bbbbbb cccccc", 7, 2);
    EXPECT_EQ(tight, (std::vector<std::string>{"aaaaaa", "bbbb..."}));
}

}  // namespace
}  // namespace qel::hero_overlay
