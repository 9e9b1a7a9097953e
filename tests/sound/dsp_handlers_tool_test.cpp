// The handler table generator: word lists in, a sorted table unit out, and
// refusal of malformed lists without touching an existing output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Tool : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // The process id and test name keep tests that run in parallel out of each other's files.
        dir = fs::temp_directory_path() / ("qel_dsp_handlers_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A parameterised test's name contains a slash, so the path can be more than one level
        // deep and needs create_directories.
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the tool starts.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    // A missing file reads as an empty string, which makes the searches for expected text fail.
    std::string read(const std::string& name) {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Returns the raw status of std::system, so compare it only with zero. extra is not quoted and
    // can therefore hold several options.
    int run(const std::string& words, const std::string& out, const std::string& extra = "",
            const std::string& input = "--words") {
        std::string cmd = std::string("'") + QEL_DSP_HANDLERS_TOOL + "' " + input + " '" + (dir / words).string() +
                          "' --out '" + (dir / out).string() + "' " + extra + " 2>/dev/null";
        return std::system(cmd.c_str());
    }
};

TEST_F(Tool, SortsAndDeduplicatesWords) {
    write("w.txt", "# a comment\n220004 000000\n\n180000  # jump\n000000\n90482a\n");
    ASSERT_EQ(run("w.txt", "t.cpp"), 0);
    std::string t = read("t.cpp");
    size_t a = t.find("{0x000000u"), b = t.find("{0x180000u"), c = t.find("{0x220004u"), d = t.find("{0x90482Au");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(d, std::string::npos);
    // This chain also proves that b and c were found: npos is the largest size_t, so neither could
    // be below a valid d.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_EQ(t.find("{0x000000u", a + 1), std::string::npos);
    EXPECT_NE(t.find("qel::Adsp2104::fixed_table()"), std::string::npos);
    // The list holds five words, but 000000 occurs twice and is counted once.
    EXPECT_NE(t.find("for 4 instruction words"), std::string::npos);
}

TEST_F(Tool, EmptyListGivesAnEmptyTable) {
    write("w.txt", "# nothing\n");
    ASSERT_EQ(run("w.txt", "t.cpp", "--function qel::sample::table"), 0);
    std::string t = read("t.cpp");
    EXPECT_NE(t.find("return {};"), std::string::npos);
    EXPECT_NE(t.find("namespace qel::sample"), std::string::npos);
}

// Straight runs of an image are cut after a word with a sequencer effect, at
// jump targets and after loop ends; runs under four words are left out, and
// the image's words get handlers.
TEST_F(Tool, ImageRunsAreCutWhereControlCanEnter) {
    write("image.txt",
          "# eight loads, a jump into them\n"
          "0010: 400010 400020 400030 400040 400050 400060 400070 400080 18014F\n"
          "0020: 14025E 400010 400020 400030 400040 400050   # DO until 0x25, its body\n"
          "0026: 400060 400070 400080 400090 4000A0\n"
          "0030: 400010 400020 400030 028000   # too short before IDLE\n"
          "0040: 1404AE 400010 400020 400030 400040   # DO until 0x4A, four loads\n"
          "0045: 180600 400050 400060 400070 400080 400090   # IF EQ JUMP 0x60, five loads to the end\n");
    // The jump at 0x18 targets 0x14 and splits the eight loads into two runs of four. In the last
    // loop, the run from 0x46 stops at 0x49 because 0x4A ends the loop, and the single load left
    // there is too short for a run.
    ASSERT_EQ(run("image.txt", "t.cpp", "", "--image"), 0);
    const std::string t = read("t.cpp");
    // A run from inside a loop stops before the loop's end; the loop's whole
    // body (0x0021) keeps it.
    for (const char* run : {"{0x0010u, 4, kRun0010", "{0x0014u, 4, kRun0014", "{0x0021u, 5, kRun0021",
                            "{0x0026u, 5, kRun0026", "{0x0041u, 4, kRun0041", "{0x0046u, 4, kRun0046"})
        EXPECT_NE(t.find(run), std::string::npos) << run;
    EXPECT_EQ(t.find("{0x0030u"), std::string::npos);
    EXPECT_NE(t.find("fixed_block<0x400060u, 0x400070u, 0x400080u, 0x400090u, 0x4000A0u>"), std::string::npos);
    EXPECT_NE(t.find("{0x18014Fu, &qel::Adsp2104::fixed_op<0x18014Fu>}"), std::string::npos);
    EXPECT_NE(t.find("qel::Adsp2104::fixed_blocks()"), std::string::npos);
    // The exact count shows that no run exists beyond the six searched for above.
    EXPECT_NE(t.find("and 6 compiled runs"), std::string::npos);
}

TEST_F(Tool, ImageWithAnotherTableNamesItsRunTable) {
    // Four words are the shortest run that gets compiled, so this image yields exactly one.
    write("image.txt", "0000: 000000 000000 000000 000000\n");
    write("t.cpp", "previous");
    // An image with its own table name but no run table name is refused, and the earlier output
    // must survive.
    EXPECT_NE(run("image.txt", "t.cpp", "--function qel::sample::table", "--image"), 0);
    EXPECT_EQ(read("t.cpp"), "previous");
    ASSERT_EQ(run("image.txt", "t.cpp", "--function qel::sample::table --blocks-function qel::sample::runs", "--image"), 0);
    const std::string t = read("t.cpp");
    EXPECT_NE(t.find("qel::sample::runs()"), std::string::npos);
    EXPECT_EQ(t.find("fixed_blocks"), std::string::npos);
}

// The first string of the pair names the test case, the second is the image text.
class ImageRefusal : public Tool, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(ImageRefusal, KeepsTheExistingOutput) {
    write("t.cpp", "previous");
    write("image.txt", GetParam().second);
    // The old text survives only if the tool does not truncate its output before it has accepted
    // the whole input.
    EXPECT_NE(run("image.txt", "t.cpp", "", "--image"), 0);
    EXPECT_EQ(read("t.cpp"), "previous");
}

// 4000 is one past the last address, 0x3FFF, and 1000000 needs 25 bits. In the duplicate case the
// first line already fills 0x11, and the repeat is refused even though both words are equal. In
// the last case the second word would land on 0x4000.
INSTANTIATE_TEST_SUITE_P(Images, ImageRefusal,
                         ::testing::Values(std::pair{"no_colon", "0010 000000\n"},
                                           std::pair{"address_too_large", "4000: 000000\n"},
                                           std::pair{"word_too_wide", "0010: 1000000\n"},
                                           std::pair{"second_word_for_an_address", "0010: 000000 000000\n0011: 000000\n"},
                                           std::pair{"past_the_last_address", "3FFF: 000000 000000\n"}),
                         [](const auto& info) { return std::string(info.param.first); });

// name becomes the test name suffix, so it may hold only letters, digits and underscores.
struct BadList {
    const char* name;
    const char* text;
};

class ToolRefusal : public Tool, public ::testing::WithParamInterface<BadList> {};

TEST_P(ToolRefusal, KeepsTheExistingOutput) {
    write("t.cpp", "previous");
    write("w.txt", GetParam().text);
    EXPECT_NE(run("w.txt", "t.cpp"), 0);
    EXPECT_EQ(read("t.cpp"), "previous");
}

// In not_hex the first word is valid, so one bad word must reject the whole list. In
// trailing_garbage a plain std::stoul would accept 12345 and stop at the g.
INSTANTIATE_TEST_SUITE_P(Lists, ToolRefusal,
                         ::testing::Values(BadList{"not_hex", "000000\nxyz\n"},
                                           BadList{"wider_than_24_bits", "1000000\n"},
                                           BadList{"trailing_garbage", "12345g\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tool, MissingArguments) {
    // Calls the tool directly, because run always supplies a path and --out, and this case needs
    // --words without a value.
    EXPECT_NE(std::system((std::string("'") + QEL_DSP_HANDLERS_TOOL + "' --words 2>/dev/null").c_str()), 0);
    EXPECT_NE(run("absent.txt", "t.cpp"), 0);
}

}  // namespace
