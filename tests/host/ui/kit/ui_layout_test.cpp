// Layout and prompts: the layout log of a fixed screen, prompt rows that
// keep only what fits and align right exactly, the forced prompt device, the
// log's visibility rules in a scroll area and sections that vanish when cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/theme/theme_glyphs.h"
#include "tests/host/ui/kit/kit_frame.h"
#include "tests/support/scratch_dir.h"

namespace qel::ui_layout {
namespace {

// The log is read once per process: it is switched on before first use.
const std::string& log_path() {
    // The lambda runs on the first call and its result is kept, so tests share one path. Tests
    // call log_path() before they touch log(), even where they drop the result, because the
    // variable has to be set by then.
    static const std::string path = [] {
        // Static as well: the directory object has to outlive the lambda, since the path handed
        // out points inside it.
        static test::ScratchDir dir("ui_layout_log");
        const std::string p = (dir.path() / "layout.log").string();
        ::setenv("QEL_UI_LAYOUT_LOG", p.c_str(), 1);
        return p;
    }();
    return path;
}

// Reads raw bytes, so a comparison covers tabs and line ends too. A file that cannot be opened
// gives an empty string, which then shows up as a mismatch in the caller.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two prompts with one key and one with a pair, so a row built from these takes both the
// single-cap and the two-cap path. The order matters: tests measure the first two and expect the
// third to be dropped.
std::vector<Prompt> footer() {
    return {{menu_theme::FaceDown, -1, "Enter", nullptr, "Choose"},
            {menu_theme::FaceRight, -1, "Esc", nullptr, "Back"},
            {menu_theme::ShoulderLeft, menu_theme::ShoulderRight, "Q", "E", "Tabs"}};
}

// Compares the written file with text built by hand, byte for byte and in drawing order. Widths
// and heights are measured with the same font calls the kit offers, so the expectation holds
// whatever the font's metrics are.
TEST(LayoutLog, AFixedScreenWritesItsExpectedLines) {
    const std::string path = log_path();
    ASSERT_TRUE(log().enabled);
    ui::test::KitFrame f;
    f.frame([] {
        begin_log("sheet", 640, 480);
        ImDrawList* list = ImGui::GetWindowDrawList();
        region("header", ImRect(0, 0, 640, 60));
        // The fractional position shows the rounding: 20.4 and 10.6 are logged as 20.0 and 11.0.
        // The last argument, 0, sets no width limit, and the row then gives the text's own width
        // as its room.
        text(list, "header", "caption", ImVec2(20.4f, 10.6f), "Settings", ui::Font::Body, 14, ui::palette().text, 0);
        // With a limit of 60 the logged rectangle has the width of the shortened text, while the
        // last two columns hold the full text's width and the 60 it was given.
        text(list, "header", "cut", ImVec2(20, 30), "A long caption that will not fit", ui::Font::Body, 14,
             ui::palette().text, 60);
        prompts(list, ImVec2(20, 440), 20, 600, footer(), Device::Keyboard, false, nullptr);
        end_log();
    });
    const float w_settings = ui::text_size("Settings", ui::Font::Body, 14).x;
    const float w_long = ui::text_size("A long caption that will not fit", ui::Font::Body, 14).x;
    const std::string cut = ui::fit_end("A long caption that will not fit", ui::Font::Body, 14, 60);
    const float w_cut = ui::text_size(cut.c_str(), ui::Font::Body, 14).x;
    const float h = ui::text_size("A", ui::Font::Body, 14).y;
    char row[512];
    // A region's row carries its name twice and zeros in the last two columns, as there is no text
    // width to compare with a limit.
    std::string want = "F\tsheet\t640\t480\nR\theader\theader\t0.0\t0.0\t640.0\t60.0\t0.0\t0.0\n";
    std::snprintf(row, sizeof row, "I\theader\tcaption\t20.0\t11.0\t%.1f\t%.1f\t%.1f\t%.1f\n", 20.0 + w_settings,
                  11.0 + h, double(w_settings), double(w_settings));
    want += row;
    std::snprintf(row, sizeof row, "I\theader\tcut\t20.0\t30.0\t%.1f\t%.1f\t%.1f\t60.0\n", 20.0 + w_cut, 30.0 + h,
                  double(w_long));
    want += row;
    // The prompts: key caps, then each label; gaps of round(0.22 h) and round(0.9 h).
    float x = 20;
    const std::vector<Prompt> ps = footer();
    for (std::size_t i = 0; i < ps.size(); ++i) {
        // Remembers where this prompt began, so its width can be added as one sum at the end of
        // the round.
        const float start = x;
        // Without a draw list the call serves as a measurement: its result is the cap's width at
        // height 20.
        const float cap = menu_theme::keycap(nullptr, ImVec2(), 20, ps[i].key);
        std::snprintf(row, sizeof row, "I\tfooter\tglyph%zu:%s\t%.1f\t440.0\t%.1f\t460.0\t0.0\t0.0\n", i, ps[i].key,
                      double(x), double(x + cap));
        want += row;
        x += cap;
        if (ps[i].key2 != nullptr) {
            x += 2;
            const float cap2 = menu_theme::keycap(nullptr, ImVec2(), 20, ps[i].key2);
            std::snprintf(row, sizeof row, "I\tfooter\tglyph%zu:%s\t%.1f\t440.0\t%.1f\t460.0\t0.0\t0.0\n", i,
                          ps[i].key2, double(x), double(x + cap2));
            want += row;
            x += cap2;
        }
        // The gap before the label: 0.22 of the height 20 is 4.4, which rounds to 4.
        x += 4;
        const float lw = ui::text_size(ps[i].label.c_str(), ui::Font::Body, 14).x;
        // The label is centred on the row's height and then rounded. A text 15 high would start at
        // 442.5 and so land on 443.
        const float ly = std::round((20 - h) / 2 + 440);
        const float lx = std::round(x);  // texts sit on whole pixels
        std::snprintf(row, sizeof row, "I\tfooter\tprompt%zu:%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", i,
                      ps[i].label.c_str(), double(lx), double(ly), double(lx + lw), double(ly + h), double(lw), double(lw));
        want += row;
        // Advances from the unrounded x, not from lx, so the rounding of one label never shifts
        // the prompts after it. The 18 is 0.9 of the height 20. The grouping, start plus the
        // prompt's width, keeps float results in step with the kit's one decimal.
        x = start + (x - start + lw) + 18;
    }
    EXPECT_EQ(read_file(path), want);
    // The ellipsis is one character but three bytes in UTF-8, hence the 3.
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
}

TEST(LayoutPrompts, ARowKeepsWhatFitsAndAlignsRightExactly) {
    ui::test::KitFrame f;
    f.frame([] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const std::vector<Prompt> ps = footer();
        // Measured with no draw list, then offered a row one pixel narrower, which is the tightest
        // case in which even the first prompt must be refused.
        const float first = prompt(nullptr, ImVec2(), 24, ps[0], Device::Xbox, 0);
        EXPECT_EQ(prompts(list, ImVec2(10, 10), 24, first - 1, ps, Device::Xbox, false, nullptr), 0.0f)
            << "a first prompt wider than the row shows nothing";
        std::vector<ImRect> rects;
        const float second = prompt(nullptr, ImVec2(), 24, ps[1], Device::Xbox, 1);
        // The gap at height 24 is round(21.6), so 22: the row's width is the first prompt, 22 and
        // the second prompt.
        const float two = first + std::round(0.9f * 24) + second;
        // Five spare pixels cannot hold another gap of 22 and a prompt. The result is the width
        // used, not the width offered, and right alignment moves the spare pixels to the front:
        // the row starts at 15 instead of 10.
        EXPECT_FLOAT_EQ(prompts(list, ImVec2(10, 10), 24, two + 5, ps, Device::Xbox, true, &rects), two);
        // Asserted, not expected, because front() and back() below are undefined on an empty
        // vector. A failure leaves this lambda, not the whole test body.
        ASSERT_EQ(rects.size(), 2u) << "the third prompt does not fit and is dropped";
        EXPECT_FLOAT_EQ(rects.back().Max.x, 10 + two + 5) << "a right-aligned row ends at the edge";
        EXPECT_FLOAT_EQ(rects.front().Min.x, 10 + 5);
    });
}

TEST(LayoutPrompts, TheForcedDeviceComparesExactly) {
    struct Row {
        const char* value;
        bool forced;
        Device want;
    };
    // An empty value counts as not set and leaves the device alone. A value that matches no name,
    // including one that differs in case, still forces a device, and that device is Xbox.
    const Row rows[] = {{"", false, Device::Nintendo},          {"keyboard", true, Device::Keyboard},
                        {"Keyboard", true, Device::Xbox},       {"playstation", true, Device::PlayStation},
                        {"nintendo", true, Device::Nintendo},   {"sega", true, Device::Xbox}};
    for (const Row& r : rows) {
        ::setenv("QEL_MENU_PROMPTS", r.value, 1);
        Device d = Device::Nintendo;
        EXPECT_EQ(forced_device(d), r.forced) << r.value;
        EXPECT_EQ(d, r.want) << r.value;
    }
    ::unsetenv("QEL_MENU_PROMPTS");
    Device d = Device::Keyboard;
    EXPECT_FALSE(forced_device(d));
    // The second value picks the look of a controller, but with the first one false it has no say:
    // the next call passes 1 again and gets Keyboard.
    set_last_input({true, 1});
    EXPECT_EQ(device_of_last_input(), Device::PlayStation);
    set_last_input({false, 1});
    EXPECT_EQ(device_of_last_input(), Device::Keyboard);
    // The last input outlives the test, so it is put back to a keyboard state for the tests that
    // follow.
    set_last_input({false, 0});
}

TEST(LayoutLog, ScrollAreaItemsAndCutSectionsFollowTheClip) {
    log_path();
    ui::test::KitFrame f;
    std::string lines;
    // Each starting value is the opposite of the expected one, so a callback that never ran would
    // fail the checks.
    bool hidden_full = true, hidden_cut = false, hidden_out = true;
    int alpha_after = -1;
    f.frame([&] {
        begin_log("scroll", 640, 480);
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        ImGui::BeginChild("##area", ImVec2(200, 100));
        // Positions are taken from the child's real clip rectangle, so the cases below do not
        // depend on its padding or borders.
        const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
        item("body", "inside", ImRect(clip.Min.x, clip.Min.y - 0.4f, clip.Min.x + 50, clip.Min.y + 20), 0, 0);
        item("body", "partly", ImRect(clip.Min.x, clip.Max.y - 10, clip.Min.x + 50, clip.Max.y + 10), 0, 0);
        item("body", "outside", ImRect(clip.Min.x, clip.Max.y + 5, clip.Min.x + 50, clip.Max.y + 25), 0, 0);
        ImDrawList* list = ImGui::GetWindowDrawList();
        Hideable full = Hideable::begin();
        list->AddRectFilled(ImVec2(clip.Min.x, clip.Min.y + 10), ImVec2(clip.Min.x + 20, clip.Min.y + 30), 0xFF00FF00u);
        hidden_full = full.end(clip.Min.y + 10, clip.Min.y + 30, "full");
        Hideable cut = Hideable::begin();
        item("body", "in cut", ImRect(clip.Min.x, clip.Max.y - 5, clip.Min.x + 5, clip.Max.y), 0, 0);
        list->AddRectFilled(ImVec2(clip.Min.x, clip.Max.y - 5), ImVec2(clip.Min.x + 20, clip.Max.y + 15), 0xFF0000FFu);
        // The section has 5 px in view and 15 px below the edge, so it counts as cut: end()
        // returns true and an H row takes the place of the section's own rows.
        hidden_cut = cut.end(clip.Max.y - 5, clip.Max.y + 15, "cut");
        // The rectangle was the last thing drawn, so the last vertex is one of its corners. Alpha
        // is the top byte of the colour: 0xFF when drawn, 0 once hidden.
        alpha_after = int(list->VtxBuffer[list->VtxBuffer.Size - 1].col >> 24);
        Hideable out = Hideable::begin();
        hidden_out = out.end(clip.Max.y + 20, clip.Max.y + 40, "out");
        ImGui::EndChild();
        // Copied while the frame is still open, since a later frame may replace the rows.
        lines = log().lines;
    });
    EXPECT_FALSE(hidden_full);
    EXPECT_TRUE(hidden_cut);
    EXPECT_FALSE(hidden_out) << "a section wholly out of view is left alone";
    EXPECT_EQ(alpha_after, 0) << "the cut section's vertices are made transparent";
    EXPECT_NE(lines.find("I\tbody\tinside\t"), std::string::npos) << lines << "(cut by 0.4 px still counts as whole)";
    EXPECT_NE(lines.find("P\tbody\tpartly\t"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("outside"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("in cut"), std::string::npos) << "the cut section's rows are taken back";
    EXPECT_NE(lines.find("H\tbody\tcut\t"), std::string::npos) << lines;
}

TEST(LayoutText, ATooWideTitleShrinksAndATooWideTextIsCut) {
    ui::test::KitFrame f;
    f.frame([] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // With no draw list and no limit this yields the natural size, from which the limit for
        // the second call is taken.
        const ImVec2 natural = title(nullptr, "header", "t", ImVec2(0, 0), "Tolvane Ashkeep", 40, 0xFFFFFFFFu, 0);
        const ImVec2 shrunk = title(list, "header", "t", ImVec2(0, 0), "Tolvane Ashkeep", 40, 0xFFFFFFFFu, natural.x / 2);
        EXPECT_NEAR(shrunk.x, natural.x / 2, 1.0f) << "drawn smaller";
        EXPECT_LT(shrunk.y, natural.y);
        // text() meets its limit by dropping characters, so its height stays that of a full-size
        // line, whereas title() above loses height along with width.
        const ImVec2 t = text(list, "header", "x", ImVec2(0, 0), "Tolvane Ashkeep", ui::Font::Body, 14, 0xFFFFFFFFu, 40);
        EXPECT_LE(t.x, 40.0f);
        EXPECT_FLOAT_EQ(t.y, ui::text_size("A", ui::Font::Body, 14).y) << "never shrunk";
    });
}

TEST(LayoutPrompts, AClickOnAPromptReportsItsIndex) {
    ui::test::KitFrame f;
    const std::vector<ImRect> rects = {ImRect(20, 400, 80, 424), ImRect(100, 400, 180, 424)};
    int clicked = -2;
    auto draw = [&] { clicked = prompt_clicks(rects); };
    // The point lies in the second rectangle, 100 to 180 across and 400 to 424 down, so index 1 is
    // expected.
    f.mouse_to(140, 410);
    f.frame(draw);
    EXPECT_EQ(clicked, -1);
    f.mouse_button(true);
    f.frame(draw);
    f.mouse_button(false);
    f.frame(draw);
    // clicked is overwritten in each frame, so this value comes from the frame of the release. The
    // frame after it reports -1 again: a click is told once.
    EXPECT_EQ(clicked, 1);
    f.frame(draw);
    EXPECT_EQ(clicked, -1);
}

// A log switched on in the code with no file (the host pages' tests read its
// rows) keeps its rows and writes nothing: before, each frame left a file
// named ".part" in the working folder.
TEST(LayoutLog, ALogWithoutAPathWritesNoFile) {
    log_path();
    // A reference to the log the whole process shares. The path cleared here must be put back
    // below, or later tests that read the file would find nothing new in it.
    Log& l = log();
    const std::string saved = l.path;
    l.path.clear();
    test::ScratchDir dir("ui_layout_no_path");
    const std::filesystem::path before = std::filesystem::current_path();
    // A relative file name would now land in the empty scratch directory, where the last check can
    // see it. The old directory is restored before the scratch one goes away.
    std::filesystem::current_path(dir.path());
    begin_log("rows_only", 100, 100);
    region("row", ImRect(0, 0, 10, 1));
    end_log();
    std::filesystem::current_path(before);
    l.path = saved;
    EXPECT_NE(l.lines.find("F\trows_only\t100\t100\n"), std::string::npos) << l.lines;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file was written without a path";
}

}  // namespace
}  // namespace qel::ui_layout

namespace qel::ui_layout {
namespace {

// Rows drawn without a header of their own (as the front end draws) last
// one frame: the next frame starts without them, however many frames pass.
TEST(LayoutLog, RowsWithoutAHeaderLastOneFrame) {
    log_path();
    ASSERT_TRUE(log().enabled);
    ui::test::KitFrame f;
    const auto draw = [] { region("pill", ImRect(0, 0, 10, 10)); };
    f.frame(draw);
    const std::string one = log().lines;
    // Without this, two empty logs would compare equal below and the test would prove nothing.
    ASSERT_FALSE(one.empty());
    // If rows piled up, the log would hold 51 of them after this loop instead of one.
    for (int i = 0; i < 50; ++i) f.frame(draw);
    EXPECT_EQ(log().lines, one);
    f.frame([] {});
    EXPECT_TRUE(log().lines.empty());
}

// A frame replaces the log file whole: a shorter frame after a longer one
// leaves exactly its own rows, and no working file stays beside the log, so
// a reader outside never meets a truncated or half-written log.
TEST(LayoutLog, EachFrameReplacesTheFileWhole) {
    const std::string path = log_path();
    ASSERT_TRUE(log().enabled);
    begin_log("long", 100, 100);
    for (int i = 0; i < 40; ++i) region("row", ImRect(0, float(i), 10, float(i + 1)));
    end_log();
    // Read now, because the next end_log() overwrites the file. The long frame has 40 region rows
    // and the short one has none, so leftovers would show.
    const std::string long_frame = read_file(path);
    begin_log("short", 100, 100);
    end_log();
    EXPECT_EQ(read_file(path), log().lines);
    EXPECT_LT(read_file(path).size(), long_frame.size());
    // A stream on a file that does not exist is not good(), so this checks that the working file
    // is gone.
    EXPECT_FALSE(std::ifstream(path + ".part").good());
}

}  // namespace
}  // namespace qel::ui_layout
