// Voodoo2 end to end: one Gouraud triangle sent as fixed-point registers, as
// float registers, through the setup unit and as command-FIFO packets must
// reach the frame callback as one identical picture after a swap and a
// scan-out, and leave identical frame-buffer bytes.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/graphics/voodoo/pci_test_support.h"

namespace {

using namespace pci_test;

// 64 x 48 visible in a 80 x 60 raster: a frame every 3.8 ms of device time.
constexpr uint64_t kFrameTicks = 380'953;

uint64_t digest_of(const std::vector<uint32_t>& pixels) {
    uint64_t d = 0x14650FB0739D0383ull;
    for (uint32_t w : pixels) d = (d ^ w) * 0x100000001B3ull;
    return d;
}

struct Result {
    std::vector<uint64_t> digests;  // every delivered frame, in order
    std::vector<uint32_t> last_pixels;
    std::vector<uint8_t> framebuffer;
    uint64_t swaps = 0;
};

using Sender = std::function<void(VoodooDevice&)>;

// Brings up a 64 x 48 double-buffered mode, clears the back buffer, sends the
// triangle, swaps at the next retrace and lets two more frames end.
Result run(const Sender& send, bool command_fifo, std::unique_ptr<VoodooDevice>* owner = nullptr) {
    Result r;
    VoodooDevice::Callbacks callbacks;
    callbacks.frame = [&r](const VoodooDevice::Frame& f) {
        r.digests.push_back(digest_of(f.pixels));
        r.last_pixels = f.pixels;
    };
    auto d = make_device(std::move(callbacks));
    small_layout(*d, 3);
    put(*d, "hSync", 8 | (70u << 16));
    put(*d, "vSync", 8 | (52u << 16));
    put(*d, "backPorch", 4 | (4u << 16));
    put(*d, "videoDimensions", 64 | (48u << 16));
    for (const Write& w : drawing_state()) put(*d, w.name, w.value);
    d->advance(kFrameTicks / 2);
    d->read(0, kAll);
    if (command_fifo) command_fifo_on(*d);
    send(*d);
    d->advance(kFrameTicks / 4);
    d->read(0, kAll);
    EXPECT_FALSE(d->impl().stall_deadline.has_value());
    EXPECT_EQ(d->impl().command_fifo.depth, 0u);
    if (command_fifo)
        CommandWriter{*d, d->impl().command_fifo.read_pointer * 4 - kCommandRing}(
            {1u | (uint32_t(reg("swapbufferCMD")) << 3) | (1u << 16), 1});
    else
        put(*d, "swapbufferCMD", 1);
    d->advance(3 * kFrameTicks);
    d->read(0, kAll);
    EXPECT_TRUE(d->impl().timing_valid);
    r.swaps = d->diagnostic_state().swaps;
    r.framebuffer = framebuffer(*d, 0x4000);
    if (owner) *owner = std::move(d);
    return r;
}

// ---- The triangle ----------------------------------------------------------

struct SetupVertex {
    float x, y, r, g, b;
};
// Gouraud: each corner its own colour, so every start and gradient matters.
constexpr SetupVertex kVertices[3] = {{3.25f, 2.5f, 250, 10, 40}, {57.75f, 9, 20, 230, 90}, {8.5f, 45.5f, 60, 80, 240}};

void send_setup_unit(VoodooDevice& d) {
    put(d, "sSetupMode", 1);
    for (int i = 0; i < 3; ++i) {
        put(d, "sVx", fbits(kVertices[i].x));
        put(d, "sVy", fbits(kVertices[i].y));
        put(d, "sRed", fbits(kVertices[i].r));
        put(d, "sGreen", fbits(kVertices[i].g));
        put(d, "sBlue", fbits(kVertices[i].b));
        put(d, i == 0 ? "sBeginTriCMD" : "sDrawTriCMD", 1);
    }
}

std::vector<uint32_t> vertex_packet() {
    // Type 3, independent triangles, 3 vertices, red/green/blue present.
    std::vector<uint32_t> words = {3u | (3u << 6) | (1u << 10)};
    for (const SetupVertex& v : kVertices)
        for (float f : {v.x, v.y, v.r, v.g, v.b}) words.push_back(fbits(f));
    return words;
}

// The registers the setup unit fills for an RGB triangle, in the order a
// driver sends them; triangleCMD goes last.
const char* const kSetupRegisters[] = {"vertexAx", "vertexAy", "vertexBx", "vertexBy", "vertexCx", "vertexCy",
                                       "startR",   "dRdX",     "dRdY",     "startG",   "dGdX",     "dGdY",
                                       "startB",   "dBdX",     "dBdY"};

std::vector<Write> raw_from(VoodooDevice& drawn) {
    std::vector<Write> writes;
    for (const char* name : kSetupRegisters)
        writes.push_back({name, drawn.raster().register_value(0, reg(name))});
    writes.push_back({"triangleCMD", 0});
    return writes;
}

// The float forms: vertices in 12.4, colours in 12.12. Empty when a value has
// no exact float (the test then says so instead of comparing).
std::optional<std::vector<Write>> float_from(const std::vector<Write>& raw, std::vector<std::string>& names) {
    std::vector<Write> writes;
    names.clear();
    for (const Write& w : raw) names.push_back(std::string("f") + w.name);
    for (size_t i = 0; i < raw.size(); ++i) {
        const bool vertex = std::string(raw[i].name).rfind("vertex", 0) == 0;
        const bool command = std::string(raw[i].name) == "triangleCMD";
        int32_t fixed = vertex ? int32_t(int16_t(raw[i].value)) : int32_t(raw[i].value << 8) >> 8;
        if (command) fixed = int32_t(raw[i].value);
        const float f = command ? 0.0f : float(fixed) / (vertex ? 16.0f : 4096.0f);
        if (!command && double(f) * (vertex ? 16.0 : 4096.0) != double(fixed)) return std::nullopt;
        writes.push_back({names[i].c_str(), command ? raw[i].value : fbits(f)});
    }
    return writes;
}

void send_writes(VoodooDevice& d, const std::vector<Write>& writes) {
    for (const Write& w : writes) put(d, w.name, w.value);
}

std::vector<uint32_t> register_packets(const std::vector<Write>& writes) {
    std::vector<uint32_t> words;
    for (const Write& w : writes) {
        words.push_back(1u | (uint32_t(reg(w.name)) << 3) | (1u << 16));
        words.push_back(w.value);
    }
    return words;
}

void expect_same(const Result& got, const Result& want, const char* form) {
    SCOPED_TRACE(form);
    ASSERT_FALSE(got.digests.empty());
    EXPECT_EQ(got.digests.back(), want.digests.back()) << "frame digest";
    EXPECT_EQ(got.digests, want.digests) << "every frame";
    EXPECT_EQ(got.last_pixels == want.last_pixels, true) << "pixels";
    EXPECT_EQ(got.framebuffer == want.framebuffer, true) << "frame-buffer bytes";
    EXPECT_EQ(got.swaps, want.swaps);
}

TEST(OneTriangleOneDigest, EveryFormGivesTheSameFrame) {
    const Result blank = run([](VoodooDevice&) {}, false);

    std::unique_ptr<VoodooDevice> setup_device;
    const Result setup = run(send_setup_unit, false, &setup_device);
    ASSERT_GE(setup.digests.size(), 3u);
    EXPECT_EQ(setup.swaps, 1u);
    EXPECT_NE(setup.digests.back(), blank.digests.back()) << "the triangle reached the picture";
    EXPECT_NE(setup.digests.front(), setup.digests.back()) << "the swap changed the picture";
    // The picture holds more than the fill colour and one other: it is shaded.
    std::vector<uint32_t> colours = setup.last_pixels;
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 50);

    const std::vector<Write> raw = raw_from(*setup_device);
    EXPECT_NE(raw[7].value, 0u) << "dRdX was computed";
    expect_same(run([&](VoodooDevice& d) { send_writes(d, raw); }, false), setup, "fixed-point registers");
    // The digest sees a one-step change of one gradient.
    std::vector<Write> nudged = raw;
    nudged[10].value += 1 << 8;  // dGdX
    EXPECT_NE(run([&](VoodooDevice& d) { send_writes(d, nudged); }, false).digests.back(), setup.digests.back());

    std::vector<std::string> names;
    const auto floats = float_from(raw, names);
    ASSERT_TRUE(floats.has_value()) << "a setup value has no exact float form";
    expect_same(run([&](VoodooDevice& d) { send_writes(d, *floats); }, false), setup, "float registers");

    expect_same(run([](VoodooDevice& d) { CommandWriter{d}(vertex_packet()); }, true), setup, "type-3 packet");
    expect_same(run([&](VoodooDevice& d) { CommandWriter{d}(register_packets(raw)); }, true), setup,
                "type-1 register packets");
    expect_same(run([&](VoodooDevice& d) { CommandWriter{d}(register_packets(*floats)); }, true), setup,
                "type-1 packets of float registers");
}

}  // namespace
