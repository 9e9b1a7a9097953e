// The effect map file: loading and its report lines, overlays in name order
// replacing or appending, and the entry keys with their conversions.
#include "runtime/renderer/effects/special_fx/map/effect_map.h"
#include "runtime/renderer/effects/special_fx/map/name_pattern.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qel::spfx {
namespace {

namespace fs = std::filesystem;

// Loads effect maps from files and from single entry objects and checks the stored entries, the
// report lines and the limits on patterns and part names. The file tests write JSON into a folder
// of their own, pass candidate paths to load and compare both the returned count and the log. load
// uses the first candidate that holds entries and then applies the overlays from the "map" folder
// beside it. The key tests go through one(), which adds a parsed object without touching the disk,
// and the pattern tests call compile_pattern and found directly.
class SpfxMapFolder : public testing::Test {
protected:
    // The process id and the test name keep runs and tests that overlap out of each other's files.
    // The folder is removed before it is created because an overlay left by an aborted run would
    // be applied by load and change the counts.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("spfx_map_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        // Creates the test folder and its "map" subfolder together; write() opens files in both,
        // and an output stream does not create folders.
        fs::create_directories(dir_ / "map");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The stream is a temporary that closes at the end of the statement, so the text is complete
    // on disk before load reads it. Binary mode keeps the bytes as given.
    void write(const fs::path& rel, const std::string& text) const {
        std::ofstream(dir_ / rel, std::ios::binary) << text;
    }
    fs::path dir_;
};

// One entry object given as JSON text read into a fresh map.
EffectMap one(const std::string& entry) {
    // add may drop the entry, and the map is then returned with an empty list, so callers check
    // the size before they index it.
    EffectMap map;
    const json::Document doc = json::parse(entry);
    EXPECT_TRUE(doc.ok);
    map.add(doc.value, false);
    return map;
}

TEST_F(SpfxMapFolder, BaseFileWithOverlaysInNameOrderReportsItsCounts) {
    write("effect_map.json", R"({"entries": [
        {"name": "fireball", "category": "magic", "weight": 2},
        {"name": "spark", "dir": "*/players/*", "category": "impact"},
        {"name": "glow", "match": "prefix", "category": "powerup"}]})");
    // Applied in the order A.json, a.JSON, b.json; notes.txt and the folder are ignored.
    write("map/b.json", R"({"entries": [{"name": "FIREBALL", "category": "death"}]})");
    // FIREBALL goes from magic to turbo, then shot, then death as the three overlays are applied,
    // so the final category shows which came last. The spark here has no dir and therefore does
    // not count as the same entry as the one in the base file.
    write("map/a.JSON", R"({"entries": [{"name": "FIREBALL", "category": "shot"},
                                        {"name": "spark", "category": "combo"}]})");
    write("map/A.json", R"({"entries": [{"name": "fireball", "category": "turbo"}]})");
    write("map/notes.txt", R"({"entries": [{"name": "notes"}]})");
    fs::create_directories(dir_ / "map" / "sub.json");

    EffectMap map;
    std::string log;
    // The empty path and the absent file are passed over without a trace in the log. The total is
    // the 3 base entries plus the 1 appended spark; the replacements add nothing.
    const std::size_t total = map.load({"", dir_ / "missing.json", dir_ / "effect_map.json"}, &log);
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(log, "effect map " + (dir_ / "effect_map.json").string() + " (3 entries, 3 overlay files, 4 in all)");
    EXPECT_EQ(map.source, (dir_ / "effect_map.json").string());
    // Stops the test here on a wrong size, as the lines below index up to entry 3.
    ASSERT_EQ(map.entries.size(), 4u);
    // b.json applied last and replaced in place; spark with another dir was appended.
    EXPECT_EQ(map.entries[0].result.category, static_cast<std::uint8_t>(Category::death));
    // The base spark keeps its category because its dir differs from that of the overlay's spark.
    EXPECT_EQ(map.entries[1].result.category, static_cast<std::uint8_t>(Category::impact));
    // Names are stored in upper case, which is why "fireball" and "FIREBALL" replace each other.
    EXPECT_EQ(map.entries[3].name, "SPARK");
    EXPECT_EQ(map.entries[3].result.category, static_cast<std::uint8_t>(Category::combo));
}

TEST_F(SpfxMapFolder, FailingCandidatesLeaveTheirLastMessage) {
    // Three different outcomes: text that does not parse, a valid document without an entries
    // list, and an empty list, which counts as a loaded map.
    write("bad.json", "{\"entries\": [");
    write("none.json", R"({"other": 1})");
    write("empty.json", R"({"entries": []})");
    write("map/broken.json", "[1, 2]");
    struct Case {
        std::vector<fs::path> paths;
        std::string log;
        std::size_t total;
    };
    // With two failing candidates the log holds the message of the second alone. A path that does
    // not exist leaves no message of its own, so it gives the same line as an empty list of paths.
    const Case cases[] = {
        {{dir_ / "bad.json"}, "effect map " + (dir_ / "bad.json").string() + ": parse error", 0},
        {{dir_ / "bad.json", dir_ / "none.json"}, "effect map " + (dir_ / "none.json").string() + ": no entries", 0},
        {{dir_ / "nothing.json"}, "effect map: not found, built-in seed rules", 0},
        {{}, "effect map: not found, built-in seed rules", 0},
    };
    for (const Case& c : cases) {
        EffectMap map;
        std::string log;
        EXPECT_EQ(map.load(c.paths, &log), c.total);
        EXPECT_EQ(log, c.log);
    }

    // An empty base file succeeds with zero counts; its broken overlay prints its line.
    EffectMap map;
    std::string log;
    testing::internal::CaptureStderr();
    // The return value is 0 here as it is for a failed load; the log is what tells the two apart.
    EXPECT_EQ(map.load({dir_ / "empty.json"}, &log), 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    // The broken overlay is not counted among the overlay files.
    EXPECT_EQ(log, "effect map " + (dir_ / "empty.json").string() + " (0 entries, 0 overlay files, 0 in all)");
    EXPECT_EQ(err,
              "spfx: effect map overlay " + (dir_ / "map" / "broken.json").string() + ": not a valid map, skipped\n");
}

TEST(SpfxEffectMap, EntryKeyConversions) {
    struct Case {
        const char* entry;
        std::uint8_t cls;
        // Whether classify may still work out the class from the name and folder.
        bool derive;
        std::uint8_t weight;
        std::uint8_t tier;
    };
    // A class of -1 and one of -2 both store 255, but -1 fixes "no class" while -2 leaves it to be
    // derived. Numbers are cut to whole ones and then limited: 2.7 becomes 2 and 9 becomes 7.
    // Weight stays within 0 to 4, and 1e999, which is too large for a double, ends at 4. A class
    // given as a word is not read here, unlike in trigger entries.
    const Case cases[] = {
        {R"({"name": "a"})", 255, true, 0, 0},
        {R"({"name": "a", "class": -2})", 255, true, 0, 0},
        {R"({"name": "a", "class": -1})", 255, false, 0, 0},
        {R"({"name": "a", "class": 9})", 7, false, 0, 0},
        {R"({"name": "a", "class": 2.7})", 2, false, 0, 0},
        {R"({"name": "a", "class": "wizard"})", 255, true, 0, 0},
        {R"({"name": "a", "weight": 7})", 255, true, 4, 0},
        {R"({"name": "a", "weight": -1})", 255, true, 0, 0},
        {R"({"name": "a", "weight": 1e999})", 255, true, 4, 0},
        {R"({"name": "a", "tier": "setup"})", 255, true, 0, 6},
        {R"({"name": "a", "tier": 300})", 255, true, 0, 255},
        {R"({"name": "a", "tier": 3.9})", 255, true, 0, 3},
    };
    for (const Case& c : cases) {
        const EffectMap map = one(c.entry);
        ASSERT_EQ(map.entries.size(), 1u) << c.entry;
        const EffectMap::Entry& e = map.entries[0];
        EXPECT_EQ(e.result.cls, c.cls) << c.entry;
        EXPECT_EQ(e.derive_class, c.derive) << c.entry;
        EXPECT_EQ(e.result.weight, c.weight) << c.entry;
        EXPECT_EQ(e.result.tier, c.tier) << c.entry;
    }
}

// Numbers may be given as JSON numbers or as strings with a C prefix, and the words for flags,
// contexts and parts are read in any case.
TEST(SpfxEffectMap, ActionsFlagsContextAndConditions) {
    const EffectMap map = one(R"({"name": "fx", "actions": [3, "0x10", 200, -4, "017"],
        "flags": ["HUD", "Ignore", "bogus"], "context": "Owner_Combo", "context_tier": "final",
        "context_part": "None", "part": "Shot_Fire", "while_power": "0x20"})");
    ASSERT_EQ(map.entries.size(), 1u);
    const EffectMap::Entry& e = map.entries[0];
    // "0x10" sets bit 16 and "017" is octal, so it sets bit 15. 200 and -4 lie outside the set and
    // are dropped without harming the rest of the list.
    EXPECT_EQ(e.result.actions.words[0], (1u << 3) | (1u << 16) | (1u << 15));
    EXPECT_EQ(e.result.actions.words[1] | e.result.actions.words[2] | e.result.actions.words[3], 0u);
    // The unknown word "bogus" sets no bit and does not reject the entry.
    EXPECT_EQ(e.result.flags, kClassHudOnly | kClassIgnore);
    EXPECT_EQ(e.result.context, kContextOwnerCombo);
    EXPECT_EQ(e.result.context_tier, 8);
    // "None" gives code 0, the code that stands for no part.
    EXPECT_EQ(e.result.context_part, 0);
    // The entry stores a code, and the map turns it back into the name, which it keeps in lower
    // case.
    EXPECT_EQ(map.part_name(e.result.part), "shot_fire");
    EXPECT_TRUE(e.cond_on);
    // Set for the map as a whole as soon as one entry has a condition.
    EXPECT_TRUE(map.has_cond);
    EXPECT_EQ(e.cond.word, kWordPower);
    EXPECT_EQ(e.cond.mask, 0x20u);

    // A zero mask is no condition; while_flag wins over while_power.
    const EffectMap zero = one(R"({"name": "fx", "while_power": 0})");
    EXPECT_FALSE(zero.entries[0].cond_on);
    EXPECT_FALSE(zero.has_cond);
    const EffectMap flag = one(R"({"name": "fx", "while_power": 1,
        "while_flag": {"word": "F8", "mask": "0x6", "none": 1, "all": true}})");
    // mask 6 asks for bits 2 and 4, and with "all" both must be set; none 1 forbids bit 1. So 6
    // passes, 2 fails because bit 4 is absent, and 7 fails because bit 1 is set.
    const FlagTest& t = flag.entries[0].cond;
    EXPECT_EQ(t.word, kWordState);
    EXPECT_EQ(t.mask, 6u);
    EXPECT_EQ(t.none, 1u);
    EXPECT_TRUE(t.all);
    EXPECT_TRUE(t.passes(6));
    EXPECT_FALSE(t.passes(2));
    EXPECT_FALSE(t.passes(7));
}

TEST(SpfxEffectMap, DroppedEntries) {
    // Each text is valid JSON, which one() checks, so it is add that turns them away: no name, an
    // empty name, two values that are not objects, and a pattern that does not compile.
    for (const char* entry : {R"({"category": "magic"})", R"({"name": ""})", R"([1])", R"("x")",
                              R"({"name": "(unclosed", "match": "regex"})"}) {
        EXPECT_TRUE(one(entry).entries.empty()) << entry;
    }
}

// A map whose second entry is a pattern of `depth` nested groups.
std::string nested_map(std::size_t depth) {
    // Depth 3 gives the pattern (((A))). The plain entries on both sides show that a refusal skips
    // one entry and that reading goes on after it.
    return R"({"entries": [{"name": "EMBER"}, {"match": "regex", "name": ")" + std::string(depth, '(') + "A" +
           std::string(depth, ')') + R"("}, {"name": "CINDER"}]})";
}

// Carries the arguments and the results through the single pointer that a thread function
// receives. It lives on the stack of the test, so the thread must be joined before it is read or
// leaves scope.
struct MapLoad {
    std::vector<fs::path> paths;
    std::size_t loaded = 0;
    std::string log;
};

// Has the signature pthread_create needs, and arg must point to a MapLoad. The map is local, so
// its destruction also runs on the stack of the calling thread.
void* load_map(void* arg) {
    auto* run = static_cast<MapLoad*>(arg);
    EffectMap map;
    run->loaded = map.load(run->paths, &run->log);
    return nullptr;
}

TEST_F(SpfxMapFolder, CraftedPatternsAreRefusedAndTheRestLoads) {
    struct Case {
        const char* file;
        std::size_t depth;
        std::size_t stack;  // 0: the test's own thread
    };
    // The second row nests less deeply but runs on a 1 MiB stack. Work that recurses once per
    // group could exhaust either stack, so the depth has to be refused before such recursion
    // starts.
    const Case cases[] = {{"deep.json", 100000, 0}, {"small_stack.json", 3000, 1 << 20}};
    for (const Case& c : cases) {
        write(c.file, nested_map(c.depth));
        MapLoad run{{dir_ / c.file}, 0, {}};
        testing::internal::CaptureStderr();
        if (c.stack == 0) {
            load_map(&run);
        } else {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            // The size must be in the attributes before pthread_create, which reads them when it
            // makes the thread.
            pthread_attr_setstacksize(&attr, c.stack);
            pthread_t t;
            ASSERT_EQ(pthread_create(&t, &attr, load_map, &run), 0);
            // Joining ends the thread's writes to run and to stderr before either is looked at.
            pthread_join(t, nullptr);
            pthread_attr_destroy(&attr);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        // EMBER and CINDER load; the pattern between them does not.
        EXPECT_EQ(run.loaded, 2u) << c.file;
        // Report lines count entries from 0, so the pattern in second place is entry 1, while the
        // positions given by classify start at 1.
        EXPECT_NE(err.find("spfx: effect map " + (dir_ / c.file).string() + ": entry 1: pattern refused"),
                  std::string::npos)
            << err;
    }

    // An overlay's refused pattern names the overlay; a pattern within the
    // bounds but invalid is refused with the engine's reason.
    write("effect_map.json", R"({"entries": [{"name": "EMBER"}]})");
    write("map/bad.json", R"({"entries": [{"name": "X"}, {"match": "regex", "name": "(A"}]})");
    EffectMap map;
    testing::internal::CaptureStderr();
    // load accepts a null log. The total is EMBER from the base file plus X from the overlay.
    EXPECT_EQ(map.load({dir_ / "effect_map.json"}, nullptr), 2u);
    const std::string err = testing::internal::GetCapturedStderr();
    // The text searched for ends at the opening parenthesis, so the wording of the reason may
    // change without breaking the test.
    EXPECT_NE(err.find("spfx: effect map " + (dir_ / "map" / "bad.json").string() + ": entry 1: pattern refused ("),
              std::string::npos)
        << err;
}

TEST(SpfxEffectMap, PatternBounds) {
    std::string why;
    // Exactly kMaxPatternDepth groups are still accepted, and one more is refused.
    EXPECT_NE(EffectMap::compile_pattern(std::string(kMaxPatternDepth, '(') + "A" + std::string(kMaxPatternDepth, ')'),
                                         &why),
              nullptr)
        << why;
    EXPECT_EQ(EffectMap::compile_pattern(std::string(kMaxPatternDepth + 1, '(') + "A" +
                                             std::string(kMaxPatternDepth + 1, ')'),
                                         &why),
              nullptr);
    // A word of the reason is checked, so that a refusal for length or syntax does not pass for
    // one of depth.
    EXPECT_NE(why.find("nested"), std::string::npos) << why;
    // Escaped parentheses are no groups.
    std::string escaped;
    // The loop runs to kMaxPatternDepth inclusive, which makes one parenthesis more than the
    // limit; counting the escaped ones would refuse the pattern.
    for (std::size_t i = 0; i <= kMaxPatternDepth; ++i) escaped += "\\(";
    EXPECT_NE(EffectMap::compile_pattern(escaped, &why), nullptr) << why;
    // The length has its own limit: this pattern has no groups and is valid apart from its size.
    EXPECT_EQ(EffectMap::compile_pattern(std::string(kMaxPatternLength + 1, 'A'), &why), nullptr);
    // A '(' inside a character class is no group: many of them nest nothing.
    std::string classes;
    for (std::size_t i = 0; i <= kMaxPatternDepth; ++i) classes += "[(]";
    EXPECT_NE(EffectMap::compile_pattern(classes, &why), nullptr) << why;
    // The groups alone reach the limit exactly, so counting the parenthesis in the negated class
    // would go one over it.
    EXPECT_NE(EffectMap::compile_pattern("[^(]" + std::string(kMaxPatternDepth, '(') + "A" +
                                             std::string(kMaxPatternDepth, ')'),
                                         &why),
              nullptr)
        << why;
    // The nesting really reaches kMaxPatternDepth + 1. If the ')' in the class were taken as a
    // close, the count would drop by one first and the pattern would slip under the limit.
    EXPECT_EQ(EffectMap::compile_pattern(std::string(kMaxPatternDepth, '(') + "[)](A" +
                                             std::string(kMaxPatternDepth + 1, ')'),
                                         &why),
              nullptr)
        << "a ')' inside a class closes nothing";
}

TEST(SpfxEffectMap, PatternsAreSearchedWithTheECMAScriptGrammarWithoutRegardToCase) {
    // The backslashes are doubled for C++ alone: "\\d" reaches the engine as \d. The rows come
    // largely in pairs, one name that fits and one that just fails, so that a construct that is
    // ignored or read literally shows up.
    const struct {
        const char* pattern;
        const char* name;
        bool found;
    } cases[] = {
        {"FIRE(?!BALL)", "FIREWALL", true},     // lookahead
        {"FIRE(?!BALL)", "FIREBALL", false},
        {"(?<=ICE)BOLT", "ICEBOLT_A", true},     // lookbehind
        {"(?<=ICE)BOLT", "FIREBOLT", false},
        {"(FI)RE\\1", "FIREFI", true},           // back reference
        {"(FI)RE\\1", "FIRE", false},
        {"^[(]SMOKE", "(SMOKE1", true},          // a '(' inside a class is a character
        {"^[(]SMOKE", "SMOKE1", false},
        {"spark\\d+$", "SPARK12", true},          // any case, escapes as written
        {"spark\\d+$", "SPARKS", false},
        {"\\u0041RC", "ARC_2", true},             // the ECMAScript escape of a code unit
        {"[]X", "X", false},                     // the empty class matches nothing
        {"(A)|\\1B", "B", true},                 // a group not yet set matches empty
        {"GLOW", "AFTERGLOW_07", true},          // found anywhere in the name
    };
    for (const auto& c : cases) {
        std::string why;
        const auto re = EffectMap::compile_pattern(c.pattern, &why);
        // compile_pattern returns null for a refused pattern, so the test must stop before it is
        // used.
        ASSERT_NE(re, nullptr) << c.pattern << ": " << why;
        EXPECT_EQ(re->found(c.name), c.found) << c.pattern << " in " << c.name;
    }
    // A pattern that backtracks without end stops at its limits and finds
    // nothing instead of holding the frame.
    std::string why;
    // Sixty letters A can be split among the repeated groups in 2^59 ways, and the trailing B
    // makes each of them fail. Trying them all would not end in useful time.
    const auto runaway = EffectMap::compile_pattern("^(A+)+$", &why);
    ASSERT_NE(runaway, nullptr) << why;
    EXPECT_FALSE(runaway->found(std::string(60, 'A') + "B"));
    // Without the B the first greedy attempt fits, so the limits do not get in the way. The same
    // compiled pattern is used again, which shows that a search that was stopped leaves it usable.
    EXPECT_TRUE(runaway->found(std::string(60, 'A')));
    // Not valid: refused with the engine's reason.
    EXPECT_EQ(EffectMap::compile_pattern("FIRE(", &why), nullptr);
    EXPECT_FALSE(why.empty());
}

TEST(SpfxEffectMap, PartRegistryIsBounded) {
    EffectMap map;
    // Codes start at 1 because 0 means no part, and a name seen before gets its old code back.
    EXPECT_EQ(map.part_code("a"), 1);
    EXPECT_EQ(map.part_code("b"), 2);
    EXPECT_EQ(map.part_code("a"), 1);
    // The number makes each name new, so each call adds one until the registry is full; the loop
    // ends only because of that growth.
    for (int i = 0; map.part_count() < kMaxPartNames; ++i) map.part_code("p" + std::to_string(i));
    // A full registry answers 255 and stores nothing, so the count stays at the limit.
    EXPECT_EQ(map.part_code("one too many"), 255);
    EXPECT_EQ(map.part_count(), kMaxPartNames);
    // Both codes without a name, 255 for overflow and 0 for no part, read back as an empty string.
    EXPECT_EQ(map.part_name(255), "");
    EXPECT_EQ(map.part_name(0), "");
    EXPECT_EQ(map.part_name(2), "b");
}

TEST(SpfxEffectMap, WildcardPatterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The pattern has to cover the whole text, so "abc" fails on "abcd". A star may stand for
    // nothing, as the last two do in "*c**", but a question mark needs exactly one character, so
    // "a?c" fails on "ac".
    const Case cases[] = {
        {"*/players/*", "/models/players/wizard", true}, {"*/Players/*", "/models/players/wizard", true},
        {"*/players/*", "/models/monsters/x", false},    {"a?c", "abc", true},
        {"a?c", "ac", false},                            {"*", "", true},
        {"a*b*c", "axxbyyc", true},                      {"a*b*c", "axxbyy", false},
        {"abc", "abcd", false},                          {"*c**", "abc", true},
    };
    for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace qel::spfx
