// The live renderer: records from the producer reach the renderer thread's
// Voodoo state in order, frames come back with their requests, failures are
// reported to the producer, and a session drawn on lavapipe comes back as the
// software rasterizer drew it; and the picture signals that say the arcade
// picture is alive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "runtime/gpu/presenter/compose/frame_composer.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "runtime/gpu/voodoo/record_replay.h"
#include "runtime/gpu/voodoo/voodoo_live_renderer.h"
#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "tests/gpu/voodoo/fake_backend.h"
#include "tests/graphics/voodoo/fake_live_renderer.h"
#include "tests/graphics/voodoo/pci_test_support.h"

namespace qel::gpu {
namespace {

using namespace pci_test;
using testing::FakeBackend;

// A maker whose back end the test can look at once a frame has come back.
struct Watched {
    FakeBackend* backend = nullptr;
    std::atomic<int> made{0};
    std::vector<unsigned> scales;  // each back end's, in the order made
    BackendMaker maker() {
        return [this](unsigned scale, bool) {
            auto b = std::make_unique<FakeBackend>();
            backend = b.get();
            scales.push_back(scale);
            ++made;
            return b;
        };
    }
};

LiveRenderer::FrameInfo frame(uint64_t sequence, bool pixels) {
    LiveRenderer::FrameInfo f;
    f.width = 8;
    f.height = 4;
    f.sequence = sequence;
    f.time = 1234;
    f.period = 99;
    f.cpu_readable = pixels;
    return f;
}

// The renderer takes lavapipe in this program (it refuses a CPU device
// otherwise); set before any test starts a thread.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

TEST(VoodooLiveRenderer, RecordsReachTheStateInOrderAndFramesComeBack) {
    Watched w;
    std::unique_ptr<LiveRenderer> live = create_live_renderer(2, false, w.maker());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->scale(), 2u);
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;
    EXPECT_FALSE(live->take_frame(info, pixels, false));
    EXPECT_FALSE(live->take_frame(info, pixels, true));  // nothing requested

    // Fast fill of the back buffer through register writes.
    live->append2(1, (1u << 8) | vreg::fbzMode, (1u << 9) | (1u << 14));
    live->append2(1, (1u << 8) | vreg::clipLeftRight, 8);
    live->append2(1, (1u << 8) | vreg::clipLowYHighY, 4);
    live->append2(1, (1u << 8) | 73, 0);
    for (uint32_t i = 0; i < 3; ++i) live->append_run(3, 0x20000 + 4 * i, i + 1);
    live->request_frame(frame(7, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(info.sequence, 7u);
    EXPECT_EQ(info.time, 1234u);
    EXPECT_EQ(info.period, 99u);
    EXPECT_FALSE(info.cpu_readable);
    EXPECT_TRUE(pixels.empty());
    ASSERT_NE(w.backend, nullptr);
    EXPECT_EQ(w.backend->count("fastfill"), 1u);
    EXPECT_FALSE(live->take_frame(info, pixels, true));
    EXPECT_NE(live->statistics().find("live renderer: records="), std::string::npos);
    EXPECT_NE(live->statistics().find(" frames=1 | fake"), std::string::npos) << live->statistics();

    // Six outstanding requests do not block the producer while frames finish.
    for (uint64_t s = 0; s < 8; ++s) live->request_frame(frame(s, false));
    for (uint64_t s = 0; s < 8; ++s) {
        ASSERT_TRUE(live->take_frame(info, pixels, true));
        EXPECT_EQ(info.sequence, s);
    }
}

TEST(VoodooLiveRenderer, ARecordAcrossTheRingsEndArrivesIntact) {
    Watched w;
    std::unique_ptr<LiveRenderer> live = create_live_renderer(1, false, w.maker());
    // Frame markers (ignored by the renderer) up to five words before the end of the ring.
    std::vector<uint32_t> filler(65535, 0);
    for (int i = 0; i < 255; ++i) live->record(6, filler.data(), filler.size());
    live->record(6, filler.data(), 65530);
    const uint32_t fill[8] = {(1u << 8) | vreg::fbzMode, (1u << 9) | (1u << 14), (1u << 8) | vreg::clipLeftRight, 8,
                              (1u << 8) | vreg::clipLowYHighY, 4, (1u << 8) | 73, 0};
    live->record(1, fill, 8);
    live->request_frame(frame(1, false));
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    ASSERT_EQ(w.backend->count("fastfill"), 1u);
    EXPECT_EQ(w.backend->of("fastfill")[0]->args[1], 8u);
    EXPECT_EQ(w.backend->of("fastfill")[0]->args[3], 4u);
}

TEST(VoodooLiveRenderer, RefusesRecordsOfTwoToTheTwentyThreeWords) {
    Watched w;
    std::unique_ptr<LiveRenderer> live = create_live_renderer(1, false, w.maker());
    try {
        live->record(2, nullptr, uint64_t(1) << 23);
        FAIL() << "a record of 2^23 words was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GPU renderer record too large");
    }
    live->publish();
}

TEST(VoodooLiveRenderer, AFailureOnTheRendererThreadReachesTheProducer) {
    Watched w;
    std::unique_ptr<LiveRenderer> live = create_live_renderer(1, false, w.maker());
    const uint32_t bad[] = {3u | (7u << 3)};  // an unknown triangle command
    live->record(2, bad, 1);
    live->request_frame(frame(1, false));
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;
    std::string message;
    try {
        while (live->take_frame(info, pixels, true)) {
        }
        live->publish();
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_EQ(message.rfind("GPU renderer thread failed: vertex packet does not decode: ", 0), 0u) << message;
    EXPECT_THROW(live->publish(), std::runtime_error);
}

TEST(VoodooLiveRenderer, AFailedRendererThreadHandsTheDeviceBackToTheSoftwareRasterizer) {
    Watched w;
    graphics::VoodooDump recorder(create_live_renderer(1, false, w.maker()));
    ASSERT_NE(recorder.live(), nullptr);
    std::vector<uint64_t> frames;
    VoodooDevice::Callbacks callbacks;
    callbacks.frame = [&](const VoodooDevice::Frame& f) { frames.push_back(f.sequence); };
    std::unique_ptr<VoodooDevice> device = make_device(std::move(callbacks));
    device->impl().dump = &recorder;
    device->impl().live = recorder.live();
    device->raster().set_pixel_mode(graphics::VoodooRaster::PixelMode::count_only);  // GPU-only drawing
    small_layout(*device, 1);
    put(*device, "hSync", 8 | (70u << 16));
    put(*device, "vSync", 8 | (52u << 16));
    put(*device, "backPorch", 4 | (4u << 16));
    put(*device, "videoDimensions", 64 | (48u << 16));
    const uint32_t bad[] = {3u | (7u << 3)};  // an unknown triangle command fails the renderer thread
    recorder.record(2, bad, 1);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 8 && device->impl().live != nullptr; ++i) {
        recorder.flush();  // the failure is kept by the feed; it never reaches the board
        device->advance(50'000'000);
    }
    device->advance(50'000'000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    device->impl().dump = nullptr;
    EXPECT_EQ(device->impl().live, nullptr);
    EXPECT_EQ(recorder.live(), nullptr);
    EXPECT_EQ(device->raster().pixel_mode(), graphics::VoodooRaster::PixelMode::full);
    EXPECT_NE(err.find("GPU renderer thread failed: vertex packet does not decode: "), std::string::npos) << err;
    EXPECT_NE(err.find("; the software rasterizer draws from here on"), std::string::npos) << err;
    EXPECT_FALSE(frames.empty()) << "the device goes on delivering its own frames";
}

TEST(VoodooLiveRenderer, NoBackendMeansTheSoftwareRasterizerDraws) {
    ::testing::internal::CaptureStderr();
    std::unique_ptr<LiveRenderer> live =
        create_live_renderer(1, false, [](unsigned, bool) -> std::unique_ptr<Backend> { throw std::runtime_error("no GPU here"); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(live, nullptr);
    EXPECT_NE(err.find("GPU renderer unavailable (no GPU here); the software rasterizer draws instead"), std::string::npos) << err;
}

TEST(VoodooLiveRenderer, SessionOnLavapipeComesBackAsTheSoftwareRasterizerDrewIt) {
    std::unique_ptr<LiveRenderer> live;
    try {
        live = create_live_renderer(1, true, vulkan_backend_maker());
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what();
    }
    if (!live) GTEST_SKIP() << "no Vulkan device";

    auto log = std::make_shared<testing::FakeLiveLog>();
    std::unique_ptr<VoodooDevice> device = make_device();
    graphics::VoodooDump recorder(std::make_unique<testing::FakeLiveRenderer>(log));
    device->impl().dump = &recorder;
    recorder.device_created();
    device->impl().dump_layout();
    small_layout(*device, 1);
    for (const Write& wr : drawing_state()) put(*device, wr.name, wr.value);
    for (const Write& wr : raw_triangle()) put(*device, wr.name, wr.value);
    recorder.flush();
    device->impl().dump = nullptr;

    // The recorded stream into the live renderer, then a swap, a latch of
    // every row and a frame with pixels.
    const std::vector<uint32_t> stream = log->published_stream();
    std::array<uint32_t, 13> layout{};
    for (size_t i = 0; i < stream.size();) {
        const uint32_t header = stream[i++], count = header >> 8;
        if ((header & 0xFF) == record_kind::layout) std::copy_n(stream.data() + i, 13, layout.begin());
        live->record(header & 0xFF, stream.data() + i, count);
        i += count;
    }
    const uint32_t swap[2] = {0, 0};
    live->record(5, swap, 2);
    const uint32_t latch[3] = {0, 63, 0};
    live->record(7, latch, 3);
    LiveRenderer::FrameInfo request;
    request.width = 64;
    request.height = 64;
    request.cpu_readable = true;
    live->request_frame(request);
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    ASSERT_EQ(pixels.size(), 64u * 64u);

    const std::vector<uint8_t> fb = framebuffer(*device, 0x10000);
    int wrong = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const size_t at = layout[2] + (y * layout[0] + x) * 2;  // the drawn (back) buffer
            const uint32_t v = fb[at] | (fb[at + 1] << 8);
            const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            const uint32_t want = 0xFF000000u | ((r << 3) | (r >> 2)) | (((g << 2) | (g >> 4)) << 8) |
                                  (((b << 3) | (b >> 2)) << 16);
            if (pixels[y * 64 + x] != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << pixels[y * 64 + x] << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
}

// The 150 ms rule on a made-up clock: content times in ms and what the
// signals hold after each.
TEST(VoodooLiveRenderer, ContentAfterAGapOfAtLeast150MsCountsAsAResume) {
    struct Step {
        int64_t at_ms;
        int64_t resume_ms;  // expected a_resume_ns, in ms
    };
    const Step steps[] = {
        {1000, 0},     // the first content is no resume
        {1016, 0},     // 16 ms later
        {1165, 0},     // 149 ms after the last one: no gap
        {1315, 1315},  // exactly 150 ms: a resume
        {1331, 1315},  // the resume stays until the next gap
        {2000, 2000},
    };
    picture::a_content_ns.store(0);
    picture::a_resume_ns.store(0);
    const uint64_t generation = picture::a_generation.load();
    uint64_t n = 0;
    for (const Step& s : steps) {
        note_arcade_content(s.at_ms * 1'000'000);
        ++n;
        EXPECT_EQ(picture::a_content_ns.load(), s.at_ms * 1'000'000) << s.at_ms;
        EXPECT_EQ(picture::a_resume_ns.load(), s.resume_ms * 1'000'000) << s.at_ms;
        EXPECT_EQ(picture::a_generation.load(), generation + n) << s.at_ms;
    }
    picture::a_content_ns.store(0);
    picture::a_resume_ns.store(0);
}

// Only a frame request that follows a swap is new content; two swaps before
// one request count once.
TEST(VoodooLiveRenderer, FrameRequestsAfterASwapMarkTheArcadePictureAlive) {
    Watched w;
    std::unique_ptr<LiveRenderer> live = create_live_renderer(1, false, w.maker());
    ASSERT_NE(live, nullptr);
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;
    picture::a_content_ns.store(0);
    picture::a_resume_ns.store(0);
    const uint64_t start = picture::a_generation.load();
    const uint32_t swap[2] = {0, 0};
    auto steady_ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };

    live->request_frame(frame(1, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(picture::a_generation.load(), start) << "no swap yet";
    EXPECT_EQ(picture::a_content_ns.load(), 0);

    const int64_t before = steady_ns();
    live->record(5, swap, 2);
    live->record(5, swap, 2);
    live->request_frame(frame(2, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(picture::a_generation.load(), start + 1);
    const int64_t first = picture::a_content_ns.load();
    EXPECT_GE(first, before);
    EXPECT_LE(first, steady_ns());
    EXPECT_EQ(picture::a_resume_ns.load(), 0) << "the first content is no resume";

    live->request_frame(frame(3, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(picture::a_generation.load(), start + 1) << "the swaps were used up by the last frame";
    EXPECT_EQ(picture::a_content_ns.load(), first);

    live->record(5, swap, 2);
    live->request_frame(frame(4, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(picture::a_generation.load(), start + 2);
    EXPECT_GE(picture::a_content_ns.load(), first);
    picture::a_content_ns.store(0);
    picture::a_resume_ns.store(0);
}

// Sets b_suppresses_a for the test's life and clears it at the end.
struct Suppressed {
    explicit Suppressed(bool on) { picture::b_suppresses_a.store(on); }
    ~Suppressed() { picture::b_suppresses_a.store(false); }
    void operator=(bool on) { picture::b_suppresses_a.store(on); }
};

// One fast fill of the 8 x 4 back buffer.
void fast_fill(LiveRenderer& live) {
    live.append2(1, (1u << 8) | vreg::fbzMode, (1u << 9) | (1u << 14));
    live.append2(1, (1u << 8) | vreg::clipLeftRight, 8);
    live.append2(1, (1u << 8) | vreg::clipLowYHighY, 4);
    live.append2(1, (1u << 8) | 73, 0);
}

void layout(LiveRenderer& live) {
    // Rows of 16 pixels, y origin 7, 8 x 4 visible: a 16 x 8 target.
    const uint32_t words[13] = {16, 0, 0x10000, 0xFFFFFFFFu, 0x20000, 0, 1, 16, 7, 8, 4, 0, 0};
    live.record(8, words, 13);
}

TEST(VoodooLiveRenderer, TheBackEndDrawsOnlyWhileTheArcadePictureIsWanted) {
    Watched w;
    Suppressed suppressed(true);
    std::unique_ptr<LiveRenderer> live = create_live_renderer(2, false, w.maker());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(w.made.load(), 0) << "no back end while the scene's picture replaces the arcade's";
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;

    // Suppressed: the state runs without a back end; a frame with pixels is
    // opaque black at the render scale.
    layout(*live);
    fast_fill(*live);
    live->request_frame(frame(1, true));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(w.made.load(), 0);
    ASSERT_EQ(pixels.size(), std::size_t(8 * 2 * 4 * 2));
    for (uint32_t px : pixels) ASSERT_EQ(px, 0xFF000000u);
    EXPECT_NE(live->statistics().find("| suppressed (scene_source active)"), std::string::npos) << live->statistics();

    // Wanted again: the back end is made with the size the layout gave and
    // draws.
    suppressed = false;
    fast_fill(*live);
    live->request_frame(frame(2, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    ASSERT_EQ(w.made.load(), 1);
    FakeBackend* backend = w.backend;
    EXPECT_EQ(backend->target_width(), 16u);
    EXPECT_EQ(backend->target_height(), 8u);
    EXPECT_EQ(backend->count("fastfill"), 1u);
    EXPECT_NE(live->statistics().find("| fake"), std::string::npos) << live->statistics();

    // Suppressed again: the back end is kept but draws nothing; a reset still
    // reaches it.
    suppressed = true;
    fast_fill(*live);
    live->record(13, nullptr, 0);
    live->request_frame(frame(3, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(backend->count("fastfill"), 1u) << "a detached back end draws nothing";
    EXPECT_EQ(backend->count("reset"), 1u);
    EXPECT_NE(live->statistics().find("| suppressed (scene_source active)"), std::string::npos);

    suppressed = false;
    fast_fill(*live);
    live->request_frame(frame(4, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(w.made.load(), 1) << "the kept back end is attached again";
    EXPECT_EQ(backend->count("fastfill"), 2u);
}

TEST(VoodooLiveRenderer, PixelsAskedForWhileThePresenterIsAttachedKeepTheBackEnd) {
    Watched w;
    Suppressed suppressed(true);
    std::unique_ptr<LiveRenderer> live = create_live_renderer(1, false, w.maker());
    ASSERT_NE(live, nullptr);
    live->set_presenter_attached(true);
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;
    live->request_frame(frame(1, true));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    ASSERT_EQ(w.made.load(), 1) << "a CPU copy with the presenter attached needs the back end";
    fast_fill(*live);
    live->request_frame(frame(2, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));
    EXPECT_EQ(w.backend->count("fastfill"), 1u) << "it stays attached while the picture is suppressed";
    live->set_presenter_attached(false);
}

// A new scale asked for while the renderer runs: the back end is made anew
// at it and draws what follows, each frame carries the scale of its pixels,
// and the producer reads the new scale at once. The same scale again, or a
// renderer whose back end is not made while the scene's picture stands in,
// makes no back end.
TEST(VoodooLiveRenderer, ARescaleMakesTheBackEndAnewAtTheNewScale) {
    Watched w;
    std::unique_ptr<LiveRenderer> live = create_live_renderer(1, false, w.maker());
    ASSERT_NE(live, nullptr);
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;
    struct Step {
        unsigned asked;
        std::vector<unsigned> made;
        unsigned frame_scale;
    };
    const Step steps[] = {{1, {1}, 1}, {3, {1, 3}, 3}, {3, {1, 3}, 3}, {2, {1, 3, 2}, 2}};
    uint64_t sequence = 0;
    for (const Step& s : steps) {
        live->rescale(s.asked);
        EXPECT_EQ(live->scale(), s.asked);
        fast_fill(*live);
        live->request_frame(frame(++sequence, true));
        ASSERT_TRUE(live->take_frame(info, pixels, true));
        EXPECT_EQ(w.scales, s.made) << "asked " << s.asked;
        EXPECT_EQ(info.scale, s.frame_scale);
        EXPECT_EQ(w.backend->count("fastfill"), std::size_t(s.asked == 3 && sequence == 3 ? 2 : 1))
            << "the new back end draws what follows";
    }

    Watched idle;
    Suppressed suppressed(true);
    std::unique_ptr<LiveRenderer> hidden = create_live_renderer(1, false, idle.maker());
    ASSERT_NE(hidden, nullptr);
    hidden->rescale(4);
    hidden->request_frame(frame(1, false));
    ASSERT_TRUE(hidden->take_frame(info, pixels, true));
    EXPECT_EQ(idle.made.load(), 0);
    EXPECT_EQ(info.scale, 4u);
}

TEST(VoodooLiveRenderer, DacTablesArePublishedAndGoWithEveryLatch) {
    Watched w;
    std::unique_ptr<LiveRenderer> live = create_live_renderer(1, false, w.maker());
    ASSERT_NE(live, nullptr);
    LiveRenderer::FrameInfo info;
    std::vector<uint32_t> pixels;
    const uint32_t latch[3] = {0, 3, 0};
    live->record(7, latch, 3);
    uint32_t tables[32];
    for (uint32_t i = 0; i < 32; ++i) tables[i] = 0x01020304u * (i + 1);
    uint8_t before[kDacTableBytes];
    const uint64_t generation = dac_tables(before);
    live->record(9, tables, 31);  // short: ignored
    live->record(9, tables, 32);
    live->record(7, latch, 3);
    live->request_frame(frame(1, false));
    ASSERT_TRUE(live->take_frame(info, pixels, true));

    uint8_t published[kDacTableBytes];
    EXPECT_EQ(dac_tables(published), generation + 1) << "one publication";
    EXPECT_EQ(std::memcmp(published, tables, kDacTableBytes), 0);
    ASSERT_EQ(w.backend->count("latch_scanout"), 2u);
    ASSERT_EQ(w.backend->latched_dac.size(), kDacTableBytes) << "the second latch had the tables";
    EXPECT_EQ(std::memcmp(w.backend->latched_dac.data(), tables, kDacTableBytes), 0);
}

}  // namespace
}  // namespace qel::gpu
