// Attract demo specs: the RAM sample, the text format's reader and writer,
// and the ordered listing of a demo folder.
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "runtime/platform/files/output_path_guard.h"
#include "runtime/session/attract/attract_demo_spec.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, so the carriage return case below reaches the reader
// unchanged. The stream is a temporary that closes at the end of the statement, so the file is
// complete before the next read.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

using testing::read_text;

// Each seed gives a different sample, so lost or swapped samples show in the round trip. players
// is 5, binary 0101, and the statuses agree with it: players 0 and 2 are present, 1 and 3 hold -1.
// sample_of(1) has clock 7 and a {-1, -101, -201, -301}, so negative numbers are written too.
AttractDemoSample sample_of(std::int32_t seed) {
    AttractDemoSample s;
    s.state = 0x4000 + seed;
    s.players = 5;
    s.clock = seed * 7;
    for (int p = 0; p < 4; ++p) {
        s.status[p] = (p % 2 == 0) ? p : -1;
        s.a[p] = -100 * p - seed;
        s.b[p] = 33 * p + seed;
    }
    return s;
}

class DemoSpecFiles : public ::testing::Test {
protected:
    // A spec file with its inputs beside it.
    fs::path demo(const std::string& name, const std::string& text, bool with_inputs = true) {
        const fs::path p = dir.path() / (name + ".demo");
        write_text(p, text);
        // The reader looks for the inputs under the spec's own stem: d.demo goes with d.inputs.
        // With with_inputs false nothing is written here, but a file left by an earlier call with
        // the same name stays.
        if (with_inputs) write_text(dir.path() / (name + ".inputs"), "QEL_INPUT_REPLAY_V1\n");
        return p;
    }
    test::ScratchDir dir{"qel-demo-spec"};
};

TEST(AttractDemoSample, ReadsTheWordsOfPresentAndAbsentPlayers) {
    // The map's operator[] gives 0 for an address that was not set, so a read from a wrong address
    // shows up as a wrong value, not as an exception.
    std::map<std::uint32_t, std::uint32_t> ram;
    ram[0x8021CC00] = 0x8008;
    // 0xF2 is binary 1111 0010. The low four bits leave 0010, which gives the expected players
    // value 2.
    ram[0x8021CC44] = 0xF2;   // only player 1 present; the high bits are masked off
    ram[0x80191DF8] = 1234;
    const float floats_a[4] = {2.5f, -2.5f, 7.49f, std::numeric_limits<float>::infinity()};
    const float floats_b[4] = {-0.5f, 1e12f, std::nanf(""), 3.0f};
    for (std::uint32_t p = 0; p < 4; ++p) {
        // The players' blocks lie 0x964 bytes apart. Within a block b comes 8 bytes after a, and
        // the status 0x94 bytes after a.
        ram[0x8021E424 + p * 0x964] = std::bit_cast<std::uint32_t>(floats_a[p]);
        ram[0x8021E42C + p * 0x964] = std::bit_cast<std::uint32_t>(floats_b[p]);
        // All four players get a status word, so the -1 expected for players 0, 2 and 3 can come
        // only from the presence bits, not from memory.
        ram[0x8021E4B8 + p * 0x964] = 40 + p;
    }
    std::vector<std::uint32_t> order;
    const AttractDemoSample s = attract_demo_sample([&](std::uint32_t a) {
        order.push_back(a);
        return ram[a];
    });
    EXPECT_EQ(s.state, 0x8008);
    EXPECT_EQ(s.players, 2);
    EXPECT_EQ(s.clock, 1234);
    EXPECT_EQ(s.status, (std::array<std::int32_t, 4>{-1, 41, -1, -1})) << "absent players read -1";
    // Halves round away from zero; not finite gives 0; out of range saturates.
    EXPECT_EQ(s.a, (std::array<std::int32_t, 4>{3, -3, 7, 0}));
    // By player: -0.5 rounds to -1, 1e12 does not fit 32 bits and becomes 2147483647, NaN gives 0.
    // Infinity in a gave 0 as well, so it must not be treated as merely out of range.
    EXPECT_EQ(s.b, (std::array<std::int32_t, 4>{-1, std::numeric_limits<std::int32_t>::max(), 0, 3}));
    // The status of an absent player is not read at all.
    EXPECT_EQ(order.size(), 3u + 1 + 8);
    // The twelve reads are three shared words, one status for player 1, and a and b for all four
    // players.
    EXPECT_EQ(order[0], 0x8021CC00u);
    EXPECT_EQ(order[3], 0x8021E4B8u - 0x94u) << "player 0: a first (no status read)";
    // The text runs state, players, clock, then status, a and b for one player after another,
    // although the sample keeps each of the three in its own array. Player 1 is "41 -3
    // 2147483647", and 32776 is 0x8008.
    EXPECT_EQ(attract_demo_sample_text(s), "32776 2 1234 -1 3 -1 41 -3 2147483647 -1 7 0 -1 0 3");
}

TEST(AttractDemoSample, AnEmptyReaderThrows) {
    // The braces make an empty std::function, and calling one throws this exception.
    EXPECT_THROW(attract_demo_sample({}), std::bad_function_call);
}

TEST_F(DemoSpecFiles, WriteAndReadBackRoundTrip) {
    AttractDemoSpec spec;
    spec.name = "ignored";
    spec.title = "  Two heroes in the castle  ";
    // This value needs more than 32 bits and show_to is the largest 64-bit one, so parsing into a
    // narrower or signed type would change them.
    spec.show_from = 12500000000ull;
    spec.show_to = 18446744073709551615ull;
    spec.axes = true;
    spec.samples = {sample_of(1), sample_of(2), sample_of(3)};
    const fs::path p = dir.path() / "castle_run.demo";
    // Without this file the read below would return false. Its content is not a valid replay, so
    // the reader accepts it by presence alone.
    write_text(dir.path() / "castle_run.inputs", "x");
    attract_demo_spec_write(spec, p);
    EXPECT_EQ(read_text(p).substr(0, 20), "QEL_ATTRACT_DEMO_V1\n");

    AttractDemoSpec back;
    ASSERT_TRUE(attract_demo_spec_read(p, back));
    EXPECT_EQ(back.title, "Two heroes in the castle  ") << "leading spaces dropped, trailing kept";
    EXPECT_EQ(back.show_from, spec.show_from);
    EXPECT_EQ(back.show_to, spec.show_to);
    EXPECT_TRUE(back.axes);
    EXPECT_EQ(back.samples, spec.samples);
    // Name, path and inputs come from where the file lies, not from its text, which is why
    // "ignored" does not come back.
    EXPECT_EQ(back.name, "castle_run");
    EXPECT_EQ(back.path, p);
    EXPECT_EQ(back.inputs, dir.path() / "castle_run.inputs");

    // Without a title no title line is written.
    spec.title.clear();
    spec.axes = false;
    attract_demo_spec_write(spec, p);
    // The second write replaces the first. Had it appended, the old title line would still be
    // found.
    const std::string text = read_text(p);
    EXPECT_EQ(text.find("title"), std::string::npos);
    EXPECT_NE(text.find("\nshow_from 12500000000\nshow_to 18446744073709551615\naxes 0\nsample "), std::string::npos);
}

TEST_F(DemoSpecFiles, WriteGoesThroughTheGuardAndLeavesNoTemporary) {
    AttractDemoSpec spec;
    spec.show_from = 1;
    spec.show_to = 2;
    const fs::path p = dir.path() / "guarded.demo";
    OutputPathGuard guard;
    // Registering the target as an input makes the guard refuse it as an output, and it does so
    // before the file is created.
    guard.add_input(p.string(), "game disk", false);
    EXPECT_THROW(attract_demo_spec_write(spec, p, &guard), std::runtime_error);
    EXPECT_FALSE(fs::exists(p));

    // A target that cannot be replaced (a folder of that name holding a
    // file): the guard refuses it, the old entry stays, no temporary.
    const fs::path blocked = dir.path() / "blocked";
    fs::create_directories(blocked / "x.demo");
    write_text(blocked / "x.demo" / "keep", "old contents");
    try {
        attract_demo_spec_write(spec, blocked / "x.demo");
        ADD_FAILURE() << "expected a write error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "output target must be a regular file: " + (blocked / "x.demo").string());
    }
    // A target the guard lets through but that cannot be written (its folder
    // is a file): the error names the path.
    write_text(blocked / "plain", "old contents");
    try {
        attract_demo_spec_write(spec, blocked / "plain" / "x.demo");
        ADD_FAILURE() << "expected a write error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write attract demo " + (blocked / "plain" / "x.demo").string());
    }
    EXPECT_EQ(read_text(blocked / "plain"), "old contents");
    // Removed so that the listing below has one expected name. An iterator gives entries in no
    // fixed order, which would matter with two.
    fs::remove(blocked / "plain");
    EXPECT_EQ(read_text(blocked / "x.demo" / "keep"), "old contents");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(blocked)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"x.demo"}) << "no temporary left behind";
}

TEST_F(DemoSpecFiles, FirstLineAndWindowDecideUsability) {
    struct Case {
        const char* what;
        std::string text;
        bool inputs;
        bool usable;
    };
    const std::string window = "show_from 10\nshow_to 20\n";
    // The first line is matched as a prefix: extra words or a carriage return may follow, but one
    // character short fails. The window must have show_from strictly below show_to, so 20 to 20 is
    // refused.
    const Case cases[] = {
        {"magic with more text after it", "QEL_ATTRACT_DEMO_V1 extra words\n" + window, true, true},
        {"carriage returns before line feeds", "QEL_ATTRACT_DEMO_V1\r\nshow_from 10\r\nshow_to 20\r\n", true, true},
        {"magic without its last character", "QEL_ATTRACT_DEMO_V\n" + window, true, false},
        {"another version", "QEL_ATTRACT_DEMO_V2\n" + window, true, false},
        {"empty file", "", true, false},
        {"empty window", "QEL_ATTRACT_DEMO_V1\nshow_from 20\nshow_to 20\n", true, false},
        {"reversed window", "QEL_ATTRACT_DEMO_V1\nshow_from 30\nshow_to 20\n", true, false},
        {"no inputs file", "QEL_ATTRACT_DEMO_V1\n" + window, false, false},
    };
    for (const Case& c : cases) {
        const fs::path p = demo("d", c.text, c.inputs);
        // All cases share the name "d", so the inputs of the earlier cases are still there and
        // must be deleted for this one.
        if (!c.inputs) fs::remove(dir.path() / "d.inputs");
        AttractDemoSpec spec;
        spec.title = "before";
        EXPECT_EQ(attract_demo_spec_read(p, spec), c.usable) << c.what;
    }
    AttractDemoSpec untouched;
    untouched.title = "kept";
    EXPECT_FALSE(attract_demo_spec_read(demo("bad", "QEL_ATTRACT_DEMO_V2\n"), untouched));
    EXPECT_EQ(untouched.title, "kept") << "a wrong first line leaves the demo spec untouched";
    EXPECT_FALSE(attract_demo_spec_read(dir.path() / "missing.demo", untouched));
}

TEST_F(DemoSpecFiles, LinesAreReadByTheirRules) {
    const fs::path p = demo("rules",
                            "QEL_ATTRACT_DEMO_V1\n"
                            "title First\n"
                            "title   \n"                                  // only the key: title stays
                            "show_from 100\n"
                            "show_from\n"                                 // nothing after the key: stays 100
                            "show_to abc\n"                               // not a number: 0
                            "show_to 900\n"                               // a later line replaces it
                            "axes 7\n"
                            "sample 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
                            "sample 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n"   // fourteen numbers: ignored
                            "   sample -1 0 0 0 0 0 0 0 0 0 0 0 0 0 -15\n"
                            "unknown 5\n"
                            "\n"
                            "samples 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
    AttractDemoSpec spec;
    ASSERT_TRUE(attract_demo_spec_read(p, spec));
    EXPECT_EQ(spec.title, "First");
    EXPECT_EQ(spec.show_from, 100u);
    EXPECT_EQ(spec.show_to, 900u);
    EXPECT_TRUE(spec.axes);
    // Of the four lines that look like samples two count: leading spaces are allowed, fourteen
    // numbers are too few, and "samples" is a different key.
    ASSERT_EQ(spec.samples.size(), 2u);
    EXPECT_EQ(attract_demo_sample_text(spec.samples[0]), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    EXPECT_EQ(spec.samples[1].state, -1);
    EXPECT_EQ(spec.samples[1].b[3], -15);

    AttractDemoSpec other;
    ASSERT_FALSE(attract_demo_spec_read(demo("zero", "QEL_ATTRACT_DEMO_V1\nshow_to 5\nshow_to x\naxes\n"), other));
    // show_to held 5 before the bad text, so 0 is stored over it. No unsigned start lies below 0,
    // which makes the window unusable and the read false.
    EXPECT_EQ(other.show_to, 0u) << "text that is not a number stores 0";
    EXPECT_FALSE(other.axes);
}

TEST_F(DemoSpecFiles, ListingKeepsUsableDemosWithSamplesInNameOrder) {
    const std::string body = "QEL_ATTRACT_DEMO_V1\nshow_from 1\nshow_to 2\nsample 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n";
    demo("castle_b", body);
    demo("castle", body);        // a prefix of another name comes first
    // Needs a file system that tells upper and lower case apart; otherwise this would overwrite
    // castle.demo.
    demo("Castle", body);        // upper case sorts before lower case
    demo("no_samples", "QEL_ATTRACT_DEMO_V1\nshow_from 1\nshow_to 2\n");
    demo("no_inputs", body, false);
    // This demo and the one in sub both have their inputs, so only the extension's case and the
    // subfolder can keep them out.
    write_text(dir.path() / "upper.DEMO", body);
    write_text(dir.path() / "upper.inputs", "x");
    fs::create_directory(dir.path() / "sub");
    write_text(dir.path() / "sub" / "deep.demo", body);
    write_text(dir.path() / "sub" / "deep.inputs", "x");

    std::vector<std::string> names;
    for (const AttractDemoSpec& s : attract_demo_specs(dir.path())) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Castle", "castle", "castle_b"}));

    // An empty path, a plain file and a missing folder each give an empty list instead of an
    // exception.
    EXPECT_TRUE(attract_demo_specs({}).empty());
    EXPECT_TRUE(attract_demo_specs(dir.path() / "castle.demo").empty()) << "a file is not a folder";
    EXPECT_TRUE(attract_demo_specs(dir.path() / "nowhere").empty());
}

}  // namespace
}  // namespace qel
