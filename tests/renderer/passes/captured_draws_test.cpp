/*
 * Runs the captured polygon and particle passes over small hand-built frames and checks what they
 * leave behind: vertex bytes, constant slots, recorded sink calls, counters and audit text. A
 * Fixture owns the buffers, the recorder, the frame and the two passes. A test adds geometry to
 * the frame, adjusts the view or options, calls a pass, then reads vertices and constants back by
 * index. Both passes append to one vertex ring and share one submitter, so indices and counters
 * run on from one pass to the next within a Fixture.
 */
#include "runtime/renderer/passes/captured_draws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qel::scene_render {
namespace {

using scene::Particle;
using scene::ParticleSystem;
using scene::Poly;
using scene::PolyVertex;
using scene::SceneFrame;

// Screen positions here reach a few hundred pixels, where neighbouring floats lie about 3e-5
// apart, so this allows roughly three rounding steps.
constexpr float kTol = 1e-4f;

// Services that answer every texture with a fixed size and log the smoke
// calls in order.
struct Services final : CapturedDrawServices {
    // The size is read at call time, so a test may change width and height after building the
    // Fixture, as long as it does so before the pass runs.
    Tex texture(std::uint32_t id) override {
        Tex t;
        t.valid = true;
        t.srv = 100 + (id & 0xFF);
        t.width = width;
        t.height = height;
        return t;
    }
    const char* texture_name(std::uint32_t) override { return "tex"; }
    // On refusal the outputs stay untouched. Otherwise the first gain is at least 0.5, so a
    // constant of zero shows that no gain reached the draw.
    bool spfx_gain(std::uint32_t, std::uint32_t index, std::uint32_t, float* g0, float* g1, float* g2) override {
        if (!gain) return false;
        *g0 = 0.5f + float(index);
        *g1 = 0.25f;
        *g2 = 9.0f;
        return true;
    }
    // One profile for every system. Its values come back in the results: 2 as the element in the
    // audit line, 3.0 and 0.25 in the first and last particle constants.
    ParticleProfile particle_profile(const ParticleSystem&, std::span<const Particle>, std::uint8_t,
                                     std::uint8_t) override {
        return {2, 0.5f, 3.0f, 0.25f};
    }
    void smoke_lo_begin(const ViewState&) override { log += "begin "; }
    // The log gives the order and the box count of each copy. The boxes themselves are copied out
    // of the span so that a test can inspect them after the pass has returned.
    void smoke_lo_copy(std::span<const SmokeBox> boxes) override {
        log += "copy" + std::to_string(boxes.size()) + " ";
        copies.emplace_back(boxes.begin(), boxes.end());
    }
    void smoke_lo_source(bool no_depth) override { log += no_depth ? "source2 " : "source1 "; }
    void smoke_lo_end() override { log += "end "; }
    void smoke_full_begin() override { log += "full "; }
    void smoke_full_end() override { log += "resolve "; }

    // The sides differ on purpose in effect: u and v then scale differently, so swapping the two
    // axes would show up in the polygon test.
    std::uint32_t width = 64, height = 32;
    bool gain = false;
    std::string log;
    std::vector<std::vector<SmokeBox>> copies;
};

struct Fixture {
    // A smaller ring_bytes forces the overflow path. With room for 4 vertices, one triangle fits
    // and the next one does not.
    explicit Fixture(CapturedDrawOptions options = {}, std::size_t ring_bytes = kVertexRingBytes)
        : constants(kDrawConstantRingBytes),
          vertices(ring_bytes),
          submitter({}, [](const DrawStateA&, const DrawSwitches&, const DrawModes& m) {
              // The pipeline id encodes the overlay switch, so the recorded pipeline call alone
              // tells which mode a draw used.
              return gpu::Pipeline{m.overlay_mode ? 2u : 1u};
          }, sink),
          ring(vertices.data(), vertices.size()),
          passes(submitter, sink, ring, services, options) {
        // The submitter writes its draw constants into this memory, and slot() reads them back
        // from there.
        submitter.set_ring(constants.data());
        submitter.begin_frame();
        // At depth 100 one world unit covers 200 / 100 = 2 pixels around the centre (256, 192).
        // The expected screen positions in the particle tests rest on this.
        view.x_scale = 200;
        view.y_scale = 200;
        view.x_centre = 256;
        view.y_centre = 192;
        // These pointers lead into the Fixture itself, so it must stay where it was built; a copy
        // would still draw the first object's frame and view.
        input.frame = &frame;
        input.view = &view;
    }
    // The index counts from the start of the ring, not from the start of a draw, and must lie
    // below the number of vertices written.
    const SceneVertex& vertex(std::uint32_t i) const {
        return *reinterpret_cast<const SceneVertex*>(vertices.data() + std::size_t{i} * kSceneVertexStride);
    }
    // Slots lie kDrawConstantSlot bytes apart whatever the size of DrawConstants. Copying the
    // bytes out gives a value that does not depend on later writes to the ring.
    DrawConstants slot(std::uint32_t i) const {
        DrawConstants cb;
        std::memcpy(&cb, constants.data() + std::size_t{kDrawConstantSlot} * i, sizeof cb);
        return cb;
    }
    // Each corner is x, y, z, u, v. A count of zero or more replaces the stored vertex count
    // without changing the corners, which lets a test build malformed polygons; -1 takes the
    // number of corners.
    void add_poly(std::vector<std::array<float, 5>> corners, std::uint32_t node = 0x80100000u, int count = -1) {
        Poly p;
        p.node = node;
        p.texture = 0x00010002u;
        p.r_08 = 0x00FF8040u;
        // Must be read before the corners are appended, so that it names this polygon's first one:
        // a second triangle after a first gets 3.
        p.first_vertex = static_cast<std::uint32_t>(frame.poly_vertices.size());
        p.vertex_count = static_cast<std::uint8_t>(count >= 0 ? count : int(corners.size()));
        // Five 4-byte floats make the 20 bytes of the raw vertex.
        for (const auto& c : corners) std::memcpy(frame.poly_vertices.emplace_back().raw, c.data(), 20);
        frame.polys.push_back(p);
    }
    // The particles go to the end of the chosen frame's shared array, and a null frame means the
    // current one. The returned reference points into a vector, so the next add_system on the same
    // frame can invalidate it; use it at once.
    ParticleSystem& add_system(std::uint32_t id, std::vector<Particle> particles, std::uint32_t flags = 0,
                               SceneFrame* into = nullptr) {
        SceneFrame& f = into != nullptr ? *into : frame;
        ParticleSystem s;
        s.node = id;
        s.flags = flags;
        s.first_particle = static_cast<std::uint32_t>(f.particles.size());
        s.particle_count = static_cast<std::uint32_t>(particles.size());
        f.particles.insert(f.particles.end(), particles.begin(), particles.end());
        f.particle_systems.push_back(s);
        return f.particle_systems.back();
    }
    // Members are built in this order, and it matters: the ring takes the address of the vertex
    // buffer, the submitter uses the sink, and the passes use all of them. Moving a user above
    // what it uses would hand it an object not yet constructed.
    std::vector<std::byte> constants;
    std::vector<std::byte> vertices;
    DrawRecorder sink;
    DrawSubmitter submitter;
    VertexRing ring;
    Services services;
    CapturedDraws passes;
    SceneFrame frame;
    ViewState view;
    CapturedDrawInput input;
    AuditLog audit{"unused-audit-path"};
};

// The key is stored as the particle's age. Together with the slot it decides which particle of the
// previous frame is taken as the match.
Particle particle_at(float x, float y, float z, float size, std::int16_t slot = 0, float key = 0) {
    Particle p;
    p.slot = slot;
    p.age = key;
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.size = size;
    p.rgba[0] = 0;  // blue, green, red, alpha: an orange of alpha 0.2
    p.rgba[1] = 128;
    p.rgba[2] = 255;
    p.rgba[3] = 51;
    return p;
}

void expect_position(const SceneVertex& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.position[0], x, kTol) << what;
    EXPECT_NEAR(v.position[1], y, kTol) << what;
    EXPECT_NEAR(v.position[2], z, kTol) << what;
}

// Both views only translate, so each expected value is a corner plus an offset. Depth is 100 + 30
// = 130 now and 100 + 5 = 105 before; the normal field carries that previous view-space position.
TEST(CapturedPolygons, APolygonBecomesAViewSpaceFanWithPreviousPositionsAndScaledTexture) {
    Fixture f;
    f.view.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};  // translation (10, 20, 30)
    ViewState before = f.view;
    before.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5};
    f.input.previous_view = &before;
    f.add_poly({{0, 0, 100, 0, 0}, {64, 0, 100, 256, 0}, {64, 64, 100, 256, 256}, {0, 64, 100, 0, 256},
                {-8, 32, 100, 128, 128}});
    f.passes.draw_polygons(f.input, &f.audit);

    // The record holds the first vertex and the vertex count: five corners make 5 - 2 = 3
    // triangles, hence 9 vertices in a single draw.
    ASSERT_EQ(f.sink.of(SinkCall::draw), (std::vector<SinkRecord>{{SinkCall::draw, 0, 9}}));
    EXPECT_EQ(f.passes.counters.polys, 1u);
    // Fan (0, k - 1, k): corners 0 1 2, 0 2 3, 0 3 4.
    const int corner_of[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    const float xs[5] = {0, 64, 64, 0, -8}, ys[5] = {0, 0, 64, 64, 32};
    const float us[5] = {0, 256, 256, 0, 128}, vs[5] = {0, 0, 256, 256, 128};
    for (int i = 0; i < 9; ++i) {
        const int c = corner_of[i];
        const SceneVertex& v = f.vertex(std::uint32_t(i));
        expect_position(v, xs[c] + 10, ys[c] + 20, 130, "position");
        EXPECT_NEAR(v.normal[0], xs[c], kTol);
        EXPECT_NEAR(v.normal[1], ys[c], kTol);
        EXPECT_NEAR(v.normal[2], 105, kTol);
        // 64 x 32 texels: u over 256 of the larger side, v over 128.
        EXPECT_NEAR(v.uv[0], us[c] / 256.0f, kTol);
        EXPECT_NEAR(v.uv[1], vs[c] / 128.0f, kTol);
    }
    const DrawConstants cb = f.slot(0);
    // Two flags are masked out and the rest compared as a whole, so an unexpected extra bit fails
    // the test too.
    EXPECT_EQ(cb.flags & ~(draw_flag::tex0 | draw_flag::fog), 0x20200u);
    EXPECT_EQ(cb.tint[0] + cb.tint[1] + cb.tint[2] + cb.tint[3], 3.0f);
    EXPECT_EQ(cb.fbz, poly_state(0x00FF8040u, 0).combine);
    EXPECT_EQ(f.audit.text(), "Y 80100000 tex 5\n");
    EXPECT_EQ(f.sink.of(SinkCall::bind_vertices).size(), 1u);
}

TEST(CapturedPolygons, PolygonsWithFewerThanThreeOrANegativeCountDrawNothing) {
    struct Case {
        int count;
        std::uint32_t vertices;
    };
    // A polygon of n corners takes 3 * (n - 2) vertices, so 4 gives 6. The count is a signed byte
    // to the pass: 0x83 means -125 and is rejected, where an unsigned reading would ask for 3 *
    // 129 = 387 vertices.
    for (const Case c : {Case{3, 3}, Case{2, 0}, Case{1, 0}, Case{0, 0}, Case{0x83, 0}, Case{4, 6}}) {
        Fixture f;
        std::vector<std::array<float, 5>> corners(4, {0, 0, 100, 0, 0});
        f.add_poly(corners, 0x80100000u, c.count);
        f.passes.draw_polygons(f.input, nullptr);
        // A rejected polygon must not use up ring space either, so the write position is checked
        // as well as the draw.
        EXPECT_EQ(f.ring.next_vertex(), c.vertices) << c.count;
        EXPECT_EQ(f.sink.of(SinkCall::draw).size(), c.vertices ? 1u : 0u) << c.count;
    }
}

TEST(CapturedPolygons, DepthBiasAddsTheNodeAndCameraWordsOnlyForCachedAddresses) {
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    // The mask turns a guest address into an offset within 8 MB, so 0x80100000 and 0x00100000 name
    // the same byte.
    const auto put = [&](std::uint32_t at, std::int16_t v) { std::memcpy(&ram[at & 0x7FFFFFu], &v, 2); };
    // The node's word sits at offset 12, the camera's at offset 200. Their sum, 30000 + 10000 =
    // 40000, does not fit a signed 16-bit value and becomes 40000 - 65536 = -25536.
    put(0x100000 + 12, 30000);
    put(0x200000 + 200, 10000);
    struct Case {
        const char* name;
        bool option;
        std::uint32_t node, camera;
        float want;
    };
    // One bad address cancels the whole bias: with a rejected node the camera word alone would
    // still give 10000, yet 0 is expected. The last camera address puts its word at offset
    // 0x7FFFFF, so the second byte would lie past the end of the RAM.
    const Case cases[] = {
        {"both cached: the sum wraps to 16 bits", true, 0x80100000u, 0x80200000u, -25536.0f},
        {"option off", false, 0x80100000u, 0x80200000u, 0.0f},
        {"node not in cached RAM", true, 0x00100000u, 0x80200000u, 0.0f},
        {"node past the limit", true, 0x807FFFF1u, 0x80200000u, 0.0f},
        {"camera past the limit", true, 0x80100000u, 0x807FFF37u, 0.0f},
    };
    for (const Case& c : cases) {
        CapturedDrawOptions options;
        options.depth_bias = c.option;
        Fixture f(options);
        f.input.ram.base = ram.data();
        f.view.camera_record = c.camera;
        f.add_poly({{0, 0, 100, 0, 0}, {1, 0, 100, 0, 0}, {1, 1, 100, 0, 0}}, c.node);
        f.passes.draw_polygons(f.input, nullptr);
        EXPECT_EQ(f.slot(0).zbias, c.want) << c.name;
    }
}

TEST(CapturedPolygons, SpecialEffectsGainOnlyForPolygonsThatDoNotWriteDepth) {
    CapturedDrawOptions options;
    options.special_effects = true;
    Fixture f(options);
    f.services.gain = true;
    f.add_poly({{0, 0, 100, 0, 0}, {1, 0, 100, 0, 0}, {1, 1, 100, 0, 0}});
    f.passes.draw_polygons(f.input, nullptr);
    const DrawConstants cb = f.slot(0);
    // Polygons write depth, so the engine is not asked.
    ASSERT_EQ(poly_state(0, 0).depth_write, 1);
    EXPECT_EQ(cb.spfx[0], 0.0f);
}

TEST(CapturedPolygons, ExactModeCopiesTheDestinationBeforeEveryPolygon) {
    CapturedDrawOptions options;
    options.exact565 = true;
    Fixture f(options);
    for (int i = 0; i < 2; ++i) f.add_poly({{0, 0, 100, 0, 0}, {1, 0, 100, 0, 0}, {1, 1, 100, 0, 0}});
    f.passes.draw_polygons(f.input, nullptr);
    // Other sink calls are filtered out, leaving only the interleaving. A single copy at the start
    // would lack the first polygon by the time the second is drawn.
    std::vector<SinkCall> order;
    for (const SinkRecord& r : f.sink.records)
        if (r.call == SinkCall::copy_destination || r.call == SinkCall::draw) order.push_back(r.call);
    EXPECT_EQ(order, (std::vector<SinkCall>{SinkCall::copy_destination, SinkCall::draw, SinkCall::copy_destination,
                                            SinkCall::draw}));
    EXPECT_EQ(f.passes.counters.destination_copies, 2u);
}

TEST(CapturedPolygons, AFullRingOrARefusedSubmitEndsThePass) {
    // Room for one triangle and a half.
    Fixture f({}, 4 * kSceneVertexStride);
    for (int i = 0; i < 3; ++i) f.add_poly({{0, 0, 100, 0, 0}, {1, 0, 100, 0, 0}, {1, 1, 100, 0, 0}});
    f.passes.draw_polygons(f.input, nullptr);
    // The first triangle leaves one free vertex, so the second overflows. An overflow count of 1
    // rather than 2 shows that the third was not attempted.
    EXPECT_EQ(f.passes.counters.polys, 1u);
    EXPECT_EQ(f.passes.counters.upload_overflows, 1u);

    Fixture g;
    // Fills all but one of the frame's draws, so the first polygon is accepted and the second
    // refused.
    for (std::uint32_t i = 0; i + 1 < kMaxDrawsPerFrame; ++i) g.submitter.submit({}, {}, nullptr, nullptr, false, false);
    for (int i = 0; i < 3; ++i) g.add_poly({{0, 0, 100, 0, 0}, {1, 0, 100, 0, 0}, {1, 1, 100, 0, 0}});
    g.passes.draw_polygons(g.input, nullptr);
    EXPECT_EQ(g.passes.counters.polys, 1u);
    EXPECT_EQ(g.submitter.draws_dropped(), 1u);  // the pass stopped at the first refusal
}

TEST(CapturedParticles, OneTrianglePerParticleWithTheTextureSquareInscribed) {
    Fixture f;
    f.services.width = f.services.height = 32;
    f.add_system(0x80300000u, {particle_at(10, 20, 100, 50, 5)});
    f.passes.draw_particles(f.input, &f.audit);
    // r = 0.01: x = 10 * 0.01 * 200 + 256, y = 20 * 0.01 * 200 + 192, s = 0.5.
    const float x = 276, y = 232, s = 0.5f;
    const SceneVertex& a = f.vertex(0);
    const SceneVertex& b = f.vertex(1);
    const SceneVertex& c = f.vertex(2);
    // The third component is the reciprocal of the depth, 1 / 100, not the depth. The half-size s
    // is 50 * 0.01 = 0.5 pixels.
    expect_position(a, x + s, y + s, 0.01f, "vertex 0");
    expect_position(b, x, y - s, 0.01f, "vertex 1");
    expect_position(c, x - s, y + s, 0.01f, "vertex 2");
    // k_u = k_v = 1/256 for a square texture.
    EXPECT_NEAR(a.uv[0], 1.5f, kTol);
    EXPECT_NEAR(a.uv[1], 0.0f, kTol);
    // These coordinates fit the unit texture square inside the triangle. Its base lies on the v =
    // 0 edge, and at v = 1, halfway to the tip, the slanted edges pass through u = 0 and u = 1.
    EXPECT_NEAR(b.uv[0], 0.5f, kTol);
    EXPECT_NEAR(b.uv[1], 2.0f, kTol);
    EXPECT_NEAR(c.uv[0], -0.5f, kTol);
    // No previous frame: the previous position is the current one.
    EXPECT_NEAR(a.uv1[0], x + s, kTol);
    EXPECT_NEAR(b.uv1[1], y - s, kTol);
    // For particles the normal field carries the colour as red, green, blue, the reverse of the
    // stored byte order.
    EXPECT_NEAR(a.normal[0], 1.0f, kTol);
    EXPECT_NEAR(a.normal[1], 128 / 255.0f, kTol);
    EXPECT_NEAR(a.normal[2], 0.0f, kTol);
    // Alpha 0.2 plus twice the slot as the shader's seed.
    EXPECT_NEAR(a.shade, 0.2f + 10.0f, kTol);
    const DrawConstants cb = f.slot(0);
    EXPECT_EQ(cb.flags & 0xFFFFFF00u & ~draw_flag::fog_on, 0x2200u);
    EXPECT_EQ(cb.flags & draw_flag::affine, draw_flag::affine);
    EXPECT_EQ(cb.particle[0], 3.0f);
    EXPECT_EQ(cb.particle[3], 0.25f);
    EXPECT_EQ(f.sink.of(SinkCall::pipeline).at(0).a, 2u);  // drawn in overlay mode
    EXPECT_EQ(f.submitter.last_lookup_modes().overlay_mode, 1);
    EXPECT_EQ(f.audit.text(), "P 80300000 tex element 2 count 1 drawn 1 blend 1/5 z1\n");
}

TEST(CapturedParticles, SeedsAreLeftOutWithoutTheEnhancementOrInExactMode) {
    for (const bool exact : {false, true}) {
        CapturedDrawOptions options;
        // Each round removes the seed for one reason alone: first the enhancement is off, then it
        // is on but exact mode overrides it.
        options.particles = exact ? 1 : 0;
        options.exact565 = exact;
        Fixture f(options);
        f.add_system(1, {particle_at(0, 0, 100, 10, 0x1005)});
        f.passes.draw_particles(f.input, nullptr);
        EXPECT_NEAR(f.vertex(0).shade, 0.2f, kTol) << exact;
    }
    Fixture f;
    // Only the low 12 bits of the slot count: 0x1005 gives 5 and a seed of 10, where the full slot
    // would give 8202.
    f.add_system(1, {particle_at(0, 0, 100, 10, 0x1005)});
    f.passes.draw_particles(f.input, nullptr);
    EXPECT_NEAR(f.vertex(0).shade, 0.2f + 10.0f, kTol);  // slot & 0xFFF
}

TEST(CapturedParticles, ParticlesNearerThanTenLeaveNoVertexAndAreNotCounted) {
    Fixture f;
    // Depth 10 itself is kept; 9.9 and 5 are dropped.
    f.add_system(0x80300000u, {particle_at(0, 0, 9.9f, 10), particle_at(0, 0, 10, 10), particle_at(0, 0, 50, 10)});
    f.add_system(0x80300004u, {particle_at(0, 0, 5, 10)});
    f.passes.draw_particles(f.input, &f.audit);
    // The dropped particle leaves no gap, so the two survivors form one draw of 6 vertices. The
    // second system, with nothing left, makes no draw but still gets its audit line.
    EXPECT_EQ(f.sink.of(SinkCall::draw), (std::vector<SinkRecord>{{SinkCall::draw, 0, 6}}));
    EXPECT_EQ(f.ring.next_vertex(), 6u);
    EXPECT_EQ(f.passes.counters.particles, 2u);
    EXPECT_EQ(f.audit.text(),
              "P 80300000 tex element 2 count 3 drawn 2 blend 1/5 z1\n"
              "P 80300004 tex element 2 count 1 drawn 0 blend 1/5 z1\n");
}

TEST(CapturedParticles, SkippedSystemsAndTheParticleSwitch) {
    Fixture f;
    f.add_system(1, {particle_at(0, 0, 50, 10)}).h_37 = 0xFF;
    f.add_system(2, {});
    f.passes.draw_particles(f.input, nullptr);
    // No record of any kind is expected, so a skipped system must not even bind the vertex ring.
    EXPECT_TRUE(f.sink.records.empty());

    CapturedDrawOptions off;
    off.captured_particles = false;
    Fixture g(off);
    g.add_system(1, {particle_at(0, 0, 50, 10)});
    g.passes.draw_particles(g.input, nullptr);
    EXPECT_TRUE(g.sink.records.empty());
}

TEST(CapturedParticles, PreviousPositionsComeFromTheMatchingSlotEntryUnderThePreviousView) {
    Fixture f;
    SceneFrame previous;
    // Slot 3 keeps falling keys 8, 5, 2 (the 6 after 5 is not stored).
    f.add_system(7, {particle_at(1, 0, 100, 10, 3, 8), particle_at(2, 0, 100, 10, 3, 5),
                     particle_at(9, 0, 100, 10, 3, 6), particle_at(3, 0, 100, 10, 3, 2)},
                 0, &previous);
    // Moving the previous centre to 0 separates the two views: a position projected with the
    // current view by mistake would be 256 pixels off.
    ViewState before = f.view;
    before.x_centre = 0;
    f.input.previous = &previous;
    f.input.previous_view = &before;
    struct Case {
        float key;
        std::int16_t slot;
        float want_x;  // previous world x; the particle sits at x = 20
    };
    // A match is the first stored entry whose key is not above the particle's own. Key 7 passes
    // over 8 and takes 5, at x = 2; 4.5 takes 2, at x = 3. Key 1, the unknown slot 4 and NaN,
    // which fails every comparison, find nothing and keep the particle's own x of 20, still
    // projected with the previous view.
    const Case cases[] = {{9, 3, 1}, {8, 3, 1}, {7, 3, 2}, {5, 3, 2}, {4.5f, 3, 3}, {1, 3, 20}, {9, 4, 20},
                          {std::numeric_limits<float>::quiet_NaN(), 3, 20}};
    std::vector<Particle> now;
    for (const Case& c : cases) now.push_back(particle_at(20, 0, 100, 10, c.slot, c.key));
    f.add_system(7, now);
    f.passes.draw_particles(f.input, nullptr);
    // Vertex 1 is the tip, whose x has no half-size offset, so the particle's size does not enter
    // the expected value.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Previous screen x of vertex 1 = x' = world x * 0.01 * 200 + 0.
        EXPECT_NEAR(f.vertex(std::uint32_t(3 * i + 1)).uv1[0], cases[i].want_x * 2.0f, kTol) << i;
    }
}

TEST(CapturedParticles, PreviousSystemsAreFoundByIdAndTheFirstWins) {
    SceneFrame previous;
    Fixture f;
    f.add_system(7, {particle_at(1, 0, 100, 10, 0, 1)}, 0, &previous);
    f.add_system(7, {particle_at(2, 0, 100, 10, 0, 1)}, 0, &previous);
    ParticleHistory history;
    // Builds the lookup for one previous frame. Calling it again replaces the old contents, and a
    // null frame leaves nothing to match.
    history.begin(&previous);
    const Particle* m = history.match(7, particle_at(0, 0, 0, 0, 0, 1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->position[0], 1.0f);
    EXPECT_EQ(history.match(8, particle_at(0, 0, 0, 0, 0, 1)), nullptr);
    history.begin(nullptr);
    EXPECT_EQ(history.match(7, particle_at(0, 0, 0, 0, 0, 1)), nullptr);
}

TEST(CapturedParticles, ArcadeGridSmokeSplitsOverlappingTrianglesAndKeepsEdgeNeighboursTogether) {
    CapturedDrawOptions options;
    options.smoke_grid = 2;
    Fixture f(options);
    // Identity view at depth 100: screen x = 2 * world x + 256, s = size / 100.
    // Triangles span [x - s, x + s]; with s = 2 and 1 pixel of margin each box
    // is 6 pixels wide. Centres 256 and 262 share an edge (box 253..259 and
    // 259..265); centre 258 overlaps the first.
    f.add_system(0x80400000u,
                 {particle_at(0, 0, 100, 200), particle_at(3, 0, 100, 200), particle_at(1, 0, 100, 200)},
                 0x40000000u);
    f.passes.draw_particles(f.input, nullptr);
    // Triangles are batched in order until one overlaps a box of the open batch. Box 255..261 of
    // the third meets 253..259, so it starts a second batch with a copy of its own, taken after
    // the first two are drawn.
    EXPECT_EQ(f.services.log, "begin source1 copy2 copy1 end ");
    // Stops the test here if a batch is missing, since the next lines index into the copies.
    ASSERT_EQ(f.services.copies.size(), 2u);
    // The box is the centre plus and minus s + 1 = 3 pixels: 256 gives 253 and 259, 192 gives 189
    // and 195. The right edge is exclusive, so a neighbour starting at 259 does not overlap.
    EXPECT_EQ(f.services.copies[0][0], (SmokeBox{253, 189, 0, 259, 195, 1}));
    EXPECT_EQ(f.services.copies[0][1].left, 259u);
    EXPECT_EQ(f.sink.of(SinkCall::draw),
              (std::vector<SinkRecord>{{SinkCall::draw, 0, 6}, {SinkCall::draw, 6, 3}}));
    // Counts batches, not particles: three triangles, two draws.
    EXPECT_EQ(f.passes.counters.smoke_draws, 2u);
    // Grid smoke sets the exact flag on its draws even though these options do not turn on
    // exact565.
    EXPECT_EQ(f.slot(0).flags & draw_flag::exact, draw_flag::exact);
}

TEST(CapturedParticles, SmokePathsFollowTheGridSettingAndExactModeNeverUsesThem) {
    struct Case {
        const char* name;
        int grid;
        bool exact;
        std::string log;
        std::size_t draws, copies;
    };
    // The two particles land 100 pixels apart with a half-size of 1, so their boxes are clear of
    // each other and one grid batch holds both. Exact mode takes precedence over the grid setting
    // and splits them into a copy and a draw each.
    const Case cases[] = {
        {"grid 0 is ordinary", 0, false, "", 1, 0},
        {"grid 3 is ordinary", 3, false, "", 1, 0},
        {"full resolution", 1, false, "full resolve ", 1, 0},
        {"arcade grid", 2, false, "begin source2 copy2 end ", 1, 0},
        {"exact: one draw and copy per triangle", 2, true, "", 2, 2},
    };
    for (const Case& c : cases) {
        CapturedDrawOptions options;
        options.smoke_grid = c.grid;
        options.exact565 = c.exact;
        Fixture f(options);
        // No depth test (0x40): the arcade grid reads the second source view.
        f.add_system(1, {particle_at(0, 0, 100, 100), particle_at(50, 0, 100, 100)}, 0x40000000u | 0x40u);
        f.passes.draw_particles(f.input, nullptr);
        EXPECT_EQ(f.services.log, c.log) << c.name;
        EXPECT_EQ(f.sink.of(SinkCall::draw).size(), c.draws) << c.name;
        EXPECT_EQ(f.passes.counters.destination_copies, c.copies) << c.name;
        EXPECT_EQ(f.passes.counters.particles, 2u) << c.name;
    }
}

TEST(CapturedParticles, TheArcadeGridPassClosesBeforeAnOrdinarySystem) {
    CapturedDrawOptions options;
    options.smoke_grid = 2;
    Fixture f(options);
    f.add_system(1, {particle_at(0, 0, 100, 100)}, 0x40000000u);
    f.add_system(2, {particle_at(0, 0, 100, 100)}, 0x40000000u);
    f.add_system(3, {particle_at(0, 0, 100, 100)});
    f.add_system(4, {particle_at(0, 0, 100, 100)}, 0x40000000u);
    f.passes.draw_particles(f.input, nullptr);
    // Neighbouring smoke systems share one begin and end, but each selects its source and copies
    // again. The ordinary third system forces the end, so the fourth has to open a new pass; the
    // end of the particle list closes that one.
    EXPECT_EQ(f.services.log, "begin source1 copy1 source1 copy1 end begin source1 copy1 end ");
}

TEST(CapturedParticles, AFullRingEndsThePassAndMaskRecordingKeepsEachSystem) {
    CapturedDrawOptions options;
    options.mask_recording = true;
    Fixture f(options, 7 * kSceneVertexStride);
    f.add_system(1, {particle_at(0, 0, 100, 10), particle_at(0, 0, 100, 10)});
    f.add_system(2, {particle_at(0, 0, 100, 10), particle_at(0, 0, 100, 10)});
    f.add_system(3, {particle_at(0, 0, 100, 10)});
    f.passes.draw_particles(f.input, nullptr);
    // Of 7 vertices the first system takes 6. The second needs 6 more and overflows, which ends
    // the pass before the third system could overflow as well.
    EXPECT_EQ(f.passes.counters.upload_overflows, 1u);
    EXPECT_EQ(f.passes.counters.particles, 2u);
    // Only the system that was really drawn is recorded for the mask; the one that did not fit
    // leaves no entry.
    ASSERT_EQ(f.passes.mask_draws.size(), 1u);
    EXPECT_EQ(f.passes.mask_draws[0].vertex_count, 6u);
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

TEST(CapturedDraws, BothPassesShareOneVertexRingBindingAndAppendToTheRing) {
    Fixture f;
    f.add_poly({{0, 0, 100, 0, 0}, {1, 0, 100, 0, 0}, {1, 1, 100, 0, 0}});
    f.add_system(1, {particle_at(0, 0, 100, 10)});
    f.passes.draw_polygons(f.input, nullptr);
    f.passes.draw_particles(f.input, nullptr);
    // The polygon pass binds the ring and the particle pass finds it bound already. The particle
    // vertices therefore follow at index 3 instead of starting over at 0.
    EXPECT_EQ(f.sink.of(SinkCall::bind_vertices).size(), 1u);
    EXPECT_EQ(f.sink.of(SinkCall::draw),
              (std::vector<SinkRecord>{{SinkCall::draw, 0, 3}, {SinkCall::draw, 3, 3}}));
    // Resetting the ring also clears its bound mark, so the next draw from it has to bind it
    // again.
    f.ring.reset();
    EXPECT_FALSE(f.ring.bound);
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

TEST(CapturedParticles, NonFiniteSmokeParticlesMakeNoBoxButStayCounted) {
    CapturedDrawOptions options;
    options.smoke_grid = 2;
    Fixture f(options);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    f.add_system(1, {particle_at(nan, 0, 100, 10), particle_at(0, 0, 100, std::numeric_limits<float>::infinity()),
                     particle_at(0, 0, 100, 10)},
                 0x40000000u);
    f.passes.draw_particles(f.input, nullptr);
    // The two non-finite particles still occupy vertices 0 to 5, unlike those that are too near,
    // but without a box they join no batch. The only draw starts at vertex 6.
    EXPECT_EQ(f.sink.of(SinkCall::draw), (std::vector<SinkRecord>{{SinkCall::draw, 6, 3}}));
    EXPECT_EQ(f.passes.counters.particles, 3u);
}

}  // namespace
}  // namespace qel::scene_render
