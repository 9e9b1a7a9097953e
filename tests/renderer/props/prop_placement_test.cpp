#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "runtime/renderer/props/prop_library.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/renderer/rules/ram_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::props {
namespace {

using scene_render::rules::TestRam;

scene::Mesh box_mesh(std::array<float, 3> lo, std::array<float, 3> hi, int stream_type = 9) {
    scene::Mesh mesh;
    mesh.stream_type = std::uint8_t(stream_type);
    mesh.positions = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    mesh.uvs = {0, 0, 1, 1};
    mesh.tags.assign(2, -1);
    scene::MeshTri tri;
    tri.texture = 0x00050007;
    mesh.tris.assign(2, tri);
    return mesh;
}

void expect_matrix(const scene::Mat34& got, const scene::Mat34& want, float tolerance = 1e-5f) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

TEST(PropPartWorld, FitsByHeightOrByBox) {
    PropModel model;
    model.footprint = 1.0f;
    model.scale = 1.5f;
    model.lift = 0.5f;
    scene::Mat34 twice = {2, 0, 0, 0, 2, 0, 0, 0, 2, 10, 0, 0};
    // Height fit: the part is 4 x 4 x 4 world units; height 4 x scale 1.5, lifted by 0.5 of it.
    expect_matrix(PropLibrary::part_world(model, twice, box_mesh({-1, 0, -1}, {1, 2, 1}, 11)),
                  {6, 0, 0, 0, 6, 0, 0, 0, 6, 10, 3, 0});
    // A flat part takes its width over the footprint as its height.
    model.scale = 1.0f;
    model.lift = 0.0f;
    expect_matrix(PropLibrary::part_world(model, twice, box_mesh({-1, 0, -1}, {1, 0.05f, 1}, 11)),
                  {4, 0, 0, 0, 4, 0, 0, 0, 4, 10, 0, 0});
    // Box fit: x 4 wide over a model 1 wide, y 1, z thin takes the smallest other size.
    model.flags = prop_flags::kBoxFit;
    model.half_width = 0.5f;
    model.half_depth = 0.25f;
    expect_matrix(PropLibrary::part_world(model, scene::kMatIdentity, box_mesh({0, 0, 0}, {4, 1, 0.1f}, 11)),
                  {4, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0.05f});
}

class PropPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::PackModel coin = test::pyramid("coin");
        const std::string path = dir.file("place.qelprop");
        test::write_bytes(path, test::pack_bytes(1, {coin}));
        ASSERT_TRUE(library.load_pack(path, true, nullptr));
        ram.u32(0x21CDA0, 1);
        ram.u32(0x21CDA8, 0x80100000);
        ram.u32(0x80100000, 0x80110000);
        ram.u32(0x80100004, 0x80200000);
        ram.u32(0x80100000 + 208, 1);  // shows up later with a pop-in
        ram.u32(0x80110000, 1);
        ram.text(0x80110028, "coin");
        object.node = 0x80200000;
        object.world = scene::kMatIdentity;
        model = library.model(0);
        model.scale = 1.0f;
        model.flags = 0;
    }

    qel::test::ScratchDir dir{"qel-props"};
    TestRam ram;
    PropLibrary library;
    PropModel model;
    scene::SceneObject object;
    scene::Mat34 above = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 0};  // eye straight above the object
};

TEST_F(PropPlaceTest, TurnsAboutTheVerticalStandingOnTheFoot) {
    model.spin = 2.0f;
    model.lift = 0.25f;
    library.scan_items(ram.ram, -1.0f);
    const scene::Mesh mesh = box_mesh({-1, -1, 0}, {1, 1, 0});
    const float S = 2.0f, C = std::cos(1.0f), D = std::sin(1.0f);
    // Height 2 (the mesh's), heading spin x t = 1, foot at y = -1 raised by 0.25 x 2.
    expect_matrix(library.place(model, object, mesh, 0.5f, above, nullptr),
                  {S * C, 0, -S * D, 0, S, 0, S * D, 0, S * C, 0, -0.5f, 0});
    // Pulsing up: at 0.8 s (half of 1.6 s) the size is 0.7 of full.
    model.flags = prop_flags::kPulseUp | prop_flags::kNoSpin;
    expect_matrix(library.place(model, object, mesh, 0.8f, above, nullptr),
                  {1.4f, 0, 0, 0, 1.4f, 0, 0, 0, 1.4f, 0, -0.5f, 0});
}

TEST_F(PropPlaceTest, PopsInOverAQuarterSecond) {
    model.flags = prop_flags::kNoSpin;
    const scene::Mesh mesh = box_mesh({-0.5f, 0, 0}, {0.5f, 1, 0});
    ram.u16(0x80100000 + 172, 0xFFFF);
    library.scan_items(ram.ram, 0.9f);  // primes the library without the item
    ram.u16(0x80100000 + 172, 0);
    library.scan_items(ram.ram, 1.0f);
    const struct {
        float t, size;
    } cases[] = {{1.0f, 0.15f}, {1.125f, 0.75f * 0.85f + 0.15f}, {1.25f, 1.0f}, {-1.0f, 1.0f}};
    for (const auto& c : cases) EXPECT_NEAR(library.place(model, object, mesh, c.t, above, nullptr)[4], c.size, 1e-5f) << c.t;
    object.marker = 1;
    EXPECT_NEAR(library.place(model, object, mesh, 1.0f, above, nullptr)[4], 1.0f, 1e-6f);
}

TEST_F(PropPlaceTest, LeansAwayFromAnEyeAbove) {
    model.flags = prop_flags::kNoSpin;
    library.scan_items(ram.ram, -1.0f);
    const scene::Mat34 eye = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 10, -10};
    const scene::Mat34 m = library.place(model, object, box_mesh({-0.5f, 0, 0}, {0.5f, 1, 0}), -1.0f, eye, nullptr);
    const float T = 0.7f * std::numbers::pi_v<float> / 4.0f;
    expect_matrix(m, {1, 0, 0, 0, std::cos(T), std::sin(T), 0, -std::sin(T), std::cos(T), 0, 0, 0});
}

TEST_F(PropPlaceTest, FlipbookSetsTheHeadingAndItsDirection) {
    const std::uint32_t table = 0x80300000, records = 0x80300100;
    ram.u32(0x21CD7C, table);
    ram.u32(table + 8, 1);
    ram.u32(table + 0x0C, records);
    ram.u16(records, 0xFFFF);
    ram.u32(records + 0x44, 0x00050007);
    ram.u16(records + 0x4C, 8);
    ram.u32(records + 0x50, 3);
    ram.f32(0x21CF5C, 1.0f / 60.0f);
    library.scan_items(ram.ram, 2.0f);
    // 0.1 s into the scan at 2.5 cycles per second, half a turn per cycle: a quarter turn.
    scene::Mesh mesh = box_mesh({-1, 0, 0}, {1, 2, 0});
    const float S = 2.0f, A = 0.25f * std::numbers::pi_v<float>;
    expect_matrix(library.place(model, object, mesh, 2.1f, above, nullptr),
                  {S * std::cos(A), 0, -S * std::sin(A), 0, S, 0, S * std::sin(A), 0, S * std::cos(A), 0, 0, 0}, 1e-4f);
    // A mirrored card (u falls as x rises) turns the other way; flag 0x8 reverses it again.
    mesh.uvs = {1, 0, 0, 1};
    expect_matrix(library.place(model, object, mesh, 2.1f, above, nullptr),
                  {S * std::cos(A), 0, S * std::sin(A), 0, S, 0, -S * std::sin(A), 0, S * std::cos(A), 0, 0, 0}, 1e-4f);
    model.flags = prop_flags::kFlipReverse;
    expect_matrix(library.place(model, object, mesh, 2.1f, above, nullptr),
                  {S * std::cos(A), 0, -S * std::sin(A), 0, S, 0, S * std::sin(A), 0, S * std::cos(A), 0, 0, 0}, 1e-4f);
}

TEST_F(PropPlaceTest, IconPlacementUsesTheIconBox) {
    model.flags = prop_flags::kNoSpin | prop_flags::kIconWidthLimit;
    model.footprint = 2.0f;
    model.lift = 0.5f;
    Icon icon;
    icon.bottom = {3, 1, 4};
    icon.height = 5.0f;
    icon.width = 4.0f;
    icon.heading = 0.0f;
    library.scan_items(ram.ram, -1.0f);
    const scene::Mat34 eye = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 10, -10};  // ignored with an icon
    // Height limited to width / footprint = 2; raised by lift x the icon's height.
    expect_matrix(library.place(model, object, box_mesh({0, 0, 0}, {1, 1, 0}, 11), -1.0f, eye, &icon),
                  {2, 0, 0, 0, 2, 0, 0, 0, 2, 3, 3.5f, 4});
}

}  // namespace
}  // namespace qel::props
