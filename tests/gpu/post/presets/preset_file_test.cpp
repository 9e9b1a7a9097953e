// Reading preset files: the passes with their scales, filters, wrap modes,
// formats and aliases, a referenced preset overridden key by key, the
// look-up textures and parameter values; comments over lines, feedback_pass
// and values no shader declares as the shared collections write them; the
// bound on the files and text one preset reads; and the refusals, each
// naming the file and line that asks for what cannot be read or run.
#include "runtime/gpu/post/presets/preset_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tests/gpu/post/chain_fixture.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;

// Two files in different folders are written, then read through one call on the outer one. Pass 0
// is set by both files and shows which key wins; pass 1 gets its shader and wrap mode from the
// base alone and its frame_count_mod from the outer file alone.
TEST(PresetFile, ReadsPassesTexturesAndValuesOverAReferencedPreset) {
    const fs::path dir = test::test_folder("preset_file");
    // Paths here are relative to "base", not to the folder of the preset that is opened. The scale
    // of 3.0 is there to be overridden, while wrap_mode1 has no rival and must survive the merge.
    test::write_file(dir / "base" / "base.slangp",
                     "shaders = 2\n"
                     "shader0 = a.slang\n"
                     "scale_type0 = source\n"
                     "scale0 = 3.0\n"
                     "shader1 = \"b.slang\"\n"
                     "wrap_mode1 = repeat\n");
    // The reference comes first and the keys after it replace the ones it brought in. Keys with an
    // axis, such as scale_y0, change that axis only, so pass 0 ends as source x 2.0 across and
    // absolute 240 down. "gain" is no preset key and stands for a shader parameter's value.
    const fs::path preset = test::write_file(dir / "look.slangp",
                                             "#reference \"base/base.slangp\"\n"
                                             "# a comment\n"
                                             "scale0 = 2.0 // halves nothing\n"
                                             "scale_type_y0 = absolute\n"
                                             "scale_y0 = 240\n"
                                             "filter_linear0 = true\n"
                                             "alias0 = First\n"
                                             "float_framebuffer0 = true\n"
                                             "frame_count_mod1 = 4\n"
                                             "textures = \"Mask;Grid\"\n"
                                             "Mask = mask.png\n"
                                             "Mask_linear = true\n"
                                             "Grid = grid.png\n"
                                             "Grid_wrap_mode = mirrored_repeat\n"
                                             "gain = 0.25\n");
    const PresetFile f = read_preset_file(preset);
    ASSERT_EQ(f.passes.size(), 2u);
    const PresetPass& a = f.passes[0];
    EXPECT_EQ(a.shader, dir / "base" / "a.slang") << "taken from the folder of the file that names it";
    // The origin line counts within the file that holds the shader0 line: it is the second line of
    // base.slangp, not a line of look.slangp.
    EXPECT_EQ(a.origin.line, 2);
    // The type comes from the base's scale_type0 and the factor from the outer scale0, so the two
    // keys of one axis are merged separately: source with 3.0 becomes source with 2.0.
    EXPECT_EQ(a.x.type, ScaleType::source);
    EXPECT_FLOAT_EQ(a.x.scale, 2.0f);
    EXPECT_EQ(a.y.type, ScaleType::absolute);
    EXPECT_FLOAT_EQ(a.y.scale, 240.0f);
    EXPECT_TRUE(a.filter_linear);
    EXPECT_EQ(a.alias, "First");
    EXPECT_TRUE(a.float_framebuffer);
    // Neither file has a wrap_mode0 line, so this is the default.
    EXPECT_EQ(a.wrap, Wrap::clamp_to_border);
    const PresetPass& b = f.passes[1];
    EXPECT_EQ(b.shader, dir / "base" / "b.slang");
    EXPECT_EQ(b.wrap, Wrap::repeat);
    EXPECT_EQ(b.frame_count_mod, 4u);
    // A pass without scale keys keeps "unset", which stays distinct from an explicit "source".
    EXPECT_EQ(b.x.type, ScaleType::unset);
    ASSERT_EQ(f.textures.size(), 2u);
    EXPECT_EQ(f.textures[0].name, "Mask");
    EXPECT_EQ(f.textures[0].path, dir / "mask.png");
    EXPECT_TRUE(f.textures[0].linear);
    EXPECT_EQ(f.textures[1].wrap, Wrap::mirrored_repeat);
    // Values are kept as the text written, not as a parsed number, hence the comparison with a
    // string.
    EXPECT_EQ(f.values.at("gain").text, "0.25");
    // The second argument lists the parameter names that shaders declare. With "gain" declared
    // nothing is left over, so the pass and texture keys, Mask_linear among them, count as used.
    EXPECT_TRUE(ignored_keys(f, {"gain"}).empty());
    EXPECT_EQ(ignored_keys(f, {}), std::vector<std::string>{"gain"}) << "a value no shader declares is ignored";
    fs::remove_all(dir);
}

// As the shared collections write presets: block comments over lines and
// after values (a "/*" inside quotes is text), a feedback_pass, values for
// parameters no shader declares, and keys of passes the preset has not.
TEST(PresetFile, ReadsCommentsFeedbackPassAndValuesNoShaderDeclares) {
    const fs::path dir = test::test_folder("preset_wild");
    const fs::path preset = test::write_file(dir / "wild.slangp",
                                             "/* A look of two passes.\n"
                                             "shaders = 5\n"
                                             "*/ shaders = 2 /* the count */\n"
                                             "shader0 = \"a/*b*/.slang\"\n"
                                             "shader1 = b.slang /* scale1 = 9 */ // and more\n"
                                             "scale1 = 2 /* a comment\n"
                                             "scale1 = 3 */\n"
                                             "feedback_pass = 1\n"
                                             "mask_strength = 0.3\n"
                                             "scale_type5 = source\n");
    const PresetFile f = read_preset_file(preset);
    ASSERT_EQ(f.passes.size(), 2u);
    EXPECT_EQ(f.passes[0].shader, dir / "a/*b*/.slang");
    EXPECT_EQ(f.passes[1].shader, dir / "b.slang");
    EXPECT_FLOAT_EQ(f.passes[1].x.scale, 2.0f);
    EXPECT_EQ(f.values.at("scale1").origin.line, 6);
    // feedback_pass counts from 0, so the value 1 marks the second pass and leaves the first
    // unmarked.
    EXPECT_FALSE(f.passes[0].feedback);
    EXPECT_TRUE(f.passes[1].feedback);
    // scale_type5 is spelled like a pass key, but the preset has only passes 0 and 1, so it is
    // reported beside the undeclared parameter instead of being refused. Declaring mask_strength
    // removes that one name only.
    EXPECT_EQ(ignored_keys(f, {}), (std::vector<std::string>{"mask_strength", "scale_type5"}));
    EXPECT_EQ(ignored_keys(f, {"mask_strength"}), (std::vector<std::string>{"scale_type5"}));
    fs::remove_all(dir);
}

// A quote that is not closed reads the value to the line's end, in a key's
// value and in a #reference, with a log line naming where.
TEST(PresetFile, AnUnclosedQuoteReadsToTheLinesEnd) {
    const fs::path dir = test::test_folder("preset_quotes");
    test::write_file(dir / "base.slangp", "gain = 0.25\n");
    const fs::path preset = test::write_file(dir / "q.slangp",
                                             "#reference \"base.slangp\n"
                                             "shaders = 1\n"
                                             "shader0 = \"shaders/crt one.slang \n"
                                             "alias0 = \"Crt\"\n");
    // Capture has to start before the read, since the log lines are written during it, and the
    // text must be fetched before the checks that use it.
    testing::internal::CaptureStderr();
    const PresetFile f = read_preset_file(preset);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(f.passes.size(), 1u);
    EXPECT_EQ(f.passes[0].shader, dir / "shaders/crt one.slang");
    EXPECT_EQ(f.passes[0].alias, "Crt");
    EXPECT_EQ(f.values.at("gain").text, "0.25") << "the reference was read";
    // The whole log is compared, so a further line, a missing one or another order fails the test.
    // The quoted values appear as they were read, without the trailing blank.
    EXPECT_EQ(log, "POST preset " + preset.string() +
                       " line 1: the quote is not closed; the value is read to the line's end: \"base.slangp\"\n"
                       "POST preset " + preset.string() +
                       " line 3: the quote is not closed; the value is read to the line's end: \"shaders/crt one.slang\"\n");
    fs::remove_all(dir);
}

// One preset reads a bounded count of files and total of text, however
// often it names one file: 1,100 references of a small file, or 40 of a
// file of 600 KB (24 MB), are refused naming the line that passes the bound.
TEST(PresetFile, ReadsABoundedCountOfFilesAndTotalOfText) {
    const fs::path dir = test::test_folder("preset_budget");
    test::write_file(dir / "small.slangp", "gain = 1\n");
    // 600 << 10 is 614,400 line breaks, so the size comes from empty lines and the file still
    // holds a single key.
    test::write_file(dir / "large.slangp", "gain = 1\n" + std::string(600u << 10, '\n'));
    struct Case {
        const char* file;
        int references;
        const char* said;
    };
    // Each case passes one bound and stays well below the other: 1,100 copies of a 9-byte file are
    // about 10 KB, and 40 references are far from 1,024 files.
    const Case cases[] = {
        {"small.slangp", 1100, "the preset reads more than 1024 files"},
        {"large.slangp", 40, "the preset reads more than 16 MB of text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string text = "shaders = 1\nshader0 = a.slang\n";
        // The same file is named again and again, so every repeat has to be charged anew; counting
        // distinct files would let both cases through.
        for (int k = 0; k < c.references; ++k) text += std::string("#reference \"") + c.file + "\"\n";
        const fs::path p = test::write_file(dir / "p.slangp", text);
        try {
            read_preset_file(p);
            ADD_FAILURE() << "read";
        } catch (const PresetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
            // rfind with position 0 tests for a prefix. The message must begin with the preset
            // that holds the #reference line, not with the small or large file being read.
            EXPECT_EQ(std::string(e.what()).rfind(p.string() + " line ", 0), 0u) << e.what();
        }
    }
    ReadBudget budget;
    const fs::path within = test::write_file(dir / "p.slangp", "shaders = 1\nshader0 = a.slang\n#reference \"small.slangp\"\n");
    EXPECT_NO_THROW(read_preset_file(within, budget));
    // The budget counts down what is left. The opened preset and its one reference take a file
    // each, hence the limit less 2.
    EXPECT_EQ(budget.files, ReadBudget::kFileLimit - 2);
    fs::remove_all(dir);
}

// Numbers as people write them: blanks around them, either sign, a leading
// dot; read as far as they are numbers; and
// none where no number begins.
TEST(PresetFile, NumbersAreReadAsPeopleWriteThem) {
    struct Case {
        const char* text;
        std::optional<float> value;
        // True when nothing but blanks follows the number. It is compared only where a number was
        // found.
        bool whole;
    };
    // Reading stops at the first character that cannot continue the number: "1.5.0" gives 1.5 and
    // "0.0.001" gives 0.0, both not whole. One sign is taken, and it must touch the number, so
    // "+-1" and "- 1" give none.
    const Case cases[] = {
        {" -0.10", -0.1f, true},   {"-0.10 ", -0.1f, true}, {"\t+.5\t", 0.5f, true}, {".75", 0.75f, true},
        {"+2", 2.0f, true},        {"-.25", -0.25f, true},  {"1e-2", 0.01f, true},  {"3.", 3.0f, true},
        {"1.5.0", 1.5f, false},    {"0.0.001", 0.0f, false}, {"1.0'", 1.0f, false},  {" 2 x", 2.0f, false},
        {"", std::nullopt, false}, {"  ", std::nullopt, false}, {"-", std::nullopt, false},
        {"+-1", std::nullopt, false}, {"--1", std::nullopt, false}, {"- 1", std::nullopt, false},
        {".", std::nullopt, false}, {"half", std::nullopt, false}, {"\"0.5\"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const std::optional<LeadingNumber> n = leading_number(c.text);
        ASSERT_EQ(n.has_value(), c.value.has_value());
        if (!n) continue;
        EXPECT_FLOAT_EQ(n->value, *c.value);
        EXPECT_EQ(n->whole, c.whole);
    }
    // The largest float is about 3.4e38, so 1e40 overflows. It still counts as a number and comes
    // back as infinity, not as an empty result.
    const std::optional<LeadingNumber> huge = leading_number("1e40");
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isinf(huge->value)) << "beyond a float: refused as not finite by its readers";
}

// A preset's scales, counts and switches with blanks and signs as people
// write them.
TEST(PresetFile, ScalesCountsAndSwitchesTakeBlanksAndSigns) {
    const fs::path dir = test::test_folder("preset_file_blanks");
    // The quotes carry the blanks into the values; without them the blanks could be lost as space
    // around the key's value.
    const fs::path preset = test::write_file(dir / "look.slangp",
                                             "shaders = \" 2 \"\n"
                                             "shader0 = a.slang\n"
                                             "scale0 = \" .5\"\n"
                                             "frame_count_mod0 = \"+8 \"\n"
                                             "filter_linear0 = \" true \"\n"
                                             "shader1 = b.slang\n"
                                             "scale_x1 = \"+2.0\"\n"
                                             "feedback_pass = \" 1\"\n");
    const PresetFile f = read_preset_file(preset);
    ASSERT_EQ(f.passes.size(), 2u);
    EXPECT_FLOAT_EQ(f.passes[0].x.scale, 0.5f);
    // scale0 has no axis in its name and so sets both, unlike scale_x1 below.
    EXPECT_FLOAT_EQ(f.passes[0].y.scale, 0.5f);
    EXPECT_EQ(f.passes[0].frame_count_mod, 8u);
    EXPECT_TRUE(f.passes[0].filter_linear);
    EXPECT_FLOAT_EQ(f.passes[1].x.scale, 2.0f);
    EXPECT_TRUE(f.passes[1].feedback);
    fs::remove_all(dir);
}

// Each case rewrites p.slangp and compares the start of the message, from the file's path through
// the line number to the reason. The self-reference case depends on that file name.
TEST(PresetFile, RefusesWhatItCannotReadNamingTheLine) {
    const fs::path dir = test::test_folder("preset_refusals");
    struct Case {
        std::string text;
        const char* said;  // after "FILE line "
    };
    // The line named depends on the check. A bad value is reported at its own line, but a scale
    // out of range is reported at the pass's shader line (2, not 3), and a missing shader1 at the
    // "shaders" line. Counts and scales must be numbers to their end here, so "1.5.0" is refused
    // although leading_number reads 1.5 from it.
    const Case cases[] = {
        {"shaders = 1\nshader0 = a.slang\nscale_type0 = zoom\n", "3: unknown scale type \"zoom\""},
        {"shaders = 1\nshader0 = a.slang\nfilter_linear0 = maybe\n", "3: \"maybe\" is not true or false"},
        {"shaders = 1\nshader0 = a.slang\nwrap_mode0 = tile\n", "3: unknown wrap mode \"tile\""},
        {"shaders = 1\nshader0 = a.slang\nscale0 = 0\n", "2: pass 0 has a scale outside 0 to 16384"},
        {"shaders = 2\nshader0 = a.slang\n", "1: pass 1 has no shader1 line"},
        {"shaders = 0\n", "1: a preset of 0 passes (1 to 64)"},
        {"shaders = 1\nshader0 = a.slang\ntextures = " + [] {
             // Builds "T0;T1;...;T64;", 65 names and so one above the limit. The closing semicolon
             // adds no empty name, as the expected count of 65 shows.
             std::string list;
             for (int k = 0; k < 65; ++k) list += "T" + std::to_string(k) + ";";
             return list;
         }() + "\n",
         "3: a preset of 65 look-up textures (at most 64)"},
        {"shaders = 1\nshader0 = a.slang\nthis line has no equals sign\n", "3: expected \"key = value\""},
        {"shaders = 1\nshader0 = a.slang\n#reference \"missing.slangp\"\n", "3: cannot read "},
        {"shaders = 1\nshader0 = a.slang\n#reference \"p.slangp\"\n", "3: references itself: "},
        {"shaders = 1\nshader0 = a.slang\nfeedback_pass = 1\n", "3: feedback_pass names pass 1 of 1"},
        {"shaders = 1\nshader0 = a.slang\nfeedback_pass = -1\n", "3: \"-1\" is not a count"},
        {"shaders = 1\nshader0 = a.slang\nframe_count_mod0 = 2.5\n", "3: \"2.5\" is not a count"},
        {"shaders = 1\nshader0 = a.slang\nscale0 = 1.5.0\n", "3: \"1.5.0\" is not a number"},
        {"shaders = 1\nshader0 = a.slang\nscale0 = - 1\n", "3: \"- 1\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path p = test::write_file(dir / "p.slangp", c.text);
        try {
            read_preset_file(p);
            ADD_FAILURE() << "read";
        } catch (const PresetError& e) {
            // Only the beginning is compared, so "cannot read " and "references itself: " may be
            // followed by a path that the case does not spell out.
            EXPECT_EQ(std::string(e.what()).rfind(p.string() + " line " + c.said, 0), 0u) << e.what();
        }
    }
    // Here the opened preset itself is absent, so there is no line to name and only the
    // exception's type is checked.
    EXPECT_THROW(read_preset_file(dir / "none.slangp"), PresetError);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::post::presets
