// PN-triangle tessellation in the frame: at geometry level 3 a low-poly
// rounded model up close is drawn through the PN stages (the statistics count
// the draw) and on the Vulkan device (lavapipe where no GPU is present) its
// silhouette grows rounder than the flat model's, within its sphere. Level
// geometry, far models and geometry levels below 3 are drawn flat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kTexture = 0x00030001u, kMesh = 0x80100000u;
constexpr float kRadius = 4.0f;

// An icosahedron of radius kRadius with radial normals: neighbouring
// normals about 63 degrees apart, the curve PN triangles round.
// `kind` is its mesh kind (13 a plain textured model, 7 level geometry).
std::unique_ptr<scene::Mesh> icosahedron(std::uint8_t kind = 13) {
    auto m = test::square_mesh(1.0f, kTexture, 255, kind);
    m->positions.clear();
    m->uvs.clear();
    m->uv2.clear();
    m->normals.clear();
    m->tags.clear();
    m->vertex_flags.clear();
    m->tris.clear();
    const float g = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const float v[12][3] = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                            {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    for (const auto& p : v) {
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int k = 0; k < 3; ++k) {
            m->positions.push_back(kRadius * p[k] / len);
            m->normals.push_back(p[k] / len);
        }
        m->uvs.insert(m->uvs.end(), {128.0f, 128.0f});
        m->uv2.insert(m->uv2.end(), {0.0f, 0.0f});
        m->tags.push_back(255);
        m->vertex_flags.push_back(1);
    }
    const std::uint32_t f[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                    {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                    {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                    {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (const auto& t : f) {
        scene::MeshTri tri;
        tri.vert0 = t[0], tri.vert1 = t[1], tri.vert2 = t[2];
        tri.texture = kTexture;
        m->tris.push_back(tri);
    }
    return m;
}

// One frame of the icosahedron `depth` ahead on `device`; the renderer's
// statistics and, with `pixels`, the colour read back.
struct Drawn {
    std::uint32_t tessellated = 0, draws = 0;
    std::vector<std::uint32_t> pixels;
};
Drawn draw(gpu::Device& device, std::uint32_t geometry, float depth = 10.0f, std::uint8_t kind = 13,
           bool read = false) {
    constexpr std::uint32_t kWidth = 256, kHeight = 192;
    test::CallerTargets caller(device, kWidth, kHeight);
    RenderOptions o = test::small_options(kWidth, kHeight);
    o.geometry = geometry;
    o.snap = 1;  // the meshes stay unrefined: only the tessellation rounds them
    SceneRenderer renderer(o, DeviceBinding{&device});
    const auto white = test::solid(4, 4, 0xFFFFFFFFu);
    renderer.adopt_texture(kTexture, renderer.prepare_texture(white.data(), 4, 4, 0, true, "white"), 0, -1, 0);
    renderer.adopt_mesh(kMesh, icosahedron(kind));
    scene::SceneFrame frame;
    frame.objects.push_back(test::object_at(0x80200000u, kMesh, 0, 0, depth));
    frame.draw_order = {0};
    renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    renderer.wait_for_gpu();
    Drawn d;
    d.tessellated = renderer.stats().tessellated_draws;
    d.draws = renderer.stats().draws;
    if (read) d.pixels = test::read_colour(device, caller);
    return d;
}

TEST(Tessellation, CloseRoundModelsAtGeometryLevelThreeAreDrawnThroughThePnStages) {
    struct Case {
        const char* name;
        std::uint32_t geometry;
        float depth;
        std::uint8_t kind;
        bool tessellated;
    };
    const Case cases[] = {
        {"geometry 3, close", 3, 10.0f, 13, true},
        {"geometry 2", 2, 10.0f, 13, false},
        {"geometry 0", 0, 10.0f, 13, false},
        {"geometry 3, 80 units away", 3, 80.0f, 13, false},
        {"geometry 3, level geometry", 3, 10.0f, 7, false},
    };
    for (const Case& c : cases) {
        gpu::RecordingDevice device;
        const Drawn d = draw(device, c.geometry, c.depth, c.kind);
        ASSERT_GE(d.draws, 1u) << c.name;
        EXPECT_EQ(d.tessellated, c.tessellated ? d.draws : 0u) << c.name;
    }
}

TEST(TessellationVulkan, ThePnStagesRoundTheSilhouette) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    if (!device->info().geometry_stages) GTEST_SKIP() << "the device has no tessellation stages";
    const auto covered = [](const std::vector<std::uint32_t>& px) {
        std::size_t n = 0;
        for (const std::uint32_t p : px) n += (p & 0xFFFFFFu) != 0;
        return n;
    };
    const Drawn flat = draw(*device, 0, 10.0f, 13, true);
    const Drawn round = draw(*device, 3, 10.0f, 13, true);
    ASSERT_GE(round.tessellated, 1u);
    const std::size_t a = covered(flat.pixels), b = covered(round.pixels);
    // The sphere around the model as the camera sees it: 256 game units per
    // unit of x / z, half a pixel per game unit on this 256-pixel target.
    const double r = 0.5 * 256.0 * kRadius / std::sqrt(10.0 * 10.0 - kRadius * kRadius);
    const double sphere = 3.14159265 * r * r;
    ASSERT_GT(a, std::size_t(0.6 * sphere)) << "the flat model is drawn";
    EXPECT_GT(double(b), 1.02 * double(a)) << "flat " << a << ", rounded " << b;
    EXPECT_LT(double(b), 1.04 * sphere) << "the rounded model stays within its sphere";
}

}  // namespace
}  // namespace qel::scene_render
