// The director's report lines and the colour log, with the stage clock held
// at zero so the timings print as zero.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "director_fixture.h"

namespace qel::spfx {
namespace {

using test::make_class;
using test::make_draw;
using test::make_hero;
using test::Scene;

// Runs small scenes and compares the text they write, character for character, with the expected
// lines. The report comes back through the scene's log(), while the colour log goes to a temporary
// file that is read back from its start. Environment settings are passed in as name and value
// pairs or through a lookup function, so the real environment plays no part. Because whole lines
// are compared, a change of wording, order or number of decimals in the output needs the same
// change here.
std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after the last hit, so overlapping matches count too: "aa"
    // is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SpfxLogs, LevelOneIsOneFrameLine) {
    Scene s(0, {{"QEL_SPFX_LOG", "1"}});
    s.run({{make_draw(1, 0, {0, 0, 20}), make_class(Category::impact, 1, 1)}});
    // A frame without draws still writes its line, with zero counts and the clock moved on by 1/60
    // s, from 10.000 to 10.017.
    s.run({});
    const std::string log = s.log();
    EXPECT_EQ(log,
              "spfx: frame 1 t 10.000 emitters 1 (draws 1, culled 0) lights 1 (sum 0.50, shadowed 0) particles 10 "
              "cover 0.000 rings 0 decals 0 flash 0.00 kick 0.00 scale 1.00 1.00 1.00 1.00 1.00 unit 1.25 cpu 0.0000 "
              "ms (scan 0.0000)\n"
              "spfx: frame 2 t 10.017 emitters 0 (draws 0, culled 0) lights 0 (sum 0.00, shadowed 0) particles 0 "
              "cover 0.000 rings 0 decals 0 flash 0.00 kick 0.00 scale 1.00 1.00 1.00 1.00 1.00 unit 1.25 cpu 0.0000 "
              "ms (scan 0.0000)\n");
}

TEST(SpfxLogs, LevelTwoAddsEmitterAndHeroBlocksAndPressureTheAdaptiveLine) {
    Scene s(0, {{"QEL_SPFX_LOG", "2"}});
    // The hero stands at index 1 but has slot 3, so the hero line shows that the two numbers are
    // printed separately.
    s.heroes[1] = make_hero(3, {5, 0, 20});
    s.heroes[1].action = 0x50;
    s.core->set_pressure(0.5f);
    // The scan time is handed in by the test, so it prints as 0.2500 even though the stage clock
    // stands still.
    s.core->set_scan_ms(0.25);
    s.run({{make_draw(1, 0, {0, 0, 20}), make_class(Category::impact, 1, 1)}});
    const std::string log = s.log();
    // The text is searched as one piece, starting with the end of the frame line, so this also
    // fixes the order: frame, screen size, emitters, heroes, then the adaptive line.
    EXPECT_NE(log.find("(scan 0.2500)\nspfx:   scr 512 384\n"
                       "spfx:   #0 impact none cls -1 tier 0 W1 owner -1 node 00000001 tex 00000064 src 0 add 1 age "
                       "0.00 int 1.00 scale 1.00 r 0.20 (4 px) at 0.0 0.0 20.0 z 20.0 rim 1.00 1.00 1.00 entry 0001 "
                       "recipe -1 new\n"
                       "spfx:   hero 1 kind -1 slot 3 action 0x50 (W2 shot) rage 0 centre 5.0 0.0 20.0 feet 5.0 -1.0 "
                       "20.0 height 2.00 partner -1\n"
                       "spfx adapt: pressure 0.50 shadowed x0.00 (cap 0 used 0) particles x0.50 distortion step 0 "
                       "decals x1.00\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(count_of(log, "spfx norm: move "), 1u);  // normalisation reports at level 2
}

TEST(SpfxLogs, ColourLogLines) {
    Scene s;
    std::FILE* colours = std::tmpfile();
    s.core->set_color_log(colours);
    // The code is looked up by name, so the test does not depend on the number the effect map
    // gives to this part.
    const std::uint8_t part = s.core->effect_map().part_code("blast_fire");
    ClassResult k = make_class(Category::magic, 2, 0x8064);
    k.part = part;
    DrawInput d = make_draw(1, 0, {0, 0, 20});
    d.palette.valid = 1;
    // Only the green of the rim differs from white. The expected light green of 0.750 lies halfway
    // between the rim's 0.5 and the core's 1.0. The second draw has no part and no palette of its
    // own and prints a dash and white.
    d.palette.rim[1] = 0.5f;
    s.run({{d, k}, {make_draw(2, 0, {1, 0, 20}), make_class(Category::impact, 1, 2)}});
    EXPECT_EQ(read_all(colours),
              "F 1 10.0000 0\n"
              "E 1 0 magic -1 none blast_fire 2 -1 0 0 1 1.000 3.8 8064 -1 art 1.000 0.500 1.000 rim 1.000 0.500 "
              "1.000 core 1.000 1.000 1.000 light 1.000 0.750 1.000\n"
              "E 1 1 impact -1 none - 1 -1 1 0 1 1.000 3.8 0002 -1 art 1.000 1.000 1.000 rim 1.000 1.000 1.000 "
              "core 1.000 1.000 1.000 light 1.000 1.000 1.000\n");
    std::fclose(colours);
}

TEST(SpfxLogs, ColourLogStreamChoice) {
    auto env = [](const char* log, const char* file) {
        // The two settings are answered from the arguments and any other name counts as unset.
        return read_spfx_switches([log, file](const char* name) -> const char* {
            if (std::string(name) == "QEL_SPFX_LOG") return log;
            if (std::string(name) == "QEL_SPFX_COLOR_LOG") return file;
            return nullptr;
        });
    };
    std::FILE* err = std::tmpfile();
    // The temporary file only collects complaints. With level 4 and a missing or empty path, the
    // colour log itself goes to the process's stderr.
    EXPECT_EQ(open_color_log(env("4", nullptr), err), stderr);
    EXPECT_EQ(open_color_log(env("4", ""), err), stderr);
    // Level 3 is just below the limit, so without a path there is no colour log and, as the empty
    // text shows, no complaint.
    EXPECT_EQ(open_color_log(env("3", nullptr), err), nullptr);
    EXPECT_EQ(open_color_log(env(nullptr, nullptr), err), nullptr);
    EXPECT_EQ(read_all(err), "");

    EXPECT_EQ(open_color_log(env("4", "/nonexistent-folder/colours.log"), err), nullptr);
    // Nothing was written to this file before, so the whole text must be this one message.
    EXPECT_EQ(read_all(err), "spfx: QEL_SPFX_COLOR_LOG /nonexistent-folder/colours.log cannot be written\n");

    // The output guard refuses the protected asset folders.
    namespace fs = std::filesystem;
    const fs::path roms = fs::current_path() / "roms" / "colours.log";
    // A fresh file keeps the earlier message out of the comparison below.
    std::FILE* err2 = std::tmpfile();
    EXPECT_EQ(open_color_log(env("4", roms.c_str()), err2), nullptr);
    EXPECT_EQ(read_all(err2), "spfx: QEL_SPFX_COLOR_LOG " + roms.string() + " cannot be written\n");
    EXPECT_FALSE(fs::exists(roms));

    // The process number in the name keeps test processes that run side by side from sharing a
    // file.
    const fs::path ok = fs::temp_directory_path() / ("spfx_colours_" + std::to_string(::getpid()) + ".log");
    // A path is enough on its own: the log opens although no level is set.
    std::FILE* f = open_color_log(env(nullptr, ok.c_str()), err2);
    // This check must stop the test on failure, since closing a null stream is undefined.
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fs::remove(ok);
    std::fclose(err);
    std::fclose(err2);
}

}  // namespace
}  // namespace qel::spfx
