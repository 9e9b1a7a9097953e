// The particle simulation on the Vulkan device (lavapipe here) against the
// CPU reference: the same groups, ring head and steps give the same pool
// within a tolerance (the GPU's sin, cos, exp and pow differ from the C
// library's in the last bits, which the motion then carries along).
#include "runtime/renderer/effects/remade_game_effects/gpu/gpu_fx.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "tests/gpu/target_read_back.h"
#include "tests/gpu/vulkan_test_device.h"

namespace qel::effects {
namespace {

// Five thread groups are needed, 320 threads for 300 particles, so the last 20 threads have no
// particle of their own.
constexpr std::uint32_t kPool = 300;  // not a multiple of the 64-thread groups

// Precipitation falls at 12 while the other kinds rise at 1.2. kcfs holds kind, count, first and
// seed in that order; the first stays zero here, and assign_firsts sets it once the groups are
// together.
FxGroup group(FxKind kind, std::uint32_t count, float x, float heat, std::uint32_t seed) {
    FxGroup g{};
    g.pos_radius[0] = x;
    g.pos_radius[1] = 1.5f;
    g.pos_radius[2] = 4;
    g.pos_radius[3] = 0.8f;
    g.vel_spread[1] = kind == FxKind::precipitation ? -12.0f : 1.2f;
    g.vel_spread[0] = 0.4f;
    g.vel_spread[3] = 1.1f;
    g.col_heat[0] = 0.9f, g.col_heat[1] = 0.5f, g.col_heat[2] = 0.2f, g.col_heat[3] = heat;
    g.size_life[0] = 0.6f;
    g.size_life[1] = 1.4f;
    g.extra[0] = 0.8f;
    g.kcfs[0] = static_cast<std::uint32_t>(kind);
    g.kcfs[1] = count;
    g.kcfs[3] = seed;
    return g;
}

class GpuFxVulkanTest : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // lines below would go on to use a device that may not exist.
        if (IsSkipped()) return;
        // Compute is reached through the ray tracing interface, so a device without one cannot run
        // the simulation.
        if (device->ray_tracing() == nullptr) GTEST_SKIP() << "The Vulkan device has no compute";
        folder = std::filesystem::temp_directory_path() / ("fx_vulkan_cache_" + std::to_string(::getpid()));
        gpu::prepare_private_folder(folder);
        cache = std::make_unique<gpu::ShaderCache>(folder);
        heap = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
        readback = device->create_buffer({kPool * sizeof(FxParticle), gpu::HeapType::readback, gpu::state::copy_dest,
                                          "pool readback"});
        fence = device->create_fence(0);
        list = device->create_command_list();
    }
    void TearDown() override {
        // The list goes before the device that made it. A test skipped before the folder was named
        // has an empty path, and nothing is removed then.
        list.reset();
        device.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // Runs one simulation step and returns the pool as the GPU left it.
    std::vector<FxParticle> step(GpuFx& fx, const FxConstants& c, std::span<const FxGroup> groups,
                                 std::uint32_t fresh, std::uint32_t head, bool clear) {
        fx.simulate(*list, slot_, c, groups, fresh, head, clear);
        // simulate leaves the pool readable by shaders. The copy needs another state, and the
        // second barrier puts the first one back for the next simulate.
        list->barrier(fx.pool(), gpu::state::non_pixel_shader_resource, gpu::state::copy_source);
        list->copy_buffer(readback, 0, fx.pool(), 0, kPool * sizeof(FxParticle));
        list->barrier(fx.pool(), gpu::state::copy_source, gpu::state::non_pixel_shader_resource);
        // Waits for the GPU, so the mapped read-back buffer holds this step's particles and the
        // list can be reset.
        EXPECT_EQ(qel::test::run_list(*device, *list, fence, fence_value), gpu::WaitResult::ready);
        list->reset();
        slot_ ^= 1;
        std::vector<FxParticle> out(kPool);
        std::memcpy(out.data(), device->map(readback), kPool * sizeof(FxParticle));
        return out;
    }

    std::filesystem::path folder;
    std::unique_ptr<gpu::ShaderCache> cache;
    gpu::DescriptorHeap heap;
    gpu::Resource readback;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
    std::uint32_t slot_ = 0;
};

// Largest difference of any float of the pools, relative above 1.
float worst(const std::vector<FxParticle>& a, const std::vector<FxParticle>& b, std::size_t* at) {
    float w = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float* x = a[i].a;
        const float* y = b[i].a;
        for (int k = 0; k < 16; ++k) {
            // Example: 250 against 200 counts as 50 / 200 = 0.25. Below 1 the divisor stays 1, so
            // a tiny difference near zero is not blown up. *at is written only when a larger
            // difference is found; callers set it beforehand.
            const float d = std::fabs(x[k] - y[k]) / std::max(1.0f, std::fabs(y[k]));
            if (!(d <= w)) {
                w = d;
                *at = i;
            }
        }
    }
    return w;
}

TEST_F(GpuFxVulkanTest, ParticleStepAgreesWithTheCpuReference) {
    GpuFxConfig config;
    config.pool = kPool;
    config.particles = true;
    config.heap = heap;
    config.pool_slot = 1;
    GpuFx fx(*device, *cache, config);

    // Every kind, with the heat variants, over a floor at y = 0.
    std::vector<FxGroup> groups;
    const float heats[16] = {0.5f, 1.2f, 1, 1, 0.6f, 0.2f, 0.8f, 0.8f, 1, 1, 0.8f, 1, 1, 0.2f, 0.7f, 1};
    // Sixteen groups of 12, side by side from x = -8 to 7, each with its own seed.
    for (std::uint32_t k = 0; k < 16; ++k) {
        groups.push_back(group(static_cast<FxKind>(k), 12, static_cast<float>(k) - 8, heats[k], 0x1000u + k * 77u));
    }
    groups[6].extra[1] = 1;  // pre-warmed weather
    std::vector<FxGroup> cpu_groups = groups;
    // Fills in each group's first, 0, 12, 24 and so on up to 180, and returns the sum of 192. Both
    // sides get these same groups, so a particle finds its group alike on each.
    const std::uint32_t total = assign_firsts(cpu_groups);
    ASSERT_EQ(total, 192u);

    FxConstants c{};
    // The constants and the CPU step describe one world in two layouts: simp[0] and simp[2] are
    // the wind, simp[3] the turbulence and upv[3] the floor. A change to one has to be made to the
    // other, or the pools drift apart.
    c.simp[0] = 0.6f, c.simp[2] = 0.3f, c.simp[3] = 1.1f;
    c.upv[3] = 0;  // the floor
    FxSimStep s;
    s.wind[0] = 0.6f, s.wind[2] = 0.3f;
    s.turbulence = 1.1f;
    s.floor = 0;

    std::vector<FxParticle> cpu(kPool);
    // The 192 particles take slots 250 to 299 and then 0 to 141.
    std::uint32_t head = 250;  // the new particles wrap round the end of the pool
    c.tm[2] = s.time = 3.0f;
    // A zero step spawns without moving anything, so this first comparison tests the spawn alone
    // and can be held to a tighter limit than the moving frames.
    c.tm[3] = s.dt = 0;
    // The GPU has to be given the head from before this step; the CPU call on the next line
    // replaces it with the new one.
    std::vector<FxParticle> gpu_pool = step(fx, c, cpu_groups, total, head, true);
    head = simulate_pool(cpu, cpu_groups, total, head, true, s);
    std::size_t at = 0;
    EXPECT_LT(worst(gpu_pool, cpu, &at), 1e-4f) << "spawn, slot " << at;

    // Thirty stepped frames, new groups on every tenth.
    for (int f = 1; f <= 30; ++f) {
        s.time += 1.0f / 60;
        s.dt = 1.0f / 60;
        c.tm[2] = s.time;
        c.tm[3] = s.dt;
        std::uint32_t fresh = 0;
        std::vector<FxGroup> now;
        // Frames 10, 20 and 30 add 35 particles each, 105 in all. With the first 192 that makes
        // 297, fewer than the 300 slots, so no particle is overwritten by a later one.
        if (f % 10 == 0) {
            now = {group(FxKind::ember, 20, 1, 1, 0x77u + static_cast<std::uint32_t>(f)),
                   group(FxKind::smoke, 15, -1, 0.3f, 0x99u + static_cast<std::uint32_t>(f))};
            fresh = assign_firsts(now);
        }
        gpu_pool = step(fx, c, now, fresh, head, false);
        head = simulate_pool(cpu, now, fresh, head, false, s);
        // Neither pool is ever set back to the other, so small differences add up over the frames;
        // hence the wider limit.
        EXPECT_LT(worst(gpu_pool, cpu, &at), 2e-3f) << "frame " << f << ", slot " << at;
    }
    // The sparks bounced and the rain reached the floor: some live, some dead.
    std::size_t live = 0;
    // A particle lives while a[3], its age, is below b[3], its life.
    for (const FxParticle& p : gpu_pool) live += p.a[3] < p.b[3] ? 1 : 0;
    EXPECT_GT(live, 0u);
    EXPECT_LT(live, 297u);  // of the 297 spawned
}

// One particle of each kind drawn alone into a 64 x 64 target over the sky:
// the picture changes around the place the CPU reference puts the particle
// and nowhere far from it (beside a rain streak's length).
TEST_F(GpuFxVulkanTest, EachKindDrawsWhereTheSimulationPutsIt) {
    constexpr std::uint32_t kSize = 64;
    GpuFxConfig config;
    config.pool = 64;
    config.particles = true;
    config.heap = heap;
    // Slot 3 keeps the pool's view clear of slots 0 and 2, which hold the depth texture.
    config.pool_slot = 3;
    GpuFx fx(*device, *cache, config);

    gpu::TextureDesc t;
    t.width = t.height = kSize;
    t.render_target = true;
    t.initial = gpu::state::render_target;
    t.name = "fx target";
    const gpu::Resource target = device->create_texture(t);
    t.format = gpu::Format::r32_float;
    t.render_target = false;
    // Starts as a copy target because its texels are uploaded first; a barrier then makes it
    // readable for the pixel shader.
    t.initial = gpu::state::copy_dest;
    t.name = "fx depth";
    const gpu::Resource depth = device->create_texture(t);
    const gpu::DescriptorHeap rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device->write_descriptor(rtv, 0, target);
    device->write_descriptor(heap, 0, depth);  // the scene depth
    device->write_descriptor(heap, 2, depth);  // stands in for the G-buffer tables
    // One buffer for two things: 64 * 64 * 4 = 16,384 bytes of depth, then the 4096 bytes of the
    // Frame block. The draw is given 16,384 as that block's offset.
    const gpu::Resource upload =
        device->create_buffer({kSize * kSize * 4 + 4096, gpu::HeapType::upload, gpu::state::generic_read, "upload"});
    std::memset(device->map(upload), 0, kSize * kSize * 4 + 4096);  // depth 0 (sky) and a zero Frame block
    const gpu::Resource pixels = device->create_buffer({kSize * kSize * 4, gpu::HeapType::readback,
                                                        gpu::state::copy_dest, "pixels"});
    // Only recorded here. It runs with the first list submitted in the loop below, ahead of any
    // draw.
    list->copy_buffer_to_texture(depth, upload, 0, kSize * 4);
    list->barrier(depth, gpu::state::copy_dest, gpu::state::pixel_shader_resource);

    // A view tilted 30 degrees from the ground plane (so flat rings show).
    const float th = 0.5236f, co = std::cos(th), si = std::sin(th);
    FxConstants c{};
    const float rows[3][4] = {{1, 0, 0, 0}, {0, co, -si, 0}, {0, si, co, 0}};
    std::memcpy(c.vrow, rows, sizeof rows);
    // The constants describe a 640 x 384 screen with its centre at 320, 192, while the target has
    // 64 x 64 pixels. The check further down has to go through the same numbers to find the pixel.
    c.vproj[0] = c.vproj[1] = 320;
    c.vproj[2] = 320;
    c.vproj[3] = 192;
    c.scr[0] = 640, c.scr[1] = 384, c.scr[2] = 1, c.scr[3] = 1;
    c.tgt[0] = c.tgt[1] = kSize;
    c.tgt[2] = c.tgt[3] = 1.0f / kSize;
    c.misc[2] = 0.22f, c.misc[3] = 2;
    // Puts the floor far below the particles, so none of them lands during the steps.
    c.upv[3] = -1e9f;
    c.amb[0] = c.amb[1] = c.amb[2] = 0.4f, c.amb[3] = 1;
    const float heats[16] = {0.5f, 1.2f, 1, 1, 0.6f, 0.2f, 0.8f, 0.8f, 1, 1, 0.8f, 1, 1, 0.2f, 0.7f, 1};
    // The particle 10 units ahead along the view axis.
    const float at[3] = {0, 10 * si, 10 * co};
    for (std::uint32_t kind = 0; kind < 16; ++kind) {
        FxGroup g{};
        std::copy(at, at + 3, g.pos_radius);
        g.col_heat[0] = 0.9f, g.col_heat[1] = 0.8f, g.col_heat[2] = 0.7f, g.col_heat[3] = heats[kind];
        g.size_life[0] = kind == 6 ? 3.0f : 0.8f;  // rain streaks are thin: wide enough to cover pixels
        g.size_life[1] = 3;
        g.extra[0] = 1;
        g.kcfs[0] = kind;
        g.kcfs[1] = 1;
        g.kcfs[3] = 0x55u + kind;
        std::vector<FxParticle> cpu(64);
        FxSimStep s;
        c.tm[2] = s.time = 1;
        c.tm[3] = s.dt = 0;
        // The clear flag empties the pool of the kind drawn before, so the new particle is alone,
        // in slot 0. The steps below pass head 1, the next free slot.
        fx.simulate(*list, 0, c, std::span<const FxGroup>(&g, 1), 1, 0, true);
        simulate_pool(cpu, std::span<const FxGroup>(&g, 1), 1, 0, true, s);
        for (int f = 0; f < 3; ++f) {
            // One assignment sets both clocks, so GPU and CPU take the same three steps, from time
            // 1 to 1.3.
            c.tm[2] = s.time += 0.1f;
            c.tm[3] = s.dt = 0.1f;
            // Each step from its own slot, so one list holds all of them.
            ASSERT_EQ(qel::test::run_list(*device, *list, fence, fence_value), gpu::WaitResult::ready);
            list->reset();
            fx.simulate(*list, 0, c, {}, 0, 1, false);
            simulate_pool(cpu, {}, 0, 1, false, s);
        }
        const float clear[4] = {0.5f, 0.5f, 0.5f, 1};
        list->clear_render_target(rtv, 0, clear);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, float(kSize), float(kSize)});
        list->set_scissor({0, 0, std::int32_t(kSize), std::int32_t(kSize)});
        // The Frame block's buffer and offset, then heap slots: 0 for the scene depth and 2 twice
        // for the tables.
        fx.draw_particles(*list, 0, FxViews{upload, kSize * kSize * 4, 0, 2, 2});
        list->barrier(target, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(pixels, 0, kSize * 4, target);
        list->barrier(target, gpu::state::copy_source, gpu::state::render_target);
        ASSERT_EQ(qel::test::run_list(*device, *list, fence, fence_value), gpu::WaitResult::ready);
        list->reset();
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        std::memcpy(rgba.data(), device->map(pixels), rgba.size());

        // Where the reference puts it, projected as the shader does.
        const FxParticle& p = cpu[0];
        float v[3];
        for (int r = 0; r < 3; ++r) v[r] = rows[r][0] * p.a[0] + rows[r][1] * p.a[1] + rows[r][2] * p.a[2];
        // On the 640-wide screen the scale and centre of 320 cancel out, which leaves x / z.
        // Vertically 320 and 192 over 384 do not, so y is worked out in full.
        const float nx = v[0] / v[2], ny = (2 * (v[1] * 320 + 192 * v[2]) / 384 - v[2]) / v[2];
        // Rows count downwards while ny points up, hence the minus sign for y.
        const int px = int((nx * 0.5f + 0.5f) * kSize), py = int((0.5f - ny * 0.5f) * kSize);
        const auto changed = [&](int x, int y) {
            const std::uint8_t* q = &rgba[(std::size_t(y) * kSize + x) * 4];
            // The clear colour of 0.5 is stored as about 128; a difference of up to 2 passes as
            // rounding.
            return std::abs(q[0] - 128) > 2 || std::abs(q[1] - 128) > 2 || std::abs(q[2] - 128) > 2;
        };
        int near = 0, far = 0;
        for (int y = 0; y < int(kSize); ++y) {
            for (int x = 0; x < int(kSize); ++x) {
                // The larger of the two distances, so d <= 6 is a square of 13 x 13 pixels around
                // the particle. Changed pixels from 7 to 24 away count as neither near nor far,
                // which leaves room for the larger kinds.
                const int d = std::max(std::abs(x - px), std::abs(y - py));
                if (!changed(x, y)) continue;
                if (d <= 6) ++near;
                // A falling rain drop is a long vertical streak.
                if (kind == 6 ? std::abs(x - px) > 12 : d > 24) ++far;
            }
        }
        EXPECT_GT(near, 0) << "kind " << kind << " at pixel " << px << ", " << py;
        EXPECT_EQ(far, 0) << "kind " << kind;
    }
}

// A blood decal on a floor seen from 3 units up, looking 30 degrees down:
// the floor darkens towards the decal's tint around the decal's place, and
// nowhere else.
TEST_F(GpuFxVulkanTest, ABloodDecalStainsTheFloorAroundItsPlace) {
    constexpr std::uint32_t kSize = 64;
    GpuFxConfig config;
    config.decals = true;
    config.heap = heap;
    GpuFx fx(*device, *cache, config);

    const float th = 0.5236f, co = std::cos(th), si = std::sin(th), h = 3;
    // World to view for an eye 3 units up: the last column is the rotation applied to the negated
    // eye position, -co * 3 and si * 3.
    const float rows[3][4] = {{1, 0, 0, 0}, {0, co, si, -co * h}, {0, -si, co, si * h}};
    // The floor's depth (near / view z) under every pixel; the sky above.
    std::vector<float> depth_texels(kSize * kSize, 0.0f);
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const float nx = 2 * (x + 0.5f) / kSize - 1, ny = 1 - 2 * (y + 0.5f) / kSize;
            // 192 / 320 undoes the vertical scale of the projection, so the ray goes through the
            // point that the shader's own numbers put at this pixel.
            const float d[3] = {nx, ny * 192 / 320, 1};  // the view ray at view z 1
            // A rotation's inverse is its transpose, so the second column of the rows gives the
            // world height of a view direction.
            const float world_y = rows[0][1] * d[0] + rows[1][1] * d[1] + rows[2][1] * d[2];
            // The ray sinks by -world_y for each unit of view z and meets the floor after 3 units
            // of height. In the middle of the picture world_y is -0.5, so view z is 6 and the
            // depth 1 / 6. Rays that do not sink keep the sky's 0.
            if (world_y < -1e-4f) depth_texels[y * kSize + x] = 1 / (h / -world_y);
        }
    }
    gpu::TextureDesc t;
    t.width = t.height = kSize;
    t.render_target = true;
    t.initial = gpu::state::render_target;
    t.name = "fx target";
    const gpu::Resource target = device->create_texture(t);
    t.format = gpu::Format::r32_float;
    t.render_target = false;
    t.initial = gpu::state::copy_dest;
    t.name = "fx depth";
    const gpu::Resource depth = device->create_texture(t);
    const gpu::DescriptorHeap rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device->write_descriptor(rtv, 0, target);
    device->write_descriptor(heap, 0, depth);
    device->write_descriptor(heap, 2, depth);  // stands in for the G-buffer tables
    const std::uint32_t frame_at = kSize * kSize * 4;
    const gpu::Resource upload =
        device->create_buffer({frame_at + 4096, gpu::HeapType::upload, gpu::state::generic_read, "upload"});
    // The whole buffer is zeroed first, so the Frame block behind the depth texels stays zero
    // after the copy.
    std::memset(device->map(upload), 0, frame_at + 4096);
    std::memcpy(device->map(upload), depth_texels.data(), frame_at);
    const gpu::Resource pixels =
        device->create_buffer({kSize * kSize * 4, gpu::HeapType::readback, gpu::state::copy_dest, "pixels"});
    list->copy_buffer_to_texture(depth, upload, 0, kSize * 4);
    list->barrier(depth, gpu::state::copy_dest, gpu::state::pixel_shader_resource);

    FxConstants c{};
    std::memcpy(c.vrow, rows, sizeof rows);
    c.vproj[0] = c.vproj[1] = 320;
    c.vproj[2] = 320;
    c.vproj[3] = 192;
    c.scr[0] = 640, c.scr[1] = 384, c.scr[2] = 1, c.scr[3] = 1;
    c.tgt[0] = c.tgt[1] = kSize;
    c.tgt[2] = c.tgt[3] = 1.0f / kSize;
    c.tm[2] = 5;
    DecalView view;
    std::memcpy(view.world_to_view, rows, sizeof rows);
    view.x_scale = 320;
    const float place[3] = {0, 0, 6};
    DecalPool pool(4);
    DecalDesc blood = fx_decal(DecalKind::blood, place, 1.5f, 0, 7);
    // No fade and full opacity, so the stain is at full strength and the count of changed pixels
    // does not hang on the decal's age.
    blood.fade_in = 0;
    blood.opacity = 1;
    ASSERT_TRUE(pool.add(blood, 0));
    const std::vector<FxDecalGpu> decals = decal_list(pool, view, 1, 1);
    ASSERT_EQ(decals.size(), 1u);

    const float clear[4] = {0.5f, 0.5f, 0.5f, 1};
    list->clear_render_target(rtv, 0, clear);
    list->set_descriptor_heap(heap);
    list->set_render_target(rtv, 0);
    list->set_viewport({0, 0, float(kSize), float(kSize)});
    list->set_scissor({0, 0, std::int32_t(kSize), std::int32_t(kSize)});
    fx.draw_decals(*list, 0, c, decals, FxViews{upload, frame_at, 0, 2, 2});
    list->barrier(target, gpu::state::render_target, gpu::state::copy_source);
    // The target is not put back into its drawing state, as nothing is drawn after this copy.
    list->copy_texture_to_buffer(pixels, 0, kSize * 4, target);
    ASSERT_EQ(qel::test::run_list(*device, *list, fence, fence_value), gpu::WaitResult::ready);
    list->reset();
    std::vector<std::uint8_t> rgba(kSize * kSize * 4);
    std::memcpy(rgba.data(), device->map(pixels), rgba.size());

    // The decal's place on screen.
    float v[3];
    // The place (0, 0, 6) comes out at about (0, 0.40, 6.70) in the view, which gives pixel 32,
    // 28.
    for (int r = 0; r < 3; ++r) v[r] = rows[r][0] * place[0] + rows[r][1] * place[1] + rows[r][2] * place[2] + rows[r][3];
    const int px = int((v[0] / v[2] * 0.5f + 0.5f) * kSize);
    const int py = int((0.5f - (2 * (v[1] * 320 + 192 * v[2]) / 384 - v[2]) / v[2] * 0.5f) * kSize);
    int stained = 0, far = 0;
    for (int y = 0; y < int(kSize); ++y) {
        for (int x = 0; x < int(kSize); ++x) {
            const std::uint8_t* q = &rgba[(std::size_t(y) * kSize + x) * 4];
            const bool changed = std::abs(q[0] - 128) > 2 || std::abs(q[1] - 128) > 2 || std::abs(q[2] - 128) > 2;
            const int d = std::max(std::abs(x - px), std::abs(y - py));
            // A square of 9 x 9 pixels, 81 in all, of which more than 20 must have changed. The
            // changed ones must also have more red than green, so a plain darkening would not
            // pass.
            if (changed && d <= 4) {
                ++stained;
                EXPECT_GT(q[0], q[1]) << "blood is red at " << x << ", " << y;
            }
            // Changed pixels from 5 to 26 away are allowed and not counted, as the stain reaches
            // beyond the inner square.
            if (changed && d > 26) ++far;
        }
    }
    EXPECT_GT(stained, 20) << "around pixel " << px << ", " << py;
    EXPECT_EQ(far, 0);
}

}  // namespace
}  // namespace qel::effects
