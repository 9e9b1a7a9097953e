// The GPU cost readout's lines from measured figures (the test figures'
// "k=v;..." text among them), a stand-in cost model and the draft: the
// measured and memory lines, the estimate's basis and scaling to this PC,
// and the verdict against the frame the display and the cap allow.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/performance_readout.h"

namespace qel::pc_menu {
namespace {

// A cost model of a fixed figure per settings record: the saved record
// costs `saved_ms`, any other `draft_ms`.
struct Fixture {
    // Interpolation starts off in both records because a draft with it on and no known display
    // rate gets no verdict line. A test that sets no rate can therefore still expect "fits".
    Fixture() { draft.interpolation = saved.interpolation = false; }
    PcSettings draft, saved;
    // `draft_ms` is reached only when a test makes the draft differ from the saved record. While
    // the two are equal, the model answers `saved_ms` for both.
    double saved_ms = 4, draft_ms = 4;
    ReadoutInputs in;
    // Leaves `in` holding pointers to this fixture's own records and a callback that captures
    // `this`, so use `in` only while this same object lives, and not through a copy.
    std::vector<ReadoutLine> run() {
        in.draft = &draft;
        in.saved = &saved;
        // The second argument is ignored, so the model's figure does not change with the output
        // size. Records are compared by value, not by address.
        in.scene_gpu_ms = [this](const PcSettings& s, double) { return s == saved ? saved_ms : draft_ms; };
        return readout_lines(in);
    }
};

// Loses the order of the lines, and a repeated key keeps only its last line. Tests that care about
// order or about absent lines use `keys` instead.
std::map<std::string, ReadoutLine> by_key(const std::vector<ReadoutLine>& lines) {
    std::map<std::string, ReadoutLine> out;
    for (const ReadoutLine& l : lines) out[l.key] = l;
    return out;
}

std::vector<std::string> keys(const std::vector<ReadoutLine>& lines) {
    std::vector<std::string> out;
    for (const ReadoutLine& l : lines) out.push_back(l.key);
    return out;
}

TEST(PerformanceReadout, TheTestFiguresGiveTheMeasuredAndMemoryLines) {
    const MenuPerformance p =
        parse_test_performance("play_fps=58;play_ms=9.5;w=2560;h=1440;hz=144;vram_gb=3.2;budget_gb=11.5");
    EXPECT_EQ(p.output_width, 2560u);
    EXPECT_EQ(p.output_height, 1440u);
    EXPECT_DOUBLE_EQ(p.refresh_hz, 144);
    Fixture f;
    f.in.figures = p;
    f.in.figures_read = true;
    f.in.game_behind = true;
    const auto lines = by_key(f.run());
    // The two escaped bytes are the UTF-8 middle dot. The space after them also ends the second
    // escape, which would otherwise take in a following hex digit such as the 3 of "3D".
    EXPECT_EQ(lines.at("measured").text, "58 FPS  \xC2\xB7  3D scene 9.5 ms per frame");
    EXPECT_EQ(lines.at("measured").colour, 3);
    EXPECT_EQ(lines.at("vram").text, "3.2 GB in use of 11.5 GB available");
    // The draft equals the saved record, so the model adds no difference and the measured 9.5 ms
    // comes through unchanged.
    EXPECT_EQ(lines.at("estimate").text, "About 9.5 ms per frame at 2560 x 1440 (from this PC)");
    EXPECT_EQ(lines.at("fits").text,
              "Within the 16.7 ms a 60 FPS frame allows (the 3D scene; the HUD and upscaling add a little).");
}

TEST(PerformanceReadout, TestFigureTextsByCase) {
    struct Case {
        const char* text;
        std::uint32_t w;
        double ms;
        std::uint64_t budget;
        std::string gpu;
    };
    // A fraction is cut, not rounded (1920.7 gives 1920), and a value that is no number gives 0. A
    // GB is 1024 x 1024 x 1024 bytes, hence 1073741824 for one. The value "1=2" reads as 1, and
    // pieces that are empty, unknown or without "=" change nothing.
    const Case cases[] = {
        {"w=1920.7;ms=3.25", 1920, 3.25, 0, ""},
        {"junk;w=abc;budget_gb=1;gpu=Card X", 0, 0, 1073741824ull, "Card X"},
        {"ms=1=2;unknown=5;;", 0, 1, 0, ""},
        {"", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MenuPerformance p = parse_test_performance(c.text);
        EXPECT_EQ(p.output_width, c.w);
        EXPECT_DOUBLE_EQ(p.current_scene_gpu_ms, c.ms);
        EXPECT_EQ(p.video_memory_budget, c.budget);
        // The `gpu` key of the text fills the field called `display`.
        EXPECT_EQ(p.display, c.gpu);
        EXPECT_FALSE(p.rebuilding);
    }
}

TEST(PerformanceReadout, WithoutFiguresTheHintsAndTheReferenceFigures) {
    struct Case {
        const char* what;
        bool game_behind;
        const char* measured;
    };
    const Case cases[] = {
        {"game running, nothing measured", true, "Not measured yet: play a few seconds, then open the options."},
        {"settings menu alone", false, "Open the options from the game to measure this PC."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.in.game_behind = c.game_behind;
        const auto lines = f.run();
        // Pins the order as well as the set: with no figures read there is no memory line, but the
        // estimate and the verdict still appear.
        EXPECT_EQ(keys(lines), (std::vector<std::string>{"measured", "estimate", "fits"}));
        EXPECT_EQ(lines[0].text, c.measured);
        EXPECT_EQ(lines[0].colour, 5);
        EXPECT_EQ(lines[1].text, "About 4.0 ms per frame at 1920 x 1080 (RTX 4090 figures)");
    }
    // Figures measured with the game not behind the menu are not used.
    Fixture f;
    // Each of these figures would show if it were used: with equal records the estimate would read
    // 30.0 instead of 4.0, and the budget would bring a "vram" line.
    f.in.figures = parse_test_performance("play_fps=60;play_ms=30;budget_gb=8");
    f.in.figures_read = true;
    const auto lines = by_key(f.run());
    EXPECT_EQ(lines.count("vram"), 0u);
    EXPECT_EQ(lines.at("estimate").text, "About 4.0 ms per frame at 1920 x 1080 (RTX 4090 figures)");
}

TEST(PerformanceReadout, ScalingToThisPcByCase) {
    struct Case {
        const char* what;
        double play_ms, saved_ms, draft_ms;
        const char* estimate;
    };
    // The estimate is the measured time plus the model's difference times a ratio of measured to
    // saved cost. First case: 30 / 3 = 10 is held to 6, so 30 + (5 - 3) x 6 = 42. Second: 30 +
    // (2.2 - 1.2) x 1 = 31. Third: 1 / 4 is raised to 0.5, so 1 + (8 - 4) x 0.5 = 3. Last: 2 + (1
    // - 20) x 0.5 is negative, so the floor of 0.05 is printed as 0.1.
    const Case cases[] = {
        {"ratio clamped to 6", 30, 3, 5, "About 42.0 ms per frame at 1920 x 1080 (from this PC)"},
        {"a base below 1.5 ms scales by 1", 30, 1.2, 2.2, "About 31.0 ms per frame at 1920 x 1080 (from this PC)"},
        {"ratio clamped to 0.5", 1, 4, 8, "About 3.0 ms per frame at 1920 x 1080 (from this PC)"},
        {"never below 0.05 ms", 2, 20, 1, "About 0.1 ms per frame at 1920 x 1080 (from this PC)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // Any differing field would do. Without one the model would return `saved_ms` for the
        // draft too, and the case's `draft_ms` would have no effect.
        f.draft.gore = f.saved.gore == "off" ? "on" : "off";
        f.saved_ms = c.saved_ms;
        f.draft_ms = c.draft_ms;
        f.in.figures.presented_fps = 60;
        f.in.figures.sampled_scene_gpu_ms = c.play_ms;
        f.in.figures_read = f.in.game_behind = true;
        EXPECT_EQ(by_key(f.run()).at("estimate").text, c.estimate);
    }
}

TEST(PerformanceReadout, MsaaLiveFiguresAndPreviewLines) {
    {
        SCOPED_TRACE("an MSAA draft is not estimated");
        Fixture f;
        f.draft.aa_mode = "msaa4";
        f.in.figures.presented_fps = 59.6;
        f.in.figures_read = f.in.game_behind = true;
        const auto lines = f.run();
        // Without an estimate there is nothing to hold against the frame time, so the verdict line
        // goes as well.
        EXPECT_EQ(keys(lines), (std::vector<std::string>{"measured", "estimate"}));
        EXPECT_EQ(lines[0].text, "60 FPS") << "no scene part without play_ms";
        EXPECT_EQ(lines[1].text, "Not estimated with MSAA: there is no measurement of it.");
    }
    {
        SCOPED_TRACE("saved MSAA keeps the model figure");
        Fixture f;
        // The draft itself is not MSAA, so it can be estimated. The measured 9 ms was taken under
        // a saved record with MSAA, and is not used as the base; otherwise the line would read
        // 9.0.
        f.saved.aa_mode = "msaa8";
        f.in.figures.sampled_scene_gpu_ms = 9;
        f.in.figures_read = f.in.game_behind = true;
        EXPECT_EQ(by_key(f.run()).at("estimate").text, "About 4.0 ms per frame at 1920 x 1080 (RTX 4090 figures)");
    }
    {
        SCOPED_TRACE("the paused game showing the draft is measured now");
        Fixture f;
        // Two different times show which one is chosen: the current 7.3 ms of the paused scene
        // wins over the 9 ms sampled in play.
        f.in.figures.current_scene_gpu_ms = 7.3;
        f.in.figures.sampled_scene_gpu_ms = 9;
        f.in.figures_read = f.in.game_behind = f.in.live = f.in.previewing = true;
        EXPECT_EQ(by_key(f.run()).at("estimate").text, "About 7.3 ms per frame at 1920 x 1080 (measured now)");
    }
    {
        SCOPED_TRACE("a preview that is not the draft adds its own line first");
        Fixture f;
        f.in.figures.current_scene_gpu_ms = 7.3;
        f.in.figures.sampled_scene_gpu_ms = 9;
        // `live` stays false here, and that flag alone separates this case from the one above. The
        // 7.3 ms then moves from the estimate to a line of its own.
        f.in.figures_read = f.in.game_behind = f.in.previewing = true;
        const auto lines = f.run();
        EXPECT_EQ(keys(lines), (std::vector<std::string>{"measured", "preview", "estimate", "fits"}));
        EXPECT_EQ(lines[1].text, "3D scene 7.3 ms per frame on the paused game");
    }
    {
        SCOPED_TRACE("a rebuild says so and is not settled");
        Fixture f;
        f.in.figures.rebuilding = true;
        // The flags are those of the "measured now" case, so only `rebuilding` keeps this 7 ms
        // out. No play sample is set either, which leaves the model's 4.0 ms.
        f.in.figures.current_scene_gpu_ms = 7;
        f.in.figures_read = f.in.game_behind = f.in.live = f.in.previewing = true;
        const auto lines = f.run();
        EXPECT_EQ(lines[0].text, "Preparing the new graphics in the background; the picture switches when ready.");
        EXPECT_EQ(by_key(lines).at("estimate").text, "About 4.0 ms per frame at 1920 x 1080 (RTX 4090 figures)");
    }
}

TEST(PerformanceReadout, EstimateSizes) {
    struct Case {
        const char* what;
        std::uint32_t draft_w, draft_h;
        const char* mode;
        const char* size;
    };
    // The figures give a 2560 x 1440 window. The draft's own size counts only when it differs from
    // the saved resolution and the mode is windowed.
    const Case cases[] = {
        {"unchanged resolution: the window", 1920, 1080, "windowed", "2560 x 1440"},
        {"a new windowed resolution: the draft's", 1280, 720, "windowed", "1280 x 720"},
        {"borderless keeps the window", 1280, 720, "borderless", "2560 x 1440"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.draft.width = c.draft_w;
        f.draft.height = c.draft_h;
        f.draft.window_mode = c.mode;
        f.in.figures = parse_test_performance("w=2560;h=1440");
        f.in.figures_read = f.in.game_behind = true;
        const std::string text = by_key(f.run()).at("estimate").text;
        // Looks only for the size between " at " and the bracket, so the time and the basis named
        // in the line can change without touching this test.
        EXPECT_NE(text.find(std::string(" at ") + c.size + " ("), std::string::npos) << text;
    }
}

TEST(PerformanceReadout, VerdictsByDisplayInterpolationAndCap) {
    struct Case {
        const char* what;
        double hz;
        bool interpolation;
        std::uint32_t cap;
        double v;  // the estimate in ms
        const char* key;
        const char* text;
    };
    // The allowed time is 1000 divided by the rate: 60 gives 16.7 ms, and a cap of 100 below 144
    // Hz gives 10.0 ms. An estimate of 12 ms is over that, and 1000 / 12 is the 83 FPS of the
    // warning. The 2 percent tolerance includes its limit: 20 ms allows 20.4 ms.
    const Case cases[] = {
        {"144 Hz without interpolation is a 60 FPS frame", 144, false, 0, 10, "fits",
         "Within the 16.7 ms a 60 FPS frame allows (the 3D scene; the HUD and upscaling add a little)."},
        {"60 Hz is named by the display", 60, false, 0, 10, "fits",
         "Within the 16.7 ms a 60 Hz frame allows (the 3D scene; the HUD and upscaling add a little)."},
        {"interpolation at 144 Hz capped at 100", 144, true, 100, 12, "warning",
         "Over the 10.0 ms a 100 FPS frame allows: about 83 FPS. Try a lower preset or DLSS, FSR or XeSS."},
        {"exactly 1.02 times the budget still fits", 0, false, 50, 1.02 * (1000.0 / 50), "fits",
         "Within the 20.0 ms a 50 FPS frame allows (the 3D scene; the HUD and upscaling add a little)."},
        {"interpolation without a known rate: no verdict", 0, true, 0, 10, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.draft.interpolation = c.interpolation;
        f.draft.render_cap = c.cap;
        // Both are set because the interpolation or cap of a case may or may not make the draft
        // differ from the saved record; the estimate must be `v` either way.
        f.draft_ms = f.saved_ms = c.v;
        // `game_behind` stays false, which rules out measured times, but the display's rate still
        // counts for the verdict.
        f.in.figures.refresh_hz = c.hz;
        f.in.figures_read = true;
        const auto lines = f.run();
        const ReadoutLine& last = lines.back();
        // An empty key stands for no verdict: the estimate must then be the last line.
        if (c.key[0] == '\0') {
            EXPECT_EQ(last.key, "estimate");
            continue;
        }
        EXPECT_EQ(last.key, c.key);
        EXPECT_EQ(last.text, c.text);
        EXPECT_TRUE(last.full_width);
        EXPECT_EQ(last.colour, std::string(c.key) == "warning" ? 15 : 5);
    }
}

}  // namespace
}  // namespace qel::pc_menu
