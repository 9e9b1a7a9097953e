// The frame composition on the Vulkan device (lavapipe here): the test
// pattern with scanlines, picture controls and colour assist against a
// reference computation, sharpening, the ambient bars and their blend over
// time, a fake scene source with its 2D layer under a synthetic menu
// overlay, the hold test's fade, captures and a frame dump of the real
// back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/presenter/compose/frame_composer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

namespace fs = std::filesystem;

// The picture divides into 32 by 24 blocks of 16 texels. Its 4:3 shape lets the tests predict the
// picture's rectangle in each target by plain arithmetic.
constexpr std::uint32_t kSw = 512, kSh = 384, kBlock = 16;

// Packs red into the lowest byte, so on a little-endian machine the bytes in memory run r, g, b, a
// as the r8g8b8a8 textures expect. rgba(255, 0, 0) is 0xff0000ff. Nothing is masked: an argument
// above 255 would spill into the next channel.
std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
    return r | g << 8 | b << 16 | a << 24;
}
// Channel 0 is red and 3 is alpha. The shift binds tighter than the mask, so this is (px >> 8c) &
// 255.
std::uint32_t channel(std::uint32_t px, int c) { return px >> (8 * c) & 255; }

// 16 by 16 blocks of distinct mid-range colours.
std::uint32_t block_colour(std::uint32_t bx, std::uint32_t by) {
    // With bx up to 31 and by up to 23 the largest values are 195, 188 and 184, and the smallest
    // are 40, 50 and 60. The margin at both ends keeps the contrast and brightness used below from
    // clipping: red 195 becomes about 0.87 and red 40 about 0.14.
    return rgba(bx * 5 + 40, by * 6 + 50, (bx ^ by) * 4 + 60);
}
// Row-major with no padding, so it can be handed to submit_cpu_image or texture() as it is.
std::vector<std::uint32_t> test_pattern() {
    std::vector<std::uint32_t> p(kSw * kSh);
    for (std::uint32_t y = 0; y < kSh; ++y)
        for (std::uint32_t x = 0; x < kSw; ++x) p[y * kSw + x] = block_colour(x / kBlock, y / kBlock);
    return p;
}

// The clock of the frame times, stepped by the test: a blend over time
// sees exactly the times the test gives, however fast frames are drawn.
class SteppedClock final : public PresentClock {
public:
    double now() override { return seconds; }
    // Moves forwards only: a deadline already past leaves the time alone, so the clock can't run
    // backwards between frames.
    void sleep_until(double s) override { seconds = std::max(seconds, s); }
    bool wait_vblank() override { return false; }
    // Waiting costs no real time. The whole timeout is added to the clock and the wait reports
    // that nothing woke it.
    bool wait_wake(double timeout) override {
        seconds += timeout;
        return false;
    }
    double seconds = 100.0;
};

// Fixture for drawing offscreen frames and reading them back. A test calls start(), possibly
// several times, submits a picture or registers a scene source, then calls frame() and looks at
// pixels through at(). The device, cache and exchange are made once per test and shared by its
// presenters.
class Composition : public ::testing::Test {
protected:
    void start(std::uint32_t w, std::uint32_t h, const PresentOptions& options, PresenterEnvironment env = {}) {
        // The old presenter goes first, since it was built on the device, cache and exchange that
        // the next one will use. It also means presenter stays null if the device macro leaves
        // start() early, which is what the null checks in the tests look for.
        presenter.reset();
        if (!device) {
            QEL_OPEN_VULKAN_OR_SKIP(device);
            // The directory carries the user id, so runs by one user share it and different users
            // don't collide.
            cache = std::make_unique<ShaderCache>(presenter_shader_cache(
                (fs::temp_directory_path() / ("qel_presenter_test_" + std::to_string(getuid()))).string()));
            exchange.bind_device(device.get(), {});
        }
        // at() computes its row offset from rw, so these must follow the size of the current
        // target. A frame read back before a start() with another width can't be indexed with at()
        // afterwards.
        rw = w;
        rh = h;
        PresenterCreate create;
        create.width = w;
        create.height = h;
        create.offscreen = true;
        create.options = options;
        presenter = std::make_unique<GpuPresenter>(*device, create, env, *cache, exchange);
    }
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's files.
        // Clearing the directory first covers an id that the system has used before.
        dir = fs::temp_directory_path() / ("qel_composition_test_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // The order matters. Scene and overlay sources are locals of the test body and are already
    // gone here, so their registrations are dropped before the presenter is torn down. The
    // textures follow once no presenter can be using them. After a skipped start, made is empty
    // and the null device isn't touched.
    void TearDown() override {
        set_scene_source(nullptr);
        set_overlay_texture_source(nullptr);
        presenter.reset();
        for (Resource r : made) device->destroy(r);
        exchange.clear();
        fs::remove_all(dir);
    }
    // A frame, read back.
    std::vector<std::uint32_t> frame() {
        // Drawing advances frame_index, so the slot must be worked out first. Back buffers rotate
        // through three slots: the frame with index 4 lands in slot 1.
        const auto index = static_cast<std::uint32_t>(presenter->frame_index() % 3);
        presenter->render_and_present();
        return presenter->read_back(index);
    }
    std::uint32_t at(const std::vector<std::uint32_t>& px, std::uint32_t x, std::uint32_t y) const {
        return px[std::size_t(y) * rw + x];
    }
    // A texture holding `texels`, readable by pixel shaders.
    Resource texture(const std::vector<std::uint32_t>& texels, std::uint32_t w, std::uint32_t h) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        d.format = Format::r8g8b8a8_unorm;
        // Starting in the copy state lets the copy below run without a barrier before it. One
        // barrier afterwards makes the texture readable by shaders.
        d.initial = state::copy_dest;
        d.name = "test texture";
        const Resource t = device->create_texture(d);
        // The rows are packed without padding: a 128 by 96 layer takes 49152 bytes with a row
        // pitch of 512. The caller must pass exactly w * h texels, as the copy into the buffer
        // goes by the vector's size and the copy out of it by w and h.
        const Resource upload = device->create_buffer({std::uint64_t(w) * h * 4, HeapType::upload, state::generic_read, "test upload"});
        std::memcpy(device->map(upload), texels.data(), texels.size() * 4);
        auto list = device->create_command_list();
        list->copy_buffer_to_texture(t, upload, 0, w * 4);
        list->barrier(t, state::copy_dest, state::pixel_shader_resource);
        list->close();
        device->execute(*list);
        // The GPU reads the upload buffer after execute returns, so the buffer may be destroyed
        // only once the fence has been reached.
        const Fence fence = device->create_fence(0);
        device->signal(fence, 1);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and doesn't
        // compile in a function that returns one.
        EXPECT_EQ(qel::test::wait_for_fence(*device, fence, 1), WaitResult::ready);
        device->destroy(upload);
        // TearDown destroys whatever is listed here, so callers don't release the texture
        // themselves.
        made.push_back(t);
        return t;
    }

    // Members are destroyed in reverse order, so the device, declared first, outlives the cache,
    // the exchange and the presenter built on it.
    std::unique_ptr<Device> device;
    std::unique_ptr<ShaderCache> cache;
    SourceExchange exchange;
    SteppedClock clock;  // outlives the presenter
    std::unique_ptr<GpuPresenter> presenter;
    std::vector<Resource> made;
    std::uint32_t rw = 0, rh = 0;
    fs::path dir;
};

// The shader's controls on one 8-bit colour, in double precision.
std::array<double, 3> reference(std::uint32_t px, const PresentOptions& o, bool dark_line) {
    // Works in 0..1 and returns 0..255 without rounding. The comparison therefore has to allow for
    // the rounding of the 8-bit target.
    std::array<double, 3> c = {channel(px, 0) / 255.0, channel(px, 1) / 255.0, channel(px, 2) / 255.0};
    if (o.saturation != 1 || o.brightness != 0 || o.contrast != 1) {
        // Contrast turns about mid-grey: with 1.2, a value of 0.7 becomes 0.74 before brightness
        // is added, while 0.5 stays where it is.
        for (double& v : c) v = (v - 0.5) * o.contrast + 0.5 + o.brightness;
        // The luminance comes from the already adjusted colour, so saturation has to follow
        // contrast and brightness. At saturation 0.5 each channel moves halfway to l. Only
        // negative results are cut here; values above 1 survive until a later clamp.
        const double l = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        for (double& v : c) v = std::max(l + (v - l) * o.saturation, 0.0);
    }
    if (o.colour_assist) {
        std::array<double, 3> lin;
        // The matrix applies to linear light, approximated by a 2.2 power. Clamping first matters
        // because pow of a negative base with a fractional exponent is NaN.
        for (int i = 0; i < 3; ++i) lin[std::size_t(i)] = std::pow(std::clamp(c[std::size_t(i)], 0.0, 1.0), 2.2);
        for (int r = 0; r < 3; ++r) {
            double v = 0;
            // The matrix is stored row by row: entries 3r to 3r + 2 weigh red, green and blue for
            // output channel r.
            for (int k = 0; k < 3; ++k) v += o.assist_matrix[std::size_t(r * 3 + k)] * lin[std::size_t(k)];
            c[std::size_t(r)] = std::pow(std::clamp(v, 0.0, 1.0), 1 / 2.2);
        }
    }
    // Darkening comes last and works on the encoded value: with scanlines at 0.5 a channel of 40
    // ends at 20.
    if (dark_line)
        for (double& v : c) v *= 1 - o.scanlines;
    for (double& v : c) v = std::clamp(v, 0.0, 1.0) * 255;
    return c;
}

// Draws the pattern once for each set of options and compares sampled pixels with reference().
// Because the scale is exactly two with nearest filtering, each output pixel maps to one source
// texel and no blending has to be modelled.
TEST_F(Composition, ScanlinesControlsAndAssistMatchTheReferenceOnTheTestPattern) {
    PresentOptions scan, controls, assist;
    scan.scanlines = 0.5f;
    controls.contrast = 1.2f;
    controls.brightness = 0.05f;
    controls.saturation = 0.5f;
    assist.colour_assist = true;
    // Row 0 is {0, 1, 0}, so the output red is the input green, and row 1 does the reverse. Blue
    // passes through.
    assist.assist_matrix = {0, 1, 0, 1, 0, 0, 0, 0, 1};  // red and green change places
    assist.scanlines = 0.25f;
    const struct {
        const char* what;
        PresentOptions o;
    } cases[] = {{"scanlines", scan}, {"picture controls", controls}, {"colour assist with scanlines", assist}};
    const auto pattern = test_pattern();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PresentOptions o = c.o;
        o.integer_scale = true;  // 1024 by 768: exactly twice, nearest
        start(1024, 768, o);
        if (!presenter) return;
        presenter->submit_cpu_image(pattern.data(), kSw, kSh, 1);
        const auto px = frame();
        int wrong = 0;
        // Odd steps make the samples hit even and odd output rows and columns. Both loops stop
        // once five or more channels are wrong, so a broken shader doesn't flood the log.
        for (std::uint32_t y = 1; y < 768 && wrong < 5; y += 7)
            for (std::uint32_t x = 3; x < 1024 && wrong < 5; x += 29) {
                const std::uint32_t sy = y / 2;
                // Dark lines follow source rows, not output rows: each odd source row darkens the
                // two output rows it covers. Sample (3, 15) reads source texel (1, 7), which is in
                // block (0, 0) with colour 40, 50, 60; at scanlines 0.5 it should come back as 20,
                // 25, 30.
                const auto want = reference(pattern[sy * kSw + x / 2], o, o.scanlines > 0 && sy % 2 == 1);
                const std::uint32_t got = at(px, x, y);
                for (int k = 0; k < 3; ++k)
                    if (std::fabs(double(channel(got, k)) - want[std::size_t(k)]) > 1.5) {
                        ++wrong;
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << " is " << channel(got, k)
                                      << ", reference " << want[std::size_t(k)];
                    }
            }
    }
}

// Draws the same edge without and with sharpening and compares one row of each. 64 texels become
// 300 pixels, a factor of 4.6875, which puts the edge at x = 150.
TEST_F(Composition, SharpenSteepensEdgesButStaysWithinTheNeighbourhood) {
    // A vertical edge between two greys, stretched by a non-integer factor
    // with linear filtering so that the edge is soft.
    std::vector<std::uint32_t> edge(64 * 48);
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) edge[y * 64 + x] = x < 32 ? rgba(60, 60, 60) : rgba(200, 200, 200);
    // Only the sharpness differs between the two calls. The picture is grey and uniform from top
    // to bottom, so the red channel of row 50 stands for the whole image.
    auto row_of = [&](float sharpness) {
        PresentOptions o;
        o.filter = 1;
        o.stretch = true;
        o.sharpness = sharpness;
        start(300, 100, o);
        presenter->submit_cpu_image(edge.data(), 64, 48, 1);
        const auto px = frame();
        std::vector<std::uint32_t> row(300);
        for (std::uint32_t x = 0; x < 300; ++x) row[x] = channel(at(px, x, 50), 0);
        return row;
    };
    const auto soft = row_of(0);
    if (!presenter) return;
    const auto sharp = row_of(1.0f);
    int steeper = 0;
    for (std::uint32_t x = 0; x < 300; ++x) {
        // The inputs are 60 and 200, and one step either way allows for rounding. Sharpening that
        // isn't limited to the neighbouring values would ring past these bounds beside the edge.
        EXPECT_GE(sharp[x], 59u) << x;
        EXPECT_LE(sharp[x], 201u) << "no overshoot at " << x;
        // Twenty pixels on either side of the edge are left out. Beyond them the neighbourhood is
        // uniform and sharpening has nothing to act on.
        if (x < 130 || x > 170) {
            EXPECT_NEAR(double(sharp[x]), double(soft[x]), 1.0) << "flat areas stay at " << x;
        }
        // Counts pixels that changed in either direction. It catches a sharpness setting with no
        // effect, which every other check here would accept.
        if (sharp[x] != soft[x]) ++steeper;
    }
    EXPECT_GT(steeper, 0) << "the edge changed";
    // Across the edge the sharpened ramp is further from the middle.
    for (std::uint32_t x = 140; x < 160; ++x)
        if (soft[x] > 70 && soft[x] < 190) {
            // 130 lies midway between 60 and 200. Where the soft ramp reads 160, 30 from the
            // middle, the sharpened value must be at least 29 away; the one step is for rounding.
            // The near-flat ends of the ramp are excluded by the condition above.
            EXPECT_GE(std::abs(int(sharp[x]) - 130), std::abs(int(soft[x]) - 130) - 1) << x;
        }
}

// Lights the bars from a red and blue picture, switches to green, and samples the left bar after a
// short and a long step of the clock.
TEST_F(Composition, AmbientBarsAreLitFromThePictureEdgesAndBlendOverTime) {
    PresentOptions o;
    o.ambient_light = true;
    start(1024, 600, o);  // 800 by 600 at x = 112
    if (!presenter) return;
    // Installed before the first frame, so the blend never mixes real time with the stepped time.
    presenter->set_clock(&clock);
    std::vector<std::uint32_t> split(64 * 48);
    // Rewrites the shared buffer in place. The new content counts as a new picture through the
    // changed last argument of the submit_cpu_image call that follows.
    auto paint = [&](std::uint32_t left, std::uint32_t right) {
        for (std::uint32_t y = 0; y < 48; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) split[y * 64 + x] = x < 32 ? left : right;
    };
    const std::uint32_t red = rgba(220, 20, 20), blue = rgba(20, 20, 220), green = rgba(20, 220, 20);
    paint(red, blue);
    presenter->submit_cpu_image(split.data(), 64, 48, 1);
    auto px = frame();
    // Near the picture; the light fades towards the target's edges.
    const std::uint32_t left = at(px, 100, 300), right = at(px, 924, 300);
    // The picture covers x from 112 to 911, so both samples lie about a dozen pixels outside it.
    // The left one must take after the red half and the right one after the blue half, by a clear
    // margin of 40.
    EXPECT_GT(channel(left, 0), channel(left, 2) + 40) << std::hex << left;
    EXPECT_GT(channel(right, 2), channel(right, 0) + 40) << std::hex << right;
    EXPECT_GT(channel(left, 0), 100u) << "the bar is lit";
    EXPECT_LT(channel(at(px, 0, 300), 0), channel(left, 0) / 4) << "and fades outwards";
    EXPECT_EQ(at(px, 300, 300), red) << "the picture itself is untouched";
    EXPECT_EQ(at(px, 900, 300), blue);

    // A new picture one refresh later: the grid moves only a little towards it.
    paint(green, green);
    presenter->submit_cpu_image(split.data(), 64, 48, 2);
    // The clock goes from 100 to about 100.017 here and to about 100.567 at the next step, so the
    // second gap is 0.55 s.
    clock.seconds += 1.0 / 60;
    px = frame();
    const std::uint32_t soon = at(px, 100, 300);
    EXPECT_EQ(at(px, 300, 300), green);
    // After more than half a second it takes the new colours at once.
    clock.seconds += 0.55;
    presenter->submit_cpu_image(split.data(), 64, 48, 3);
    px = frame();
    const std::uint32_t later = at(px, 100, 300);
    // The bar has lost its red lead and is clearly green, although the clock moved in a single
    // step.
    EXPECT_GT(channel(later, 1), channel(later, 0) + 40) << std::hex << later;
    // soon can be judged only against later: it must have more red and less green than the
    // finished state, which shows that the first step was partial.
    EXPECT_GT(channel(soon, 0), channel(later, 0) + 10) << "the quick frame kept some red: " << std::hex << soon;
    EXPECT_LT(channel(soon, 1), channel(later, 1)) << std::hex << soon;

    // Stretched, nothing is left to light.
    o.stretch = true;
    presenter->set_options(o);
    presenter->reconfigure();
    px = frame();
    // x = 40 was inside the left bar before. With stretch the picture reaches it, so it must show
    // the exact green and no dimmed light.
    EXPECT_EQ(at(px, 40, 300), green);
}

// A scene source that offers the same picture and layer on every call. It counts the requests and
// keeps the last shown flag, so a test can see how the presenter drove it. The test owns both
// textures and must set them before a frame is drawn.
class FakeScene final : public ImageSource {
public:
    bool image_for(const FrameTime&, CommandList*, GpuImage& image) override {
        image.texture = picture;
        image.width = image.texture_width = 512;
        image.height = image.texture_height = 384;
        image.aspect = 4.0f / 3.0f;
        image.fresh = true;
        image.identity = 42;
        image.source_width = 512;
        image.source_height = 384;
        image.layer = layer;
        image.layer_width = 128;
        image.layer_height = 96;
        image.layer_filter = 0;
        ++calls;
        return true;
    }
    void end_frame(CommandList*, bool shown) override { shown_last = shown; }
    Resource picture, layer;
    int calls = 0;
    bool shown_last = false;
};

// Resolves a single key. Any other key gets a default Resource, which is how the test produces a
// texture that can't be found.
class FakeOverlaySource final : public OverlayTextureSource {
public:
    void frame(std::uint32_t w, std::uint32_t) override { last_width = w; }
    Resource texture(std::uint64_t key) override { return key == 0xBEEF ? picture : Resource{}; }
    Resource picture;
    std::uint32_t last_width = 0;
};

void quad(OverlayFrame& list, float x0, float y0, float x1, float y1, std::uint32_t colour, std::uint64_t key,
          std::array<float, 4> clip) {
    // Vertices are stored as bytes, hence the division. The base must be taken before the four are
    // added. Indices have 16 bits, so one frame can address at most 65536 vertices.
    const auto base = static_cast<std::uint16_t>(list.vertices.size() / sizeof(OverlayVertex));
    list.add_vertex({x0, y0, 0, 0, colour});
    list.add_vertex({x1, y0, 1, 0, colour});
    list.add_vertex({x1, y1, 1, 1, colour});
    list.add_vertex({x0, y1, 0, 1, colour});
    OverlayCommand c;
    c.clip_rect = clip;
    c.texture_key = key;
    c.element_count = 6;
    // Also read before the indices are appended, so it points at this quad's first one: 0 for the
    // first quad, 6 for the second.
    c.first_index = static_cast<std::uint32_t>(list.indices.size());
    // Two triangles share the diagonal from top left to bottom right. For the second quad, with
    // base 4, the indices are 4, 5, 6, 4, 6, 7.
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) list.indices.push_back(std::uint16_t(base + i));
    list.commands.push_back(c);
}

// Stacks picture, layer and overlay in one frame and samples points chosen so that each shows
// which of the three ended up on top.
TEST_F(Composition, ASceneWithItsLayerComposesUnderTheMenuOverlay) {
    start(1024, 768, PresentOptions{});
    if (!presenter) return;
    FakeScene scene;
    scene.picture = texture(test_pattern(), kSw, kSh);
    // The layer: transparent, with an opaque white square at texels 32..63
    // and a half-covering premultiplied grey one at 64..95 (row band 0..31).
    std::vector<std::uint32_t> layer(128 * 96, 0);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 32; x < 96; ++x) layer[y * 128 + x] = x < 64 ? rgba(255, 255, 255) : rgba(64, 64, 64, 128);
    scene.layer = texture(layer, 128, 96);
    set_scene_source(&scene);
    // The counter is global and earlier tests may have raised it, so only the difference is
    // checked.
    const std::uint64_t shown_before = picture::shown_b.load();

    FakeOverlaySource hero;
    hero.picture = texture(std::vector<std::uint32_t>(4, rgba(0, 0, 255)), 2, 2);
    set_overlay_texture_source(&hero);
    auto draw = std::make_unique<OverlayFrame>();
    draw->textures.push_back({7, 2, 2, std::vector<std::uint32_t>(4, rgba(255, 255, 255))});
    draw->display_size = {512, 384};  // half the target: everything doubles
    quad(*draw, 10, 10, 60, 60, rgba(255, 0, 0), 7, {0, 0, 512, 384});             // red through the white texture
    quad(*draw, 100, 10, 150, 60, rgba(255, 255, 255), 0xBEEF, {100, 10, 125, 60});  // the hero picture, left half
    quad(*draw, 200, 10, 250, 60, rgba(0, 255, 0), 7, {600, 0, 700, 50});          // clipped away
    quad(*draw, 300, 10, 350, 60, rgba(0, 255, 0), 0xDEAD, {0, 0, 512, 384});      // unknown texture: skipped
    // Ownership passes to the presenter and draw is empty from here on.
    presenter->set_overlay(std::move(draw));

    const auto px = frame();
    EXPECT_EQ(scene.calls, 1);
    EXPECT_TRUE(scene.shown_last);
    EXPECT_EQ(picture::shown_b.load(), shown_before + 1);
    // The source is told the width of the target, not the 512 of the overlay's display size.
    EXPECT_EQ(hero.last_width, 1024u);
    // The picture fills the target (4:3), the layer stretched over it 8 times.
    EXPECT_EQ(at(px, 600, 600), block_colour(600 / 2 / kBlock, 600 / 2 / kBlock));
    EXPECT_EQ(at(px, 8 * 40, 8 * 10), rgba(255, 255, 255)) << "opaque layer texel";
    // Pixel (640, 80) shows layer texel (80, 10) over picture block (20, 2), whose red is 140. The
    // layer's colour is already multiplied by its alpha, so it is added as it is: 64 + 140 * (1 -
    // 128 / 255) is about 134.
    const std::uint32_t under = block_colour(8 * 80 / 2 / kBlock, 8 * 10 / 2 / kBlock), mixed = at(px, 8 * 80, 8 * 10);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(double(channel(mixed, k)), 64 + channel(under, k) * (1 - 128 / 255.0), 1.5) << "premultiplied blend";
    // The overlay over it.
    EXPECT_EQ(at(px, 70, 70), rgba(255, 0, 0));
    // In target pixels the quad spans 200 to 300 and its clip 200 to 250, so x = 210 shows the
    // texture while x = 290, still inside the quad, must not.
    EXPECT_EQ(at(px, 210, 70), rgba(0, 0, 255)) << "external texture inside its clip";
    EXPECT_NE(at(px, 290, 70), rgba(0, 0, 255)) << "outside the clip";
    // Both points fall on the layer's opaque white square, which hides the different picture
    // blocks beneath. A quad drawn in spite of its clip would reach y = 70 but not y = 130.
    EXPECT_EQ(at(px, 450, 70), at(px, 450, 130)) << "a clipped-away command draws nothing";
    EXPECT_NE(at(px, 650, 70), rgba(0, 255, 0)) << "an unknown texture is skipped";
    // The 0xBEEF texture counts; the failed lookup of 0xDEAD must not take a place.
    EXPECT_EQ(presenter->overlay_descriptors().external_count(), 1u);

    // The overlay stays until replaced; a second frame draws it again.
    const auto again = frame();
    EXPECT_EQ(at(again, 70, 70), rgba(255, 0, 0));
    EXPECT_EQ(presenter->overlay_starved(), 0u);
}

// Reads a text header of magic, width and height followed by raw 4-byte texels. A wrong magic, a
// missing file or too few bytes gives an empty vector, so callers check for that before indexing.
std::vector<std::uint32_t> read_rgba(const fs::path& p, std::uint32_t& w, std::uint32_t& h) {
    std::ifstream in(p, std::ios::binary);
    std::string magic;
    in >> magic >> w >> h;
    // Consumes exactly one separator byte. Skipping all whitespace instead could swallow pixel
    // bytes that happen to look like spaces.
    in.get();
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size() * 4));
    return magic == "QELRGBA" && in ? px : std::vector<std::uint32_t>{};
}

// Captures one frame as three images, the picture alone, the layer alone and the finished frame,
// and compares them inside and outside the layer's square.
TEST_F(Composition, TheHudFreeTestCaptureSeparatesThePictureFromItsLayer) {
    PresenterEnvironment env;
    env.test_hudfree = true;
    start(512, 384, PresentOptions{}, env);
    if (!presenter) return;
    FakeScene scene;
    scene.picture = texture(test_pattern(), kSw, kSh);
    std::vector<std::uint32_t> layer(128 * 96, 0);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) layer[y * 128 + x] = rgba(255, 255, 0);
    scene.layer = texture(layer, 128, 96);
    set_scene_source(&scene);
    frame();
    frame();
    const fs::path shot = dir / "shot.ppm";
    // With a zero timeout the call only leaves the request behind and returns false. The next
    // frame() serves it.
    EXPECT_FALSE(presenter->capture_back_buffer(shot.string(), 0));
    // Must be read before that frame advances the index. After two frames the index is 2, so the
    // files carry the number 3.
    const std::uint64_t number = presenter->frame_index() + 1;
    frame();
    ASSERT_TRUE(fs::exists(shot));
    const std::string base = shot.string() + "." + std::to_string(number);
    std::uint32_t w = 0, h = 0;
    const auto hudless = read_rgba(base + ".hudless.rgba", w, h);
    ASSERT_EQ(w, 512u);
    ASSERT_EQ(h, 384u);
    const auto ui = read_rgba(base + ".ui.rgba", w, h);
    const auto back = read_rgba(base + ".back.rgba", w, h);
    ASSERT_FALSE(hudless.empty());
    ASSERT_FALSE(ui.empty());
    ASSERT_FALSE(back.empty());
    // The layer's corner square covers 4 by 4 output pixels per texel: 64 by 64.
    EXPECT_EQ(back[10 * 512 + 10], rgba(255, 255, 0));
    EXPECT_EQ(hudless[10 * 512 + 10], block_colour(0, 0)) << "the picture without its HUD";
    EXPECT_EQ(ui[10 * 512 + 10], rgba(255, 255, 0));
    EXPECT_EQ(ui[200 * 512 + 300], 0u) << "transparent black elsewhere";
    // Where the layer is transparent, the finished frame must equal the bare picture.
    EXPECT_EQ(hudless[200 * 512 + 300], back[200 * 512 + 300]);
}

// Follows one hold from its request through the held phase and the fade to its end, by looking at
// the centre pixel and the shared hold counters.
TEST_F(Composition, TheHoldTestFadesTheHeldPictureOutOverItsSecondHalf) {
    PresenterEnvironment env;
    env.hold_test = true;
    start(256, 192, PresentOptions{}, env);
    if (!presenter) return;
    std::vector<std::uint32_t> grey(64 * 48, rgba(200, 100, 50));
    presenter->submit_cpu_image(grey.data(), 64, 48, 1);
    // These counters are global too, so the test compares them with their value before the first
    // frame.
    const std::uint64_t before = picture::hold_request.load();
    std::vector<std::uint32_t> px;
    // Captures px by reference, so it reads whichever frame was assigned last.
    const auto centre = [&] { return at(px, 128, 96); };
    px = frame();  // frame 0 asks for a hold
    EXPECT_EQ(picture::hold_request.load(), before + 1);
    EXPECT_EQ(centre(), rgba(200, 100, 50)) << "nothing held yet";
    px = frame();  // frame 1: held and drawn at colour 0xE6
    EXPECT_EQ(picture::hold_ready.load(), before + 1);
    ASSERT_TRUE(presenter->held_picture());
    // The held picture is drawn multiplied by 0xE6 = 230, so red 200 shows as about 180 and blue
    // 50 as about 45. That dimming tells it apart from the live picture, which has the same
    // colours.
    const double k = 230 / 255.0;
    EXPECT_NEAR(double(channel(centre(), 0)), 200 * k, 1.0);
    EXPECT_NEAR(double(channel(centre(), 2)), 50 * k, 1.0);
    while (presenter->frame_index() < 90) frame();
    px = frame();  // n = 90: t = 0.75, alpha 128
    // The fade runs from frame 60 to 120, so frame 90 is halfway: 255 / 2 rounds to 128. Red is
    // then 180.4 * 0.502 + 200 * 0.498, about 190.
    const double a = hold_test_alpha(90) / 255.0;
    EXPECT_EQ(hold_test_alpha(90), 128);
    EXPECT_NEAR(double(channel(centre(), 0)), 200 * k * a + 200 * (1 - a), 1.5);
    while (presenter->frame_index() < 121) frame();
    px = frame();  // n = 121: no longer drawn
    EXPECT_EQ(centre(), rgba(200, 100, 50));
    EXPECT_FLOAT_EQ(hold_test_inset(120), (1 - 1 / 1.035f) / 2);
    EXPECT_EQ(hold_test_alpha(59), 255);
    EXPECT_EQ(hold_test_alpha(120), 0);
}

// Reads a binary PPM with three bytes per pixel. Only a maximum of 255 is accepted, since a larger
// one would mean two bytes per sample.
std::vector<std::uint8_t> read_ppm(const fs::path& p, std::uint32_t& w, std::uint32_t& h) {
    std::ifstream in(p, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return magic == "P6" && max == 255 && in ? rgb : std::vector<std::uint8_t>{};
}

// Checks the capture against two things: a decode of the back buffer's own codes, which it must
// match exactly, and the submitted picture, which it must match closely.
TEST_F(Composition, APpmCaptureOfAnHdr10FrameDecodesToTheExpected8BitValues) {
    PresenterEnvironment env;
    env.test_format = true;
    env.test_format_value = "hdr10";
    start(512, 384, PresentOptions{}, env);
    if (!presenter) return;
    ASSERT_EQ(presenter->output(), OutputFormat::hdr10);
    const auto pattern = test_pattern();
    presenter->submit_cpu_image(pattern.data(), kSw, kSh, 1);
    const fs::path path = dir / "hdr.ppm";
    EXPECT_FALSE(presenter->capture_back_buffer(path.string(), 0)) << "a zero timeout returns at once";
    presenter->render_and_present();  // the request stays and this frame serves it
    std::uint32_t w = 0, h = 0;
    const auto rgb = read_ppm(path, w, h);
    ASSERT_EQ(w, 512u);
    ASSERT_EQ(h, 384u);
    ASSERT_FALSE(rgb.empty());
    // The reference decode of the back buffer's own PQ codes: ST 2084 to
    // nits, BT.2020 to BT.709, relative to the 200-nit paper white, 8 bits.
    const auto codes = presenter->read_back(0);
    // Each word holds 10 bits per channel with red lowest; the top two bits are ignored.
    const auto decode = [](std::uint32_t word) {
        double nits[3];
        for (int k = 0; k < 3; ++k) {
            const double p = std::pow(double(word >> (10 * k) & 1023) / 1023, 1 / 78.84375);
            // The max keeps the base of the power from going negative for the darkest codes, which
            // would give NaN.
            nits[k] = std::pow(std::max(p - 0.8359375, 0.0) / (18.8515625 - 18.6875 * p), 1 / 0.1593017578125) * 10000;
        }
        // Each row sums to 1, to within rounding, so greys stay grey through the conversion.
        const double back[3] = {1.660491 * nits[0] - 0.587641 * nits[1] - 0.07285 * nits[2],
                                -0.12455 * nits[0] + 1.1329 * nits[1] - 0.008349 * nits[2],
                                -0.018151 * nits[0] - 0.100579 * nits[1] + 1.11873 * nits[2]};
        std::array<int, 3> out;
        for (int k = 0; k < 3; ++k)
            out[std::size_t(k)] = int(std::lround(std::pow(std::clamp(back[k] / 200, 0.0, 1.0), 0.45454544) * 255));
        return out;
    };
    int wrong = 0;
    for (std::uint32_t y = 0; y < 384 && wrong < 5; y += 5)
        for (std::uint32_t x = 0; x < 512 && wrong < 5; x += 7) {
            // Picture and target are both 512 by 384, so the same x and y address the codes, the
            // capture and the pattern.
            const auto want = decode(codes[std::size_t(y) * 512 + x]);
            for (int k = 0; k < 3; ++k) {
                const int got = rgb[(std::size_t(y) * w + x) * 3 + std::size_t(k)];
                const int original = int(channel(pattern[y * kSw + x], k));
                // Exact against the decode; near the picture's own value
                // (10-bit codes of a dim red beside a bright green move the
                // red a few steps through the primaries' conversion).
                if (got != want[std::size_t(k)] || std::abs(got - original) > 4) {
                    ++wrong;
                    ADD_FAILURE() << x << "," << y << " channel " << k << ": " << got << ", decoded "
                                  << want[std::size_t(k)] << ", picture " << original;
                }
            }
        }
}

// Lets the present thread draw on its own while the test requests a capture, then reads the dump
// back and checks that unchanged frames were recorded without pixels.
TEST_F(Composition, ThePresentThreadServesCapturesAndTheFrameDumpRecordsEachFrame) {
    PresenterEnvironment env;
    env.dump_path = (dir / "frames.dump").string();
    env.dump_scale = 4;
    env.every_refresh = true;
    start(256, 192, PresentOptions{}, env);
    if (!presenter) return;
    std::vector<std::uint32_t> grey(64 * 48, rgba(10, 20, 30));
    presenter->submit_cpu_image(grey.data(), 64, 48, 1);
    presenter->start_present_thread();
    const fs::path shot = dir / "shot.raw";
    // Each attempt waits up to 200 ms for the thread to serve the request, and a timeout is
    // retried.
    ASSERT_TRUE(test::eventually([&] { return presenter->capture_back_buffer(shot.string(), 200); },
                                 std::chrono::milliseconds(0))) << presenter->error();
    std::ifstream in(shot, std::ios::binary);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "QELBB 256 192 28 1024");
    // getline drops the newline, hence the extra 1. The pixels are 4 bytes each in rows of 1024
    // bytes, the last number of the header.
    EXPECT_EQ(fs::file_size(shot), header.size() + 1 + 256 * 192 * 4);
    // Lets enough frames pass for the four records required below, even though the capturing frame
    // leaves none.
    ASSERT_TRUE(test::eventually([&] { return presenter->frame_index() >= 6; })) << "the present thread stopped";
    presenter.reset();  // stops the thread and closes the dump
    const auto records = read_frame_dump(dir / "frames.dump");
    ASSERT_GE(records.size(), 4u);
    EXPECT_FALSE(records[0].same);
    // The 256 by 192 target divided by the dump scale of 4 gives 64 by 48, stored as 3 bytes per
    // pixel.
    EXPECT_EQ(records[0].width, 64);
    EXPECT_EQ(records[0].height, 48);
    ASSERT_EQ(records[0].pixels.size(), 64u * 48 * 3);
    EXPECT_EQ(records[0].pixels[0], 10);
    EXPECT_EQ(records[0].pixels[2], 30);
    bool skipped = false;
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_TRUE(records[i].same) << "an unchanged picture stores no pixels";
        EXPECT_GT(records[i].frame, records[i - 1].frame);
        // The frame numbers must rise, but a jump is allowed: it marks the frame that served the
        // capture.
        if (records[i].frame != records[i - 1].frame + 1) skipped = true;
    }
    // If the capture was served by the very first frame there is no jump between records; the
    // first record then starts above frame 0 instead.
    EXPECT_TRUE(skipped || records[0].frame > 0) << "the capturing frame wrote no record";
}

}  // namespace
}  // namespace qel::gpu
