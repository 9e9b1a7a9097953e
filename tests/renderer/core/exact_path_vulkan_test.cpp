// The exact 5-6-5 path on the Vulkan device (lavapipe where no GPU is
// present) against the board's software pixel engine: squares of one
// texture colour, opaque and blended half over the first, drawn by the
// renderer with exact565 on and by the pixel engine with the same combine,
// blend, dither and texel. Inside the squares every pixel must hold the same
// 5-6-5 value; the squares' edges are left out (the two rasterize edges by
// different rules).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/states/draw_state.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/graphics/raster/raster_fixture.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using raster_test::fx12;
using voodoo::voodoo_regs;

constexpr std::uint32_t kW = 64, kH = 48;
constexpr std::uint32_t kFirst = 0x00030001u, kSecond = 0x00030002u;

// 8-bit channels of a 5-6-5 value as the board expands them.
constexpr std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
constexpr std::uint32_t expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }
// An RGBA8 texel whose colour a 5-6-5 texture holds exactly.
constexpr std::uint32_t rgba_of(std::uint16_t c) {
    return expand5(c >> 11) << 24 | expand6((c >> 5) & 63) << 16 | expand5(c & 31) << 8 | 0xFF;
}
std::uint16_t to565(std::uint32_t rgba_le) {
    const std::uint32_t r = rgba_le & 255, g = (rgba_le >> 8) & 255, b = (rgba_le >> 16) & 255;
    return std::uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

struct Square {
    std::uint32_t texture;
    std::uint16_t colour;  // the texture's 5-6-5 colour
    float x, y, z, half;
    std::int16_t node_02;   // transparency: alpha = 255 - low byte
};

constexpr Square kSquares[] = {
    {kFirst, 0x8410, -0.8f, 0.0f, 10.0f, 2.5f, 0},      // grey 132/130/132, opaque
    {kSecond, 0xF9A6, 0.9f, 0.5f, 8.0f, 2.0f, 0x60},    // orange, alpha 159, over the first and the black
};

class ExactPathVulkan : public qel::test::VulkanDeviceFixture {
protected:
};

TEST_F(ExactPathVulkan, TheExactPathStoresWhatTheBoardsPixelEngineStores) {
    // The renderer's picture, and the draw state it gave each square.
    RenderOptions o = test::small_options(kW, kH);
    o.exact565 = 1;
    test::CallerTargets caller(*device, kW, kH);
    SceneRenderer renderer(o, DeviceBinding{device.get()});
    scene::SceneFrame frame;
    for (std::size_t i = 0; i < std::size(kSquares); ++i) {
        const Square& s = kSquares[i];
        const auto texels = test::solid(4, 4, rgba_of(s.colour));
        renderer.adopt_texture(s.texture, renderer.prepare_texture(texels.data(), 4, 4, 0, true, "square"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u + 0x100u * std::uint32_t(i), test::square_mesh(s.half, s.texture, 255));
        scene::SceneObject obj = test::object_at(0x80200000u + 0x100u * std::uint32_t(i),
                                                 0x80100000u + 0x100u * std::uint32_t(i), s.x, s.y, s.z);
        obj.node_02 = s.node_02;
        frame.objects.push_back(obj);
        frame.draw_order.push_back(std::uint16_t(i));
    }
    const FrameRequest req = test::request_for(frame, test::plain_view());
    renderer.render(req, caller.views, nullptr);
    renderer.wait_for_gpu();
    const std::vector<std::uint32_t> picture = test::read_colour(*device, caller);

    // The pixel engine: the same squares as two triangles each over their
    // pixel rectangles, in draw order, on a black 5-6-5 buffer.
    raster_test::Fixture f(true, 1, 1, int32_t(kW), int32_t(kH));
    const ViewState view = test::plain_view();
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> boxes;
    for (const Square& s : kSquares) {
        ObjectStateInput in;
        in.node_02 = s.node_02;
        in.mesh_textured = 1;
        const DrawStateA state = object_state(in, s.z, req.tuning);
        // Screen x and y of the corners in output pixels (y down).
        const auto px = [&](float x) { return (x / s.z * view.x_scale + view.x_centre) / 512.0f * float(kW); };
        const auto py = [&](float y) { return (384.0f - (y / s.z * view.y_scale + view.y_centre)) / 384.0f * float(kH); };
        const float x0 = px(s.x - s.half), x1 = px(s.x + s.half);
        const float y0 = std::min(py(s.y - s.half), py(s.y + s.half)), y1 = std::max(py(s.y - s.half), py(s.y + s.half));
        boxes.push_back({int(std::ceil(x0)) + 1, int(std::ceil(y0)) + 1, int(std::floor(x1)) - 1, int(std::floor(y1)) - 1});

        f.fbi[voodoo_regs::fbzColorPath] = state.combine | (1u << 27);  // the texture takes part
        f.fbi[voodoo_regs::fbzMode] = 0x1u | 0x100u | 0x200u | (1u << 19);  // clip, 4x4 dither, rgb, dither subtraction
        const bool blend = !(state.blend_src == 4 && state.blend_dst == 0);
        f.fbi[voodoo_regs::alphaMode] = (blend ? 0x10u : 0u) | std::uint32_t(state.blend_src) << 8 |
                                        std::uint32_t(state.blend_dst) << 12 | std::uint32_t(state.alpha_ref) << 24;
        const auto argb = [](const float c[4]) {
            const auto b = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
            return b(c[3]) << 24 | b(c[0]) << 16 | b(c[1]) << 8 | b(c[2]);
        };
        f.fbi[voodoo_regs::color0] = argb(state.c0);
        f.fbi[voodoo_regs::color1] = argb(state.c1);
        // A 5-6-5 texture of one colour, passed through the texture unit.
        f.tmu0[voodoo_regs::textureMode] = 0xA00u | (1u << 18) | (1u << 27);
        f.tmu0[voodoo_regs::tLOD] = 0;
        for (std::size_t t = 0; t < 256 * 256; ++t) {
            f.texram0[2 * t] = std::uint8_t(s.colour);
            f.texram0[2 * t + 1] = std::uint8_t(s.colour >> 8);
        }
        voodoo::poly_data& p = f.poly();
        p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
        p.tex0 = &f.texture(0, nullptr);
        p.startr = p.startg = p.startb = p.starta = fx12(255);
        p.starts0 = raster_test::fx32(8), p.startt0 = raster_test::fx32(8);
        f.draw(p, x0, y0, x1, y0, x1, y1);
        voodoo::poly_data& q = f.poly();
        q.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
        q.tex0 = &f.texture(0, nullptr);
        q.startr = q.startg = q.startb = q.starta = fx12(255);
        q.starts0 = raster_test::fx32(8), q.startt0 = raster_test::fx32(8);
        f.draw(q, x0, y0, x1, y1, x0, y1);
        f.wait();
    }

    int compared = 0, differing = 0;
    std::set<std::uint16_t> values;
    for (int y = 0; y < int(kH); ++y)
        for (int x = 0; x < int(kW); ++x) {
            bool inside = false;
            for (const Box& b : boxes) inside = inside || (x >= b.left && x < b.right && y >= b.top && y < b.bottom);
            // Also away from the edges of the later squares that cut across.
            bool on_edge = false;
            for (const Box& b : boxes)
                on_edge = on_edge || ((x >= b.left - 2 && x < b.right + 2 && y >= b.top - 2 && y < b.bottom + 2) &&
                                      !(x >= b.left && x < b.right && y >= b.top && y < b.bottom));
            if (!inside || on_edge) continue;
            ++compared;
            const std::uint16_t ours = to565(picture[std::size_t(y) * kW + std::size_t(x)]);
            const std::uint16_t board = f.pixel(x, y);
            values.insert(board);
            if (ours != board && differing++ < 6)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << ours << " against " << board;
        }
    EXPECT_GT(compared, 150);
    // Both squares, the blend over the first and over the black, each with
    // its dither steps.
    EXPECT_GE(values.size(), 5u);
    EXPECT_EQ(values.count(0), 0u) << "only drawn pixels are compared";
    EXPECT_EQ(differing, 0) << "of " << compared;
}

}  // namespace
}  // namespace qel::scene_render
