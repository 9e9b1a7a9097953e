// The acceleration structures on the recording device: structure memory,
// instance descriptions, the frame limits, deferred releases and the
// recorded builds.
#include "runtime/rt/accel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::rt {
namespace {

// The 64-bit type keeps products such as 8 * MiB in the width of the buffer sizes they are
// compared with.
constexpr std::uint64_t MiB = 1u << 20;

// The fixture dereferences the device's ray tracing interface, so the device has to offer these
// features first.
gpu::RayTracingFeatures all_features() {
    gpu::RayTracingFeatures f;
    f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
    return f;
}

// Members are destroyed in reverse order, so the command list and the structures go before the
// device they were created from. Keep the device declared first.
struct AccelFixture : ::testing::Test {
    gpu::RecordingDevice device;
    gpu::Resource vb, ib;
    std::unique_ptr<AccelStructures> accel;
    std::unique_ptr<gpu::CommandList> list;
    // Stand-ins for the renderer's mesh addresses.
    int mesh[20] = {};

    AccelFixture() {
        device.offer_ray_tracing(all_features());
        // Room for 1000 vertices of 44 bytes, the stride that appears as s44 in the recorded
        // builds.
        vb = device.create_buffer({1000 * 44, gpu::HeapType::gpu, gpu::state::common, "vertices"});
        ib = device.create_buffer({8 * MiB, gpu::HeapType::gpu, gpu::state::common, "indices"});
        accel = std::make_unique<AccelStructures>(device, *device.ray_tracing(), vb, ib);
        list = device.create_command_list();
    }

    // The recording device's structure is 64 bytes per triangle plus 64 per geometry.
    static std::vector<MeshBatch> triangles(std::uint32_t n, std::uint8_t non_opaque = 0) {
        // A single batch from index 0 with three indices per triangle; the vertices themselves
        // never matter, because the device only records.
        return {MeshBatch{0, 3 * n, non_opaque}};
    }

    // Plays the rest of a frame after begin_frame and the add calls, and returns only the commands
    // this frame executed. A test that leaves it out simulates a frame that never ran.
    std::vector<std::string> record_frame() {
        list->reset();
        auto rt = device.ray_tracing()->commands(*list);
        accel->mark_executed();
        // Bottom-level builds come first because the top-level build reads their results.
        accel->record_bottom_builds(*rt);
        accel->record_top_build(*rt);
        list->close();
        // The device keeps its executed commands across frames, so the old count marks where this
        // frame's lines start.
        const std::size_t before = device.executed().size();
        device.execute(*list);
        std::vector<std::string> lines;
        for (std::size_t i = before; i < device.executed().size(); ++i) lines.push_back(device.executed()[i].text);
        return lines;
    }

    const std::uint8_t* instance_bytes() { return static_cast<const std::uint8_t*>(device.map(accel->instances())); }
    // Writes an address as the recording device prints it: resource 3 at offset 512 becomes
    // r3+512.
    std::string at(gpu::Resource r, std::uint64_t offset) { return "r" + std::to_string(r.id) + "+" + std::to_string(offset); }
};

// Three rows of four, with the translation at the end of each row, at 3, 7 and 11.
const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

TEST_F(AccelFixture, AMeshWithoutBatchesIsRefusedAndCreatesNothing) {
    accel->begin_frame(0);
    const std::size_t live = device.live_objects();
    EXPECT_FALSE(accel->add_mesh(&mesh[0], 0, 10, {}));
    // The refusal has to come before any pool chunk or buffer is created, which the unchanged
    // object count shows.
    EXPECT_EQ(device.live_objects(), live);
    EXPECT_EQ(accel->blas_count(), 0u);
    EXPECT_EQ(accel->find(&mesh[0]), nullptr);
}

TEST_F(AccelFixture, AStructureOfExactlyFourMibIsPooledAndALargerOneGetsItsOwnBuffer) {
    accel->begin_frame(0);
    // 64 x 65535 for the triangles plus 64 for the geometry is exactly 4,194,304 bytes, so the
    // pool limit is inclusive. One more triangle adds 64 bytes, which rounding to 256 turns into 4
    // MiB + 256.
    ASSERT_TRUE(accel->add_mesh(&mesh[0], 0, 100, triangles(65535)));  // 64 x 65536 bytes
    ASSERT_TRUE(accel->add_mesh(&mesh[1], 0, 100, triangles(65536)));  // 256 bytes more
    const AccelStructures::Blas* pooled = accel->find(&mesh[0]);
    const AccelStructures::Blas* own = accel->find(&mesh[1]);
    EXPECT_EQ(pooled->size, 4 * MiB);
    EXPECT_EQ(pooled->range.chunk, 0);
    EXPECT_FALSE(pooled->buffer);
    EXPECT_EQ(own->size, 4 * MiB + 256);
    // Exactly one owner holds the memory: chunk -1 means the structure has its own buffer, while a
    // pooled one has a chunk number and no buffer.
    EXPECT_EQ(own->range.chunk, -1);
    ASSERT_TRUE(own->buffer);
    EXPECT_EQ(device.buffer_desc(own->buffer.get()).name, "blas");
    // Acceleration structures must be in this state for their whole life, so the buffer is created
    // in it and never transitioned.
    EXPECT_EQ(device.state_of(own->buffer.get()), gpu::state::raytracing_acceleration_structure);
    EXPECT_EQ(device.buffer_desc(accel->pool_chunk(0)).name, "blas pool");
    EXPECT_EQ(device.buffer_desc(accel->pool_chunk(0)).size, 8 * MiB);
    EXPECT_EQ(accel->blas_count(), 2u);
    // Counts the structures themselves, 4 MiB and 4 MiB + 256, and not the 8 MiB chunk reserved
    // for the pool.
    EXPECT_EQ(accel->blas_bytes(), 8 * MiB + 256);
}

TEST_F(AccelFixture, MeshesAreRefusedWhenTheFramesScratchRunsOutAndFitAgainNextFrame) {
    accel->begin_frame(0);
    // 32 x 65535 + 256 bytes of scratch each, rounded: 2,097,408; the
    // top-level scratch (32 x 8192 + 256) stays reserved at the end.
    EXPECT_EQ(accel->tlas_scratch(), 262400u);
    int added = 0;
    // The add is part of the loop condition, so the first refusal ends the loop: mesh 15 was tried
    // and refused, and 15 were added.
    for (int i = 0; i < 20 && accel->add_mesh(&mesh[i], 0, 10, triangles(65535)); ++i) ++added;
    EXPECT_EQ(added, 15);
    EXPECT_EQ(accel->find(&mesh[15]), nullptr);
    // Fifteen meshes use 31,461,120 bytes. The top-level share is counted on top, so the last
    // build of the frame can never run out of scratch.
    EXPECT_LE(accel->scratch_used() + accel->tlas_scratch(), AccelStructures::kScratchBytes);
    // Scratch offsets follow each other on 256-byte steps.
    EXPECT_EQ(accel->find(&mesh[1])->scratch_offset, 2097408u);
    record_frame();
    // A new frame starts its scratch from the beginning, so the mesh refused before now fits.
    accel->begin_frame(1);
    EXPECT_TRUE(accel->add_mesh(&mesh[15], 0, 10, triangles(65535)));
}

TEST_F(AccelFixture, InstanceDescriptionsCarryTheRecordIndexMaskFlagsAndStructureAddress) {
    accel->begin_frame(0);
    // Mesh 0 has an opaque batch of two triangles and a non-opaque batch of one, so it needs two
    // records per instance, while mesh 1 needs one.
    ASSERT_TRUE(accel->add_mesh(&mesh[0], 5, 30, {{0, 6, 0}, {6, 3, 1}}));
    ASSERT_TRUE(accel->add_mesh(&mesh[1], 0, 30, triangles(2)));
    GeoRecord a[2], b[1];
    a[0].tex = 0x10002, a[1].tex = 0x10003, b[0].tex = 7;
    struct Case {
        const char* name;
        const void* key;
        GeoRecord* records;
        std::uint32_t count;
        float tint0, tint1;
        std::uint8_t mask;
        bool check;
        std::uint8_t flags;
    };
    // Flag 0x1 turns off triangle culling and is present in each row; 0x8 forces non-opaque, so
    // 0x9 is both. It is needed only when a translucent tint meets a batch built as opaque,
    // because hits on such a batch would otherwise skip the transparency test.
    const Case cases[] = {
        {"plain", &mesh[0], a, 2, 0, 0, 0xFF, false, 0x1},
        // Translucent tint on the opaque first batch forces non-opaque...
        {"tinted opaque batch", &mesh[0], a, 2, 0.5f, 0, 0x08, true, 0x9},
        // ...but only when asked to check.
        {"tinted unchecked", &mesh[0], a, 2, 0.5f, 0, 0x01, false, 0x1},
        // The second batch was built non-opaque already.
        {"tinted non-opaque batch", &mesh[0], a, 2, 0, 0.5f, 0x02, true, 0x1},
        {"other mesh", &mesh[1], b, 1, 0.25f, 0, 0x04, true, 0x9},
    };
    std::uint32_t first_record = 0;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.records[0].tint[3] = c.tint0;
        if (c.count > 1) c.records[1].tint[3] = c.tint1;
        float transform[12];
        // Every instance gets different numbers, 200 to 211 for the third, so a transform written
        // to the wrong slot is noticed.
        for (int k = 0; k < 12; ++k) transform[k] = float(index * 100 + k);
        accel->add_instance(c.key, transform, c.records, c.count, c.mask, c.check);
        // Each description takes 64 bytes: 48 of transform, one word with record index and mask,
        // one with the flags, then the structure address.
        const std::uint8_t* bytes = instance_bytes() + 64 * index;
        const gpu::InstanceDesc d = gpu::unpack_instance(bytes);
        EXPECT_EQ(0, std::memcmp(d.transform.data(), transform, 48));
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + 48, 4);
        // The index fills the low 24 bits and the mask the top 8: the second instance starts at
        // record 2 with mask 0x08, giving 0x08000002.
        EXPECT_EQ(word, first_record | std::uint32_t(c.mask) << 24);
        std::memcpy(&word, bytes + 52, 4);
        EXPECT_EQ(word, std::uint32_t(c.flags) << 24);
        const AccelStructures::Blas* blas = accel->find(c.key);
        // The recording device forms addresses from the resource number in the upper 32 bits and
        // the offset in the lower 32.
        EXPECT_EQ(d.structure, std::uint64_t(accel->pool_chunk(0).id) << 32 | blas->range.offset);
        // The records are copied unchanged at the instance's first record.
        const auto* records = static_cast<const GeoRecord*>(device.map(accel->records()));
        EXPECT_EQ(0, std::memcmp(records + first_record, c.records, c.count * sizeof(GeoRecord)));
        first_record += c.count;
        ++index;
    }
    EXPECT_EQ(accel->instance_count(), 5u);
    // Four instances with two records and one with a single record make 9.
    EXPECT_EQ(accel->record_count(), 9u);
    EXPECT_TRUE(accel->has_translucent());  // the second case's mask has bit 3
}

TEST_F(AccelFixture, InstancesPastTheFrameLimitsOrWithTheWrongRecordCountAreDropped) {
    accel->begin_frame(0);
    ASSERT_TRUE(accel->add_mesh(&mesh[0], 0, 30, triangles(1)));
    ASSERT_TRUE(accel->add_mesh(&mesh[1], 0, 30, std::vector<MeshBatch>(8, MeshBatch{0, 3, 0})));
    std::vector<GeoRecord> records(8);
    // The record count must equal the batch count of the mesh, since a hit finds its record by
    // adding the geometry index to the instance's first record.
    accel->add_instance(&mesh[0], kIdentity, records.data(), 2, 1, false);  // mesh 0 has one batch
    accel->add_instance(&mesh[5], kIdentity, records.data(), 1, 1, false);  // no structure
    EXPECT_EQ(accel->instance_count(), 0u);
    EXPECT_FALSE(accel->has_translucent());
    // The 8,193rd instance of a frame is dropped; the earlier ones stay.
    for (int i = 0; i < 8192; ++i) accel->add_instance(&mesh[0], kIdentity, records.data(), 1, 1, false);
    EXPECT_EQ(accel->instance_count(), 8192u);
    // Mask 8 would mark the frame as translucent, so the false below shows that a dropped instance
    // leaves no trace.
    accel->add_instance(&mesh[0], kIdentity, records.data(), 1, 8, false);
    EXPECT_EQ(accel->instance_count(), 8192u);
    EXPECT_FALSE(accel->has_translucent());
    // Executing the frame keeps its structures, and mesh 1 is used again in frame 1 without being
    // added anew.
    record_frame();

    // 8,191 instances of 8 records reach 65,528; one of 9 would pass
    // 65,536 and is dropped, one of 8 reaches it exactly.
    accel->begin_frame(1);
    ASSERT_TRUE(accel->add_mesh(&mesh[2], 0, 30, std::vector<MeshBatch>(9, MeshBatch{0, 3, 0})));
    for (int i = 0; i < 8191; ++i) accel->add_instance(&mesh[1], kIdentity, records.data(), 8, 1, false);
    // The nine-record instance would read nine entries from the vector, which held only eight.
    records.resize(9);
    accel->add_instance(&mesh[2], kIdentity, records.data(), 9, 1, false);
    EXPECT_EQ(accel->record_count(), 65528u);
    accel->add_instance(&mesh[1], kIdentity, records.data(), 8, 1, false);
    // The dropped instance used no slot either: 8,191 plus the last one is 8,192, so both limits
    // are reached together.
    EXPECT_EQ(accel->instance_count(), 8192u);
    EXPECT_EQ(accel->record_count(), 65536u);
}

TEST_F(AccelFixture, BuildsAreRecordedOnceAndTheTopLevelIsRebuiltEveryFrameWithoutUpdates) {
    accel->begin_frame(0);
    ASSERT_TRUE(accel->add_mesh(&mesh[0], 3, 30, {{6, 6, 0}, {12, 3, 1}}));
    ASSERT_TRUE(accel->add_mesh(&mesh[1], 0, 30, triangles(1)));
    GeoRecord r[2];
    accel->add_instance(&mesh[0], kIdentity, r, 2, 1, false);
    const std::string chunk = "r" + std::to_string(accel->pool_chunk(0).id);
    // The top-level scratch sits at the very end of the buffer, where the bottom-level builds
    // growing from the front cannot reach it.
    const std::uint64_t tlas_scratch_at = AccelStructures::kScratchBytes - accel->tlas_scratch();
    std::vector<std::string> lines = record_frame();
    ASSERT_EQ(lines.size(), 5u);
    const std::string scratch = " scratch " + at(accel->scratch(), 0);
    // 32-bit indices from first_index x 4, vertices from vertex_base x 44.
    EXPECT_EQ(lines[0], "build_bottom " + chunk + "+0 flags 0x4" + scratch + " | v " + at(vb, 132) + " n30 s44 i " +
                            at(ib, 24) + " n6 opaque | v " + at(vb, 132) + " n30 s44 i " + at(ib, 48) + " n3");
    // The first structure holds 3 triangles in 2 geometries: 320 bytes, rounded to 512; its scratch 352 -> 512.
    EXPECT_EQ(lines[1], "build_bottom " + chunk + "+512 flags 0x4 scratch " + at(accel->scratch(), 512) + " | v " +
                            at(vb, 0) + " n30 s44 i " + at(ib, 0) + " n3 opaque");
    // One barrier covers both bottom-level builds, which use separate scratch ranges and may
    // overlap; the top level must wait for them.
    EXPECT_EQ(lines[2], "uav_barrier");
    EXPECT_EQ(lines[3], "build_top " + at(accel->tlas(), 0) + " instances " + at(accel->instances(), 0) +
                            " x1 flags 0x4 scratch " + at(accel->scratch(), tlas_scratch_at));
    // The second barrier makes the finished top level readable for rays traced later in the frame.
    EXPECT_EQ(lines[4], "uav_barrier");
    EXPECT_TRUE(accel->find(&mesh[0])->built);
    // The batch list is only input for the build and is dropped once the build is recorded.
    EXPECT_TRUE(accel->find(&mesh[0])->geometries.empty());
    // Next frames: the kept structures are not built again, the top level is.
    for (std::uint32_t frame = 1; frame < 3; ++frame) {
        accel->begin_frame(frame);
        // Instances belong to one frame and must be added again, while the structure of mesh 0 is
        // kept.
        accel->add_instance(&mesh[0], kIdentity, r, 2, 1, false);
        lines = record_frame();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("build_top ", 0), 0u);
        EXPECT_EQ(lines[1], "uav_barrier");
    }
}

TEST_F(AccelFixture, AMeshOfAFrameWithoutBuildsIsForgottenAtTheNextFrameAndCanBeAddedAgain) {
    accel->begin_frame(0);
    ASSERT_TRUE(accel->add_mesh(&mesh[0], 0, 30, triangles(1)));
    accel->begin_frame(1);  // frame 0 never executed
    // Its structure memory never received a build, so keeping the entry would let later instances
    // point at undefined contents.
    EXPECT_EQ(accel->find(&mesh[0]), nullptr);
    EXPECT_EQ(accel->blas_count(), 0u);
    EXPECT_EQ(accel->blas_bytes(), 0u);
    EXPECT_TRUE(accel->add_mesh(&mesh[0], 0, 30, triangles(1)));
    const std::vector<std::string> lines = record_frame();
    EXPECT_EQ(lines[0].rfind("build_bottom ", 0), 0u);
}

TEST_F(AccelFixture, AForgottenMeshIsNeverBuiltAndItsMemoryReturnsWhenItsContextComesRound) {
    accel->begin_frame(0);
    ASSERT_TRUE(accel->add_mesh(&mesh[0], 0, 30, triangles(1)));
    ASSERT_TRUE(accel->add_mesh(&mesh[1], 0, 30, triangles(65536)));  // own buffer
    // Copy the handle first: forgetting the mesh removes the entry that find() points to.
    const gpu::Resource own = accel->find(&mesh[1])->buffer.get();
    accel->forget_mesh(&mesh[0]);
    accel->forget_mesh(&mesh[1]);
    accel->forget_mesh(&mesh[2]);  // unknown: ignored
    // The pooled range and the own buffer both wait in context 0; the unknown mesh adds nothing.
    EXPECT_EQ(accel->deferred(0), 2u);
    const std::vector<std::string> lines = record_frame();
    ASSERT_EQ(lines.size(), 3u);  // the top level only, no bottom-level build
    EXPECT_EQ(lines[0], "uav_barrier");
    EXPECT_EQ(lines[1].rfind("build_top ", 0), 0u);
    // Still held while frame 0 may be in flight.
    accel->begin_frame(1);
    // One triangle takes 64 + 64 bytes, rounded to 256, so a free list starting at 256 means the
    // range is still held.
    EXPECT_EQ(accel->pool().free_list(0).front().offset, 256u);
    EXPECT_NO_THROW(device.buffer_desc(own));
    record_frame();
    // Frame 2 uses context 0 again, and only then are the releases deferred in frame 0 carried
    // out.
    accel->begin_frame(2);
    EXPECT_EQ(accel->deferred(0), 0u);
    // The returned range joins its free neighbour, leaving one block of the full chunk instead of
    // two pieces.
    EXPECT_EQ(accel->pool().free_list(0), (std::vector<BlasPool::Free>{{0, 8 * MiB}}));
    EXPECT_THROW(device.buffer_desc(own), std::logic_error);  // destroyed
}

TEST_F(AccelFixture, CollectReturnsEverythingDeferredAtOnce) {
    ASSERT_NO_THROW(accel->forget_mesh(&mesh[0]));
    accel->begin_frame(0);
    ASSERT_TRUE(accel->add_mesh(&mesh[0], 0, 30, triangles(1)));
    ASSERT_TRUE(accel->add_mesh(&mesh[1], 0, 30, triangles(1)));
    record_frame();
    accel->begin_frame(1);
    // Deferred in frame 1 and then in frame 2, so the two releases wait in different contexts and
    // cannot both come back through a single begin_frame.
    accel->forget_mesh(&mesh[0]);
    record_frame();
    accel->begin_frame(2);
    accel->forget_mesh(&mesh[1]);
    EXPECT_EQ(accel->deferred(0) + accel->deferred(1), 2u);
    // Returns both without waiting for either context to come round.
    accel->collect();
    EXPECT_EQ(accel->deferred(0) + accel->deferred(1) + accel->deferred(-1), 0u);
    EXPECT_EQ(accel->pool().free_list(0), (std::vector<BlasPool::Free>{{0, 8 * MiB}}));
}

TEST_F(AccelFixture, AFailedChunkOrOwnBufferIsReportedByName) {
    accel->begin_frame(0);
    device.refuse_named("blas pool");
    try {
        // The pool creates its first chunk only when a mesh needs it, so the failure surfaces here
        // and not in the constructor.
        accel->add_mesh(&mesh[0], 0, 30, triangles(1));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("blas pool failed (", 0), 0u) << e.what();
    }
    // A failed add must leave no entry behind, because the same key is added successfully at the
    // end.
    EXPECT_EQ(accel->find(&mesh[0]), nullptr);
    device.refuse_named("blas");
    // 65,536 triangles exceed the 4 MiB pool limit, so this add asks for a buffer of its own and
    // meets the other refusal.
    EXPECT_THROW(accel->add_mesh(&mesh[1], 0, 30, triangles(65536)), std::runtime_error);
    device.refuse_named("");
    EXPECT_TRUE(accel->add_mesh(&mesh[0], 0, 30, triangles(1)));
}

}  // namespace
}  // namespace qel::rt
