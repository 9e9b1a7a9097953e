// GPU presenter with a window, on the recording back end with a scripted
// swap chain: the swap chain it asks for (size, format, flags), the colour
// space and HDR10 metadata per output, exclusive fullscreen and its loss,
// the display facts, reconfiguration (resize, format change, a provider
// that changes its swap-chain kind) with the provider's notifications, a
// provider's swap chain in place of the window's and the pacing of its
// frame generator, the present of every frame, and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/presenter/presenter_error.h"

namespace qel::gpu {
namespace {

// One cache for the whole test process, so a presenter made by a later test finds what an earlier
// one left there. The directory name carries the user id, which keeps users who share a temporary
// directory out of each other's files.
ShaderCache& test_cache() {
    static ShaderCache cache = presenter_shader_cache(
        (std::filesystem::temp_directory_path() / ("qel_presenter_test_" + std::to_string(getuid()))).string());
    return cache;
}

// What the presenter did to its swap chains, shared by all it made.
struct Script {
    // Answers.
    bool tearing = false;
    bool hdr_spaces = true;  // the PQ and linear colour spaces are offered
    // 0 lets the switch to fullscreen succeed; any other code is handed back by
    // set_fullscreen(true) and the state stays as it was.
    std::int32_t fullscreen_code = kFullscreenUnsupported;
    bool has_output = true;
    OutputFacts facts{"Test Display", 2560, 1440, 144.0, false, 350.0f, 0.1f, 300.0f, 8};
    PresentResult present_result = PresentResult::presented;
    bool latency = false;                         // the chain has a frame-latency wait
    WaitResult latency_result = WaitResult::ready;
    // Record.
    int made = 0, destroyed = 0;
    // The descriptions as first asked for, one per swap chain in the order they were made. A later
    // resize changes the chain's own copy, not these.
    std::vector<SwapChainDesc> descs;
    std::vector<std::string> log;
    // Colour space, metadata and fullscreen state live here rather than in the chain, so a second
    // chain under the same script starts with what the first one left.
    ColourSpace space = ColourSpace::srgb_gamma22;
    HdrMetadata metadata;
    bool fullscreen = false;
    std::vector<std::uint32_t> present_intervals;
    std::vector<Resource> presented;
    std::vector<bool> present_tearing;
    std::vector<std::uint32_t> latency_waits;  // their bounds in ms
};

// Takes its answers from the script and writes its calls back to it. The presenter owns the chain
// and may destroy it before a test looks, so the record has to live outside. The script is held by
// reference: assigning a fresh Script resets it in place, and that is done only after the
// presenter is gone, or the old chain's destruction would be counted in the new record.
class ScriptedSwapChain final : public SwapChain {
public:
    ScriptedSwapChain(Script& s, const SwapChainDesc& d) : s_(s), desc_(d) {
        ++s_.made;
        s_.descs.push_back(d);
    }
    ~ScriptedSwapChain() override { ++s_.destroyed; }
    const SwapChainDesc& desc() const override { return desc_; }
    std::uint32_t image_count() const override { return desc_.buffer_count; }
    void image_size(std::uint32_t& w, std::uint32_t& h) const override {
        w = desc_.width;
        h = desc_.height;
    }
    bool tearing_supported() const override { return s_.tearing; }
    // Records the call before it answers, so a present that is scripted to fail still shows up in
    // the lists. The three vectors grow together: index n in each describes the same present.
    PresentResult present(Resource texture, std::uint32_t interval, bool tearing, std::uint32_t) override {
        s_.presented.push_back(texture);
        s_.present_intervals.push_back(interval);
        s_.present_tearing.push_back(tearing);
        return s_.present_result;
    }
    bool has_latency_wait() const override { return s_.latency; }
    WaitResult wait_latency(std::uint32_t timeout_ms) override {
        s_.latency_waits.push_back(timeout_ms);
        return s_.latency_result;
    }
    // Logs the format as its enumerator's number, which the tests compare as text: f28 for the
    // sdr8 output, f10 for scRGB. Only desc_ follows the new size; s_.descs keeps the original
    // request.
    void resize_buffers(std::uint32_t w, std::uint32_t h, Format f) override {
        desc_.width = w;
        desc_.height = h;
        desc_.format = f;
        s_.log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h) + " f" +
                         std::to_string(static_cast<int>(f)));
    }
    std::uint64_t rebuilds() const override { return 0; }
    // The sRGB space is offered whatever the script says; hdr_spaces = false takes away only the
    // others.
    bool colour_space_supported(ColourSpace space) const override {
        return space == ColourSpace::srgb_gamma22 || s_.hdr_spaces;
    }
    void set_colour_space(ColourSpace space) override {
        s_.space = space;
        s_.log.push_back("colour space " + std::to_string(static_cast<int>(space)));
    }
    ColourSpace colour_space() const override { return s_.space; }
    void set_hdr_metadata(const HdrMetadata& m) override { s_.metadata = m; }
    HdrMetadata hdr_metadata() const override { return s_.metadata; }
    // Only switching on can be refused, and a refusal changes no state and logs nothing. Switching
    // off succeeds even when fullscreen_code is an error.
    std::int32_t set_fullscreen(bool on) override {
        if (on && s_.fullscreen_code != 0) return s_.fullscreen_code;
        s_.fullscreen = on;
        s_.log.push_back(on ? "fullscreen on" : "fullscreen off");
        return 0;
    }
    bool fullscreen() const override { return s_.fullscreen; }
    // Without an output the caller's facts are left untouched, so the return value has to be
    // checked before they are read.
    bool output(OutputFacts& facts) const override {
        if (s_.has_output) facts = s_.facts;
        return s_.has_output;
    }

private:
    Script& s_;
    SwapChainDesc desc_;
};

// A window that is only a size; its display is the script's.
class TestWindow final : public WindowSurface {
public:
    explicit TestWindow(Script& s) : s_(s) {}
    // Reports 0 by 0, so the sizes the tests expect come from PresenterCreate and resize(), not
    // from the window.
    void drawable_size(std::uint32_t& w, std::uint32_t& h) const override { w = h = 0; }
    std::vector<std::string> vulkan_instance_extensions() const override { return {}; }
    // The factory passed in make() needs no surface, so refusing one here does not get in the way
    // of the scripted swap chains.
    std::uint64_t create_vulkan_surface(void*, std::string& error) override {
        error = "not a Vulkan window";
        return 0;
    }
    bool output(OutputFacts& facts) const override {
        if (s_.has_output) facts = s_.facts;
        return s_.has_output;
    }

private:
    Script& s_;
};

// A provider that logs its notifications and can change its kind.
class LoggingProvider final : public DeviceProvider {
public:
    // The tests hand in script.log, so the provider's notifications and the swap chain's own calls
    // land in one list and their relative order can be checked.
    explicit LoggingProvider(std::vector<std::string>& log) : log_(log) {}
    std::uint32_t state_generation() override { return generation; }
    SwapChainKind swap_chain_kind() override { return kind; }
    void swap_chain_created(Device&, std::uint32_t w, std::uint32_t h, Format) override {
        log_.push_back("provider created " + std::to_string(w) + "x" + std::to_string(h));
    }
    void swap_chain_releasing() override { log_.push_back("provider releasing"); }
    void swap_chain_released() override { log_.push_back("provider released"); }
    std::uint32_t generation = 0;
    SwapChainKind kind = SwapChainKind::plain;

private:
    std::vector<std::string>& log_;
};

// Holds what a windowed presenter needs and the script its swap chains report to. The device, the
// exchange and the shader cache are shared by all presenters that one test makes.
class WindowedPresenterTest : public ::testing::Test {
protected:
    // The new presenter is fully built before the assignment destroys the old one. A test that
    // makes a second presenter therefore resets the first beforehand, or two would be alive on the
    // same exchange and script at once.
    void make(std::uint32_t w, std::uint32_t h, PresenterEnvironment env = {}, PresentOptions options = {}) {
        PresenterCreate create;
        create.width = w;
        create.height = h;
        create.options = options;
        presenter = std::make_unique<GpuPresenter>(
            device, create, env, test_cache(), exchange, &window,
            [this](Device&, const SwapChainDesc& d) { return std::make_unique<ScriptedSwapChain>(script, d); });
        presenter->set_wait_step_ms(1);
    }
    // The presenter goes first, since its teardown still notifies the provider and destroys a
    // chain that writes to the script. The provider is registered outside the fixture and usually
    // lives in a test body, so the registration is cleared here to keep the next test from finding
    // a dead one.
    void TearDown() override {
        presenter.reset();
        set_device_provider(nullptr);
        exchange.bind_device(&device, {});
        exchange.clear();
    }

    // Declared first and so destroyed last: the window refers to it, and the swap chains write to
    // it in their destructors.
    Script script;
    TestWindow window{script};
    RecordingDevice device;
    SourceExchange exchange;
    std::unique_ptr<GpuPresenter> presenter;
};

// In the flags column 64 goes with the frame-latency object and 2048 with tearing, so a window
// with both asks for 64 | 2048 and one paced by the vertical blank without tearing asks for 0.
TEST_F(WindowedPresenterTest, SwapChainDescriptionFlagsAndStatusText) {
    struct Case {
        const char* what;
        bool tearing, pacing_vblank;
        std::uint32_t flags;
        const char* text;
    };
    const Case cases[] = {
        {"tearing support", true, false, 64 | 2048, "plain flip-discard, 3 buffers, tearing allowed, sdr8"},
        {"no tearing", false, false, 64, "plain flip-discard, 3 buffers, sdr8"},
        {"vblank pacing drops the latency object", false, true, 0, "plain flip-discard, 3 buffers, sdr8"},
    };
    // Each case starts from a fresh script and drops its presenter at the end, so made == 1 and
    // descs[0] refer to that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Script{};
        script.tearing = c.tearing;
        PresenterEnvironment env;
        env.pacing_vblank = c.pacing_vblank;
        make(4, 4, env);
        // Must stop the test on failure, as descs[0] is read next.
        ASSERT_EQ(script.made, 1);
        EXPECT_EQ(script.descs[0].width, 8u) << "at least 8 by 8";
        EXPECT_EQ(script.descs[0].height, 8u);
        EXPECT_EQ(script.descs[0].format, Format::r8g8b8a8_unorm);
        EXPECT_EQ(script.descs[0].buffer_count, 3u);
        EXPECT_EQ(presenter->swap_chain_flags(), c.flags);
        EXPECT_FALSE(presenter->has_latency_object()) << "no window system here gives one";
        const PresenterStats stats = presenter->statistics();
        EXPECT_EQ(stats.swap_chain, c.text);
        EXPECT_EQ(stats.refresh_histogram, (std::array<std::uint64_t, 7>{})) << "no frame statistics yet";
        const DisplayInfo d = presenter->display();
        EXPECT_EQ(d.format, "sdr8");
        EXPECT_EQ(d.window_mode, "borderless");
        EXPECT_EQ(d.tearing_supported, c.tearing);
        EXPECT_EQ(script.space, ColourSpace::srgb_gamma22);
        EXPECT_FALSE(script.metadata.hdr10) << "SDR clears the HDR metadata";
        presenter.reset();
    }
}

// Runs one presenter through HDR10, new HDR10 levels and then scRGB, to tell apart a change that
// only renews the metadata from one that has to rebuild the buffers.
TEST_F(WindowedPresenterTest, HdrOutputsSetTheirColourSpaceAndMetadata) {
    PresenterEnvironment env;
    env.hdr_force = true;  // the scripted display is SDR
    PresentOptions o;
    o.output = OutputFormat::hdr10;
    // Chosen with fractions and beyond 16 bits so that rounding and clamping both show: 70000.4
    // becomes 70000 in the 32-bit mastering field but 65535 in the content light level, and a
    // paper white of 203.5 becomes 204.
    o.peak_nits = 70000.4f;
    o.paper_white_nits = 203.5f;
    make(1280, 720, env, o);
    EXPECT_EQ(presenter->output(), OutputFormat::hdr10);
    EXPECT_EQ(script.descs[0].format, Format::r10g10b10a2_unorm);
    EXPECT_EQ(script.space, ColourSpace::pq_2020);
    const HdrMetadata& m = script.metadata;
    ASSERT_TRUE(m.hdr10);
    // The BT.2020 primaries and D65 white in the HDR10 unit of 1/50000: red x is 0.708 * 50000 =
    // 35400. Red y, 0.292 * 50000 = 14600, is expected as 14599, and white x as 15634 rather than
    // 15635, so a change in how the conversion rounds shows up here.
    EXPECT_EQ(m.red[0], 35400);
    EXPECT_EQ(m.red[1], 14599);
    EXPECT_EQ(m.green[0], 8500);
    EXPECT_EQ(m.green[1], 39850);
    EXPECT_EQ(m.blue[0], 6550);
    EXPECT_EQ(m.blue[1], 2300);
    EXPECT_EQ(m.white[0], 15634);
    EXPECT_EQ(m.white[1], 16450);
    EXPECT_EQ(m.max_mastering_luminance, 70000u);
    EXPECT_EQ(m.min_mastering_luminance, 1u);
    EXPECT_EQ(m.max_content_light_level, 65535) << "limited to 16 bits";
    EXPECT_EQ(m.max_frame_average_light_level, 204);
    EXPECT_EQ(presenter->statistics().swap_chain, "plain flip-discard, 3 buffers, hdr10");

    // New levels without a rebuild set the metadata again.
    o.peak_nits = 600.0f;
    presenter->set_options(o);
    presenter->reconfigure();
    // Size and format are the same as before, so the chain is kept and no resize is counted; only
    // the metadata is sent again.
    EXPECT_EQ(script.made, 1);
    EXPECT_EQ(script.metadata.max_content_light_level, 600);
    EXPECT_EQ(presenter->statistics().resizes, 0u);

    // scRGB: linear colour space, metadata cleared, a rebuild in the new format.
    o.output = OutputFormat::scrgb;
    presenter->set_options(o);
    presenter->reconfigure();
    EXPECT_EQ(script.space, ColourSpace::linear_709);
    EXPECT_FALSE(script.metadata.hdr10);
    // The colour space is the last entry, so it is set after the buffers have their new format.
    // The size in the resize entry is unchanged; the format alone forces the rebuild.
    EXPECT_EQ(script.log.back(), "colour space 1");
    EXPECT_NE(std::find(script.log.begin(), script.log.end(), "resize 1280x720 f10"), script.log.end());
    EXPECT_EQ(presenter->statistics().resizes, 1u);
}

// The buffers and the reported output stay hdr10 although the PQ space is not offered. Nothing
// falls back to SDR; the mismatch is reported through the display's detail text.
TEST_F(WindowedPresenterTest, ARefusedHdrColourSpaceKeepsTheOutputAndSaysSo) {
    script.hdr_spaces = false;
    PresenterEnvironment env;
    env.hdr_force = true;
    PresentOptions o;
    o.output = OutputFormat::hdr10;
    make(640, 480, env, o);
    EXPECT_EQ(presenter->output(), OutputFormat::hdr10);
    EXPECT_EQ(script.space, ColourSpace::srgb_gamma22) << "not set";
    EXPECT_EQ(presenter->display().detail, "the swap chain refused the HDR colour space; colours will be wrong");
}

TEST_F(WindowedPresenterTest, TheDisplayComesFromTheSwapChainOutput) {
    // 62 letters plus the two bytes of the last character make 64. Cutting at 63 would keep the
    // lead byte 0xc3 alone, which is not valid UTF-8, so the name ends at 62 bytes.
    script.facts.name = std::string(62, 'a') + "\xc3\xa9" + "tail";  // the two-byte character straddles byte 63
    script.facts.refresh_hz = 1.0;
    script.facts.max_nits = 600.0f;
    PresentOptions o;
    o.output = OutputFormat::hdr10;
    // No hdr_force this time, so the request for hdr10 depends on the display's own state. The
    // display counts as capable because of its 600 nits, yet HDR is not active on it, and the
    // output falls back to sdr8.
    make(640, 480, {}, o);
    const DisplayInfo d = presenter->display();
    EXPECT_EQ(d.output, std::string(62, 'a')) << "cut before the character, not inside it";
    EXPECT_EQ(d.width, 2560u);
    EXPECT_EQ(d.refresh_hz, 60.0) << "1 Hz is taken as 60";
    EXPECT_TRUE(d.hdr_capable) << "above 400 nits";
    EXPECT_FALSE(d.hdr_active);
    EXPECT_EQ(d.adapter, device.info().adapter);
    EXPECT_EQ(d.format, "sdr8");
    EXPECT_EQ(d.detail, "HDR requested (hdr10) but HDR is off for this display in the desktop's settings; showing SDR");

    // Changed before the next presenter is made, which then finds no display from either the chain
    // or the window. The name is empty, the refresh rate falls back to 60 and the detail gives a
    // different reason for showing SDR.
    script.has_output = false;
    presenter.reset();
    make(640, 480, {}, o);
    EXPECT_EQ(presenter->display().output, "");
    EXPECT_EQ(presenter->display().refresh_hz, 60.0);
    EXPECT_EQ(presenter->display().detail,
              "HDR requested (hdr10) but the display could not be identified; showing SDR");
}

// Covers three outcomes of asking for exclusive fullscreen: refused, granted, and granted but
// later taken away. The first needs no setup, because a fresh script refuses with
// kFullscreenUnsupported.
TEST_F(WindowedPresenterTest, ExclusiveFullscreenFailsOverToBorderlessAndItsLossIsReported) {
    PresenterEnvironment env;
    env.exclusive_fullscreen = true;
    make(800, 600, env);
    EXPECT_EQ(presenter->display().window_mode, "exclusive (failed: VK_ERROR_FEATURE_NOT_PRESENT: the graphics driver does not offer this), borderless");

    presenter.reset();
    script = Script{};
    // Replacing the script after the first presenter is gone also restarts the counters, which is
    // why destroyed is 1 and not 2 at the end.
    script.fullscreen_code = 0;
    make(800, 600, env);
    EXPECT_EQ(presenter->display().window_mode, "exclusive");
    EXPECT_EQ(presenter->statistics().swap_chain, "plain flip-discard, 3 buffers, exclusive fullscreen, sdr8");

    script.fullscreen = false;  // the system took the window out of fullscreen
    presenter->resize(1024, 768);
    // The chain now says it is not fullscreen although the presenter had switched it on; after
    // this call the window mode reports the loss.
    presenter->reconfigure();
    EXPECT_EQ(presenter->display().window_mode, "exclusive (lost), borderless");

    presenter.reset();
    EXPECT_EQ(script.destroyed, 1);
}

// Follows one provider through a resize, a minimised window, a change of swap-chain kind and
// teardown. "provider releasing" comes before the buffers are touched; "provider released" follows
// only when the swap chain itself goes away.
TEST_F(WindowedPresenterTest, ResizesRebuildTheBuffersWithTheProviderTold) {
    std::vector<std::string>& log = script.log;
    LoggingProvider provider(log);
    set_device_provider(&provider);
    make(640, 480);
    EXPECT_EQ(log.back(), "provider created 640x480");

    log.clear();
    presenter->resize(1024, 576);
    presenter->reconfigure();
    // The order matters: the provider has to let go of the old back buffers before the resize
    // replaces them, and it hears of the new ones only once size and colour space are in place.
    const std::vector<std::string> want = {"provider releasing", "resize 1024x576 f28", "colour space 0",
                                           "provider created 1024x576"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(presenter->width(), 1024u);
    EXPECT_EQ(presenter->statistics().back_buffer_width, 1024u);
    EXPECT_EQ(presenter->statistics().resizes, 1u);

    log.clear();
    presenter->resize(0, 0);  // minimised: keep the buffers
    presenter->reconfigure();
    // An empty log means neither the chain nor the provider was touched, so coming back from
    // minimised finds the buffers at 1024 by 576.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(presenter->width(), 1024u);

    // A provider that changes its swap-chain kind gets a new swap chain.
    provider.generation = 1;
    provider.kind = SwapChainKind::streamline_proxy;
    presenter->reconfigure();
    // The kind is fixed when a chain is made, so resizing cannot change it: a second chain is made
    // and the first destroyed.
    EXPECT_EQ(script.made, 2);
    EXPECT_EQ(script.destroyed, 1);
    // Guards the indexing below. What follows the two release entries is left open.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "provider releasing");
    EXPECT_EQ(log[1], "provider released");
    EXPECT_EQ(script.descs[1].width, 1024u) << "the current size carries over";
    EXPECT_EQ(presenter->statistics().swap_chain, "Streamline proxy flip-discard, 3 buffers, sdr8");

    log.clear();
    // Done inside the test, while the local provider still exists, because teardown calls it twice
    // more.
    presenter.reset();
    const std::vector<std::string> teardown = {"provider releasing", "provider released"};
    EXPECT_EQ(log, teardown);
}

TEST_F(WindowedPresenterTest, EveryFramePresentsItsTargetWithTheSyncInterval) {
    PresentOptions o;
    // The option is not the interval itself: sync 1 presents with interval 0, and sync 0, vsync,
    // with interval 1.
    o.sync = 1;  // immediate
    make(320, 240, {}, o);
    const std::vector<std::uint32_t> pixels(64 * 48, 0xff0000ffu);
    presenter->submit_cpu_image(pixels.data(), 64, 48, 1);
    ASSERT_TRUE(presenter->render_and_present());
    // No new image was submitted, yet the frame is drawn and presented again, into the next back
    // buffer.
    ASSERT_TRUE(presenter->render_and_present());
    ASSERT_EQ(script.presented.size(), 2u);
    EXPECT_TRUE(script.presented[0] == presenter->back_buffer(0));
    EXPECT_TRUE(script.presented[1] == presenter->back_buffer(1));
    EXPECT_EQ(script.present_intervals, (std::vector<std::uint32_t>{0, 0}));
    // The target is back in the present state before it is shown.
    const auto barriers = device.executed_lines("barrier");
    ASSERT_FALSE(barriers.empty());
    // The last barrier executed belongs to the second frame's target and ends in 0x0, the present
    // state. Any barrier recorded after it would fail this check.
    EXPECT_EQ(barriers.back(), "barrier r" + std::to_string(presenter->back_buffer(1).id) + " 0x4 -> 0x0");

    o.sync = 0;
    presenter->set_options(o);
    // Set before the third frame, whose present is still recorded with its interval and is counted
    // as out of date. The result of render_and_present() is not checked for it.
    script.present_result = PresentResult::out_of_date;
    presenter->reconfigure();
    presenter->render_and_present();
    EXPECT_EQ(script.present_intervals.back(), 1u) << "vsync waits for the blank";
    EXPECT_EQ(presenter->out_of_date_presents(), 1u);
}

// A provider with a frame generator: for its kind it puts a swap chain of
// its own in place of the window's, which shows each present twice (a
// generated frame, then the real one), and it says whether the generator
// runs and paces itself.
class GeneratingProvider final : public DeviceProvider {
public:
    // Owns the window's chain and passes calls on to it, so the script still sees everything. The
    // latency wait is not forwarded: the base class's versions answer for it.
    class Doubling final : public SwapChain {
    public:
        explicit Doubling(std::unique_ptr<SwapChain> plain) : plain_(std::move(plain)) {}
        const SwapChainDesc& desc() const override { return plain_->desc(); }
        std::uint32_t image_count() const override { return plain_->image_count(); }
        void image_size(std::uint32_t& w, std::uint32_t& h) const override { plain_->image_size(w, h); }
        bool tearing_supported() const override { return plain_->tearing_supported(); }
        // One frame from the presenter gives two entries in script.presented. Only the second
        // result is returned; the first is dropped.
        PresentResult present(Resource t, std::uint32_t i, bool tear, std::uint32_t ms) override {
            plain_->present(t, i, tear, ms);
            return plain_->present(t, i, tear, ms);
        }
        void resize_buffers(std::uint32_t w, std::uint32_t h, Format f) override { plain_->resize_buffers(w, h, f); }
        std::uint64_t rebuilds() const override { return 0; }
        bool colour_space_supported(ColourSpace c) const override { return plain_->colour_space_supported(c); }
        void set_colour_space(ColourSpace c) override { plain_->set_colour_space(c); }
        ColourSpace colour_space() const override { return plain_->colour_space(); }
        void set_hdr_metadata(const HdrMetadata& m) override { plain_->set_hdr_metadata(m); }
        HdrMetadata hdr_metadata() const override { return plain_->hdr_metadata(); }
        std::int32_t set_fullscreen(bool on) override { return plain_->set_fullscreen(on); }
        bool fullscreen() const override { return plain_->fullscreen(); }
        bool output(OutputFacts& f) const override { return plain_->output(f); }

    private:
        std::unique_ptr<SwapChain> plain_;
    };

    SwapChainKind swap_chain_kind() override { return SwapChainKind::fsr_frame_generation; }
    // Builds the window's own chain through the factory it is given and wraps it. The kind and the
    // window of each call are kept, so the test can also tell how often the provider was asked.
    std::unique_ptr<SwapChain> create_swap_chain(Device& device, WindowSurface* window, const SwapChainDesc& desc,
                                                 SwapChainKind kind, const SwapChainFactory& plain) override {
        kinds.push_back(kind);
        windows.push_back(window);
        return std::make_unique<Doubling>(plain(device, desc));
    }
    bool frame_generation_active() override { return active; }
    bool generator_paces() override { return paces; }

    std::vector<SwapChainKind> kinds;
    std::vector<WindowSurface*> windows;
    bool active = false, paces = false;
};

// Checks who makes the swap chain, that one rendered frame reaches the window twice, and when the
// presenter has to space the generator's frames itself.
TEST_F(WindowedPresenterTest, AProvidersSwapChainTakesThePresentsAndItsGeneratorIsPacedUnlessItPacesItself) {
    GeneratingProvider provider;
    set_device_provider(&provider);
    PresentOptions o;
    o.sync = 1;
    make(320, 240, {}, o);
    ASSERT_EQ(provider.kinds, std::vector<SwapChainKind>{SwapChainKind::fsr_frame_generation});
    EXPECT_EQ(provider.windows[0], &window);
    EXPECT_EQ(script.made, 1) << "the window's own swap chain is the one under the provider's";
    EXPECT_EQ(presenter->swap_chain_flags() & 64u, 0u) << "no frame-latency object under a frame generator";
    const std::vector<std::uint32_t> pixels(64 * 48, 0xff0000ffu);
    presenter->submit_cpu_image(pixels.data(), 64, 48, 1);
    ASSERT_TRUE(presenter->render_and_present());
    EXPECT_EQ(script.presented.size(), 2u);

    // A period of 0 means no pacing: the generator is off or paces itself. Otherwise a generated
    // and a real frame share each period, so it lasts two refreshes of the scripted 144 Hz
    // display: 2 / 144 s, about 13.9 ms.
    const struct {
        bool active, paces;
        double period;
    } cases[] = {{false, false, 0.0}, {true, true, 0.0}, {true, false, 2.0 / 144}};
    for (const auto& c : cases) {
        provider.active = c.active, provider.paces = c.paces;
        EXPECT_NEAR(presenter->generator_frame_period(), c.period, 1e-12) << c.active << c.paces;
    }
    presenter.reset();

    // An offscreen presenter has no swap chain for a generator to show in.
    PresenterCreate create;
    // The provider is still in the state of the last case, active and not pacing itself, which
    // gave 2 / 144 with a window. The 0 below therefore comes from being offscreen, and kinds
    // staying at one entry shows the provider was not asked for another chain.
    create.width = 320, create.height = 240;
    create.offscreen = true;
    presenter = std::make_unique<GpuPresenter>(device, create, PresenterEnvironment{}, test_cache(), exchange);
    EXPECT_EQ(presenter->generator_frame_period(), 0.0);
    EXPECT_EQ(provider.kinds.size(), 1u);
    presenter.reset();
}

TEST_F(WindowedPresenterTest, PresentsMayTearOnlyWithoutVsyncWhereTearingIsSupported) {
    struct Case {
        std::uint8_t sync;
        bool supported;
        bool tearing;
    };
    // Columns are sync, support and expected tearing. Both 1 and 2 tear where the chain supports
    // it; 0 is vsync and must not, even with support.
    for (const Case c : {Case{1, true, true}, Case{1, false, false}, Case{0, true, false}, Case{2, true, true}}) {
        SCOPED_TRACE(std::to_string(c.sync) + (c.supported ? " supported" : " unsupported"));
        script = Script{};
        script.tearing = c.supported;
        PresentOptions o;
        o.sync = c.sync;
        make(320, 240, {}, o);
        const std::vector<std::uint32_t> pixels(64 * 48, 0xff0000ffu);
        presenter->submit_cpu_image(pixels.data(), 64, 48, 1);
        presenter->render_and_present();
        ASSERT_EQ(script.present_tearing.size(), 1u);
        EXPECT_EQ(script.present_tearing[0], c.tearing);
        presenter.reset();
    }
}

// The arguments of latency_wait() are vsync and whether the picture is continuous. It returns true
// only when it has waited in place of the vertical blank; the waits themselves are counted from
// the bounds the script records.
TEST_F(WindowedPresenterTest, TheFrameLatencyWaitRunsLateOrEarlyAndStopsAfterThreeMisses) {
    script.latency = true;
    PresentOptions o;
    o.sync = 1;
    make(320, 240, {}, o);
    ASSERT_TRUE(presenter->has_latency_object());
    const std::vector<std::uint32_t> pixels(64 * 48, 0xff0000ffu);

    // A still picture without vsync waits on nothing; a continuous one
    // leaves the wait to the recording, which waits just before it presents.
    EXPECT_FALSE(presenter->latency_wait(false, false));
    EXPECT_TRUE(script.latency_waits.empty());
    // Waits on nothing yet but leaves a request behind. The next render_and_present() carries it
    // out, bounded by 40 ms, and uses it up, so the frame after that does not wait.
    EXPECT_FALSE(presenter->latency_wait(false, true));
    EXPECT_TRUE(script.latency_waits.empty());
    presenter->submit_cpu_image(pixels.data(), 64, 48, 1);
    presenter->render_and_present();
    EXPECT_EQ(script.latency_waits, (std::vector<std::uint32_t>{40}));
    presenter->render_and_present();
    EXPECT_EQ(script.latency_waits.size(), 1u) << "one wait for one request";

    // With vsync a continuous picture waits up to 100 ms in place of the blank.
    EXPECT_TRUE(presenter->latency_wait(true, true));
    // Vsync with a still picture adds no wait, so the 100 from the call before is the last entry.
    EXPECT_FALSE(presenter->latency_wait(true, false));
    EXPECT_EQ(script.latency_waits, (std::vector<std::uint32_t>{40, 100}));
    presenter.reset();

    // Waiting early: three timeouts in a row switch the waits off.
    script = Script{};
    script.latency = true;
    script.latency_result = WaitResult::timeout;
    PresenterEnvironment early;
    // Moves the wait into latency_wait() itself, so the loop below needs no rendering. The bound
    // without vsync is still 40 ms.
    early.wait_early = true;
    make(320, 240, early, o);
    // Calls one to three each time out; the third switches the path off, so calls four and five
    // add no entry.
    for (int i = 0; i < 5; ++i) presenter->latency_wait(false, true);
    EXPECT_EQ(script.latency_waits, (std::vector<std::uint32_t>{40, 40, 40}));
    EXPECT_EQ(presenter->latency_timeouts(), 3u);
    EXPECT_FALSE(presenter->latency_path());
}

// Whatever the factory throws has to reach the caller as an HrError, with the general failure in
// what() and the factory's own message in cause().
TEST_F(WindowedPresenterTest, AFailingSwapChainFactoryFailsConstruction) {
    PresenterCreate create;
    create.width = 640;
    create.height = 480;
    try {
        GpuPresenter p(device, create, {}, test_cache(), exchange, &window,
                         [](Device&, const SwapChainDesc&) -> std::unique_ptr<SwapChain> {
                             throw DeviceUnavailable("the window gave no Vulkan surface");
                         });
        // Reached only if the constructor returns, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "constructed without a swap chain";
    } catch (const HrError& e) {
        EXPECT_STREQ(e.what(), "presenter: swap chain creation failed (VK_ERROR_INITIALIZATION_FAILED: the graphics driver could not set this up)");
        EXPECT_EQ(e.cause(), "the window gave no Vulkan surface");
    }
    // No destructor runs for an object whose constructor throws, so the constructor itself must
    // not leave the exchange marked as attached.
    EXPECT_FALSE(exchange.attached.load());
    // Without a factory the device's own is asked, and the recorder presents to no window.
    try {
        GpuPresenter p(device, create, {}, test_cache(), exchange, &window);
        ADD_FAILURE() << "the recording device made a swap chain";
    } catch (const HrError& e) {
        EXPECT_STREQ(e.what(), "presenter: swap chain creation failed (VK_ERROR_INITIALIZATION_FAILED: the graphics driver could not set this up)");
    }
}

// The first failure is usually the cause and later ones its consequences, so error() keeps the
// first text while the statistics count both.
TEST_F(WindowedPresenterTest, AFailedPresenterKeepsItsFirstReason) {
    make(320, 240);
    EXPECT_TRUE(presenter->healthy());
    presenter->fail("presenter: Present failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was reset, hung or removed)");
    presenter->fail("a later failure");
    EXPECT_FALSE(presenter->healthy());
    EXPECT_EQ(presenter->error(), "presenter: Present failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was reset, hung or removed)");
    EXPECT_EQ(presenter->statistics().errors, 2u);
}

}  // namespace
}  // namespace qel::gpu
