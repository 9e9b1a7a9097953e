#include "runtime/renderer/lighting/rt_world_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace qel::scene_render {
namespace {

struct FakeInstances : WorldInstances {
    std::set<const void*> blas;
    std::vector<const void*> added;
    bool has_blas(const void* mesh) const override { return blas.count(mesh) != 0; }
    void add_instance(const void* mesh, const float*, const rt::GeoRecord*, uint32_t, uint8_t, uint8_t) override {
        added.push_back(mesh);
    }
};

scene::SceneObject world_object(uint32_t node, float z) {
    scene::SceneObject o;
    o.node = node;
    o.part = 0x80300000u + node;
    o.model_04 = 1;
    o.world = scene::kMatIdentity;
    o.world[11] = z;
    o.node_flags = 0x10;
    return o;
}

// A frame of `own` drawn objects and a world list of `listed` objects.
scene::SceneFrame frame_with(uint32_t own, uint32_t listed, uint32_t first_listed = 1000) {
    scene::SceneFrame f;
    for (uint32_t i = 0; i < own; ++i) f.objects.push_back(world_object(i, 5));
    auto list = std::make_shared<std::vector<scene::SceneObject>>();
    for (uint32_t i = 0; i < listed; ++i) list->push_back(world_object(first_listed + i, 10 + float(i) * 0.1f));
    f.rt_world = list;
    return f;
}

std::vector<rt::GeoRecord> records(uint32_t count, float w) {
    std::vector<rt::GeoRecord> r(count);
    for (rt::GeoRecord& g : r) g.c0[3] = w;
    return r;
}

const void* mesh_of(const scene::SceneObject& o) { return reinterpret_cast<const void*>(uintptr_t{o.part}); }

TEST(RtWorldState, RequestsBuildsThenReusesRememberedGeometry) {
    RtWorldState w;
    w.configure(2, 140);
    FakeInstances inst;
    ViewState view;
    scene::SceneFrame f = frame_with(3, 40);
    (*std::const_pointer_cast<std::vector<scene::SceneObject>>(f.rt_world))[0] = f.objects[1];  // drawn by the frame too
    w.prepass(f, view, 4.0f / 3, 10, inst);
    EXPECT_EQ(w.draw.size(), 32u);  // the per-frame build limit
    EXPECT_EQ(w.deferred, 7u);      // 39 wanted, 32 asked for
    EXPECT_EQ(w.hits, 0u);
    for (const scene::SceneObject& o : w.draw) {
        EXPECT_NE(o.node, f.objects[1].node);  // never instanced twice
        inst.blas.insert(mesh_of(o));
        const auto r = records(2, 1.0f);
        w.remember(o, mesh_of(o), false, true, r.data(), 2, false, false, 10);
    }
    EXPECT_EQ(w.builds, 32u);
    EXPECT_EQ(w.bytes, 32u * 2 * sizeof(rt::GeoRecord));
    EXPECT_EQ(w.pending.size(), 0u);  // remembered requests are done

    // Next frame: the remembered ones are reused, the rest requested.
    w.prepass(f, view, 4.0f / 3, 11, inst);
    EXPECT_EQ(w.hits, 32u);
    EXPECT_EQ(inst.added.size(), 32u);
    EXPECT_EQ(w.draw.size(), 7u);

    // A cache flush makes every entry stale: builds again, at the limit.
    w.flush();
    inst.added.clear();
    w.prepass(f, view, 4.0f / 3, 12, inst);
    EXPECT_EQ(inst.added.size(), 0u);
    EXPECT_EQ(w.draw.size(), 32u);  // the remembered ones first (the other 7 requests still stand)
}

TEST(RtWorldState, BudgetPendingRequestsAndMask) {
    RtWorldState w;
    w.configure(2, 140);
    FakeInstances inst;
    ViewState view;
    // 7592 own objects: no world instances at all.
    scene::SceneFrame crowded = frame_with(7592, 5, 100000);
    w.prepass(crowded, view, 4.0f / 3, 5, inst);
    EXPECT_TRUE(w.draw.empty());
    EXPECT_EQ(w.over, 5u);

    // A request stands 30 frames: not asked again before.
    scene::SceneFrame f = frame_with(1, 1);
    w.prepass(f, view, 4.0f / 3, 100, inst);
    EXPECT_EQ(w.draw.size(), 1u);
    w.prepass(f, view, 4.0f / 3, 101, inst);
    EXPECT_TRUE(w.draw.empty());
    w.prepass(f, view, 4.0f / 3, 131, inst);
    EXPECT_EQ(w.draw.size(), 1u);

    // Records with a c0.w other than 1 give mask 2; a recent entry is not
    // taken again by the object loop.
    const scene::SceneObject o = f.rt_world->front();
    auto r = records(3, 1.0f);
    r[1].c0[3] = 0.5f;
    w.remember(o, mesh_of(o), true, false, r.data(), 3, false, false, 200);
    const RtWorldState::Entry& e = w.res.at(rtw::world_key(o));
    EXPECT_EQ(e.mask, 2);
    EXPECT_EQ(e.alpha, 1);
    const auto fewer = records(1, 1.0f);
    w.remember(o, mesh_of(o), true, false, fewer.data(), 1, false, false, 230);
    EXPECT_EQ(w.res.at(rtw::world_key(o)).records.size(), 3u);  // within 30 frames
    w.remember(o, mesh_of(o), true, false, fewer.data(), 1, false, false, 261);
    EXPECT_EQ(w.res.at(rtw::world_key(o)).records.size(), 1u);
    EXPECT_EQ(w.bytes, sizeof(rt::GeoRecord));
}

TEST(RtWorldState, SweepForgetsIdleEntriesAndKeepsTheCap) {
    RtWorldState w;
    w.configure(1, 140);
    w.max_entries = 3;
    const auto r = records(1, 1.0f);
    for (uint32_t i = 0; i < 6; ++i) {
        const scene::SceneObject o = world_object(i, 5);
        w.remember(o, mesh_of(o), false, false, r.data(), 1, false, false, 2000 + i * 10);
    }
    w.pending[1] = 10;
    w.pending[2] = 5000;
    w.sweep(2047);  // not a multiple of 64
    EXPECT_EQ(w.res.size(), 6u);
    w.sweep(3264);  // idle limit 1200: entries used at 2000..2050 are older than 2064
    EXPECT_TRUE(w.res.empty());  // all idle: 3264 - 2050 > 1200
    EXPECT_EQ(w.bytes, 0u);
    EXPECT_EQ(w.pending.size(), 1u);
    for (uint32_t i = 0; i < 6; ++i) {
        const scene::SceneObject o = world_object(i, 5);
        w.remember(o, mesh_of(o), false, false, r.data(), 1, false, false, 3300 + i);
    }
    w.sweep(3328);  // over the cap of 3: the three least recently used go
    EXPECT_EQ(w.res.size(), 3u);
    EXPECT_EQ(w.bytes, 3u * sizeof(rt::GeoRecord));
}

}  // namespace
}  // namespace qel::scene_render
