// The particle layer's constant block and records: the counts and ring head
// taken from a synthetic emission batch, the light cut at 16, the view
// fields and the zero-size target, and the ring head's wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/particles/emission.h"
#include "runtime/renderer/effects/special_fx/layers/particles/part_records.h"

namespace qel::spfx {
namespace {

// Checks PartCB values on the CPU, without a device. A frame with one fire emitter goes through
// ParticleEmission::prepare, and its group count and new-particle count are then handed to part_cb
// together with a chosen pool and head. The light and view tests skip the emission and call
// part_cb with literal arguments. advance_ring is tested as plain arithmetic on head, fresh count
// and pool.
std::unique_ptr<SpfxFrame> fire_frame() {
    auto f = std::make_unique<SpfxFrame>();
    f->dt = 1.0f / 60.0f;
    f->unit = 1.0f;
    SpfxEmitter& e = f->emitters[f->count++];
    e = SpfxEmitter{};
    e.id = 1;
    e.weight = 4;
    e.element = std::uint8_t(Element::fire);
    e.intensity = 1.0f;
    e.pixels = 1e6f;
    e.radius = 1.0f;
    return f;
}

TEST(PartRecords, ConstantsCarryTheBatchCountsAndTheRingHead) {
    auto f = fire_frame();
    SpfxView v;
    v.width = 1920, v.height = 1080;
    ParticleEmission pe;
    pe.configure(4096, false, 0.0f);
    pe.prepare(*f, v, nullptr);
    const std::uint32_t fresh = pe.new_particles();
    // Both conditions are fatal because groups()[0] is read further down and would be out of range
    // on an empty batch.
    ASSERT_GT(fresh, 0u);
    ASSERT_FALSE(pe.groups().empty());

    // The groups go to the shader as one packed array: the first indices run
    // on without gaps and cover exactly the frame's new particles.
    std::uint32_t next = 0;
    for (const GroupGpu& g : pe.groups()) {
        EXPECT_EQ(g.idx[0], next);
        next += g.idx[1];
    }
    EXPECT_EQ(next, fresh);
    // Reads the first group's count back from raw bytes, at offset idx plus 4, so a change to the
    // layout of GroupGpu shows up here even if the named fields still agree.
    std::vector<unsigned char> bytes(pe.groups().size() * sizeof(GroupGpu));
    std::memcpy(bytes.data(), pe.groups().data(), bytes.size());
    std::uint32_t first_count = 0;
    std::memcpy(&first_count, bytes.data() + offsetof(GroupGpu, idx) + 4, 4);
    EXPECT_EQ(first_count, pe.groups()[0].idx[1]);

    // The head sits 96 places before the end of the pool. It must reach cnt[3] unchanged, while
    // the advanced head starts again from 0 once the fresh count reaches 96.
    const std::uint32_t pool = 4096, head = 4000;
    const auto groups = std::uint32_t(pe.groups().size());
    const PartCB cb = part_cb(*f, v, {pe.time(), f->dt, f->unit, false, pool, groups, fresh, head});
    EXPECT_EQ(cb.cnt[0], pool);
    EXPECT_EQ(cb.cnt[1], groups);
    EXPECT_EQ(cb.cnt[2], fresh);
    EXPECT_EQ(cb.cnt[3], head);  // this frame spawns from the old head
    EXPECT_FLOAT_EQ(cb.tm[2], pe.time());
    EXPECT_FLOAT_EQ(cb.tm[3], f->dt);
    EXPECT_EQ(advance_ring(head, fresh, pool), (head + fresh) % pool);
}

TEST(PartRecords, LightsAreCutAtSixteen) {
    struct Case {
        std::uint32_t lights;
        std::uint32_t used;
    };
    // None, a partly filled table, exactly full, and over the limit: with 20 lights the count is
    // 16 and lights 16 to 19 are dropped.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{16, 16}, Case{20, 16}}) {
        auto f = std::make_unique<SpfxFrame>();
        f->light_count = c.lights;
        for (std::uint32_t i = 0; i < c.lights; ++i) {
            SpfxLight& l = f->lights[i];
            l.view_pos[0] = float(i), l.view_pos[1] = 2.0f, l.view_pos[2] = 3.0f;
            l.rgb[0] = 1.0f, l.rgb[1] = 0.5f, l.rgb[2] = 0.25f;
            l.intensity = 2.0f;
            l.range = 10.0f + float(i);
        }
        const PartCB cb = part_cb(*f, SpfxView{}, {});
        SCOPED_TRACE(c.lights);
        EXPECT_FLOAT_EQ(cb.misc[3], float(c.used));
        // Runs over the whole table rather than the used part, so stale values in unused slots
        // would fail. A light takes two rows: light 3 has x 3 and range 13 in row 6, and in row 7
        // its colour times intensity, 1 * 2 = 2 for red and 0.25 * 2 = 0.5 for blue.
        for (std::uint32_t i = 0; i < kPartLights; ++i) {
            const bool on = i < c.used;
            EXPECT_FLOAT_EQ(cb.lights[2 * i][0], on ? float(i) : 0.0f);
            EXPECT_FLOAT_EQ(cb.lights[2 * i][3], on ? 10.0f + float(i) : 0.0f);
            EXPECT_FLOAT_EQ(cb.lights[2 * i + 1][0], on ? 2.0f : 0.0f);
            EXPECT_FLOAT_EQ(cb.lights[2 * i + 1][2], on ? 0.5f : 0.0f);
            EXPECT_FLOAT_EQ(cb.lights[2 * i + 1][3], 0.0f);
        }
    }
}

TEST(PartRecords, ViewFieldsLevelAndZeroTarget) {
    SpfxView v;
    // The second column (0.5, 1, 0.25) differs from the second row (0, 1, 0), so swapping rows and
    // columns cannot pass the upv checks.
    const float rows[3][4] = {{0, 0.5f, 1, 5}, {0, 1, 0, 6}, {-1, 0.25f, 0, 7}};
    std::memcpy(v.view, rows, sizeof rows);
    v.proj_x = 1.5f, v.proj_y = 2.0f, v.proj_off_x = 0.1f, v.proj_off_y = 0.2f;
    v.ref_w = 640.0f, v.ref_h = 480.0f, v.near = 0.5f;
    v.jitter_x = 0.25f, v.jitter_y = -0.25f;
    v.width = 0, v.height = 0;
    auto f = std::make_unique<SpfxFrame>();
    for (const bool high : {false, true}) {
        const PartCB cb = part_cb(*f, v, {3.0f, 0.01f, 2.0f, high, 256, 0, 0, 0});
        EXPECT_EQ(std::memcmp(cb.vrow2, rows[2], sizeof cb.vrow2), 0);
        EXPECT_FLOAT_EQ(cb.upv[0], 0.5f);  // the second column, not the second row
        EXPECT_FLOAT_EQ(cb.upv[1], 1.0f);
        EXPECT_FLOAT_EQ(cb.upv[2], 0.25f);
        EXPECT_FLOAT_EQ(cb.upv[3], 0.0f);
        EXPECT_FLOAT_EQ(cb.vproj[3], 0.2f);
        EXPECT_FLOAT_EQ(cb.scr[2], 0.5f);
        EXPECT_FLOAT_EQ(cb.scr[3], 0.0f);
        EXPECT_FLOAT_EQ(cb.tgt[0], 0.0f);
        EXPECT_FLOAT_EQ(cb.tgt[2], 1.0f);  // a zero size counts as 1
        EXPECT_FLOAT_EQ(cb.tgt[3], 1.0f);
        EXPECT_FLOAT_EQ(cb.tm[1], -0.25f);
        // The unit comes from the argument list (2), not from the frame, which is left at its
        // defaults here.
        EXPECT_FLOAT_EQ(cb.misc[0], 2.0f);
        EXPECT_FLOAT_EQ(cb.misc[1], high ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(cb.misc[2], high ? 0.1f : 0.08f);
    }
}

TEST(PartRecords, RingHeadWraps) {
    struct Case {
        std::uint32_t head, fresh, pool, want;
    };
    // 4000 + 200 = 4200 wraps to 104. In the large case the sum is 0x100000100, which leaves 0x101
    // modulo 0xFFFFFFFF; a 32-bit sum would have overflowed to 0x100 first, so the addition has to
    // be wider. A pool of 0 gives 0 instead of a division by zero.
    for (const Case c : {Case{0, 0, 4096, 0}, Case{4000, 96, 4096, 0}, Case{4000, 200, 4096, 104},
                         Case{4095, 4096, 4096, 4095}, Case{0xFFFFFF00u, 0x200u, 0xFFFFFFFFu, 0x101u},
                         Case{5, 5, 0, 0}}) {
        EXPECT_EQ(advance_ring(c.head, c.fresh, c.pool), c.want) << c.head << " + " << c.fresh << " mod " << c.pool;
    }
}

}  // namespace
}  // namespace qel::spfx
