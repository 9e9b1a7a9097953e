// The presenter's environment switches, output format choice, offscreen
// display facts, swap-chain text and picture placement.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/presenter/output_format.h"
#include "runtime/gpu/presenter/compose/picture_fit.h"
#include "runtime/gpu/presenter/presenter_environment.h"
#include "runtime/gpu/presenter/presenter_error.h"

namespace qel::gpu {
namespace {

// The record's options and the switches both given as variables, the test
// hooks as a test sets them.
PresenterEnvironment parse(const std::map<std::string, std::string>& vars, const TestHooks& hooks = {}) {
    // The same map goes into the record and answers the lookup below, so a test needs no real
    // process environment and cannot be disturbed by one.
    const RendererRecord record = renderer_record_with({}, {vars.begin(), vars.end()});
    return parse_presenter_environment(record, [&](const char* name) -> std::optional<std::string> {
        const auto found = vars.find(name);
        // An absent name gives nullopt and a name set to nothing gives an empty string.
        // QEL_PRESENT_LOG depends on that difference, because it counts as on when set to nothing
        // at all.
        if (found == vars.end()) return std::nullopt;
        return found->second;
    }, hooks);
}

// Sets a single hook and leaves the rest at their defaults. An empty string still counts as a hook
// that is set, so a test that wants no format passes a default TestHooks instead.
TestHooks format_hook(const char* format) {
    TestHooks hooks;
    hooks.present_format = format;
    return hooks;
}

// The baseline is parsed with no variables. Each further line parses its own one-entry map, so no
// switch can influence another.
TEST(PresenterEnvironment, DefaultsAndTheExactSpellingsThatCount) {
    const PresenterEnvironment d = parse({});
    EXPECT_EQ(d.dump_scale, 4u);
    EXPECT_TRUE(d.vrr_auto_cap);
    EXPECT_TRUE(d.sharpen_once);
    EXPECT_FALSE(d.test_format);
    // The scale is held to the range 1 to 16: 0 is raised to 1 and 40 is lowered to 16, while an
    // unset variable gives 4.
    EXPECT_EQ(parse({{"QEL_PRESENT_DUMP_SCALE", "0"}}).dump_scale, 1u);
    EXPECT_EQ(parse({{"QEL_PRESENT_DUMP_SCALE", "40"}}).dump_scale, 16u);
    // The comparison is case-sensitive, so "Exclusive" leaves the mode off without an error.
    EXPECT_TRUE(parse({{"QEL_FULLSCREEN", "exclusive"}}).exclusive_fullscreen);
    EXPECT_FALSE(parse({{"QEL_FULLSCREEN", "Exclusive"}}).exclusive_fullscreen);
    EXPECT_TRUE(parse({{"QEL_HDR_FORCE", "1"}}).hdr_force);
    EXPECT_FALSE(parse({{"QEL_HDR_FORCE", "0"}}).hdr_force);
    // This switch is on by default, so the case worth checking is that "0" turns it off.
    EXPECT_FALSE(parse({{"QEL_VRR_AUTO_CAP", "0"}}).vrr_auto_cap);
    EXPECT_TRUE(parse({{"QEL_PRESENT_PACING", "vblank"}}).pacing_vblank);
    // A near miss such as "vsync" is not taken as an alias; it leaves vblank pacing off.
    EXPECT_FALSE(parse({{"QEL_PRESENT_PACING", "vsync"}}).pacing_vblank);
    EXPECT_FALSE(d.present_log);
    EXPECT_TRUE(parse({{"QEL_PRESENT_LOG", ""}}).present_log) << "set at all, even empty";
}

// The test hooks reach the record; a variable of a hook's old name is read
// by nobody.
TEST(PresenterEnvironment, TheTestFieldsComeFromTheHooksNotFromVariables) {
    TestHooks hooks;
    hooks.present_hold = true;
    hooks.present_hud_free = true;
    // This hook has the opposite sense to the field it drives: asking for two sharpen passes makes
    // sharpen_once false.
    hooks.present_sharpen_twice = true;
    hooks.present_adjust = "1,2";
    const PresenterEnvironment hooked = parse({}, hooks);
    EXPECT_TRUE(hooked.hold_test);
    EXPECT_TRUE(hooked.test_hudfree);
    EXPECT_FALSE(hooked.sharpen_once);
    EXPECT_EQ(hooked.test_adjust, "1,2");
    // present_format is the one format source and was left alone here, so the other hooks must not
    // switch the test format on by themselves.
    EXPECT_FALSE(hooked.test_format);
    const PresenterEnvironment named = parse({{"QEL_PRESENT_HOLD_TEST", "1"},
                                              {"QEL_PRESENT_TEST_FORMAT", "hdr10"},
                                              {"QEL_PRESENT_TEST_ADJUST", "2.2"},
                                              {"QEL_PRESENT_TEST_HUDFREE", "1"},
                                              {"QEL_PRESENT_TEST_SHARPEN_TWICE", "1"}});
    // The results must match the defaults although the variables hold values that would change
    // them, such as "1" for the hold and "2.2" for the adjustment.
    EXPECT_FALSE(named.hold_test);
    EXPECT_FALSE(named.test_format);
    EXPECT_EQ(named.test_adjust, "");
    EXPECT_FALSE(named.test_hudfree);
    EXPECT_TRUE(named.sharpen_once);
}

TEST(PresenterEnvironment, TestFormatAndLevelOverrides) {
    // The format and vars fields are the input; output, paper_white and peak are what the options
    // must hold afterwards. Peaks of "0" and "-5" are not accepted and leave 1000, while "700"
    // replaces it. Format names are matched by case, so "HDR10" ends as sdr8 where "hdr10" gives
    // the HDR output.
    struct Case {
        const char* format;  // the hook (null: unset)
        std::map<std::string, std::string> vars;
        OutputFormat output;
        float paper_white, peak;
    } cases[] = {
        {"scrgb", {}, OutputFormat::scrgb, 200, 1000},
        {"HDR10", {}, OutputFormat::sdr8, 200, 1000},
        {"hdr10", {{"QEL_HDR_PEAK", "0"}}, OutputFormat::hdr10, 200, 1000},
        {"1", {{"QEL_HDR_PEAK", "-5"}, {"QEL_HDR_PAPER_WHITE", "300"}}, OutputFormat::sdr8, 300, 1000},
        {"", {{"QEL_HDR_PEAK", "700"}}, OutputFormat::sdr8, 200, 700},
        {nullptr, {{"QEL_HDR_PAPER_WHITE", "300"}}, OutputFormat::sdr8, 200, 1000},  // only with the test format
    };
    for (const Case& c : cases) {
        // Fresh options for each row keep a level set by one row, such as the paper white of 300,
        // from reaching the next.
        PresentOptions o;
        const PresenterEnvironment env = parse(c.vars, c.format ? format_hook(c.format) : TestHooks{});
        // test_format says whether the hook was set, not whether its name was recognised. "1" and
        // the empty string both make it true, yet they select sdr8.
        EXPECT_EQ(env.test_format, c.format != nullptr) << (c.format ? c.format : "unset");
        // Without the hook this must change nothing: the last row sets a paper white of 300 and
        // still expects 200.
        apply_test_format(env, o);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.paper_white_nits, c.paper_white);
        EXPECT_EQ(o.peak_nits, c.peak);
    }
}

// The list is positional: gamma, saturation, brightness, contrast, sharpness, scanlines. An entry
// that fails to parse still uses up its place, so the "x" leaves saturation alone and 0.1 goes to
// brightness, not one field early. A list that ends early leaves the remaining fields as they
// were.
TEST(PresenterEnvironment, TestAdjustReplacesTheNumbersThatParse) {
    PresentOptions o;
    TestHooks hooks;
    hooks.present_adjust = "2.2,x,0.1,1.5,0.25";
    apply_test_adjust(parse({}, hooks), o);
    EXPECT_FLOAT_EQ(o.gamma, 2.2f);
    EXPECT_FLOAT_EQ(o.saturation, 1.0f) << "does not parse: kept";
    EXPECT_FLOAT_EQ(o.brightness, 0.1f);
    EXPECT_FLOAT_EQ(o.contrast, 1.5f);
    EXPECT_FLOAT_EQ(o.sharpness, 0.25f);
    EXPECT_FLOAT_EQ(o.scanlines, 0.0f) << "missing: kept";
}

TEST(OutputFormat, HdrRequestsOnDisplaysThatCannotShowThem) {
    // The four displays form a ladder: unknown has no output name, off has a name only, capable
    // adds HDR support, and active also has HDR switched on. The name alone separates "could not
    // be identified" from "does not report HDR".
    DisplayInfo off;
    off.output = "DISPLAY1";
    DisplayInfo capable = off;
    capable.hdr_capable = true;
    DisplayInfo active = capable;
    active.hdr_active = true;
    DisplayInfo unknown;
    // One string is reused for all the calls, so each call has to replace or clear what the
    // previous one left.
    std::string note;
    // Support is not enough for an HDR request. The display must also have HDR active, otherwise
    // the choice falls back to sdr8 and the note says why.
    EXPECT_EQ(choose_output(OutputFormat::hdr10, false, false, capable, note), OutputFormat::sdr8);
    EXPECT_EQ(note, "HDR requested (hdr10) but HDR is off for this display in the desktop's settings; showing SDR");
    EXPECT_EQ(choose_output(OutputFormat::scrgb, false, false, off, note), OutputFormat::sdr8);
    EXPECT_EQ(note, "HDR requested (scrgb) but this display does not report HDR; showing SDR");
    EXPECT_EQ(choose_output(OutputFormat::hdr10, false, false, unknown, note), OutputFormat::sdr8);
    EXPECT_EQ(note, "HDR requested (hdr10) but the display could not be identified; showing SDR");
    EXPECT_EQ(choose_output(OutputFormat::hdr10, false, false, active, note), OutputFormat::hdr10);
    // The string still held the text of the failed request above, so an empty note shows that a
    // granted request clears it.
    EXPECT_EQ(note, "");
    // The second argument forces the request through, even on a display that reports no HDR.
    EXPECT_EQ(choose_output(OutputFormat::hdr10, true, false, off, note), OutputFormat::hdr10) << "forced";
    // SDR needs nothing from the display, so an unidentified one is no obstacle.
    EXPECT_EQ(choose_output(OutputFormat::sdr8, false, false, unknown, note), OutputFormat::sdr8);

    // The two functions differ for hdr10: the back buffer has 10 bits per colour, but the pipeline
    // works in 16-bit float. Mixing them up would give a pipeline a format that does not match its
    // target.
    EXPECT_EQ(back_buffer_format(OutputFormat::hdr10), Format::r10g10b10a2_unorm);
    EXPECT_EQ(back_buffer_format(OutputFormat::scrgb), Format::r16g16b16a16_float);
    EXPECT_EQ(pipeline_format(OutputFormat::hdr10), Format::r16g16b16a16_float);
    EXPECT_EQ(pipeline_format(OutputFormat::sdr8), Format::r8g8b8a8_unorm);
}

TEST(OutputFormat, OffscreenDisplayRefreshSizesAndSwapChainText) {
    DisplayInfo d;
    // Passing true describes a display with HDR both supported and active, which is the state
    // choose_output needs to grant an HDR request without forcing.
    describe_offscreen_display(true, d);
    EXPECT_EQ(d.output, "offscreen");
    EXPECT_EQ(d.width, 3840u);
    EXPECT_EQ(d.height, 2160u);
    EXPECT_EQ(d.refresh_hz, 60.0);
    EXPECT_TRUE(d.hdr_capable && d.hdr_active);
    EXPECT_EQ(d.max_nits, 1000.0f);
    EXPECT_EQ(d.bits_per_colour, 10u);
    // Rates of 0 and 1 Hz are not taken as real and become 60; a plausible rate such as 144 passes
    // unchanged.
    EXPECT_EQ(usable_refresh(1.0), 60.0);
    EXPECT_EQ(usable_refresh(0.0), 60.0);
    EXPECT_EQ(usable_refresh(144.0), 144.0);
    // A tiny extent is raised to a minimum, here from 4 to 8.
    EXPECT_EQ(back_buffer_extent(4), 8u);
    // A flag that is off adds no words, so the text lists only the properties that apply, between
    // the buffer count and the output format.
    EXPECT_EQ(swap_chain_text(false, SwapChainKind::plain, 3, true, false, OutputFormat::sdr8),
              "plain flip-discard, 3 buffers, tearing allowed, sdr8");
    EXPECT_EQ(swap_chain_text(false, SwapChainKind::fsr_frame_generation, 2, false, true, OutputFormat::hdr10),
              "FSR frame generation flip-discard, 2 buffers, exclusive fullscreen, hdr10");
    // The last argument is vblank pacing. With the others equal, turning it on removes the latency
    // object, and so does choosing the frame generation chain.
    EXPECT_FALSE(wants_latency_object(SwapChainKind::plain, false, true)) << "vblank pacing";
    EXPECT_TRUE(wants_latency_object(SwapChainKind::plain, false, false));
    EXPECT_FALSE(wants_latency_object(SwapChainKind::fsr_frame_generation, false, false));
}

TEST(PictureFit, PlacementRules) {
    // Three option sets that differ from the defaults in at most one switch, so a row's result can
    // be traced to that switch.
    PresentOptions fit, integer, stretch;
    integer.integer_scale = true;
    stretch.stretch = true;
    // Rows refer to the option objects above instead of copying them, so those objects must
    // outlive the table. Worked example for "integer k = 2": 1920 / 512 is 3.75 and 1080 / 384 is
    // about 2.8, so the whole factor is 2. That gives 1024 by 768, placed at (1920 - 1024) / 2 =
    // 448 and (1080 - 768) / 2 = 156.
    struct Case {
        const char* what;
        std::uint32_t rw, rh;
        const PresentOptions& o;
        float aspect;
        bool layer;
        PictureRect want;
    } cases[] = {
        {"4:3 on 16:9", 1920, 1080, fit, 4.0f / 3, false, {240, 0, 1440, 1080}},
        {"4:3 on 4:3 snaps", 1024, 768, fit, 4.0f / 3, false, {0, 0, 1024, 768}},
        {"4:3 on a tall target", 800, 1000, fit, 0.0f, false, {0, 200, 800, 600}},
        {"integer k = 2", 1920, 1080, integer, 4.0f / 3, false, {448, 156, 1024, 768}},
        {"integer below the picture", 400, 300, integer, 4.0f / 3, false, {0, 0, 400, 300}},
        {"stretch", 1920, 1080, stretch, 4.0f / 3, false, {0, 0, 1920, 1080}},
        {"stretch with a layer keeps the aspect", 1920, 1080, stretch, 4.0f / 3, true, {240, 0, 1440, 1080}},
        {"layer parity: w - 1 to match the odd target", 1921, 1080, fit, 4.0f / 3, true, {241, 0, 1439, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The picture is 512 by 384 in each row. With an aspect of 0 its own shape, 4:3, is used:
        // on 800 by 1000 it becomes 800 by 600, starting at y = 200. With a layer on a width of
        // 1921, 1440 would leave an odd 481 to split, so 1439 is used and x is the whole number
        // 241.
        const PictureRect r = fit_picture(c.rw, c.rh, 512, 384, c.aspect, c.layer, c.o);
        EXPECT_FLOAT_EQ(r.x, c.want.x);
        EXPECT_FLOAT_EQ(r.y, c.want.y);
        EXPECT_FLOAT_EQ(r.width, c.want.width);
        EXPECT_FLOAT_EQ(r.height, c.want.height);
    }
    PresentOptions linear_integer = integer;
    linear_integer.filter = 1;
    // 1024 by 768 is exactly twice 512 by 384, so integer scaling overrides the requested filter 1
    // with 0. With 500 in place of 512 the sizes no longer agree and filter 1 stays.
    EXPECT_EQ(picture_filter(linear_integer, 512, 384, 512, 384, {448, 156, 1024, 768}), 0);
    EXPECT_EQ(picture_filter(linear_integer, 500, 384, 512, 384, {448, 156, 1024, 768}), 1);
    PresentOptions linear = fit;
    linear.filter = 2;
    // The scale is again exactly 2, but integer scaling is off, so the requested filter is kept.
    EXPECT_EQ(picture_filter(linear, 512, 384, 512, 384, {0, 0, 1024, 768}), 2);
}

TEST(PresenterError, TheStepTextKeepsItsCode) {
    // The third argument is the cause. It is kept apart from what(), which is built from the step
    // name and the meaning of the result code.
    const HrError e("blit pipeline", result::device_lost, "lost");
    EXPECT_STREQ(e.what(),
                 "presenter: blit pipeline failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was "
                 "reset, hung or removed)");
    EXPECT_EQ(e.code(), result::device_lost);
    EXPECT_EQ(e.cause(), "lost");
}

// What the device layer threw becomes the step's result in Vulkan's words,
// with the device's own text as the cause; no Windows code is left.
TEST(PresenterError, ADeviceFailureNamesItsVulkanResultAndWhatItMeans) {
    // Each row throws a different exception type through the same step. The -2 carried by
    // DeviceCallFailed must come out as out_of_device_memory, while an exception that is not from
    // the device layer, such as logic_error, ends as the unknown result.
    const struct {
        const char* what;
        std::function<void()> fail;
        std::int32_t code;
        const char* text;
    } cases[] = {
        {"a lost device", [] { throw DeviceLost("GPU: device lost during execute"); }, result::device_lost,
         "presenter: Map failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was reset, hung or "
         "removed)"},
        {"a failed call with its result",
         [] { throw DeviceCallFailed("Vulkan: vkAllocateMemory failed (VK_ERROR_OUT_OF_DEVICE_MEMORY)", -2); },
         result::out_of_device_memory, "presenter: Map failed (VK_ERROR_OUT_OF_DEVICE_MEMORY: the GPU ran out of video memory)"},
        {"a device that cannot do it", [] { throw DeviceUnavailable("the window gave no Vulkan surface"); },
         result::initialization_failed,
         "presenter: Map failed (VK_ERROR_INITIALIZATION_FAILED: the graphics driver could not set this up)"},
        {"any other fault", [] { throw std::logic_error("map: not a buffer"); }, result::unknown,
         "presenter: Map failed (VK_ERROR_UNKNOWN: the graphics driver reported an unexpected error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The return is never reached because fail() throws; it only gives the lambda an int
            // result.
            gpu_step("Map", [&] { c.fail(); return 0; });
            // Without this line a step that swallowed the exception would pass its row unnoticed.
            ADD_FAILURE() << "the step did not fail";
        } catch (const HrError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
            // The message has to name the result in words, with no raw hexadecimal code in it.
            EXPECT_EQ(std::string(e.what()).find("0x"), std::string::npos);
            EXPECT_FALSE(e.cause().empty());
        }
    }
    // A result without a name of its own still says it is a driver error.
    EXPECT_EQ(result_words(-77), "VkResult -77: the graphics driver reported an error");
}

}  // namespace
}  // namespace qel::gpu
