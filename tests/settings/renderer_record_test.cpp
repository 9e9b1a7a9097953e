// The renderer record: each field typed from its words as its readers take
// them, the words kept as given, and the hand-over of the current record.
#include "runtime/settings/bridge/renderer_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <cstdlib>
#include <thread>

#include "runtime/platform/process/option_words.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {
namespace {

class RecordTest : public ::testing::Test {
protected:
    void TearDown() override { reset_renderer_record(); }
};

TEST_F(RecordTest, FieldsReadTheirWordsByType) {
    const RendererRecord r = renderer_record_with({}, {{"QEL_SCENE_INTERNAL", "match"},
                                                       {"QEL_RENDER_SCALE", "3"},
                                                       {"QEL_HUD_STYLE", "original_pixels"},
                                                       {"QEL_SCENE_INTERPOLATE", "0"},
                                                       {"QEL_SCENE_MSAA", "8"},
                                                       {"QEL_SCENE_CULL_MARGIN", "1.15"},
                                                       {"QEL_SCENE_RT", "ultra"},
                                                       {"QEL_SCENE_ANISO", "x"},
                                                       {"QEL_HDR_PEAK", "-40"},
                                                       {"QEL_NOT_A_RECORD_NAME", "1"}});
    EXPECT_EQ(r.scene_internal.value, std::optional<InternalScale>(InternalScale{}));
    EXPECT_TRUE(r.scene_internal.value->match());
    EXPECT_EQ(r.render_scale.value, std::optional<RenderScale>(render_scale_of(3)));
    EXPECT_EQ(r.hud_style.value, std::optional<HudStyle>(HudStyle::original));
    EXPECT_EQ(r.interpolate.value, std::optional<bool>(false));
    EXPECT_EQ(r.msaa.value, std::optional<std::uint32_t>(8));
    EXPECT_FLOAT_EQ(*r.cull_margin.value, 1.15f);
    EXPECT_EQ(r.rt_lighting.value, std::optional<std::string>("ultra"));
    // Words no number leads read as 0, as their readers take them; the words stay as given.
    EXPECT_EQ(r.anisotropy.value, std::optional<std::uint32_t>(0));
    EXPECT_EQ(r.anisotropy.words, "x");
    EXPECT_EQ(r.hdr_peak.value, std::optional<float>(-40.0f));
    EXPECT_FALSE(r.god_rays.given());
    EXPECT_EQ(renderer_record_pairs(r).size(), 9u);
}

// The presenter's options read once from the words the settings file and
// a user's variables use; words that name no value are the readers' own
// fallback, except where the settings' choice stands (left unset).
TEST_F(RecordTest, PresenterFieldsReadTheirWords) {
    auto words = [](const char* name, const char* w) { return renderer_record_with({}, {{name, w}}); };
    EXPECT_EQ(words("QEL_CRT", "consumer_tv").crt.value, CrtLook::consumer_tv);
    EXPECT_EQ(words("QEL_CRT", "arcade_medium_res_hdr").crt.value, CrtLook::arcade_cabinet);
    EXPECT_EQ(words("QEL_CRT", "none").crt.value, CrtLook::off);
    EXPECT_EQ(words("QEL_CRT", "sparkle").crt.value, CrtLook::off);
    EXPECT_EQ(words("QEL_CRT_SOURCE", "high_res").crt_source.value, CrtSource::high_res);
    EXPECT_EQ(words("QEL_CRT_SOURCE", "As_Is").crt_source.value, CrtSource::native);
    EXPECT_EQ(words("QEL_HDR", "scrgb").hdr.value, HdrOutput::scrgb);
    EXPECT_EQ(words("QEL_HDR", "off").hdr.value, HdrOutput::sdr);
    EXPECT_FALSE(words("QEL_HDR", "maybe").hdr.given()) << "the settings' choice stands";
    EXPECT_EQ(words("QEL_HDR_SDR_DECODE", "linear").hdr_sdr_decode.value, SdrDecode::gamma22);
    EXPECT_EQ(words("QEL_DLSS_PRESET", "m").dlss_preset.value, DlssPreset::m);
    EXPECT_EQ(words("QEL_DLSS_PRESET", "K").dlss_preset.value, DlssPreset::automatic);
    EXPECT_EQ(words("QEL_UPSCALER", "xess_up").upscaler.value,
              (UpscalerChoice{UpscaleTechnique::xess, UpscaleQuality::ultra_performance}));
    EXPECT_EQ(words("QEL_UPSCALER", "taa_q").upscaler.value, UpscalerChoice{});
    EXPECT_EQ(words("QEL_FRAMEGEN", "fsr3").frame_generation.value, FrameGenChoice::fsr);
    EXPECT_EQ(words("QEL_RENDERER", "arcade-exact").renderer.value, RasterMode::soft);
    EXPECT_EQ(words("QEL_RENDERER", "fast").renderer.value, RasterMode::unnamed) << "the device refuses it";
    EXPECT_EQ(words("QEL_RENDER_STATS", "exact").render_stats.value, RenderStats::exact);
    EXPECT_EQ(words("QEL_RENDER_STATS", "slow").render_stats.value, RenderStats::unnamed);
    EXPECT_EQ(words("QEL_PRESENT_ASPECT", "4:3").present_fit.value, PresentFit::four_by_three);
    EXPECT_FALSE(words("QEL_PRESENT_FILTER", "bicubic").present_filter.given());
    EXPECT_EQ(words("QEL_PRESENT_CAP", "fast").present_cap.value, 0u) << "no number: no cap";
}

// A value given typed is written in words that read back as that value.
TEST_F(RecordTest, PresenterValuesReadBackFromTheirOwnWords) {
    RendererRecord r;
    for (int i = 0; i <= int(CrtLook::custom); ++i) {
        r.crt.set(CrtLook(i));
        EXPECT_EQ(renderer_record_with({}, {{"QEL_CRT", r.crt.words}}).crt.value, CrtLook(i)) << r.crt.words;
    }
    for (UpscaleTechnique t : {UpscaleTechnique::dlss, UpscaleTechnique::fsr, UpscaleTechnique::xess})
        for (int q = 0; q <= int(UpscaleQuality::ultra_performance); ++q) {
            r.upscaler.set(UpscalerChoice{t, UpscaleQuality(q)});
            EXPECT_EQ(renderer_record_with({}, {{"QEL_UPSCALER", r.upscaler.words}}).upscaler.value, r.upscaler.value)
                << r.upscaler.words;
        }
    for (DlssPreset p : {DlssPreset::automatic, DlssPreset::j, DlssPreset::l}) {
        r.dlss_preset.set(p);
        EXPECT_EQ(renderer_record_with({}, {{"QEL_DLSS_PRESET", r.dlss_preset.words}}).dlss_preset.value, p);
    }
    for (FrameGenChoice f : {FrameGenChoice::off, FrameGenChoice::dlss, FrameGenChoice::fsr}) {
        r.frame_generation.set(f);
        EXPECT_EQ(renderer_record_with({}, {{"QEL_FRAMEGEN", r.frame_generation.words}}).frame_generation.value, f);
    }
    r.crt_params.set(CrtParameters{{{"gain", 2.5f}, {"mask", -0.125f}}});
    EXPECT_EQ(r.crt_params.words, "gain=2.5;mask=-0.125");
    EXPECT_EQ(renderer_record_with({}, {{"QEL_CRT_PARAMS", r.crt_params.words}}).crt_params.value, r.crt_params.value);
    r.low_latency.set(Reflex::off);
    EXPECT_EQ(renderer_record_with({}, {{"QEL_REFLEX", r.low_latency.words}}).low_latency.value, Reflex::off);
}

TEST_F(RecordTest, InternalSizeWords) {
    const struct {
        const char* words;
        InternalScale size;
    } cases[] = {{"match", {}},         {"display", {}},          {"0", {}},          {"2", {2, 0, 0}},
                 {" 3 ", {3, 0, 0}},    {"1920x1080", {0, 1920, 1080}}, {"0x1080", {}}, {"2x", {}},
                 {"wide", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(renderer_record_with({}, {{"QEL_SCENE_INTERNAL", c.words}}).scene_internal.value, c.size) << c.words;
}

TEST_F(RecordTest, HudStyleWords) {
    const struct {
        const char* words;
        HudStyle style;
    } cases[] = {{"highres", HudStyle::high_res}, {"high_res", HudStyle::high_res}, {"inline", HudStyle::inline_layer},
                 {"original", HudStyle::original}, {"original_pixels", HudStyle::original}};
    for (const auto& c : cases)
        EXPECT_EQ(renderer_record_with({}, {{"QEL_HUD_STYLE", c.words}}).hud_style.value, c.style) << c.words;
}

TEST_F(RecordTest, AnEmptyValueUnsetsAFieldAndALaterPairWins) {
    RendererRecord r = renderer_record_with({}, {{"QEL_SCENE_RT", "low"}, {"QEL_SCENE_RT", "high"}});
    EXPECT_EQ(r.rt_lighting.words, "high");
    r = renderer_record_with(r, {{"QEL_SCENE_RT", ""}});
    EXPECT_FALSE(r.rt_lighting.given());
    EXPECT_EQ(renderer_record_words(r, "QEL_SCENE_RT"), nullptr);
}

// The settings' record holds exactly the bridge's list, word for word.
TEST_F(RecordTest, TheSettingsRecordIsTheBridgesList) {
    PcSettings s;
    s.ray_traced_lighting = "medium";
    s.internal_scale = 2;
    s.hud_style = "inline";
    EXPECT_EQ(renderer_record_pairs(renderer_record_of(s)), renderer_environment(s));
    EXPECT_EQ(renderer_record_of(s).hud_style.value, std::optional<HudStyle>(HudStyle::inline_layer));
    EXPECT_EQ(renderer_record_of(s).scene_internal.value, std::optional<InternalScale>(InternalScale{2, 0, 0}));
}

// The sizes and the HUD the settings ask for, typed, at start and at Apply
// alike: the Voodoo2 picture at 1x for the exact renderer and while the
// scene source draws, the scene's size only for the fast renderer under the
// scene source; a variable given at start wins at every Apply too.
TEST_F(RecordTest, TheSettingsSizesFollowTheRendererAndTheSceneSource) {
    const struct {
        const char* renderer;
        bool scene;
        std::uint32_t internal;
        const char* voodoo;  // QEL_RENDER_SCALE's words, "" unset
        const char* scene_size;
    } cases[] = {{"gpu_fast", true, 0, "1", "match"},  {"gpu_fast", true, 3, "1", "3"},
                 {"gpu_fast", false, 0, "match", ""},  {"gpu_fast", false, 3, "3", ""},
                 {"gpu_exact", true, 3, "1", ""},      {"gpu_exact", false, 3, "1", ""},
                 {"software", true, 3, "", ""}};
    for (const auto& c : cases) {
        PcSettings s;
        s.renderer = c.renderer;
        s.scene_source = c.scene;
        s.internal_scale = c.internal;
        const RendererRecord r = renderer_record_of(s);
        const std::string tag = std::string(c.renderer) + (c.scene ? " scene " : " ") + std::to_string(c.internal);
        EXPECT_EQ(r.render_scale.given() ? r.render_scale.words : "", c.voodoo) << tag;
        EXPECT_EQ(r.scene_internal.given() ? r.scene_internal.words : "", c.scene_size) << tag;
        if (r.render_scale.given()) {
            EXPECT_EQ(*r.render_scale.value, renderer_record_with({}, {{"QEL_RENDER_SCALE", c.voodoo}}).render_scale.value)
                << tag;
        }
        EXPECT_EQ(r.hud_style.given(), c.scene) << tag;
    }

    struct OneVariable final : ProcessEnvironment {
        std::optional<std::string> get(const std::string& name) const override {
            if (name == "QEL_RENDER_SCALE") return std::string("2");
            return std::nullopt;
        }
        bool set(const std::string&, const std::string&) override { return false; }
        bool writable() const override { return false; }
    } given;
    PcSettings s;
    s.scene_source = false;
    std::ostringstream log;
    bridge_renderer_settings_into(s, given, log);
    EXPECT_EQ(renderer_record()->render_scale.value, std::optional<RenderScale>(render_scale_of(2)));
    s.internal_scale = 4;
    EXPECT_EQ(applied_renderer_record(s).render_scale.value, std::optional<RenderScale>(render_scale_of(2)));
    reset_renderer_options();
    EXPECT_EQ(applied_renderer_record(s).render_scale.value, std::optional<RenderScale>(render_scale_of(4)));
}

// Handing a record over replaces the current one whole: before any
// hand-over it is the environment's, read once; afterwards a name the record
// leaves unset reads as unset even when the environment has it; words of
// other names staged beside it are published as option words; records read
// earlier stay valid.
TEST_F(RecordTest, HandOverReplacesTheCurrentRecord) {
    ::setenv("QEL_SCENE_GOD_RAYS", "high", 1);
    ::setenv("QEL_TEST_RECORD_OTHER", "diag", 1);
    reset_renderer_record();
    EXPECT_EQ(renderer_record()->god_rays.words, "high");  // nothing handed over yet
    const std::uint64_t before = renderer_record_generation();
    publish_renderer_record(renderer_record_with({}, {{"QEL_SCENE_RT", "low"}}));
    const std::shared_ptr<const RendererRecord> first = renderer_record();
    EXPECT_EQ(first->rt_lighting.words, "low");
    EXPECT_FALSE(first->god_rays.given());
    EXPECT_STREQ(option_words("QEL_TEST_RECORD_OTHER"), "diag");
    publish_renderer_record(renderer_record_with({}, {{"QEL_SCENE_RT", "ultra"}}), {{"QEL_SCENE_ADAPTIVE", "1"}});
    EXPECT_EQ(renderer_record()->rt_lighting.words, "ultra");
    EXPECT_STREQ(option_words("QEL_SCENE_ADAPTIVE"), "1");
    EXPECT_EQ(first->rt_lighting.words, "low");
    EXPECT_EQ(renderer_record_generation(), before + 2);
    reset_renderer_record();
    EXPECT_EQ(renderer_record()->god_rays.words, "high");
    ::unsetenv("QEL_SCENE_GOD_RAYS");
    ::unsetenv("QEL_TEST_RECORD_OTHER");
}

// Readers on other threads take the current record while hand-overs
// replace it: each sees a whole record, never a torn or freed one.
TEST_F(RecordTest, ReadersSeeWholeRecordsAcrossHandOvers) {
    publish_renderer_record(renderer_record_with({}, {{"QEL_SCENE_RT", "low"}, {"QEL_SCENE_GOD_RAYS", "low"}}));
    std::atomic<bool> done{false};
    std::atomic<unsigned> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::shared_ptr<const RendererRecord> r = renderer_record();
            if (r->rt_lighting.words != r->god_rays.words) ADD_FAILURE() << "a torn record";
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        const std::string w = i % 2 ? "high" : "low";
        publish_renderer_record(renderer_record_with({}, {{"QEL_SCENE_RT", w}, {"QEL_SCENE_GOD_RAYS", w}}));
    }
    const unsigned seen = reads.load();
    while (reads.load() < seen + 100) std::this_thread::yield();
    done.store(true);
    reader.join();
}

// A renderer built from a record reads the record's options there, whatever
// is published later, and every other name from the published words.
TEST_F(RecordTest, ALookupOverARecordKeepsItsOwnOptions) {
    ::setenv("QEL_SCENE_GOD_RAYS", "high", 1);
    ::setenv("QEL_TEST_RECORD_DIAGNOSTIC", "7", 1);
    const auto lookup =
        renderer_record_lookup(std::make_shared<const RendererRecord>(renderer_record_with({}, {{"QEL_SCENE_RT", "low"}})));
    publish_renderer_record(renderer_record_with({}, {{"QEL_SCENE_RT", "ultra"}}));
    EXPECT_STREQ(lookup("QEL_SCENE_RT"), "low");
    EXPECT_EQ(lookup("QEL_SCENE_GOD_RAYS"), nullptr);  // the record leaves it unset
    EXPECT_STREQ(lookup("QEL_TEST_RECORD_DIAGNOSTIC"), "7");
    ::unsetenv("QEL_SCENE_GOD_RAYS");
    ::unsetenv("QEL_TEST_RECORD_DIAGNOSTIC");
}

}  // namespace
}  // namespace qel
