// The preview task file: what format_tasks writes, what parse_tasks reads
// back, and every refusal of a bad or hostile file.
#include "runtime/scene_source/previews/preview_tasks.h"

#include <gtest/gtest.h>

namespace qel::gpu::preview_capture {
namespace {

const std::string kHead = "QEL_PREVIEW_TASKS 1\n";

TEST(PreviewTasks, DefaultTasksRoundTrip) {
    const std::string text = format_tasks(Tasks{});
    // Keys come in a fixed order. The output key is absent because it is written only when
    // output_parent is set.
    EXPECT_EQ(text, kHead + "scene\t\nplay_fields\t600\ntimeout\t900\ncrop\t0 0 1\ncancel\t\nprogress\t\n");
    Tasks back;
    back.scene = "stale";
    // The text has no shot line, so this shot can only disappear if parse_tasks empties the list
    // itself. A caller may therefore reuse a Tasks.
    back.shots.push_back({});
    std::string error;
    ASSERT_TRUE(parse_tasks(text, back, &error)) << error;
    EXPECT_EQ(back.scene, "");
    EXPECT_EQ(back.play_fields, 600u);
    EXPECT_EQ(back.timeout, 900.0);
    EXPECT_EQ(back.crop_width, 1.0);
    EXPECT_TRUE(back.shots.empty());
}

TEST(PreviewTasks, ShotsRoundTripWithFlags) {
    Tasks t;
    t.scene = "town";
    t.play_fields = 12;
    t.timeout = 0.5;
    t.crop_x = 0.1;
    t.crop_y = 0.2;
    t.crop_width = 0.75;
    t.cancel_path = "job/cancel";
    t.progress_path = "job/progress.txt";
    t.shots.push_back({"a.png", {}, false, 0, 0, 0});
    // The shot holds width, x, y, but the flag is written x:y:width, so 0.5, 0.25, 0.1 becomes
    // crop=0.25:0.1:0.5. The second variable's value contains an equals sign, so reading must
    // split at the first one only.
    t.shots.push_back({"sub/b.png", {{"QEL_X", "1"}, {"QEL_Y", "a=b"}}, true, 0.5, 0.25, 0.1});
    const std::string text = format_tasks(t);
    // A crop width of 0 means no crop of its own: no flag is written, and without flags the third
    // field is left out altogether.
    EXPECT_NE(text.find("shot\ta.png\t-\n"), std::string::npos);
    EXPECT_NE(text.find("shot\tsub/b.png\tQEL_X=1;QEL_Y=a=b\trt,crop=0.25:0.1:0.5\n"), std::string::npos);
    EXPECT_NE(text.find("timeout\t0.5\n"), std::string::npos);
    Tasks back;
    std::string error;
    ASSERT_TRUE(parse_tasks(text, back, &error)) << error;
    EXPECT_EQ(back.scene, "town");
    EXPECT_EQ(back.play_fields, 12u);
    // The exact comparison holds only if the number's text reads back as the same double, so
    // format_tasks must not round it.
    EXPECT_EQ(back.crop_x, 0.1);
    EXPECT_EQ(back.crop_width, 0.75);
    EXPECT_EQ(back.cancel_path, "job/cancel");
    EXPECT_EQ(back.progress_path, "job/progress.txt");
    ASSERT_EQ(back.shots.size(), 2u);
    EXPECT_TRUE(back.shots[0].variables.empty());
    EXPECT_FALSE(back.shots[0].rt);
    EXPECT_EQ(back.shots[1].variables, t.shots[1].variables);
    EXPECT_TRUE(back.shots[1].rt);
    EXPECT_EQ(back.shots[1].crop_x, 0.25);
    EXPECT_EQ(back.shots[1].crop_y, 0.1);
    EXPECT_EQ(back.shots[1].crop_width, 0.5);
}

// A job that keeps its files in a folder inside the picture folder names
// that with one word; no path from the file says where the output goes.
TEST(PreviewTasks, TheOutputFolderIsTheTaskFilesFolderOrItsParent) {
    Tasks t;
    // The folder is worked out from the path of the task file: its own folder by default, and one
    // level higher, /c, once output_parent is set.
    EXPECT_EQ(output_folder_of("/c/work/tasks_ice.txt", t), "/c/work");
    t.output_parent = true;
    const std::string text = format_tasks(t);
    EXPECT_NE(text.find("\noutput\tparent\n"), std::string::npos) << text;
    Tasks back;
    std::string error;
    ASSERT_TRUE(parse_tasks(text, back, &error)) << error;
    EXPECT_TRUE(back.output_parent);
    EXPECT_EQ(output_folder_of("/c/work/tasks_ice.txt", back), "/c");
}

TEST(PreviewTasks, LinesAreReadAsWritten) {
    Tasks t;
    std::string error;
    // CR before LF, comments and blank lines anywhere, a key twice, numbers
    // read from the start of the value, a key crop beyond 1.
    const std::string text = "# made by hand\r\n\r\nQEL_PREVIEW_TASKS 1\r\nplay_fields\t7\nplay_fields\t9x\n"
                             "timeout\tsoon\n#\ncrop\t0 0 2\nshot\tp.png\t-\trt,crop=0:0:1\n";
    ASSERT_TRUE(parse_tasks(text, t, &error)) << error;
    // The later line wins over the 7, and 9x is read up to the x.
    EXPECT_EQ(t.play_fields, 9u);
    // A value with no number at its start reads as 0 and is not refused.
    EXPECT_EQ(t.timeout, 0.0);
    // The crop key takes a width of 2, whereas a shot's crop flag must be above 0 and at most 1:
    // the 1 here passes, while 0 and 1.5 are refused in RefusesEachError.
    EXPECT_EQ(t.crop_width, 2.0);
    ASSERT_EQ(t.shots.size(), 1u);
    EXPECT_EQ(t.shots[0].crop_width, 1.0);
}

TEST(PreviewTasks, VariablesIgnoreBrokenPieces) {
    // Five pieces, two kept: the empty piece, the one without a name and the one without an equals
    // sign are dropped silently.
    const Variables v = parse_variables("a=1;b=x=y;;=3;c");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(v[1], (std::pair<std::string, std::string>{"b", "x=y"}));
    // The dash is what format_variables writes for no variables, so it must read back as none and
    // not as a broken name.
    EXPECT_TRUE(parse_variables("-").empty());
    EXPECT_TRUE(parse_variables("").empty());
    EXPECT_EQ(format_variables({}), "-");
}

TEST(PreviewTasks, RefusesEachError) {
    struct Case {
        std::string text, error;
    };
    const std::string many_shots = [] {
        std::string s = kHead;
        for (std::size_t i = 0; i <= kMaxShots; ++i) s += "shot\tp" + std::to_string(i) + ".png\t-\n";
        return s;
    }();
    const std::string many_variables = [] {
        std::string s = kHead + "shot\tp.png\t";
        // One variable over the limit, V0 to V64 for a limit of 64, all in a single shot. The
        // limit counts per shot, so the error names that shot's line.
        for (std::size_t i = 0; i <= kMaxVariablesPerShot; ++i) s += "V" + std::to_string(i) + "=1;";
        return s + "\n";
    }();
    const Case cases[] = {
        {"", "line 0: empty file"},
        {"# only\n\n#comments\n", "line 3: empty file"},
        {"QEL_PREVIEW_TASKS 1 \n", "line 1: not a preview task file"},
        {"QEL_PREVIEW_TASKS 2\n", "line 1: not a preview task file"},
        {kHead + "scene\n", "line 2: expected KEY<tab>VALUE"},
        {kHead + "scene\ta\tb\n", "line 2: expected KEY<tab>VALUE"},
        {kHead + "colour\tred\n", "line 2: unknown key colour"},
        {kHead + "crop\t0 0\n", "line 2: crop needs X Y WIDTH"},
        {kHead + "shot\tp.png\n", "line 2: shot needs FILE, VARIABLES [FLAGS]"},
        {kHead + "shot\t\t-\n", "line 2: shot needs FILE, VARIABLES [FLAGS]"},
        {kHead + "shot\tp.png\t-\trt\tmore\n", "line 2: shot needs FILE, VARIABLES [FLAGS]"},
        {kHead + "shot\tp.png\t-\t\n", "line 2: unknown flag "},
        {kHead + "shot\tp.png\t-\trt,hdr\n", "line 2: unknown flag hdr"},
        {kHead + "shot\tp.png\t-\tcrop=0:0:0\n", "line 2: bad crop crop=0:0:0"},
        {kHead + "shot\tp.png\t-\tcrop=0:0:1.5\n", "line 2: bad crop crop=0:0:1.5"},
        {kHead + "shot\tp.png\t-\tcrop=0:0\n", "line 2: bad crop crop=0:0"},
        // Names from the file never leave the output folder.
        {kHead + "shot\t/etc/p.png\t-\n", "line 2: path outside the output folder /etc/p.png"},
        {kHead + "shot\t../p.png\t-\n", "line 2: path outside the output folder ../p.png"},
        {kHead + "shot\ta/../../p.png\t-\n", "line 2: path outside the output folder a/../../p.png"},
        {kHead + "shot\ta//p.png\t-\n", "line 2: path outside the output folder a//p.png"},
        {kHead + "progress\t/tmp/x\n", "line 2: path outside the output folder /tmp/x"},
        {kHead + "cancel\t..\n", "line 2: path outside the output folder .."},
        {kHead + "output\t/tmp\n", "line 2: output must be parent"},
        {many_shots, "line " + std::to_string(kMaxShots + 2) + ": more than 1024 shots"},
        {many_variables, "line 2: more than 64 variables in a shot"},
        {kHead + std::string(kMaxTaskFileBytes, '#'), "line 0: task file larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        // A new Tasks and a new error text for each case, so that nothing from the refusal before
        // can satisfy the checks.
        Tasks t;
        std::string error;
        EXPECT_FALSE(parse_tasks(c.text, t, &error)) << c.error;
        // Only the first 80 characters are shown on a failure, since the oversized case is more
        // than a megabyte long.
        EXPECT_EQ(error, c.error) << c.text.substr(0, 80);
    }
    // Fields read before the error keep their values; no error text asked.
    Tasks t;
    // The bad third line refuses the file after scene has been stored. A caller must go by the
    // returned value, since the fields may be half filled, and may pass null when it wants no
    // message.
    EXPECT_FALSE(parse_tasks(kHead + "scene\tkeep\nbad\n", t, nullptr));
    EXPECT_EQ(t.scene, "keep");
}

}  // namespace
}  // namespace qel::gpu::preview_capture
