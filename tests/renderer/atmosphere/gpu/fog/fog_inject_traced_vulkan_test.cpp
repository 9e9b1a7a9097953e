// The living fog's injection with traced light on the Vulkan back end
// (Mesa 25's lavapipe here), over the traced passes' small world: a wall at
// view depth 10, an opaque and a translucent occluder at 6. Each froxel
// between 4 and 10 is lit by the key light, or by a point light, exactly
// where a ray from it reaches the light past the opaque occluder on the CPU
// twin of the scene; the translucent one shades nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/atmosphere/fog_frame.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute_shader.h"
#include "runtime/renderer/atmosphere/volume_constants.h"
#include "tests/rt/passes/traced_world.h"

namespace qel::atmosphere {
namespace {

using rt::test::cpu_hit;
using rt::test::normalized;
using rt::test::V3;
using W = rt::test::TracedWorld;

// The froxel grid: 16 x 4 columns over the 64 x 48 frame, 12 slices from
// view depth 4 to 10 (their centres 4.25 .. 9.75), stacked in the output's
// rows.
constexpr std::uint32_t kGx = 16, kGy = 4, kGz = 12;
constexpr float kNear = 4, kFar = 10;

class FogInjectTracedVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        world = W::get(&why);
        if (world == nullptr) GTEST_SKIP() << why;
        root = world->device().create_root_signature(fog_rays_root_signature());
        world->pipeline("CSFogInject", root, compile_fog_inject_traced(gpu::ShaderCache{std::nullopt}));
        fog_buffer = world->device().create_buffer(
            {sizeof(FogFrame), gpu::HeapType::upload, gpu::state::generic_read, "fog constants"});
    }
    void TearDown() override {
        if (world == nullptr) return;
        world->device().destroy(fog_buffer);
        world->device().destroy(root);
    }

    // The volume constants of the world's camera over the grid.
    static VolFrame volume() {
        VolFrame f{};
        f.viewp = {32, 192, 32, 192};
        f.screen = {64, 384, 1, 0};
        f.rtsize = {float(W::kWidth), float(W::kHeight), 0, 0};
        f.window = {0, 0, float(W::kWidth), float(W::kHeight)};
        f.up_dir = {0, 1, 0, 1};
        f.vol = {1, float(kGz), kNear, kFar};
        f.grid = {float(kGx), float(kGy), 0, 0};
        f.look = {1, 1, 1, 0.35f};
        f.tune = {0, 1, 1, 0};
        f.v2w0 = {1, 0, 0, 0}, f.v2w1 = {0, 1, 0, 0}, f.v2w2 = {0, 0, 1, 0};
        return f;
    }
    // A fog of even density everywhere, without mist, noise, map or history.
    static FogFrame even_fog() {
        FogFrame g{};
        g.lf = {1, 8, 0, 0};
        g.lf_floor = {-1000, 1, 0, 0};
        g.lf_ground = {1, 1000, 0, 0};
        g.lf_wind = {0, 0, 1, 0};
        g.lf_flash[0] = {0, 0, 0, 1};
        return g;
    }
    // The froxels' texels (in-scattered light times extinction, extinction).
    std::vector<float> inject(const VolFrame& f, const FogFrame& g) {
        std::memcpy(world->device().map(fog_buffer), &g, sizeof g);
        const auto out = world->run_scene_root(
            "CSFogInject", root, &f, sizeof f, kGx / 4, kGy / 4, kGz / 4, [&](gpu::RayTracingList& c) {
                c.set_compute_constant_buffer(fog_rays_root::fog, fog_buffer, 0);
                const std::uint32_t pc[4] = {W::kOutSlot, W::kDepthSlot, W::kDepthSlot, W::kDepthSlot};
                c.set_compute_constants(fog_rays_root::pass, pc, 4, 0);
            });
        return out[0];
    }
    // Texel channel c of froxel (i, j, k).
    static float at(const std::vector<float>& t, std::uint32_t i, std::uint32_t j, std::uint32_t k, int c) {
        return t[(std::size_t(k * kGy + j) * W::kWidth + i) * 4 + std::size_t(c)];
    }
    // The view point at the centre of froxel (i, j, k), as the pass places it.
    static V3 froxel_point(const VolFrame& f, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
        const double px = (i + 0.5) / kGx * W::kWidth, py = (j + 0.5) / kGy * W::kHeight;
        const double z = kNear + (k + 0.5) * (kFar - kNear) / kGz;
        const double gx = px * f.screen.x / f.rtsize.x, gy = 384.0 - py * 384.0 / f.rtsize.y;
        return {(gx - f.viewp.z) / f.viewp.x * z, (gy - f.viewp.w) / f.viewp.y * z, z};
    }

    std::string why;
    W* world = nullptr;
    gpu::RootSignature root;
    gpu::Resource fog_buffer;
};

// The light each lit froxel scatters per unit of extinction, and whether a
// ray from froxel point p reaches it past the opaque occluder.
struct LightCase {
    const char* name;
    void (*light)(VolFrame& f);
    double (*scattered)(const VolFrame& f, V3 p);
    bool (*reached)(const VolFrame& f, V3 p, double* margin);
};

const LightCase kLightCases[] = {
    {"key light",
     [](VolFrame& f) {
         const V3 d = normalized({0.3, 0.2, -1});
         f.light_dir = {float(d[0]), float(d[1]), float(d[2]), 0};
         f.key = {1, 1, 1, 10};
     },
     [](const VolFrame& f, V3 p) {
         const V3 v = normalized(p);
         const double c = -(v[0] * f.light_dir.x + v[1] * f.light_dir.y + v[2] * f.light_dir.z), g = f.look.w;
         return (1 - g * g) / std::pow(1 + g * g - 2 * g * c, 1.5);  // the phase times 4 pi
     },
     [](const VolFrame& f, V3 p, double* margin) {
         const V3 d{f.light_dir.x, f.light_dir.y, f.light_dir.z};
         return !cpu_hit(p, d, 0.02 * f.up_dir.w, f.key.w * 8, true, margin).has_value();
     }},
    {"point light",
     [](VolFrame& f) {
         f.light_dir = {0, 1, 0, 0};
         f.key = {0, 0, 0, 10};
         f.misc = {1, 0, 1, 0};  // one light, shadowed
         f.light_data[0] = {-4.2f, 0.7f, 1, 40};
         f.light_data[2] = {0.5f, 1, 0.25f, 2};
     },
     [](const VolFrame& f, V3 p) {
         const double dx = f.light_data[0].x - p[0], dy = f.light_data[0].y - p[1], dz = f.light_data[0].z - p[2];
         const double fall = 1 - std::sqrt(dx * dx + dy * dy + dz * dz) / f.light_data[0].w;
         return 0.5 * 2 * fall * fall;  // red times intensity
     },
     [](const VolFrame& f, V3 p, double* margin) {
         const V3 to{f.light_data[0].x - p[0], f.light_data[0].y - p[1], f.light_data[0].z - p[2]};
         const double dist = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
         return !cpu_hit(p, normalized(to), 0.02 * f.up_dir.w, dist, true, margin).has_value();
     }},
};

TEST_F(FogInjectTracedVulkan, EachFroxelIsLitExactlyWhereItsRayReachesTheLight) {
    for (const LightCase& lc : kLightCases) {
        SCOPED_TRACE(lc.name);
        VolFrame f = volume();
        lc.light(f);
        const std::vector<float> t = inject(f, even_fog());
        int shaded = 0, behind_translucent = 0;
        double margin = 1e9;
        for (std::uint32_t k = 0; k < kGz; ++k)
            for (std::uint32_t j = 0; j < kGy; ++j)
                for (std::uint32_t i = 0; i < kGx; ++i) {
                    const V3 p = froxel_point(f, i, j, k);
                    const bool lit = lc.reached(f, p, &margin);
                    const float sigma = at(t, i, j, k, 3);
                    ASSERT_GT(sigma, 0.01f) << "froxel " << i << "," << j << "," << k;
                    const double want = lit ? lc.scattered(f, p) : 0.0;
                    ASSERT_NEAR(at(t, i, j, k, 0) / sigma, want, 1e-3 + 1e-3 * want)
                        << "froxel " << i << "," << j << "," << k << (lit ? " lit" : " shaded");
                    shaded += lit ? 0 : 1;
                    // The translucent occluder spans x 2.5 .. 7.5 at depth 6.
                    if (p[2] > 6.5 && p[0] > 3 && p[0] < 7 && std::abs(p[1]) < 4) behind_translucent += lit ? 1 : 0;
                }
        EXPECT_GT(margin, 0.01) << "no ray grazes an edge";
        EXPECT_GT(shaded, 4);
        EXPECT_LT(shaded, int(kGx * kGy * kGz) / 2);
        EXPECT_GT(behind_translucent, 0) << "the translucent occluder shades nothing";
    }
}

}  // namespace
}  // namespace qel::atmosphere
