// Triangles of the replayed Voodoo state: the register triangle's planes, the
// setup unit's fans, strips, culling and clamping, vertex packets, fast fills
// and buffer swaps, as the calls they make on the back end.
#include <gtest/gtest.h>

#include <bit>

#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "tests/gpu/voodoo/fake_backend.h"

namespace qel::gpu {
namespace {

using testing::FakeBackend;

// Feeds VoodooState register writes, vertex packets, layouts and swaps, then checks the calls
// recorded by FakeBackend and the registers the state keeps. A triangle comes either from the
// fixed-point vertex and start registers followed by triangleCMD, or from float setup registers
// that a begin or draw command gathers into strips and fans. Parameters persist between commands,
// so each test writes them before the command that uses them. Results of the setup unit land in
// the same start and gradient registers, where several tests read them back.
uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

struct Fixture {
    FakeBackend backend;
    // Holds the address of backend, so backend must stay declared first: it is then built before
    // the state and destroyed after it.
    VoodooState state{&backend};

    Fixture() {
        // Drawing into the back buffer with RGB writes; TMUs off.
        put(vreg::fbzMode, (1u << 9) | (1u << 14));
        state.write_register(6, vreg::tLOD, 1u << 5);
        // The low half is the right edge and the high half the left, so 64 means columns 0 up to
        // 64; the next write does the same for rows.
        put(vreg::clipLeftRight, 64);
        put(vreg::clipLowYHighY, 64);
    }
    void put(uint32_t r, uint32_t v) { state.write_register(1, r, v); }
    // Sends one vertex to the setup unit. The x and y writes just fill registers; the command
    // write takes them as a vertex and must come last. A begin command starts a new strip or fan,
    // and from the third vertex on a draw command can complete a triangle.
    void vertex(float x, float y, bool begin) {
        put(vreg::sVx, fbits(x));
        put(vreg::sVy, fbits(y));
        put(begin ? 169 : 168, 0);  // sBeginTriCMD, sDrawTriCMD
    }
    size_t triangles() const { return backend.count("triangle"); }
};

TEST(VoodooStateTriangles, RegisterTriangleCarriesItsPlanes) {
    Fixture f;
    f.put(vreg::vertexAx, 2 * 16 + 4);
    f.put(vreg::vertexAy, 2 * 16);
    f.put(vreg::vertexBx, 40 * 16);
    f.put(vreg::vertexBy, 5 * 16);
    // Vertex registers hold signed 16-bit values with 4 fraction bits: -96 is stored as 0xFFA0 and
    // must come back as -6.0, not 4090.
    f.put(vreg::vertexCx, uint32_t(-6 * 16) & 0xFFFF);
    f.put(vreg::vertexCy, 44 * 16);
    f.put(vreg::startR, 0xFF << 12);
    f.put(vreg::dRdX, uint32_t(-(3 << 12)) & 0xFFFFFF);
    f.put(vreg::startZ, 0x12345678);
    // Chip mask 7 reaches the FBI and both TMUs, so this one write shows up both in word 19 and in
    // TMU0's word 37, each time as 0x100 * 4 = 0x400.
    f.state.write_register(7, 15, 0x100);  // startW
    f.put(32, 0);                           // triangleCMD
    ASSERT_EQ(f.triangles(), 1u);
    const auto* call = f.backend.of("triangle")[0];
    const TriangleSetup& s = call->setup;
    EXPECT_FLOAT_EQ(s.x[0], 2.25f);
    EXPECT_FLOAT_EQ(s.x[2], -6.0f);
    EXPECT_FLOAT_EQ(s.y[2], 44.0f);
    EXPECT_EQ(s.planes.words[0], 2);
    EXPECT_EQ(s.planes.words[2], 0xFF << 12);
    EXPECT_EQ(s.planes.words[3], -(3 << 12));
    EXPECT_EQ(s.planes.words[14], 0x12345678);
    EXPECT_EQ(s.planes.words[19], 0x400);
    EXPECT_EQ(s.planes.words[20], 0);
    EXPECT_EQ(s.planes.words[37], 0x400);  // TMU0 W start
    EXPECT_EQ(f.backend.count("set_fog_table"), 1u);
    EXPECT_EQ(call->state.draw_buffer, 1u);

    f.put(32, 0);  // the fog table goes out once
    EXPECT_EQ(f.backend.count("set_fog_table"), 1u);
}

TEST(VoodooStateTriangles, SubPixelAdjustmentMovesStartsToThePixelCentre) {
    Fixture f;
    f.put(vreg::fbzColorPath, 1u << 26);
    f.put(vreg::vertexAx, 2 * 16 + 4);  // dx = 4
    f.put(vreg::vertexAy, 2 * 16 + 8);  // dy = 0
    f.put(vreg::vertexBx, 40 * 16);
    f.put(vreg::vertexBy, 5 * 16);
    f.put(vreg::vertexCx, 6 * 16);
    f.put(vreg::vertexCy, 44 * 16);
    f.put(vreg::startR, 0x800000);  // -2^23 as 24 bits
    f.put(vreg::dRdX, 0x10 << 4);
    // The distance from A to the pixel centre is 8 minus the low 4 bits of each coordinate, in
    // sixteenths. With dx = 4 and dRdX = 0x100, startR moves by 4 * 0x100 / 16 = 0x40. The
    // adjusted start is written back to the register, sign-extended from 24 bits.
    f.put(32, 0);
    EXPECT_EQ(f.state.fbi_regs()[vreg::startR], uint32_t(-0x800000 + 0x40));
}

TEST(VoodooStateTriangles, DegenerateAndMaskedTrianglesReachNoBackend) {
    Fixture f;
    f.put(vreg::vertexAx, 0);
    f.put(vreg::vertexAy, 0);
    f.put(vreg::vertexBx, 16 * 10);
    f.put(vreg::vertexBy, 16 * 10);
    f.put(vreg::vertexCx, 16 * 20);
    f.put(vreg::vertexCy, 16 * 20);
    f.put(32, 0);
    EXPECT_EQ(f.triangles(), 0u);
    f.put(vreg::fbzMode, 2u << 14);  // no valid draw buffer
    // Moving C off the line through A and B gives the triangle a real area, so the draw buffer
    // choice alone must stop it.
    f.put(vreg::vertexCy, 16 * 3);
    f.put(32, 0);
    EXPECT_EQ(f.triangles(), 0u);
}

TEST(VoodooStateTriangles, FanKeepsItsFirstVertex) {
    Fixture f;
    f.put(vreg::sSetupMode, 1u << 16);
    f.vertex(10, 10, true);
    const float xs[5] = {30, 40, 50, 60, 70};
    for (int i = 0; i < 5; ++i) f.vertex(xs[i], i % 2 ? 40.0f : 20.0f, false);
    // Six vertices of a fan make four triangles.
    ASSERT_EQ(f.triangles(), 4u);
    // Slot 0 stays the first vertex in a fan; a strip would have moved 30, 40 and 50 into it.
    for (const auto* call : f.backend.of("triangle")) EXPECT_FLOAT_EQ(call->setup.x[0], 10.0f);
}

TEST(VoodooStateTriangles, StripCullingFollowsSignAndPingPong) {
    // A strip of three triangles whose windings alternate: positive area,
    // negative, positive.
    struct Case {
        uint32_t mode;
        size_t drawn;
    };
    const Case cases[] = {
        {1u << 17, 0},                                // ping-pong keeps the sign in step with the winding
        {(1u << 17) | (1u << 18), 3},
        {(1u << 17) | (1u << 19), 1},                 // ping-pong off: only the negative one survives
        {(1u << 17) | (1u << 18) | (1u << 19), 2},
        {0, 3},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.put(vreg::sSetupMode, c.mode);
        // The first triangle's cross product is 20 * 20 = 400; the second, (20,0), (0,20),
        // (20,20), gives -400. Bit 17 turns culling on and bit 18 picks the sign to drop: clear
        // drops positive areas, set drops negative ones. Ping-pong flips that choice on every
        // other triangle unless bit 19 is set.
        f.vertex(0, 0, true);
        f.vertex(20, 0, false);
        f.vertex(0, 20, false);
        f.vertex(20, 20, false);
        f.vertex(0, 40, false);
        EXPECT_EQ(f.triangles(), c.drawn) << std::hex << c.mode;
    }
}

TEST(VoodooStateTriangles, SetupClampsCoordinatesAndTakesZFromSvz) {
    Fixture f;
    f.put(vreg::sSetupMode, 1u << 2);  // Z parameters
    f.put(vreg::sVz, fbits(100.0f));
    f.vertex(10, 10, true);
    // 5000 is beyond the coordinate range and clamps to 32767 / 16 = 2047.9375. sVz was written
    // once, so the three vertices share depth 100 and the Z gradient is zero.
    f.vertex(5000, 10, false);
    f.vertex(10, 40, false);
    ASSERT_EQ(f.triangles(), 1u);
    EXPECT_FLOAT_EQ(f.state.setup_vertex(1)[0], 2047.9375f);
    EXPECT_FLOAT_EQ(f.backend.of("triangle")[0]->setup.x[1], 2047.9375f);
    EXPECT_EQ(f.state.fbi_regs()[vreg::startZ], 100u * 4096);
    EXPECT_EQ(f.state.fbi_regs()[vreg::dZdX], 0u);
}

TEST(VoodooStateTriangles, SetupComputesColourGradients) {
    Fixture f;
    f.put(vreg::sSetupMode, 1u);
    auto colour = [&](float r) { f.put(vreg::sRed, fbits(r)); };
    colour(0);
    f.vertex(0, 0, true);
    colour(32);
    f.vertex(32, 0, false);
    colour(0);
    f.vertex(0, 32, false);
    ASSERT_EQ(f.triangles(), 1u);
    EXPECT_EQ(f.state.fbi_regs()[vreg::startR], 0u);
    // Red rises by 32 over 32 pixels in x, one per pixel, which is 4096 with 12 fraction bits. It
    // does not change in y.
    EXPECT_EQ(int32_t(f.state.fbi_regs()[vreg::dRdX]), 4096);
    EXPECT_EQ(int32_t(f.state.fbi_regs()[vreg::dRdY]), 0);
}

TEST(VoodooStateTriangles, VertexPacketsDrawThroughTheSetupUnit) {
    Fixture f;
    // Type 3 packet: 3 vertices of x, y only, independent triangles.
    const uint32_t header = 3u | (3u << 6) | (0u << 10);
    const uint32_t words[] = {header, fbits(1), fbits(1), fbits(30), fbits(2), fbits(3), fbits(30)};
    f.state.vertex_packet(words, 7);
    EXPECT_EQ(f.triangles(), 1u);
    EXPECT_EQ(f.state.setup_count(), 3u);

    const uint32_t bad[] = {3u | (3u << 6) | (7u << 3)};
    EXPECT_THROW(f.state.vertex_packet(bad, 1), std::runtime_error);

    VoodooState detached;
    detached.begin_triangle();
    // With no back end attached, the packet must be accepted without counting any vertices.
    detached.vertex_packet(words, 7);
    EXPECT_EQ(detached.setup_count(), 0u);
}

TEST(VoodooStateTriangles, FastFillClipsAndFlipsRows) {
    Fixture f;
    f.put(vreg::fbzMode, 1u << 14);  // no RGB or aux writes
    f.put(73, 0);
    EXPECT_EQ(f.backend.count("fastfill"), 0u);

    const uint32_t layout[13] = {64, 0, 0x2000, 0xFFFFFFFFu, 0x4000, 0, 1, 10, 383, 64, 48, 0, 0};
    f.state.set_layout(layout, 13);
    f.put(vreg::fbzMode, (1u << 9) | (1u << 17) | (1u << 14));
    f.put(vreg::clipLeftRight, 64);
    f.put(vreg::clipLowYHighY, 384);
    // Bit 17 flips the rows, but flipping rows 0 to 383 yields the same span, so the fill still
    // covers 0 up to 384. The upper bounds are exclusive, which is why low = high = 10 below fills
    // nothing.
    f.put(73, 0);
    ASSERT_EQ(f.backend.count("fastfill"), 1u);
    const auto* fill = f.backend.of("fastfill")[0];
    EXPECT_EQ(fill->args[0], 0u);
    EXPECT_EQ(fill->args[1], 64u);
    EXPECT_EQ(fill->args[2], 0u);
    EXPECT_EQ(fill->args[3], 384u);

    f.put(vreg::clipLowYHighY, (10u << 16) | 10);  // empty
    f.put(73, 0);
    EXPECT_EQ(f.backend.count("fastfill"), 1u);
}

TEST(VoodooStateTriangles, SwapsCycleBuffers) {
    Fixture f;
    // Bit 9 set leaves front and back as they were; the plain swap after it exchanges the two
    // buffers.
    f.state.swap(1u << 9);
    EXPECT_EQ(f.state.front_buffer(), 0u);
    EXPECT_EQ(f.state.back_buffer(), 1u);
    f.state.swap(0);
    EXPECT_EQ(f.state.front_buffer(), 1u);
    EXPECT_EQ(f.state.back_buffer(), 0u);

    const uint32_t layout[13] = {64, 0, 0x2000, 0x4000, 0x6000, 0, 1, 10, 47, 64, 48, 0, 0};
    // A layout with a third colour buffer makes the cycle three long and restarts it at front 0:
    // the next swap gives 1, although the front was already 1. The back buffer is the one after
    // the front.
    f.state.set_layout(layout, 13);
    uint32_t fronts[3];
    for (uint32_t& front : fronts) {
        f.state.swap(0);
        front = f.state.front_buffer();
    }
    EXPECT_EQ(fronts[0], 1u);
    EXPECT_EQ(fronts[1], 2u);
    EXPECT_EQ(fronts[2], 0u);
    EXPECT_EQ(f.state.back_buffer(), 1u);
}

}  // namespace
}  // namespace qel::gpu
