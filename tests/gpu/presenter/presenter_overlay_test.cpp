// The presenter's menu overlay and frame requests on the recording back
// end: an interface frame's draws, scissors and expanded vertices, draws of
// uploaded, held and unknown textures, uploads of replaced overlays, overlays
// that draw nothing, indices outside the lists, uploads that wait for a free
// descriptor, a change too large for one frame's uploads and the small
// changes in force beside it, dropped CPU pictures, a capture served after
// its timeout, and the cached layer composite of the post-stage path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>

#include "runtime/gpu/device/presentation/device_provider.h"
#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/presenter/compose/frame_composer.h"

namespace qel::gpu {
namespace {

namespace fs = std::filesystem;

ShaderCache& test_cache() {
    static ShaderCache cache = presenter_shader_cache(
        (fs::temp_directory_path() / ("qel_presenter_test_" + std::to_string(getuid()))).string());
    return cache;
}

OverlayTexture tex(std::uint64_t id, std::uint32_t w, std::uint32_t h) {
    return OverlayTexture{id, w, h, std::vector<std::uint32_t>(std::size_t(w) * h, 0xffffffffu)};
}

// A list of `n` quads, quad i naming texture `keys[i]`.
std::unique_ptr<OverlayFrame> quads(const std::vector<std::uint64_t>& keys,
                                    std::vector<OverlayTexture> textures = {}) {
    auto list = std::make_unique<OverlayFrame>();
    list->textures = std::move(textures);
    list->display_size = {64, 64};
    for (std::uint64_t key : keys) {
        const auto base = static_cast<std::uint16_t>(list->vertices.size() / sizeof(OverlayVertex));
        list->add_vertex({0, 0, 0, 0, 0xffffffffu});
        list->add_vertex({8, 0, 1, 0, 0xffffffffu});
        list->add_vertex({8, 8, 1, 1, 0xffffffffu});
        OverlayCommand c;
        c.clip_rect = {0, 0, 64, 64};
        c.texture_key = key;
        c.element_count = 3;
        c.first_index = static_cast<std::uint32_t>(list->indices.size());
        for (std::uint16_t k : {0, 1, 2}) list->indices.push_back(std::uint16_t(base + k));
        list->commands.push_back(c);
    }
    return list;
}

class PresenterOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        PresenterCreate create;
        create.width = 64;
        create.height = 64;
        create.offscreen = true;
        presenter = std::make_unique<GpuPresenter>(device, create, PresenterEnvironment{}, test_cache(), exchange);
        presenter->set_wait_step_ms(1);
        std::vector<std::uint32_t> picture(16 * 16, 0xff808080u);
        presenter->submit_cpu_image(picture.data(), 16, 16, 1);
    }
    void TearDown() override {
        presenter.reset();
        exchange.bind_device(&device, {});
        exchange.clear();
    }
    // Overlay draws (triangles of three vertices from the vertex buffer)
    // of one frame.
    int overlay_draws() {
        const std::size_t mark = device.executed().size();
        presenter->render_and_present();
        int n = 0;
        bool overlay = false;
        for (std::size_t i = mark; i < device.executed().size(); ++i) {
            const auto& c = device.executed()[i];
            if (c.op == "set_vertex_buffer") overlay = true;
            if (overlay && c.op == "draw") ++n;
        }
        return n;
    }

    RecordingDevice device;
    SourceExchange exchange;
    std::unique_ptr<GpuPresenter> presenter;
};

TEST_F(PresenterOverlay, HeldAndUnknownTexturesAreSkippedWhileTheOtherCommandsDraw) {
    presenter->set_overlay(quads({1, kHeldPictureKey, 0xDEAD, 1}, {tex(1, 4, 4)}));
    EXPECT_EQ(overlay_draws(), 2) << "no hold was asked for and no source knows 0xDEAD";
    EXPECT_EQ(overlay_draws(), 2) << "the overlay is drawn again each frame";
    EXPECT_FALSE(presenter->held_picture());
    picture::hold_request.fetch_add(1);
    overlay_draws();  // this frame holds its picture before the overlay
    ASSERT_TRUE(presenter->held_picture());
    EXPECT_EQ(picture::hold_ready.load(), picture::hold_request.load());
    EXPECT_EQ(overlay_draws(), 3) << "the held picture now draws";
}

TEST_F(PresenterOverlay, AnInterfaceFrameDrawsEachCommandWithItsScissorAndItsOwnVertices) {
    // The record as the interface builds it: a display at (10, 20) of half
    // the target's size, two draw lists laid end to end (indices not
    // rebased: the second list's command reaches its vertices through its
    // vertex offset), and one command clipped away entirely.
    auto f = std::make_unique<OverlayFrame>();
    f->display_pos = {10, 20};
    f->display_size = {32, 32};
    for (int k = 0; k < 3; ++k) f->add_vertex({float(10 + k), 20, 0, 0, 0xFF000001u + std::uint32_t(k)});
    for (int k = 0; k < 4; ++k) f->add_vertex({float(20 + k), 30, 1, 1, 0xFF000010u + std::uint32_t(k)});
    f->indices = {0, 1, 2, 0, 1, 2, 1, 2, 3};
    auto cmd = [](std::array<float, 4> clip, std::uint32_t n, std::uint32_t first, std::uint32_t offset) {
        OverlayCommand c;
        c.clip_rect = clip;
        c.texture_key = 1;
        c.element_count = n;
        c.first_index = first;
        c.vertex_offset = offset;
        return c;
    };
    f->commands = {cmd({10, 20, 42, 52}, 3, 0, 0), cmd({12.5f, 21.2f, 30.1f, 40}, 6, 3, 3),
                   cmd({50, 20, 60, 30}, 3, 0, 0)};
    f->textures = {tex(1, 2, 2)};
    const OverlayFrame sent = *f;
    presenter->set_overlay(std::move(f));

    const std::size_t mark = device.executed().size();
    presenter->render_and_present();
    std::vector<std::string> lines;
    bool overlay = false;
    for (std::size_t i = mark; i < device.executed().size(); ++i) {
        const auto& c = device.executed()[i];
        if (c.op == "set_vertex_buffer") overlay = true;
        if (overlay && (c.op == "set_scissor" || c.op == "draw")) lines.push_back(c.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"set_scissor 0 0 64 64", "draw 3 x1 from 0", "set_scissor 5 2 41 40",
                                               "draw 6 x1 from 3"}))
        << "doubled onto the 64 x 64 target; the third command lies outside it";

    const Slot* used = nullptr;
    for (std::uint32_t s = 0; s < 3; ++s)
        if (presenter->slot(s).vertices_mapped) used = &presenter->slot(s);
    ASSERT_NE(used, nullptr);
    // The draws read expanded vertices: index + vertex offset of each command.
    const std::uint32_t expect[] = {0, 1, 2, 3, 4, 5, 4, 5, 6};
    for (std::size_t k = 0; k < 9; ++k) {
        OverlayVertex v;
        std::memcpy(&v, used->vertices_mapped + k * sizeof v, sizeof v);
        EXPECT_EQ(v.colour, sent.vertex(expect[k]).colour) << "vertex " << k;
        EXPECT_EQ(v.x, sent.vertex(expect[k]).x) << "vertex " << k;
    }
}

TEST_F(PresenterOverlay, UploadsOfAnOverlayReplacedOrRemovedBeforeAFrameTookItAreKept) {
    presenter->set_overlay(quads({1}, {tex(1, 4, 4)}));
    presenter->set_overlay(nullptr);                              // the menu closed before a frame was drawn
    presenter->set_overlay(quads({1, 2}, {tex(2, 4, 4)}));        // and opened again
    presenter->set_overlay(quads({1, 2, 3}, {tex(3, 4, 4)}));     // replaced once more
    EXPECT_EQ(overlay_draws(), 3) << "all three textures arrived with the one frame drawn";
    EXPECT_EQ(presenter->overlay_textures().size(), 3u);
    EXPECT_EQ(presenter->overlay_textures().at(1).descriptor, 0u) << "in the order they were sent";
    EXPECT_EQ(presenter->overlay_textures().at(3).descriptor, 2u);
    presenter->set_overlay(nullptr);
    EXPECT_EQ(overlay_draws(), 0) << "no overlay draws nothing";
    EXPECT_EQ(presenter->overlay_textures().size(), 3u) << "its textures stay for the next overlay";
}

TEST_F(PresenterOverlay, AnOverlayWithoutIndicesOrWithIndicesOutsideItsListsDrawsNothingOfThem) {
    auto empty = quads({1});
    empty->indices.clear();
    presenter->set_overlay(std::move(empty));
    EXPECT_EQ(overlay_draws(), 0);
    for (std::uint32_t s = 0; s < 3; ++s) EXPECT_FALSE(presenter->slot(s).vertex_buffer) << "no buffer was made";

    auto bad = quads({1, 1, 1}, {tex(1, 4, 4)});
    bad->indices[3] = 999;                 // the second command names a vertex that is not there
    bad->commands[2].element_count = 300;  // the third reaches past the index list
    presenter->set_overlay(std::move(bad));
    EXPECT_EQ(overlay_draws(), 1) << "only the sound command draws";
}

TEST_F(PresenterOverlay, AnUploadThatFindsNoDescriptorWaitsAndIsDrawnLater) {
    std::vector<OverlayTexture> many;
    std::vector<std::uint64_t> keys;
    for (std::uint64_t id = 1; id <= 25; ++id) {
        many.push_back(tex(id, 4, 4));
        keys.push_back(id);
    }
    presenter->set_overlay(quads(keys, std::move(many)));
    EXPECT_EQ(overlay_draws(), 24);
    EXPECT_EQ(presenter->overlay_textures().count(25), 0u);
    EXPECT_GE(presenter->overlay_starved(), 1u) << "the wait is counted";

    // The menu drops texture 3; three frames later its descriptor is free
    // and the waiting upload takes it, without being sent again.
    keys.erase(keys.begin() + 2);
    presenter->set_overlay(quads(keys, {tex(3, 0, 0)}));
    int draws = 0;
    for (int i = 0; i < 5 && draws < 24; ++i) draws = overlay_draws();
    EXPECT_EQ(draws, 24) << "all 24 remaining textures draw, texture 25 included";
    EXPECT_EQ(presenter->overlay_textures().count(25), 1u);
}

// A new font atlas is tens of megabytes: copied whole in one frame it held
// the window's picture back for a third of a second on a loaded machine.
// The interface sends an overlay at every frame while a change goes up:
// the newest is drawn in the frame the change is in, and each one after in
// its own frame.
TEST_F(PresenterOverlay, OverlaysSentWhileAChangeGoesUpAreDrawnInTheirOwnFramesOnceItIsIn) {
    presenter->set_overlay(quads({1}, {tex(1, 4, 4)}));
    ASSERT_EQ(overlay_draws(), 1);
    constexpr std::uint32_t kW = 2048, kH = 1500;  // nearly 12 MB: three frames' worth
    presenter->set_overlay(quads({1, 2}, {OverlayTexture{2, kW, kH, std::vector<std::uint32_t>(std::size_t(kW) * kH)}}));
    int frames = 0;
    for (; frames < 10 && presenter->overlay_textures().count(2) == 0; ++frames) {
        if (frames > 0) presenter->set_overlay(quads({1, 2, 2}));
        overlay_draws();
    }
    EXPECT_EQ(frames, 3);
    for (const int n : {1, 2, 3, 1}) {
        std::vector<std::uint64_t> keys(std::size_t(n), 2);
        presenter->set_overlay(quads(keys));
        EXPECT_EQ(overlay_draws(), n) << "an overlay of " << n << " quads";
    }
}

TEST_F(PresenterOverlay, AChangeOverOneFramesUploadBudgetGoesUpOverSeveralFramesUnderTheOverlayShownSoFar) {
    presenter->set_overlay(quads({1}, {tex(1, 4, 4)}));
    ASSERT_EQ(overlay_draws(), 1);
    const Resource first = presenter->overlay_textures().at(1).texture;

    // The change: texture 1 again with other pixels, and a 2048 x 1500
    // atlas (nearly 12 MB, three frames' worth) whose rows each say their
    // number.
    constexpr std::uint32_t kW = 2048, kH = 1500;
    OverlayTexture atlas{2, kW, kH, std::vector<std::uint32_t>(std::size_t(kW) * kH)};
    for (std::uint32_t y = 0; y < kH; ++y)
        std::fill_n(atlas.pixels.begin() + std::ptrdiff_t(y) * kW, kW, 0xff000000u | y);
    OverlayTexture again{1, 4, 4, std::vector<std::uint32_t>(16, 0xff00ff00u)};
    presenter->set_overlay(quads({1, 2}, {again, atlas}));

    int frames = 0;
    for (; frames < 10; ++frames) {
        const int draws = overlay_draws();
        if (presenter->overlay_textures().count(2) != 0) {
            EXPECT_EQ(draws, 2) << "the new overlay is drawn in the frame that copied the last of it";
            break;
        }
        EXPECT_EQ(draws, 1) << "frame " << frames << ": the overlay shown so far is drawn while the change goes up";
        EXPECT_EQ(presenter->overlay_textures().at(1).texture.id, first.id) << "and with its own texture 1";
    }
    EXPECT_EQ(frames + 1, 3) << "12 MB at 4 MB a frame";
    const PresenterStats st = presenter->statistics();
    EXPECT_LE(st.largest_overlay_upload, GpuPresenter::kOverlayUploadBytesPerFrame);
    EXPECT_EQ(st.staged_overlay_frames, 3u);
    EXPECT_EQ(overlay_draws(), 2) << "and in the frames after";
    EXPECT_NE(presenter->overlay_textures().at(1).texture.id, first.id);

    const std::vector<std::uint8_t>& texels = device.texture_bytes(presenter->overlay_textures().at(2).texture);
    ASSERT_EQ(texels.size(), std::size_t(kW) * kH * 4);
    for (std::uint32_t y = 0; y < kH; y += 97) {
        std::uint32_t first_texel = 0, last_texel = 0;
        std::memcpy(&first_texel, texels.data() + std::size_t(y) * kW * 4, 4);
        std::memcpy(&last_texel, texels.data() + (std::size_t(y) * kW + kW - 1) * 4, 4);
        EXPECT_EQ(first_texel, 0xff000000u | y) << "row " << y;
        EXPECT_EQ(last_texel, 0xff000000u | y) << "row " << y;
    }
    const std::vector<std::uint8_t>& small = device.texture_bytes(presenter->overlay_textures().at(1).texture);
    std::uint32_t green = 0;
    std::memcpy(&green, small.data(), 4);
    EXPECT_EQ(green, 0xff00ff00u);

    // A small change after it goes up in its own frame again.
    presenter->set_overlay(quads({1}, {tex(3, 4, 4)}));
    EXPECT_EQ(overlay_draws(), 1);
    EXPECT_EQ(presenter->overlay_textures().count(3), 1u);
    EXPECT_EQ(presenter->statistics().staged_overlay_frames, 3u);
}

// A large texture sent anew at every frame (a movie of a high-resolution
// pack) neither starts its change again nor holds the overlay back.
// Caught: a dialog's close, an emblem or a movie's frame sent while a new
// atlas went up waited behind all of it (a reader saw the older picture for
// as long as the atlas took), and nothing told a reader a change was going up.
TEST_F(PresenterOverlay, ASmallChangeWhileALargeOneGoesUpIsInForceAtOnceAndTheChangeIsNotHeldBack) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> keys;   // what the small change's overlay draws with
        std::vector<OverlayTexture> sent;  // and the textures it brings
        int draws;                         // drawn in the frame after it was sent
    };
    OverlayTexture frame_pixels = tex(1, 4, 4);
    std::fill(frame_pixels.pixels.begin(), frame_pixels.pixels.end(), 0xff0000ffu);
    const Case cases[] = {
        {"an overlay with the textures shown (a dialog's close)", {1, 1, 1}, {}, 3},
        {"a new small texture and an overlay drawing it (an emblem)", {1, 3}, {tex(3, 4, 4)}, 2},
        {"new pixels of a texture shown (a movie's frame)", {1, 1, 1, 1}, {frame_pixels}, 4},
        {"an overlay drawing with the texture going up waits for it", {1, 2, 2, 2, 2}, {}, 1},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!std::exchange(first, false)) {
            TearDown();
            SetUp();
        }
        presenter->set_overlay(quads({1}, {tex(1, 4, 4)}));
        ASSERT_EQ(overlay_draws(), 1);
        EXPECT_FALSE(presenter->overlay_change_going_up());
        // The large change: a new atlas of nearly 12 MB (three frames' worth)
        // and an overlay drawing with it.
        constexpr std::uint32_t kW = 2048, kH = 1500;
        presenter->set_overlay(quads({1, 2}, {OverlayTexture{2, kW, kH, std::vector<std::uint32_t>(std::size_t(kW) * kH)}}));
        EXPECT_TRUE(presenter->overlay_change_going_up()) << "sent, not yet taken";
        EXPECT_EQ(overlay_draws(), 1) << "the overlay shown so far while the atlas goes up";
        EXPECT_TRUE(presenter->overlay_change_going_up());
        presenter->set_overlay(quads(c.keys, c.sent));
        EXPECT_EQ(overlay_draws(), c.draws);
        for (const OverlayTexture& t : c.sent) {
            ASSERT_EQ(presenter->overlay_textures().count(t.id), 1u) << "texture " << t.id << " went up at once";
            std::uint32_t texel = 0;
            std::memcpy(&texel, device.texture_bytes(presenter->overlay_textures().at(t.id).texture).data(), 4);
            EXPECT_EQ(texel, t.pixels[0]) << "texture " << t.id << " with the pixels sent";
        }
        EXPECT_TRUE(presenter->overlay_change_going_up());
        EXPECT_EQ(presenter->overlay_textures().count(2), 0u);
        const int in = overlay_draws();
        EXPECT_EQ(presenter->overlay_textures().count(2), 1u) << "the atlas still in three frames";
        EXPECT_FALSE(presenter->overlay_change_going_up());
        EXPECT_EQ(in, int(c.keys.size())) << "the newest overlay, with the atlas in";
        EXPECT_LE(presenter->statistics().largest_overlay_upload, GpuPresenter::kOverlayUploadBytesPerFrame);
    }
}

// A reader of the picture (a capture of the interface) sees the interface
// last sent, not the overlay shown while a change still goes up.
TEST_F(PresenterOverlay, AFrameCapturedWhileAChangeGoesUpPutsAllOfItInForce) {
    presenter->set_overlay(quads({1}, {tex(1, 4, 4)}));
    ASSERT_EQ(overlay_draws(), 1);
    constexpr std::uint32_t kW = 2048, kH = 1500;  // three frames' worth
    presenter->set_overlay(quads({1, 2}, {OverlayTexture{2, kW, kH, std::vector<std::uint32_t>(std::size_t(kW) * kH)}}));
    EXPECT_EQ(overlay_draws(), 1);
    // A change sent behind it: new pixels of the atlas.
    presenter->set_overlay(quads({1, 2, 2}, {OverlayTexture{2, kW, kH, std::vector<std::uint32_t>(std::size_t(kW) * kH, 7u)}}));
    const fs::path path = fs::temp_directory_path() / ("qel_overlay_staged_capture_" + std::to_string(getpid()) + ".ppm");
    EXPECT_FALSE(presenter->capture_back_buffer(path.string(), 0));
    EXPECT_EQ(overlay_draws(), 3) << "the captured frame draws the overlay last sent";
    EXPECT_TRUE(fs::exists(path));
    fs::remove(path);
    EXPECT_FALSE(presenter->overlay_change_going_up());
    std::uint32_t texel = 0;
    std::memcpy(&texel, device.texture_bytes(presenter->overlay_textures().at(2).texture).data(), 4);
    EXPECT_EQ(texel, 7u) << "with the atlas's last pixels";
}

TEST_F(PresenterOverlay, ALargeTextureSentAtEveryFrameGoesUpAndTheOverlayMovesOn) {
    constexpr std::uint32_t kW = 2048, kH = 1024;  // 8 MB: two frames' worth
    const auto frame_of = [&](std::uint32_t n) {
        return OverlayTexture{5, kW, kH, std::vector<std::uint32_t>(std::size_t(kW) * kH, 0xff000000u | n)};
    };
    int in_force = 0;
    for (std::uint32_t n = 1; n <= 8; ++n) {
        presenter->set_overlay(quads(std::vector<std::uint64_t>(n, 5), {frame_of(n)}));
        const int draws = overlay_draws();
        in_force = draws > 0 ? draws : in_force;
    }
    EXPECT_GE(in_force, 5) << "the overlay moved on while the texture was sent at every frame";
    for (int i = 0; i < 6; ++i) overlay_draws();
    EXPECT_EQ(overlay_draws(), 8) << "the last overlay is drawn once the stream stops";
    std::uint32_t texel = 0;
    std::memcpy(&texel, device.texture_bytes(presenter->overlay_textures().at(5).texture).data(), 4);
    EXPECT_EQ(texel, 0xff000008u) << "with the last pixels sent";
}

TEST_F(PresenterOverlay, OnlyAReplacedPictureOfAnotherSequenceCountsAsDropped) {
    std::vector<std::uint32_t> picture(16 * 16, 0xff000000u);
    presenter->render_and_present();
    const std::uint64_t before = presenter->statistics().dropped_images;
    presenter->submit_cpu_image(picture.data(), 16, 16, 2);
    presenter->submit_cpu_image(picture.data(), 16, 16, 2);
    EXPECT_EQ(presenter->statistics().dropped_images, before) << "the same sequence again";
    presenter->submit_cpu_image(picture.data(), 16, 16, 3);
    EXPECT_EQ(presenter->statistics().dropped_images, before + 1);
    EXPECT_EQ(presenter->statistics().source_images, 4u) << "every submission counts as a source image";
}

TEST_F(PresenterOverlay, ACaptureThatTimedOutIsStillMadeByTheNextFrame) {
    const fs::path path = fs::temp_directory_path() / ("qel_overlay_capture_" + std::to_string(getpid()) + ".ppm");
    fs::remove(path);
    EXPECT_FALSE(presenter->capture_back_buffer(path.string(), 0));
    EXPECT_FALSE(fs::exists(path));
    presenter->render_and_present();
    ASSERT_TRUE(fs::exists(path));
    std::ifstream in(path, std::ios::binary);
    std::string magic, size;
    std::getline(in, magic);
    std::getline(in, size);
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(size, "64 64");
    EXPECT_EQ(fs::file_size(path), std::string("P6\n64 64\n255\n").size() + 64 * 64 * 3);
    fs::remove(path);
}

TEST_F(PresenterOverlay, TheTraceFileHoldsOneLinePerPresentedFrameOnceThePresenterIsGone) {
    const fs::path path = fs::temp_directory_path() / ("qel_overlay_trace_" + std::to_string(getpid()) + ".csv");
    fs::remove(path);
    presenter.reset();
    PresenterEnvironment env;
    env.trace_path = path.string();
    PresenterCreate create;
    create.width = 64;
    create.height = 64;
    create.offscreen = true;
    presenter = std::make_unique<GpuPresenter>(device, create, env, test_cache(), exchange);
    for (int i = 0; i < 4; ++i) presenter->render_and_present();
    EXPECT_FALSE(fs::exists(path)) << "written when the presenter stops";
    ASSERT_EQ(presenter->trace_rows().size(), 4u);
    EXPECT_EQ(presenter->trace_rows()[3].frame, 3u);
    EXPECT_EQ(presenter->trace_rows()[3].gpu_done, presenter->fence_value());
    presenter.reset();
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 22), "frame,wake,submit,done");
    EXPECT_EQ(lines[1].substr(0, 2), "0,");
    EXPECT_EQ(lines[4].substr(0, 2), "3,");
    fs::remove(path);
}

class LayeredScene final : public ImageSource {
public:
    bool image_for(const FrameTime&, CommandList*, GpuImage& image) override {
        image.texture = picture;
        image.width = image.texture_width = 64;
        image.height = image.texture_height = 48;
        image.fresh = fresh;
        image.identity = 5;
        image.layer = layer;
        image.layer_width = 32;
        image.layer_height = 24;
        image.layer_aspect = 4.0f / 3.0f;
        return true;
    }
    void end_frame(CommandList*, bool) override {}
    Resource picture, layer;
    bool fresh = true;
};

class RecordingPost final : public PostStage {
public:
    void frame(const FrameTime&, CommandList*, const GpuImage* fresh_picture, const GpuImage& picture,
               const RenderTarget& target) override {
        got = picture;
        fresh = fresh_picture != nullptr;
        gamma = target.gamma;
        integer_scale = target.integer_scale;
        stretch = target.stretch;
        ++frames;
    }
    GpuImage got;
    bool fresh = false;
    float gamma = 0;
    bool integer_scale = false, stretch = false;
    int frames = 0;
};

TEST_F(PresenterOverlay, APostStageGetsThePictureWithItsLayerCompositedAndCached) {
    LayeredScene scene;
    TextureDesc d;
    d.width = 64;
    d.height = 48;
    d.initial = state::pixel_shader_resource;
    scene.picture = device.create_texture(d);
    d.width = 32;
    d.height = 24;
    scene.layer = device.create_texture(d);
    RecordingPost post;
    set_scene_source(&scene);
    set_post_stage(&post);
    PresentOptions options;
    options.gamma = 0;
    presenter->set_options(options);
    auto composite_draws = [&] {
        const std::size_t mark = device.executed().size();
        presenter->render_and_present();
        int n = 0;
        for (std::size_t i = mark; i < device.executed().size(); ++i)
            if (device.executed()[i].text == "set_render_target h" + std::to_string(presenter->rtv_heap().id) + "[4]") ++n;
        return n;
    };
    EXPECT_EQ(composite_draws(), 1);
    ASSERT_EQ(post.frames, 1);
    EXPECT_TRUE(post.fresh);
    EXPECT_EQ(post.got.format, Format::r16g16b16a16_float);
    EXPECT_FALSE(post.got.layer) << "the layer is in the picture now";
    EXPECT_EQ(post.got.layer_width, 0u);
    EXPECT_NE(post.got.texture, scene.picture);
    EXPECT_EQ(post.gamma, 1.0f) << "gamma 0 means 1";
    const Resource composite = post.got.texture;
    scene.fresh = false;
    EXPECT_EQ(composite_draws(), 0) << "an unchanged picture reuses the composite";
    EXPECT_EQ(post.got.texture, composite);
    EXPECT_FALSE(post.fresh);
    options.hud_opacity = 0.5f;
    presenter->set_options(options);
    EXPECT_EQ(composite_draws(), 1) << "a new HUD opacity draws it again";
    set_scene_source(nullptr);
    set_post_stage(nullptr);
    presenter.reset();
    device.destroy(scene.picture);
    device.destroy(scene.layer);
}

// A square scene picture of the aspect given.
class SquareScene final : public ImageSource {
public:
    bool image_for(const FrameTime&, CommandList*, GpuImage& image) override {
        image.texture = picture;
        image.width = image.texture_width = 20;
        image.height = image.texture_height = 20;
        image.aspect = aspect;
        image.fresh = true;
        return true;
    }
    void end_frame(CommandList*, bool) override {}
    Resource picture;
    float aspect = 1.0f;
};

// What the presenter tells its provider about the frame.
class PlacementProvider final : public DeviceProvider {
public:
    void picture_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) override {
        rect = {x, y, w, h};
    }
    void frame_conditions(bool overlay) override { overlay_shown = overlay; }
    std::array<std::uint32_t, 4> rect{};
    bool overlay_shown = true;
};

TEST_F(PresenterOverlay, WithAPostStageTheUsersPlacementReachesTheStageAndTheProvidersRectangle) {
    SquareScene scene;
    TextureDesc d;
    d.width = d.height = 20;
    d.initial = state::pixel_shader_resource;
    scene.picture = device.create_texture(d);
    RecordingPost post;
    PlacementProvider provider;
    set_scene_source(&scene);
    set_post_stage(&post);
    set_device_provider(&provider);
    const struct {
        float aspect;
        bool integer, stretch;
        std::array<std::uint32_t, 4> rect;  // in the 64x64 output
    } cases[] = {
        {1.0f, false, false, {0, 0, 64, 64}},
        {1.0f, true, false, {2, 2, 60, 60}},  // three times the picture's 20 lines
        {0.5f, false, false, {16, 0, 32, 64}},
        {0.5f, false, true, {0, 0, 64, 64}},
    };
    for (const auto& c : cases) {
        scene.aspect = c.aspect;
        PresentOptions options;
        options.integer_scale = c.integer;
        options.stretch = c.stretch;
        presenter->set_options(options);
        presenter->render_and_present();
        EXPECT_EQ(provider.rect, c.rect) << c.aspect << " " << c.integer << " " << c.stretch;
        EXPECT_EQ(post.integer_scale, c.integer);
        EXPECT_EQ(post.stretch, c.stretch);
        EXPECT_FALSE(provider.overlay_shown) << "no menu is shown";
    }
    set_device_provider(nullptr);
    set_scene_source(nullptr);
    set_post_stage(nullptr);
    presenter.reset();
    device.destroy(scene.picture);
}

}  // namespace
}  // namespace qel::gpu
