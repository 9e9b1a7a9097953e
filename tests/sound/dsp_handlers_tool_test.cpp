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
        dir = fs::temp_directory_path() / ("qel_dsp_handlers_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int run(const std::string& words, const std::string& out, const std::string& extra = "") {
        std::string cmd = std::string("'") + QEL_DSP_HANDLERS_TOOL + "' --words '" + (dir / words).string() +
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
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_EQ(t.find("{0x000000u", a + 1), std::string::npos);
    EXPECT_NE(t.find("qel::Adsp2104::fixed_table()"), std::string::npos);
    EXPECT_NE(t.find("for 4 instruction words"), std::string::npos);
}

TEST_F(Tool, EmptyListGivesAnEmptyTable) {
    write("w.txt", "# nothing\n");
    ASSERT_EQ(run("w.txt", "t.cpp", "--function qel::sample::table"), 0);
    std::string t = read("t.cpp");
    EXPECT_NE(t.find("return {};"), std::string::npos);
    EXPECT_NE(t.find("namespace qel::sample"), std::string::npos);
}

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

INSTANTIATE_TEST_SUITE_P(Lists, ToolRefusal,
                         ::testing::Values(BadList{"not_hex", "000000\nxyz\n"},
                                           BadList{"wider_than_24_bits", "1000000\n"},
                                           BadList{"trailing_garbage", "12345g\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tool, MissingArguments) {
    EXPECT_NE(std::system((std::string("'") + QEL_DSP_HANDLERS_TOOL + "' --words 2>/dev/null").c_str()), 0);
    EXPECT_NE(run("absent.txt", "t.cpp"), 0);
}

}  // namespace
