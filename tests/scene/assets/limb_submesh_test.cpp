// Limb pieces on meshes built at test time: the selector's limits, the kept
// triangles, the caps' texture and shade by gore material, their normal and
// rim coordinates, meshes without optional vertex lists, and cuts too small
// to cap.
#include "runtime/scene/assets/limb_submesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "runtime/scene/assets/limb_split.h"
#include "tests/scene/assets/limb_mesh_fixture.h"

namespace qel::scene {
namespace {

using test::LimbMeshBuilder;

size_t count_label(const std::vector<uint8_t>& labels, uint8_t label) {
    return size_t(std::count(labels.begin(), labels.end(), label));
}

TEST(LimbSubmesh, SelectorsOutsideTheSplitAreRefusedAndValidOnesKeepTheirPart) {
    const LimbMeshBuilder b = test::necked_blocks();
    std::vector<uint8_t> labels;
    limb_split(b.mesh, 2, &labels, nullptr, nullptr);
    const struct {
        uint8_t selector;
        bool valid;
        uint8_t label;
    } cases[] = {
        {0x00, false, 0}, {0x10, false, 0}, {0x20, false, 0}, {0x23, false, 0},
        {0xB1, false, 0}, {0x21, true, 0},  {0x22, true, 1},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<Mesh> piece = limb_submesh(b.mesh, c.selector, 0);
        ASSERT_EQ(piece != nullptr, c.valid) << std::hex << int(c.selector);
        if (!piece) continue;
        // The part's own triangles come first, in source order, drawn from
        // both sides; every source vertex is kept.
        const size_t own = count_label(labels, c.label);
        ASSERT_GT(piece->tris.size(), own);
        size_t k = 0;
        for (size_t t = 0; t < b.mesh.tris.size(); ++t) {
            if (labels[t] != c.label) continue;
            EXPECT_EQ(piece->tris[k].vert0, b.mesh.tris[t].vert0);
            EXPECT_EQ(piece->tris[k].one_sided, 0);
            ++k;
        }
        EXPECT_GE(piece->positions.size(), b.mesh.positions.size());
        EXPECT_TRUE(std::equal(b.mesh.positions.begin(), b.mesh.positions.end(), piece->positions.begin()));
    }
    // A part index beyond the parts the mesh gives is empty.
    LimbMeshBuilder one;
    one.tri(one.vertex(0, 0, 0), one.vertex(1, 0, 0), one.vertex(0, 1, 0), 1);
    EXPECT_EQ(limb_submesh(one.mesh, 0x22, 0), nullptr);
    EXPECT_NE(limb_submesh(one.mesh, 0x21, 0), nullptr);
}

TEST(LimbSubmesh, CapsTakeTheirTextureAndShadeFromTheGoreMaterial) {
    // The lower block's triangles all carry texture 0x10; the neck's carry
    // none, so the piece's own cap texture is 0x10 whichever side the neck
    // falls on.
    LimbMeshBuilder b = test::necked_blocks();
    for (size_t t = test::kBlockTris; t < test::kBlockTris + test::kNeckTris; ++t) b.mesh.tris[t].texture = 0xFFFFFFFFu;
    std::vector<uint8_t> labels;
    limb_split(b.mesh, 2, &labels, nullptr, nullptr);
    const uint8_t lower = limb_selector(2, labels.front());
    const struct {
        uint8_t material;
        uint32_t texture;
        int16_t centre, rim;
    } cases[] = {
        {0, kWoundBoneTexture, 0xD4, 0xBC}, {8, kWoundBoneTexture, 0x73, 0x5C}, {1, kWoundTexture, 0xD4, 0xBC},
        {7, kWoundTexture, 0xD4, 0xBC},     {3, 0x10, 0x87, 0x70},              {5, 0x10, 0x87, 0x70},
    };
    const uint32_t source_vertices = uint32_t(b.mesh.positions.size() / 3);
    // The first vertex flag's bit 0 set: the caps' shades are 0xFFFF and
    // their vertices get flag 1; clear: the material's shades and flag 0.
    for (const bool colour : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(colour ? "shades as colours" : "shades");
            b.mesh.vertex_flags[0] = colour ? 1 : 0;
            const std::unique_ptr<Mesh> piece = limb_submesh(b.mesh, lower, c.material);
            ASSERT_NE(piece, nullptr);
            const size_t own = count_label(labels, labels.front());
            ASSERT_GE(piece->tris.size(), own + 3) << int(c.material) << ": the cut is capped";
            for (size_t t = own; t < piece->tris.size(); ++t) {
                const MeshTri& cap = piece->tris[t];
                EXPECT_EQ(cap.texture, c.texture) << int(c.material);
                EXPECT_EQ(cap.texture2, 0xFFFFFFFFu);
                EXPECT_EQ(cap.lightmap, -1);
                EXPECT_EQ(cap.one_sided, 0);
                EXPECT_EQ(cap.layer_mode, 0xFF);
                EXPECT_GE(cap.vert0, source_vertices);
                EXPECT_EQ(piece->tags[cap.vert2], colour ? int16_t(-1) : c.centre) << int(c.material);
                EXPECT_EQ(piece->tags[cap.vert0], colour ? int16_t(-1) : c.rim) << int(c.material);
                for (uint32_t v : {cap.vert0, cap.vert1, cap.vert2}) EXPECT_EQ(piece->vertex_flags[v], colour ? 1 : 0);
            }
            // Every list grew by the cap vertices.
            const size_t n = piece->positions.size() / 3;
            EXPECT_EQ(piece->uvs.size(), 2 * n);
            EXPECT_EQ(piece->uv2.size(), b.mesh.uv2.size());
            EXPECT_EQ(piece->normals.size(), 3 * n);
            EXPECT_EQ(piece->tags.size(), n);
            EXPECT_EQ(piece->vertex_flags.size(), n);
        }
    }
}

TEST(LimbSubmesh, TheCapFacesAwayFromThePieceWithItsRimInsideTheWoundTexture) {
    const LimbMeshBuilder b = test::necked_blocks();
    std::vector<uint8_t> labels;
    limb_split(b.mesh, 2, &labels, nullptr, nullptr);
    const struct {
        const char* what;
        uint8_t label;
        float normal_y;  // sign of the cap normal's y
    } cases[] = {
        {"the lower piece's cap faces up", labels.front(), 1.0f},
        {"the upper piece's cap faces down", labels.back(), -1.0f},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<Mesh> piece = limb_submesh(b.mesh, limb_selector(2, c.label), 0);
        ASSERT_NE(piece, nullptr);
        const size_t own = count_label(labels, c.label);
        ASSERT_GT(piece->tris.size(), own) << c.what;
        const uint32_t centre = piece->tris[own].vert2;
        EXPECT_EQ(piece->uvs[2 * centre], 128.0f);
        EXPECT_EQ(piece->uvs[2 * centre + 1], 128.0f);
        EXPECT_GT(piece->normals[3 * centre + 1] * c.normal_y, 0.7f) << c.what;
        EXPECT_NEAR(piece->positions[3 * centre], 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(piece->positions[3 * centre + 2], 0.0f, 1e-4f) << c.what;
        float widest = 0;
        for (size_t t = own; t < piece->tris.size(); ++t)
            for (uint32_t v : {piece->tris[t].vert0, piece->tris[t].vert1}) {
                const float u = piece->uvs[2 * v], w = piece->uvs[2 * v + 1];
                EXPECT_GE(u, 12.0f);
                EXPECT_LE(u, 244.0f);
                EXPECT_GE(w, 12.0f);
                EXPECT_LE(w, 244.0f);
                widest = std::max({widest, std::fabs(u - 128.0f), std::fabs(w - 128.0f)});
            }
        EXPECT_GT(widest, 50.0f) << c.what << ": the rim spreads over the wound texture";
    }
}

TEST(LimbSubmesh, OptionalVertexListsStayEmptyAndSmallCutsStayOpen) {
    const struct {
        const char* what;
        bool uvs, normals, tags;
    } lists[] = {
        {"no uvs", false, true, true},
        {"no normals", true, false, true},
        {"no shades", true, true, false},
        {"only positions", false, false, false},
    };
    for (const auto& c : lists) {
        LimbMeshBuilder b;
        b.uvs = c.uvs;
        b.normals = c.normals;
        b.tags = c.tags;
        b.box(-1, 0, -1, 1, 2, 1, 3, 1);
        b.tube(1.0f / 3.0f, 2, 3, 1);
        b.box(-1, 3, -1, 1, 5, 1, 3, 1);
        const std::unique_ptr<Mesh> piece = limb_submesh(b.mesh, 0x21, 0);
        ASSERT_NE(piece, nullptr) << c.what;
        const size_t n = piece->positions.size() / 3;
        EXPECT_GT(n, b.mesh.positions.size() / 3) << c.what << ": capped";
        EXPECT_EQ(piece->uvs.size(), c.uvs ? 2 * n : 0) << c.what;
        EXPECT_EQ(piece->normals.size(), c.normals ? 3 * n : 0) << c.what;
        EXPECT_EQ(piece->tags.size(), c.tags ? n : 0) << c.what;
    }
    // Two triangles sharing one edge: each part's cut is that single edge,
    // too small for a cap, so the piece stays open.
    LimbMeshBuilder pair;
    const uint32_t a = pair.vertex(0, 0, 0), b = pair.vertex(1, 0, 0), c = pair.vertex(0, 1, 0),
                   d = pair.vertex(1, 1, 0);
    pair.tri(a, b, c, 1);
    pair.tri(b, d, c, 1);
    for (uint8_t selector : {0x21, 0x22}) {
        const std::unique_ptr<Mesh> piece = limb_submesh(pair.mesh, selector, 0);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(piece->tris.size(), 1u);
        EXPECT_EQ(piece->positions.size(), pair.mesh.positions.size());
    }
}

}  // namespace
}  // namespace qel::scene
