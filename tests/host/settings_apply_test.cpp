// Applying settings at run time: bindings, the display part with its
// rollback, the order of the other effects, previews, the menu callbacks,
// the settings file writer and the keep-or-revert trial of display changes.
#include "runtime/host/settings/menu_callbacks.h"
#include "runtime/host/present/presentation_options.h"
#include "runtime/host/settings/settings_apply.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/presets/settings_transaction.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/settings/settings_catalog.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/scratch_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qel {
namespace {

// A display that records its calls and fails on demand.
class FakeDisplay final : public DisplayPart {
public:
    // One text line per call, in call order. Most tests compare this list whole, so a new call or
    // a changed wording here shows up as a failure there.
    std::vector<std::string> calls;
    // With presenter false by default the applier takes the SDL renderer path; tests of the
    // presenter path switch it on after building the Rig.
    bool sdl_renderer = true, presenter = false, frame_texture = true;
    // A refusal is reported through the return value and the error text, unlike the window and
    // options failures, which throw.
    bool refuse_vsync = false;
    std::string fail_window_at;  // a width in text: apply_window with that width throws
    // The first flag fails one call and clears itself, so the rollback's own call succeeds. The
    // second fails each call, which makes the rollback fail too.
    bool fail_options = false, fail_options_always = false;
    int window_w = 0;            // the window's width as last applied
    bool vsync = true;
    std::uint32_t pixels_w = 1280, pixels_h = 720;
    const RendererRecord* staged = nullptr;  // the record the stages were handed last

    void apply_window(const PcSettings& s) override {
        // Logged before the throw, so a failed attempt appears in the list while window_w keeps
        // the last width that was really applied.
        calls.push_back("window " + std::to_string(s.width) + " " + s.window_mode);
        if (std::to_string(s.width) == fail_window_at) throw std::runtime_error("window size: no");
        window_w = s.width;
    }
    bool has_sdl_renderer() const override { return sdl_renderer; }
    bool set_renderer_vsync(bool on, std::string& error) override {
        calls.push_back(std::string("vsync ") + (on ? "on" : "off"));
        if (refuse_vsync) {
            error = "not here";
            return false;
        }
        vsync = on;
        return true;
    }
    bool has_presenter() const override { return presenter; }
    // The stages are told the record's upscaler ("unset" without one).
    void apply_presentation_stages(const RendererRecord& record) override {
        calls.push_back("stages " + (record.upscaler.given() ? record.upscaler.words : std::string("unset")));
        // Only the address is kept, so that a test can check which record was handed over; it
        // stays meaningful as long as the applier holds that record.
        staged = &record;
    }
    void set_presenter_options(const gpu::PresentOptions& o) override {
        calls.push_back("options sync " + std::to_string(o.sync));
        if (fail_options || fail_options_always) {
            fail_options = false;
            throw std::runtime_error("presenter refused the options");
        }
    }
    void window_pixels(std::uint32_t& w, std::uint32_t& h, bool borderless) override {
        calls.push_back(std::string("pixels ") + (borderless ? "borderless" : "window"));
        w = pixels_w;
        h = pixels_h;
    }
    void presenter_resize(std::uint32_t w, std::uint32_t h) override {
        calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    void presenter_display_changed() override { calls.push_back("display_changed"); }
    bool has_frame_texture() const override { return frame_texture; }
    // The label tells the two callers apart in the log: a normal Apply passes "scaling filter", a
    // rollback "restore scaling filter".
    void set_frame_scale_nearest(bool nearest, const char* label) override {
        calls.push_back(std::string(label) + (nearest ? " nearest" : " linear"));
    }
};

// Collects the non-display effects as text, in the order they are called. The functions it hands
// out capture this object's address, so it must stay in place and outlive the applier using them.
struct Recorder {
    std::vector<std::string> effects;
    ApplyEffects effects_fn() {
        ApplyEffects e;
        // A fixed path standing for the player's map, so a test can tell "map configured" from
        // "engine off", which arrives as an empty path.
        e.sound_design_map = [] { return std::string("/maps/sound.map"); };
        e.configure_sound_design = [this](const std::string& p) { effects.push_back("sound '" + p + "'"); };
        e.set_kill_sound = [this](bool on) { effects.push_back(std::string("kill ") + (on ? "on" : "off")); };
        e.set_movie_overlay = [this](bool on) { effects.push_back(std::string("movies ") + (on ? "on" : "off")); };
        e.set_prompt_style = [this](const std::string& g) { effects.push_back("prompt " + g); };
        e.drop_held_frame = [this] { effects.push_back("drop frame"); };
        e.restart_performance_window = [this] { effects.push_back("perf window"); };
        e.assign_devices = [this] { effects.push_back("seats"); };
        e.clear_pacing = [this] { effects.push_back("pacing"); };
        // Uses an empty renderer record, so the options that reach the display depend on the
        // settings alone.
        e.present_options = [](const PcSettings& s) { return present_options(s, RendererRecord{}); };
        return e;
    }
};

// The common starting point. Its size is set explicitly because the tests look for 1280 and 720 in
// the logged calls.
PcSettings base() {
    PcSettings s;
    s.width = 1280;
    s.height = 720;
    return s;
}

// The applier is declared last: it is built after the display, recorder and stream it refers to,
// and destroyed before them. Tests change the display's flags after construction and the applier
// sees the change.
struct Rig {
    FakeDisplay display;
    Recorder rec;
    std::ostringstream err;
    SettingsApplier applier;
    explicit Rig(const PcSettings& s = base()) : applier(s, display, rec.effects_fn(), &err) {}
};

// ---- bindings ----

struct BindingCase {
    // Also becomes part of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* what;
    bool keyboard;
    const char* name;
    const char* error;  // "" = accepted
};

class Bindings : public ::testing::TestWithParam<BindingCase> {};

TEST_P(Bindings, CompileOrRefuse) {
    const BindingCase& c = GetParam();
    // Any slot would do; this one is simply not the first of its table. Pad names are checked
    // through compile_keys as well, so one call validates both tables.
    PcSettings s;
    (c.keyboard ? s.key_bindings : s.pad_bindings)[2][4] = c.name;
    if (*c.error == '\0') {
        EXPECT_NO_THROW(compile_keys(s));
    } else {
        try {
            compile_keys(s);
            // Reached when a name that should be refused compiles. FAIL returns from the test
            // body, so the handler below sees errors from compile_keys alone.
            FAIL() << "accepted " << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// An empty name is accepted in both tables and leaves the slot unbound. The reserved keys have a
// message of their own, different from the one for an unknown name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bindings,
    ::testing::Values(BindingCase{"f1_reserved", true, "F1", "F1 and Escape are reserved for PC settings."},
                    BindingCase{"escape_reserved", true, "Escape", "F1 and Escape are reserved for PC settings."},
                    BindingCase{"unknown_key", true, "Nokey", "Unknown keyboard binding: Nokey"},
                    BindingCase{"empty_key", true, "", ""},
                    BindingCase{"plain_key", true, "Q", ""},
                    BindingCase{"left_trigger", false, "left_trigger", ""},
                    BindingCase{"misc6", false, "misc6", ""},
                    BindingCase{"guide_refused", false, "guide", "Unknown controller binding: guide"},
                    BindingCase{"empty_button", false, "", ""}),
    [](const ::testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.what); });

TEST(BindingsTable, EmptyKeyCompilesToZeroAndNamesGiveScancodes) {
    PcSettings s;
    s.key_bindings[1][0] = "";
    s.key_bindings[0][0] = "Up";
    const KeyMap keys = compile_keys(s);
    // Zero is SDL's unknown scancode, so an unbound slot can never match a real key.
    EXPECT_EQ(keys[1][0], 0u);
    EXPECT_EQ(keys[0][0], static_cast<std::uint32_t>(SDL_SCANCODE_UP));
    // Buttons get SDL's own numbers. The triggers are axes in SDL and have no button number, so
    // they use negative codes that cannot collide with one.
    EXPECT_EQ(controller_button_of("start"), 6);
    EXPECT_EQ(controller_button_of("touchpad"), 20);
    EXPECT_EQ(controller_button_of("right_trigger"), -2);
}

// ---- apply ----

TEST(SettingsApply, SettingsAlreadyInForceChangeNoWindowButReapplyPictureAndKeys) {
    Rig r;
    // Switches to the presenter path; without it the list below would hold no options or resize
    // call.
    r.display.presenter = true;
    r.applier.apply(base());
    // No window or vsync line appears, because neither setting differs from the one in force,
    // while the picture part runs at each Apply.
    EXPECT_EQ(r.display.calls, (std::vector<std::string>{"stages none", "options sync 0", "pixels window",
                                                         "resize 1280x720", "scaling filter linear"}));
    EXPECT_EQ(r.applier.audio_device_generation(), 0u) << "the audio device is not reopened";
}

TEST(SettingsApply, WindowChangeRunsTheWholeDisplayPartThenTheEffectsInOrder) {
    Rig r;
    r.display.presenter = true;
    PcSettings s = base();
    s.fullscreen_refresh = 75;  // only the refresh: the window is applied again
    s.vsync = false;
    // Together with the refresh rate this makes the window part run, and it also decides the flag
    // passed to window_pixels further on.
    s.window_mode = "borderless";
    s.integer_scaling = true;
    s.audio_device = "USB";
    s.glyph_style = "playstation";
    s.render_workers = 3;
    // With the scene source off the record names no upscaler, which is why the stages line reads
    // "unset" here and "none" in the test above.
    s.scene_source = false;
    s.anisotropy = 8;
    s.volume = 0.5f;
    s.audio_sound_design = "enhanced";  // the player's own map plays
    r.applier.apply(s);
    // The order matters: the window comes before its pixel size is read, and the resize uses that
    // size. Vsync off shows up twice, as the renderer call and as sync 2 in the options.
    EXPECT_EQ(r.display.calls,
              (std::vector<std::string>{"window 1280 borderless", "vsync off", "stages unset", "options sync 2",
                                        "pixels borderless", "resize 1280x720", "display_changed",
                                        "scaling filter nearest"}));
    // These follow the display part. The kill and movies lines come from default values, so an
    // Apply calls them whether or not their settings changed.
    EXPECT_EQ(r.rec.effects, (std::vector<std::string>{"sound '/maps/sound.map'", "kill on", "movies on",
                                                       "prompt playstation", "drop frame", "perf window", "seats",
                                                       "pacing"}));
    EXPECT_EQ(r.applier.settings(), s);
    EXPECT_EQ(r.applier.audio_device(), "USB");
    // One step up from zero, because the device name differs from the one in force; a reader can
    // compare generations to notice that it must reopen the device.
    EXPECT_EQ(r.applier.audio_device_generation(), 1u);
    EXPECT_EQ(r.applier.applied()->raster, (RasterOptions{3, 8}));
    // Compares addresses, not contents: the stages must receive the same record object that is
    // then published.
    EXPECT_EQ(r.display.staged, r.applier.applied()->record.get()) << "one record per Apply, kept as the one in force";
    EXPECT_FLOAT_EQ(r.applier.volume(), 0.5f);
}

// The value of the settings in force: each Apply publishes one new value,
// whole (the record, the rasterizer options and the audio enhancement of the
// settings applied); a value a reader took stays as it was, and an Apply
// that fails publishes none.
TEST(SettingsApply, EachApplyPublishesOneValueAndAReaderKeepsTheOneItTook) {
    Rig r;
    // Holding this pointer plays the part of a reader that took its value before the Apply.
    const std::shared_ptr<const AppliedSettings> start = r.applier.applied();
    ASSERT_TRUE(start && start->record);
    // The constructor already publishes a value, so generations start at 1 and the first Apply
    // gives 2.
    EXPECT_EQ(start->generation, 1u);
    PcSettings s = base();
    s.scene_source = false;
    s.render_workers = 3;
    s.anisotropy = 8;
    s.audio_music_volume = 50.0f;
    s.audio_reverb = "realm";
    r.applier.apply(s);
    const std::shared_ptr<const AppliedSettings> next = r.applier.applied();
    EXPECT_EQ(next->generation, 2u);
    EXPECT_EQ(next->raster, (RasterOptions{3, 8}));
    // The percentage is squared on its way to a gain: 50 becomes 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(next->audio.music_gain, 0.25f);
    EXPECT_EQ(next->audio.options.reverb, AudioReverb::realm);
    // The record is a new object, so the one held by the earlier value cannot have been changed in
    // place.
    EXPECT_NE(next->record, start->record);
    EXPECT_EQ(start->raster, raster_options(base())) << "the value taken before the Apply stays as it was";
    EXPECT_EQ(start->audio, AudioEnhanceSettings::from_settings(base()));

    // Changes a render option next to the failing width, so publishing before the display part
    // succeeded would be noticed.
    PcSettings fails = s;
    fails.width = 1920;
    fails.render_workers = 5;
    r.display.fail_window_at = "1920";
    EXPECT_THROW(r.applier.apply(fails), std::runtime_error);
    // Compares the pointers: the very same value is still in force, not merely an equal one.
    EXPECT_EQ(r.applier.applied(), next) << "a failed Apply publishes nothing";
}

// Caught: the rasterizer options and the renderer record reached the run
// thread as a word and a record of their own, each stored in its turn, so
// a reader between the two stores took one Apply's options with another's
// record. A reader on another thread takes both from one Apply's value.
TEST(SettingsApply, AReaderOnAnotherThreadTakesTheOptionsAndTheRecordOfOneApply) {
    // In each of the two settings the worker count and the scale belong together (2 with 2, 3 with
    // 3), so a reader can tell from one which of the other it must find.
    PcSettings a = base(), b = base();
    a.render_workers = 2;
    a.internal_scale = 2;
    b.render_workers = 3;
    b.internal_scale = 3;
    a.scene_source = b.scene_source = false;
    const std::string scale_a = applied_renderer_record(a).render_scale.words;
    const std::string scale_b = applied_renderer_record(b).render_scale.words;
    // If both scales had the same words, the reader could not detect a mix and the test would pass
    // without proving anything.
    ASSERT_NE(scale_a, scale_b) << "the two records differ where the reader looks";
    Rig r(a);
    constexpr int kApplies = 400;
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0}, seen{0};
    std::thread reader([&] {
        while (!done.load()) {
            // One call takes the whole value, and the shared pointer keeps it alive while it is
            // examined, even if several Applies replace it meanwhile.
            const std::shared_ptr<const AppliedSettings> v = r.applier.applied();
            const std::string& scale = v->record->render_scale.words;
            // The worker count says which settings this value came from; the scale in the record
            // must then be from the same ones.
            if (scale != (v->raster.workers == 2 ? scale_a : scale_b)) mixed.fetch_add(1);
            seen.fetch_add(1);
        }
    });
    while (seen.load() == 0) std::this_thread::yield();  // the reader reads while the Applies run
    // The Rig starts with a, and even rounds apply b, so each round really changes the settings.
    for (int i = 0; i < kApplies; ++i) r.applier.apply(i % 2 == 0 ? b : a);
    // The reader loops until it sees this flag, so it has to be set before the join, which would
    // otherwise wait forever.
    done.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0) << "values taken whole";
    // One value from construction and one per Apply, 401 in all: none was skipped.
    EXPECT_EQ(r.applier.applied()->generation, 1u + kApplies);
}

TEST(SettingsApply, InvalidSettingsOrBadBindingsChangeNothing) {
    Rig r;
    // Refused by the validation of the settings themselves, whereas the second case below has
    // valid settings with a bad binding.
    PcSettings bad = base();
    bad.window_mode = "sideways";
    EXPECT_THROW(r.applier.apply(bad), std::runtime_error);
    PcSettings key = base();
    // A valid new width beside the reserved key: if the bindings were compiled after the display
    // part, a window call would be in the log.
    key.width = 800;
    key.key_bindings[0][8] = "Escape";
    EXPECT_THROW(r.applier.apply(key), std::runtime_error);
    EXPECT_TRUE(r.display.calls.empty());
    EXPECT_TRUE(r.rec.effects.empty());
    EXPECT_EQ(r.applier.settings(), base());
}

TEST(SettingsApply, PresenterRefusalRollsTheDisplayBackAndKeepsTheSettingsInForce) {
    Rig r;
    r.display.presenter = true;
    // Fails once: the call with the new settings throws, and the rollback's call with the old ones
    // goes through.
    r.display.fail_options = true;
    PcSettings s = base();
    s.width = 1600;
    // By the time the options are refused, the window and vsync have already changed, so both have
    // to be put back.
    s.vsync = false;
    s.aa_mode = "dlaa";
    try {
        r.applier.apply(s);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "presenter refused the options");
    }
    EXPECT_EQ(r.display.window_w, 1280) << "the old window is back";
    EXPECT_TRUE(r.display.vsync);
    // The last five calls are the rollback. It repeats the display steps with the old settings,
    // and its filter call carries the restore label.
    const std::vector<std::string> tail(r.display.calls.end() - 5, r.display.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"window 1280 windowed", "vsync on", "stages none", "options sync 0",
                                              "restore scaling filter linear"}));
    // The settings in force are replaced only after the display part succeeds, so they still match
    // the restored window.
    EXPECT_EQ(r.applier.settings(), base());
    EXPECT_FALSE(r.applier.display_restore_failed());
    EXPECT_TRUE(r.rec.effects.empty()) << "no later step ran";
}

TEST(SettingsApply, AWindowThatFailsHalfwayIsRestoredToo) {
    // The window call that throws may have changed the window already.
    Rig r;
    r.display.fail_window_at = "1600";
    PcSettings s = base();
    s.width = 1600;
    EXPECT_THROW(r.applier.apply(s), std::runtime_error);
    // Entry 0 is the failed call for 1600 and entry 1 the restore, so the rollback covers even the
    // step that threw.
    EXPECT_EQ(r.display.calls.at(1), "window 1280 windowed");
}

TEST(SettingsApply, FailedRollbackIsReportedAndForcesTheNextWindowApply) {
    Rig r;
    r.display.presenter = true;
    // The new settings are refused first, and then the old ones during the rollback.
    r.display.fail_options_always = true;
    PcSettings s = base();
    s.width = 1600;
    try {
        r.applier.apply(s);
        FAIL();
    } catch (const std::runtime_error& e) {
        // The original cause stays in front and the rollback's failure is appended, so neither is
        // lost to the caller.
        EXPECT_STREQ(e.what(),
                     "presenter refused the options; display restore failed: presenter refused the options");
    }
    EXPECT_TRUE(r.applier.display_restore_failed());
    r.display.fail_options_always = false;
    // Empties the log so that the first two entries below belong to the next Apply.
    r.display.calls.clear();
    r.applier.apply(base());  // unchanged settings, yet window and vsync are applied again
    EXPECT_EQ(r.display.calls.at(0), "window 1280 windowed");
    EXPECT_EQ(r.display.calls.at(1), "vsync on");
    // A display part that goes through clears the flag, and later Applies compare with the
    // settings in force again.
    EXPECT_FALSE(r.applier.display_restore_failed());
}

TEST(SettingsApply, RefusedVsyncOnlyPrintsANotice) {
    Rig r;
    r.display.refuse_vsync = true;
    PcSettings s = base();
    s.vsync = false;
    r.applier.apply(s);
    // The display's own error text ends up in the notice, written to the stream the applier was
    // given.
    EXPECT_EQ(r.err.str(), "SDL vsync setting unavailable (not here); continuing\n");
    // The refused value is stored all the same: the settings in force hold vsync off although the
    // display kept it on.
    EXPECT_EQ(r.applier.settings(), s);
}

TEST(SettingsApply, HdTextureRevisionAdvancesOnlyOnAChange) {
    Rig r;
    // The fields are the world switch, the HUD switch and the revision, which starts at 1.
    EXPECT_EQ(r.applier.applied()->textures, (PackSwitches{false, false, 1})) << "the start's settings: original";
    PcSettings s = base();
    s.hd_world_textures = "enhanced";
    r.applier.apply(s);
    // Applied twice on purpose: the second time nothing differs, so the revision stays at 2.
    r.applier.apply(s);
    EXPECT_EQ(r.applier.applied()->textures, (PackSwitches{true, false, 2}));
    s.hd_hud_textures = "enhanced";
    s.audio_sound_design = "original";
    // Clears the effects of the earlier Applies, so that front() is the first effect of the next
    // one.
    r.rec.effects.clear();
    r.applier.apply(s);
    EXPECT_EQ(r.applier.applied()->textures, (PackSwitches{true, true, 3}));
    // The map's path is still available, but with the original sound design the engine gets an
    // empty path instead.
    EXPECT_EQ(r.rec.effects.front(), "sound ''") << "the engine is turned off";
}

// The menu's pack switches are the value's: each Apply's value holds the
// words applied, its revision one more when one of them changed.
TEST(SettingsApply, TheMenusPackSwitchesAreTheOnesTheValueHandsTheReaders) {
    FakeDisplay display;
    Recorder rec;
    PcSettings s = base();
    SettingsApplier applier(s, display, rec.effects_fn(), nullptr);
    // From a start with the packs off, the revision runs 1, 2, 3, 3, 4: the repeated word is the
    // step that must not advance it.
    for (const char* world : {"enhanced", "original", "original", "enhanced"}) {
        const PackSwitches before = applier.applied()->textures;
        s.hd_world_textures = world;
        applier.apply(s);
        const bool on = s.hd_world_textures == "enhanced", hud_on = s.hd_hud_textures == "enhanced";
        const PackSwitches now = applier.applied()->textures;
        EXPECT_EQ(now.world, on) << world;
        EXPECT_EQ(now.hud, hud_on) << world;
        // The comparison adds 1 when either switch changed and 0 otherwise; a change of both
        // together would still count once.
        EXPECT_EQ(now.revision, before.revision + (before.world != on || before.hud != hud_on)) << world;
    }
}

// Caught: a run whose scene source was off took its pack switches from a
// record that left them unset (both on), so the settings' "original" packs
// drew the HD pictures of a pack found beside the program until the first
// Apply. The start's value follows the settings' words, as each Apply's
// does; a variable the process was given at its start wins over them.
TEST(SettingsApply, TheStartsPackSwitchesAreTheSettingsWordsUnlessTheStartGaveOthers) {
    FakeDisplay display;
    Recorder rec;
    PcSettings s = base();
    s.scene_source = false;
    s.hd_world_textures = "original";
    s.hd_hud_textures = "enhanced";
    // An empty start record gives neither switch, so the settings' words decide: world off, HUD
    // on.
    const SettingsApplier plain(s, display, rec.effects_fn(), nullptr, std::make_shared<const RendererRecord>());
    EXPECT_FALSE(plain.applied()->textures.world);
    EXPECT_TRUE(plain.applied()->textures.hud);
    // Both variables contradict the settings, so a pass cannot come from the settings' words.
    const auto given = std::make_shared<const RendererRecord>(
        renderer_record_with(RendererRecord{}, {{"QEL_HD_TEXTURES", "1"}, {"QEL_HD_HUD", "0"}}));
    SettingsApplier started(s, display, rec.effects_fn(), nullptr, given);
    EXPECT_TRUE(started.applied()->textures.world) << "QEL_HD_TEXTURES=1 given at start";
    EXPECT_FALSE(started.applied()->textures.hud) << "QEL_HD_HUD=0 given at start";
    s.hd_hud_textures = "original";
    // The setting says original again, yet the variable given at the start still wins after an
    // Apply.
    s.hd_world_textures = "original";
    started.apply(s);
    EXPECT_TRUE(started.applied()->textures.world) << "and at each Apply";
}

TEST(SettingsApply, PreviewTouchesOnlyThePictureAndOnlyWithAPresenter) {
    Rig r;
    PcSettings s = base();
    // A width change that a real Apply would answer with a window call; a preview must leave the
    // window alone.
    s.width = 1600;
    s.scene_source = true;
    s.aa_mode = "fsr_quality";
    s.hd_world_textures = "enhanced";
    r.applier.preview_settings(s);
    EXPECT_TRUE(r.display.calls.empty()) << "SDL path: nothing";
    r.display.presenter = true;
    r.applier.preview_settings(s);
    // The two picture steps run, with no window, vsync or resize call, although the previewed
    // width differs.
    EXPECT_EQ(r.display.calls, (std::vector<std::string>{"stages fsr_q", "options sync 0"}));
    // The effects were not cleared between the two previews, so a single entry means that the one
    // without a presenter caused none.
    EXPECT_EQ(r.rec.effects, (std::vector<std::string>{"movies on"}));
    EXPECT_EQ(r.applier.applied()->generation, 1u) << "a preview publishes no value";
    // The previewed HD setting does not move the revision either, so readers of the packs see no
    // change.
    EXPECT_EQ(r.applier.applied()->textures.revision, 1u);
    EXPECT_EQ(r.applier.settings(), base()) << "the settings in force stay";
}

// Every setting that takes effect now reaches the reader its descriptor
// names at Apply: a record changed in that setting alone is applied over a
// presenter, and the hand-over of that reader carries the new value (the
// window and the presentation stages are called with it, the presenter gets
// options from it, each effect is called with it, the volume, device and
// render options hold it, and the record in force holds it for the readers
// that read it where they use it).
TEST(SettingsApply, EverySettingTakingEffectNowReachesItsReaderAtApply) {
    const PcSettings defaults = base();
    int checked = 0;
    for (const SettingInfo& setting : setting_descriptors()) {
        // Settings that take effect later, or are merely stored, have no reader to hand a value to
        // and are left out.
        if (setting.takes_effect != TakesEffect::now || setting.status == SettingStatus::stored_only) continue;
        if (std::holds_alternative<std::monostate>(setting.member)) continue;  // the bindings' families
        SCOPED_TRACE(setting.key);
        if (setting.page == nullptr) {
            EXPECT_EQ(setting.reader, SettingReader::none) << "a line the file keeps for itself";
            continue;
        }
        PcSettings changed = defaults;
        // Changes exactly one setting, to a value different from its default, so a missing
        // hand-over cannot be hidden by another setting's change.
        setting_assign(changed, setting, testing::other_value(setting, defaults), 0);
        // A new Rig per setting keeps the logged calls and effects of one setting away from the
        // next.
        Rig r(defaults);
        const PackSwitches start_packs = r.applier.applied()->textures;
        r.display.presenter = true;
        // Matches the start of a logged call, because the rest of the line holds values that
        // differ between settings.
        const auto called = [&](const std::string& start) {
            for (const std::string& c : r.display.calls)
                if (c.rfind(start, 0) == 0) return true;
            return false;
        };
        const auto effect = [&](const std::string& text) {
            return std::find(r.rec.effects.begin(), r.rec.effects.end(), text) != r.rec.effects.end();
        };
        // For readers that look the value up when they need it: the settings in force must hold
        // the new one.
        const auto stored_for_readers = [&] { return setting_equal(r.applier.settings(), changed, setting); };
        ASSERT_NO_THROW(r.applier.apply(changed));
        ++checked;
        switch (setting.reader) {
        case SettingReader::window: EXPECT_TRUE(called("window ")); break;
        case SettingReader::presentation: EXPECT_TRUE(called("stages ")); break;
        case SettingReader::presenter: EXPECT_TRUE(called("options ")); break;
        // This reader covers the texture packs and the movies. A texture setting changes the pack
        // switches, while the movies setting arrives as an effect.
        case SettingReader::hd_packs:
            EXPECT_TRUE(r.applier.applied()->textures != start_packs ||
                        effect(std::string("movies ") + (changed.hd_movies == "enhanced" ? "on" : "off")));
            break;
        case SettingReader::sound_design:
            EXPECT_TRUE(effect(changed.audio_sound_design == "enhanced" ? "sound '/maps/sound.map'" : "sound ''"));
            break;
        case SettingReader::kill_sound:
            EXPECT_TRUE(effect(std::string("kill ") + (changed.audio_kill_sound == "on" ? "on" : "off")));
            break;
        case SettingReader::prompts: EXPECT_TRUE(effect("prompt " + changed.glyph_style)); break;
        case SettingReader::seats: EXPECT_TRUE(effect("seats") && stored_for_readers()); break;
        case SettingReader::audio_output:
            EXPECT_EQ(r.applier.volume(), changed.volume);
            EXPECT_EQ(r.applier.audio_device(), changed.audio_device);
            break;
        case SettingReader::render_options:
            EXPECT_EQ(r.applier.applied()->raster, raster_options(changed));
            // Without this check, a setting that raster_options ignores would pass, since both
            // sides of the line above would be the default options.
            EXPECT_NE(r.applier.applied()->raster, raster_options(defaults));
            break;
        case SettingReader::audio_mix:
        case SettingReader::input:
        case SettingReader::game_rules:
        case SettingReader::menu:
        case SettingReader::main_loop: EXPECT_TRUE(stored_for_readers()); break;
        case SettingReader::start:
            // The one check per run reads it at the start: turning it off
            // keeps the running program's check, as its note says.
            EXPECT_STREQ(setting.key, "update_check") << "takes effect now, read only at the start";
            break;
        // A reader that has no case above lands here, so adding one means adding its check too.
        default: ADD_FAILURE() << "takes effect now, and no reader takes it at Apply"; break;
        }
    }
    // Guards the filters at the top of the loop: if they skipped nearly everything, the test would
    // otherwise pass without having checked much.
    EXPECT_GT(checked, 150);
}

TEST(SettingsApply, ApplyFromOutsideIsRefusedWhileTheMenuIsOpen) {
    Rig r;
    PcSettings s = base();
    s.width = 1600;
    try {
        // The flag says whether the menu is open. The refusal comes before any display call, so
        // the menu's own transaction stays the one source of changes.
        r.applier.apply_from_outside(s, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Use the open settings transaction to apply changes.");
    }
    EXPECT_TRUE(r.display.calls.empty());
    r.applier.apply_from_outside(s, false);
    EXPECT_EQ(r.applier.settings().width, 1600);
}

// ---- callbacks ----

TEST(MenuCallbacks, PersistWithoutASaveFunctionThrowsAndLabelsFollowTheMode) {
    MenuCallbackSources src;
    // The empty name in the middle must be dropped while the order of the others is kept.
    src.audio_device_names = [] { return std::vector<std::string>{"A", "", "B"}; };
    src.performance = [] { return MenuPerformance{}; };
    src.look_load = [] { return MenuLookLoad{true, "crt_royale.slangp", 0, ""}; };
    PcMenuCallbacks c = make_menu_callbacks(src);
    try {
        // persist can be called even when no save function was given; it then throws the message
        // below, so the menu has a reason to show.
        c.persist(PcSettings{});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Settings cannot be saved in this session.");
    }
    EXPECT_EQ(c.close_label, "Resume game");
    EXPECT_FALSE(c.settings_only);
    EXPECT_EQ(c.audio_device_names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(bool(c.performance));
    ASSERT_TRUE(bool(c.look_load));
    EXPECT_EQ(c.look_load().preset, "crt_royale.slangp") << "the CRT filter's load reaches the menu";
    EXPECT_FALSE(bool(c.preview)) << "no live preview without the host's";
    PcSettings previewed;
    src.preview = [&previewed](const PcSettings& s) { previewed = s; };
    // The callbacks are built from the sources as they are at that moment, so they are made again
    // after each change to src.
    c = make_menu_callbacks(src);
    PcSettings picture;
    picture.colour_assist = "tritanopia";
    ASSERT_TRUE(bool(c.preview));
    c.preview(picture);
    EXPECT_EQ(previewed.colour_assist, "tritanopia") << "the menu's live preview reaches the host";
    src.settings_only = true;
    c = make_menu_callbacks(src);
    EXPECT_EQ(c.close_label, "Close");
    EXPECT_TRUE(c.settings_only) << "the menu offers nothing that needs the game";
    // The performance source is still set; the mode alone takes the callback away, and the same
    // goes for the look load.
    EXPECT_FALSE(bool(c.performance)) << "no performance readout in the settings-only mode";
    EXPECT_FALSE(bool(c.look_load)) << "no CRT filter load without the game's picture";
}

TEST(MenuCallbacks, DisplayCapabilitiesComeFromThePresenterAndKeepModeDuplicates) {
    const std::vector<MenuDisplayMode> modes{{1920, 1080, 60}, {1920, 1080, 60}, {1280, 720, 144}};
    // A null presenter is accepted: both capability flags are then false, and the mode list passes
    // through unchanged, its repeated entry included.
    MenuDisplayCapabilities c = menu_display_capabilities(nullptr, modes);
    EXPECT_FALSE(c.presenter_present);
    EXPECT_FALSE(c.hdr_capable);
    EXPECT_EQ(c.modes.size(), 3u);
}

TEST(MenuCallbacks, GamepadsKeepListOrderWithTheirSeats) {
    // A seat of -1 is kept as it is, and the pad stays in the list.
    const std::vector<MenuGamepad> pads = menu_gamepads({{"guid-a", "Pad A", 7, 2}, {"guid-b", "Pad B", 9, -1}});
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(pads[0].identity, "guid-a");
    EXPECT_EQ(pads[0].instance_id, 7u);
    EXPECT_EQ(pads[0].seat, 2);
    EXPECT_EQ(pads[1].seat, -1);
}

// ---- the file writer and the keep-or-revert trial ----

TEST(MenuPersist, MergesOnlyTheMenusChangesAndKeepsTheFileOnAFailedSave) {
    test::ScratchDir dir;
    const std::string path = dir.file("settings.ini");
    PcSettings file = base();
    file.volume = 0.25f;  // written by someone else since the menu opened
    // The third argument is what the file holds and the fourth what the menu opened with. They
    // differ in the volume, which the menu never touched.
    MenuSettingsPersister persist(path, nullptr, file, base());
    // The menu's baseline is what it opened with; only its own edits count.
    PcSettings edited = base();
    edited.gamma = 1.5f;
    // Gamma is the one field that differs from the baseline, so it is the one merged into the
    // file's settings, and the volume of 0.25 survives.
    persist(edited);
    PcSettings loaded = PcSettings::load(path);
    EXPECT_FLOAT_EQ(loaded.gamma, 1.5f);
    EXPECT_FLOAT_EQ(loaded.volume, 0.25f);
    // The baseline becomes the menu's settings, not the merged ones, so the next save again counts
    // the menu's own edits only.
    EXPECT_EQ(persist.baseline(), edited);

    // A save refused by the guard throws and leaves file and records as they were.
    OutputPathGuard guard;
    // Registering the settings file as an input makes the guard refuse it as an output, which is
    // how the save is made to fail.
    guard.add_input(path, "settings", false);
    MenuSettingsPersister guarded(path, &guard, loaded, loaded);
    PcSettings again = loaded;
    again.gamma = 2.0f;
    EXPECT_THROW(guarded(again), std::runtime_error);
    EXPECT_FLOAT_EQ(PcSettings::load(path).gamma, 1.5f);
    // The record of the file's contents must not move ahead of the file, or the next merge would
    // start from settings that were never written.
    EXPECT_EQ(guarded.file_settings(), loaded);
}

TEST(MenuPersist, DisplayTrialRevertsAfterFifteenSecondsAndSavesOnlyWhatHeld) {
    test::ScratchDir dir;
    const std::string path = dir.file("settings.ini");
    // The file exists before the trial, so the checks below can tell "still 720" from "never
    // written".
    base().save(path);
    Rig r;
    MenuSettingsPersister persist(path, nullptr, base(), base());
    // A clock moved by hand, so the fifteen seconds pass without waiting.
    double now = 100.0;
    // Wires the real applier and file writer into the transaction: the first function changes the
    // display, the second saves, the third tells the time.
    SettingsTransaction t(
        base(), [&](const PcSettings& s) { r.applier.apply(s); }, [&](const PcSettings& s) { persist(s); },
        [&] { return now; });

    t.draft.height = 900;
    ASSERT_EQ(t.apply_and_save(), SettingsTransaction::confirm_display);
    // The fake's width is 0 until a window call succeeds, so 1280 proves that the height change
    // reached the window.
    EXPECT_EQ(r.display.window_w, 1280);
    EXPECT_EQ(r.applier.settings().height, 900) << "the display change is live during the trial";
    EXPECT_EQ(PcSettings::load(path).height, 720) << "not saved before it held";
    now += 14.9;
    t.tick();
    EXPECT_EQ(r.applier.settings().height, 900);
    // 14.9 and 0.1 add up to the full fifteen seconds, so the limit itself already reverts. The
    // check happens in tick, not by a timer of its own.
    now += 0.1;
    t.tick();
    EXPECT_EQ(t.status, "Display changes reverted after 15 seconds");
    EXPECT_EQ(r.applier.settings().height, 720) << "the settings in effect are back";
    EXPECT_EQ(PcSettings::load(path).height, 720);

    // Confirmed within the trial: saved.
    t.draft.height = 1000;
    ASSERT_EQ(t.apply_and_save(), SettingsTransaction::confirm_display);
    // Ten seconds is inside the limit, and the trial started by the second apply counts from its
    // own beginning.
    now += 10;
    EXPECT_EQ(t.confirm(), SettingsTransaction::persisted);
    EXPECT_EQ(PcSettings::load(path).height, 1000);
}

TEST(MenuPersist, AFailedDisplayApplyRollsBackAndSaysWhy) {
    Rig r;
    r.display.fail_window_at = "1600";
    // Counts the saves instead of writing a file; after a failed display apply the count must
    // still be zero.
    int saves = 0;
    SettingsTransaction t(
        base(), [&](const PcSettings& s) { r.applier.apply(s); }, [&](const PcSettings&) { ++saves; });
    t.draft.width = 1600;
    // The applier's exception does not escape: the transaction turns it into a failed result and
    // keeps its text in error.
    EXPECT_EQ(t.apply_and_save(), SettingsTransaction::failed);
    EXPECT_NE(t.error.find("window size: no"), std::string::npos) << t.error;
    EXPECT_EQ(r.applier.settings(), base());
    EXPECT_EQ(saves, 0);
}

}  // namespace
}  // namespace qel
