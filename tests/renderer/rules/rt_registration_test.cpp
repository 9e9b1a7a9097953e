/*
 * Registers objects for ray tracing against a fake service and checks what reaches it, along with
 * the per-key ghost book kept between calls. Repeated calls with the same key compare the new
 * world matrix with the remembered one, so the order of the matrix changes matters. A second test
 * fills the book to its limit and then makes the service refuse a mesh.
 */
#include "runtime/renderer/rules/rt_registration.h"

#include <gtest/gtest.h>

namespace qel::scene_render::rules {
namespace {

struct Geo {
    float rtclass = 1.0f;
    float cutout = 0.0f;
};

// has_mesh turns true after the first accepted add_mesh, which lets the test count uploads across
// repeated registrations.
struct FakeRt : RtServices<Geo> {
    bool refuse = false;
    int meshes = 0;
    std::vector<std::pair<std::uint8_t, bool>> instances;
    bool has_mesh(const void*) const override { return meshes > 0; }
    bool add_mesh(const void*) override {
        if (refuse) return false;
        ++meshes;
        return true;
    }
    void add_instance(const void*, const std::array<float, 12>&, std::span<const Geo>, std::uint8_t mask,
                      bool cutouts) override {
        instances.push_back({mask, cutouts});
    }
};

TEST(RtRegistration, MaskCutoutsAndGhosts) {
    RtRegistration<Geo> reg;
    FakeRt rt;
    int mesh = 0;
    RtObjectFacts o;
    o.mesh = &mesh;
    o.key = 1;
    o.world = scene::kMatIdentity;
    o.batch_count = 2;
    // Two records for two batches; only the second has a cutout, and that is enough to set the
    // instance's cutout flag.
    std::vector<Geo> records = {{1.0f, 0.0f}, {2.0f, 1.0f}};
    ASSERT_TRUE(reg.register_object(o, records, rt));
    EXPECT_EQ(rt.instances.back(), (std::pair<std::uint8_t, bool>{2, true}));
    EXPECT_EQ(reg.ghosts().at(1).still_frames, 0u);
    o.world[9] = 0.0005f;
    reg.register_object(o, records, rt);
    EXPECT_EQ(reg.ghosts().at(1).still_frames, 1u) << "moved less than 0.001: still";
    // The jump from 0.0005 to 100 resets the count to 0. The next step of 0.05 is far above 0.001,
    // but relative to 100 it is only 0.0005, so it counts as still and gives 1.
    o.world[9] = 100.0f;
    reg.register_object(o, records, rt);
    o.world[9] = 100.05f;
    reg.register_object(o, records, rt);
    EXPECT_EQ(reg.ghosts().at(1).still_frames, 1u) << "translation compared relative to its magnitude";
    // The translation is unchanged here, so the reset comes from the rotation and scale part
    // alone.
    o.world[0] = 1.001f;
    reg.register_object(o, records, rt);
    EXPECT_EQ(reg.ghosts().at(1).still_frames, 0u);
    EXPECT_EQ(rt.meshes, 1) << "the mesh is added once";

    std::vector<Geo> one = {{1.0f, 0.0f}};
    EXPECT_FALSE(reg.register_object(o, one, rt)) << "records must match the batch count";
    o.light_carrying = true;
    reg.register_object(o, records, rt);
    EXPECT_EQ(rt.instances.back(), (std::pair<std::uint8_t, bool>{8, true}));
    // Registration writes back into the caller's records: this cutout was 0 before the
    // light-carrying call.
    EXPECT_FLOAT_EQ(records[0].cutout, 2.0f);
}

TEST(RtRegistration, NoNewOrUpdatedGhostsOnceTheBookIsFull) {
    RtRegistration<Geo> reg;
    FakeRt rt;
    int mesh = 0;
    std::vector<Geo> records = {{1.0f, 0.0f}};
    RtObjectFacts o;
    o.mesh = &mesh;
    o.batch_count = 1;
    // Indexing alone creates the entries, with keys 0 to kMaxGhosts - 1.
    for (std::uint64_t k = 0; k < kMaxGhosts; ++k) reg.ghosts()[k];
    reg.ghosts()[0].last_seen = 7;
    o.key = 0;
    o.frame_number = 9;
    reg.register_object(o, records, rt);
    // Key 0 is already in the book, yet frame 9 is not written to it: a full book freezes existing
    // ghosts too.
    EXPECT_EQ(reg.ghosts()[0].last_seen, 7u);
    o.key = kMaxGhosts + 5;
    reg.register_object(o, records, rt);
    EXPECT_EQ(reg.ghosts().size(), kMaxGhosts);
    FakeRt refusing;
    refusing.refuse = true;
    EXPECT_FALSE(reg.register_object(o, records, refusing));
    EXPECT_TRUE(refusing.instances.empty()) << "a failed mesh skips the registration";
}

}  // namespace
}  // namespace qel::scene_render::rules
