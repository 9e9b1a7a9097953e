// The limb split on meshes built at test time: welding, the neck cut, the
// fragment rules, the part count's limits, the main part and the joints.
#include "runtime/scene/assets/limb_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "tests/scene/assets/limb_mesh_fixture.h"

namespace qel::scene {
namespace {

using test::kBlockTris;
using test::kNeckTris;
using test::LimbMeshBuilder;

std::set<uint8_t> labels_of(const std::vector<uint8_t>& labels, size_t from, size_t to) {
    return std::set<uint8_t>(labels.begin() + std::ptrdiff_t(from), labels.begin() + std::ptrdiff_t(to));
}

TEST(LimbSplit, CoincidentVerticesWeldOnAGridOfTheDiagonal) {
    // A 10-unit box diagonal: cells of 0.015 units.
    const struct {
        const char* what;
        float offset;
        bool welded;
    } cases[] = {
        {"the same position", 0.0f, true},
        {"0.004 apart (under half a cell)", 0.004f, true},
        {"0.05 apart (several cells)", 0.05f, false},
    };
    for (const auto& c : cases) {
        Mesh m;
        m.positions = {0, 0, 0, 10, 0, 0, 4.5f, 0, 0, 4.5f + c.offset, 0, 0, NAN, 1, 2};
        const WeldedMesh w = weld_mesh_positions(m);
        EXPECT_EQ(w.remap[2] == w.remap[3], c.welded) << c.what;
        EXPECT_NEAR(w.diagonal, 10.0f, 1e-4f) << c.what;
        // A vertex with a non-finite coordinate welds at the box minimum
        // with the finite vertex there.
        EXPECT_EQ(w.remap[4], w.remap[0]) << c.what;
        EXPECT_EQ(w.positions[3 * w.remap[0]], 0.0f) << c.what;
    }
    Mesh empty;
    EXPECT_TRUE(weld_mesh_positions(empty).positions.empty());
    Mesh nothing_finite;
    nothing_finite.positions = {NAN, 0, 0, INFINITY, 0, 0};
    const WeldedMesh w = weld_mesh_positions(nothing_finite);
    EXPECT_EQ(w.positions, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(w.diagonal, 1.0f);
}

TEST(LimbSplit, TwoBlocksJoinedByANarrowNeckAreCutAtTheNeck) {
    const LimbMeshBuilder b = test::necked_blocks();
    std::vector<uint8_t> labels;
    float centres[10][4], joints[10][4];
    limb_split(b.mesh, 2, &labels, centres, joints);
    ASSERT_EQ(labels.size(), 2 * kBlockTris + kNeckTris);
    const std::set<uint8_t> lower = labels_of(labels, 0, kBlockTris);
    const std::set<uint8_t> upper = labels_of(labels, kBlockTris + kNeckTris, labels.size());
    ASSERT_EQ(lower.size(), 1u) << "the lower block stays whole";
    ASSERT_EQ(upper.size(), 1u) << "the upper block stays whole";
    EXPECT_NE(*lower.begin(), *upper.begin());
    // The centres are the blocks' (with the neck on one side), and both
    // parts meet at the neck: the joints lie in the neck's height range.
    const uint8_t lo = *lower.begin(), up = *upper.begin();
    EXPECT_LT(centres[lo][1], 1.6f);
    EXPECT_GT(centres[up][1], 3.4f);
    for (uint8_t p : {lo, up}) {
        EXPECT_EQ(joints[p][3], 1.0f);
        EXPECT_GE(joints[p][1], 2.0f - 1e-4f);
        EXPECT_LE(joints[p][1], 3.0f + 1e-4f);
        EXPECT_NEAR(joints[p][0], 0.0f, 1e-4f);
        EXPECT_NEAR(joints[p][2], 0.0f, 1e-4f);
        EXPECT_GT(centres[p][3], 1.4f) << "the radius reaches the block's corners";
    }
    // The rows past the part count hold the mean triangle centroid.
    for (int r = 2; r < 10; ++r) {
        EXPECT_EQ(centres[r][3], 0.0f);
        EXPECT_EQ(joints[r][3], 0.0f);
        EXPECT_NEAR(centres[r][1], 2.5f, 0.01f);
    }
}

TEST(LimbSplit, ThePartCountIsClampedAndLoweredToTheValidTriangles) {
    const LimbMeshBuilder blocks = test::necked_blocks();
    LimbMeshBuilder two;
    two.tri(two.vertex(0, 0, 0), two.vertex(1, 0, 0), two.vertex(0, 1, 0), 1);
    two.tri(two.vertex(5, 0, 0), two.vertex(6, 0, 0), two.vertex(5, 1, 0), 1);
    two.tri(0, 1, 99, 1);  // an index past the vertices: invalid, label 0
    const struct {
        const char* what;
        const Mesh* mesh;
        unsigned asked;
        unsigned parts;
    } cases[] = {
        {"0 is taken as 1", &blocks.mesh, 0, 1},
        {"1 part", &blocks.mesh, 1, 1},
        {"12 is taken as 10", &blocks.mesh, 12, 10},
        {"10 parts", &blocks.mesh, 10, 10},
        {"above the valid triangles", &two.mesh, 5, 2},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> labels;
        float joints[10][4];
        limb_split(*c.mesh, c.asked, &labels, nullptr, joints);
        std::set<uint8_t> used(labels.begin(), labels.end());
        EXPECT_EQ(used.size(), c.parts) << c.what;
        EXPECT_EQ(*used.rbegin(), c.parts - 1) << c.what;
        for (unsigned p = 0; p < 10; ++p) EXPECT_EQ(joints[p][3], p < c.parts && c.parts > 1 ? 1.0f : 0.0f) << c.what;
    }
    std::vector<uint8_t> labels;
    limb_split(two.mesh, 5, &labels, nullptr, nullptr);
    EXPECT_EQ(labels[2], 0) << "an invalid triangle keeps label 0";

    // No triangles: no labels, ten rows of zeros.
    Mesh empty;
    empty.positions = {1, 2, 3};
    labels.assign(4, 7);
    float centres[10][4], joints[10][4];
    limb_split(empty, 3, &labels, centres, joints);
    EXPECT_TRUE(labels.empty());
    for (int r = 0; r < 10; ++r)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(centres[r][k], 0.0f);
            EXPECT_EQ(joints[r][k], 0.0f);
        }
}

TEST(LimbSplit, SmallFragmentsJoinANearPartAndAFarOneStaysApart) {
    // A body box (12 triangles per face grid of 1) and a two-triangle chip:
    // near the body it is absorbed, far away it stays a part of its own.
    const struct {
        const char* what;
        float chip_x;
        bool apart;
    } cases[] = {
        {"a chip touching distance of the body", 1.05f, false},
        {"a chip far from the body", 30.0f, true},
    };
    for (const auto& c : cases) {
        LimbMeshBuilder b;
        b.box(-1, 0, -1, 1, 4, 1, 2, 1);
        const size_t body = b.mesh.tris.size();
        b.grid({c.chip_x, 1, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, 1, 2);
        std::vector<uint8_t> labels;
        limb_split(b.mesh, 3, &labels, nullptr, nullptr);
        const std::set<uint8_t> chip = labels_of(labels, body, labels.size());
        ASSERT_EQ(chip.size(), 1u) << c.what;
        const std::set<uint8_t> of_body = labels_of(labels, 0, body);
        EXPECT_EQ(of_body.count(*chip.begin()) == 0, c.apart) << c.what;
        EXPECT_EQ(of_body.size(), c.apart ? 2u : 3u) << c.what;
        if (c.apart) {
            EXPECT_NE(*chip.begin(), 0) << c.what << ": the chip is not the main part";
        }
    }
}

TEST(LimbSplit, TheMainPartIsTheBodyNearTheCentreNotTheLargestFarPart) {
    // Two large blocks far off on either side and a smaller body between
    // them, at the mesh's mean centroid: the score favours the body.
    LimbMeshBuilder b;
    b.box(-21, 0, 0, -19, 2, 2, 4, 1);  // 192 triangles each
    b.box(19, 0, 0, 21, 2, 2, 4, 2);
    const size_t body = b.mesh.tris.size();
    b.box(-1, 0, 0, 1, 2, 2, 3, 3);  // 108 triangles
    std::vector<uint8_t> labels;
    limb_split(b.mesh, 3, &labels, nullptr, nullptr);
    EXPECT_EQ(labels_of(labels, body, labels.size()), (std::set<uint8_t>{0}));
    EXPECT_EQ(labels_of(labels, 0, body), (std::set<uint8_t>{1, 2}));
}

TEST(LimbSplit, APartThatTouchesNoOtherGetsItsJointFromItsNearestVertices) {
    // Two boxes 0.5 apart along x: no shared vertex, so each joint is the
    // mean of its vertices nearest the other box (its facing side, within
    // 0.085 of the diagonal).
    LimbMeshBuilder b;
    b.box(0, 0, 0, 1, 1, 1, 1, 1);
    b.box(1.5f, 0, 0, 2.5f, 1, 1, 1, 1);
    float joints[10][4];
    std::vector<uint8_t> labels;
    limb_split(b.mesh, 2, &labels, nullptr, joints);
    const uint8_t left = labels.front(), right = labels.back();
    ASSERT_NE(left, right);
    EXPECT_NEAR(joints[left][0], 1.0f, 1e-4f);
    EXPECT_NEAR(joints[right][0], 1.5f, 1e-4f);
    for (uint8_t p : {left, right}) {
        EXPECT_EQ(joints[p][3], 1.0f);
        EXPECT_NEAR(joints[p][1], 0.5f, 1e-4f);
        EXPECT_NEAR(joints[p][2], 0.5f, 1e-4f);
    }
}

TEST(LimbSplit, AMeshOfManyLoosePiecesStillMergesDownToTheCount) {
    // 120 chips of two triangles, each far from every other (beyond the
    // absorption reach), folded down to the count asked.
    LimbMeshBuilder b;
    for (int i = 0; i < 120; ++i) b.grid({float(i % 12) * 40.0f, 0, float(i / 12) * 40.0f}, {1, 0, 0}, {0, 1, 0}, 1, 1);
    for (unsigned parts : {2u, 5u, 10u}) {
        std::vector<uint8_t> labels;
        limb_split(b.mesh, parts, &labels, nullptr, nullptr);
        EXPECT_EQ(std::set<uint8_t>(labels.begin(), labels.end()).size(), parts);
        for (size_t t = 0; t < labels.size(); t += 2) EXPECT_EQ(labels[t], labels[t + 1]) << "a chip stays whole";
    }
}

TEST(LimbSplit, TheSameMeshAndCountAlwaysGiveTheSameParts) {
    const LimbMeshBuilder b = test::necked_blocks();
    for (unsigned parts : {2u, 4u, 7u}) {
        std::vector<uint8_t> a, c;
        limb_split(b.mesh, parts, &a, nullptr, nullptr);
        limb_split(b.mesh, parts, &c, nullptr, nullptr);
        EXPECT_EQ(a, c) << parts;
    }
}


// The merge of loose triangles against a plain reading of the rule: every
// triangle is its own part (no vertex welds to another, so nothing is
// absorbed or cut), and every round merges the cheapest of all pairs, the
// first in index order on a tie; then the main part goes first.
std::vector<uint8_t> reference_merge(const Mesh& mesh, unsigned parts) {
    const size_t nt = mesh.tris.size();
    const float* p = mesh.positions.data();
    const auto corner = [&](size_t t, int k) {
        const MeshTri& tri = mesh.tris[t];
        return &p[3 * size_t(k == 0 ? tri.vert0 : k == 1 ? tri.vert1 : tri.vert2)];
    };
    const auto length = [](float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); };
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = p[k];
    for (size_t v = 0; v < mesh.positions.size() / 3; ++v)
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[3 * v + size_t(k)]), hi[k] = std::max(hi[k], p[3 * v + size_t(k)]);
    const float diag = std::max(length(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]), 0.0001f);
    std::vector<std::array<float, 3>> tri_centroid(nt);
    double mean_sum[3] = {};
    for (size_t t = 0; t < nt; ++t)
        for (int k = 0; k < 3; ++k) {
            tri_centroid[t][size_t(k)] = (corner(t, 0)[k] + corner(t, 1)[k] + corner(t, 2)[k]) / 3.0f;
            mean_sum[k] += tri_centroid[t][size_t(k)];
        }
    struct Part {
        std::vector<size_t> tris;
        float centroid[3] = {};
    };
    const auto centroid_of = [&](Part& part) {
        double sum[3] = {};
        for (size_t t : part.tris)
            for (int k = 0; k < 3; ++k) sum[k] += tri_centroid[t][size_t(k)];
        for (int k = 0; k < 3; ++k) part.centroid[k] = float(sum[k] / double(part.tris.size()));
    };
    std::vector<Part> list(nt);
    for (size_t t = 0; t < nt; ++t) {
        list[t].tris = {t};
        centroid_of(list[t]);
    }
    // The distance of two parts: of their nearest corners.
    std::vector<float> tri_distance(nt * nt, INFINITY);
    for (size_t s = 0; s < nt; ++s)
        for (size_t t = 0; t < nt; ++t)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const float *x = corner(s, i), *y = corner(t, j);
                    float& d = tri_distance[s * nt + t];
                    d = std::min(d, length(x[0] - y[0], x[1] - y[1], x[2] - y[2]));
                }
    const auto distance = [&](const Part& a, const Part& b) {
        float best = INFINITY;
        for (size_t s : a.tris)
            for (size_t t : b.tris) best = std::min(best, tri_distance[s * nt + t]);
        return best;
    };
    const float valid = float(nt);
    while (list.size() > parts) {
        size_t bi = 0, bj = 1;
        float best = INFINITY;
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j) {
                const Part &a = list[i], &b = list[j];
                const float c = distance(a, b) +
                                0.12f * length(a.centroid[0] - b.centroid[0], a.centroid[1] - b.centroid[1],
                                               a.centroid[2] - b.centroid[2]) +
                                float(a.tris.size() + b.tris.size()) / valid * 0.35f * diag;
                if (c < best) best = c, bi = i, bj = j;
            }
        list[bi].tris.insert(list[bi].tris.end(), list[bj].tris.begin(), list[bj].tris.end());
        centroid_of(list[bi]);
        list.erase(list.begin() + std::ptrdiff_t(bj));
    }
    float mean[3];
    for (int k = 0; k < 3; ++k) mean[k] = float(mean_sum[k] / double(nt));
    size_t main = 0;
    float main_score = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const float* c = list[i].centroid;
        const float score =
            float(list[i].tris.size()) / (length(c[0] - mean[0], c[1] - mean[1], c[2] - mean[2]) + 0.25f * diag);
        if (score > main_score) main_score = score, main = i;
    }
    std::swap(list[0], list[main]);
    std::vector<uint8_t> labels(nt);
    for (size_t k = 0; k < list.size(); ++k)
        for (size_t t : list[k].tris) labels[t] = uint8_t(k);
    return labels;
}

TEST(LimbSplit, EveryMergeRoundJoinsTheCheapestPairOfAll) {
    // 400 meshes of 20 to 139 loose triangles: half on a coarse lattice
    // (many pairs of equal cost, so the tie rule decides), half scattered.
    uint32_t r = 2024;
    const auto next = [&] { return (r = r * 1664525u + 1013904223u) >> 8; };
    const auto unit = [&] { return float(next()) / 16777216.0f; };
    int tested = 0, above_48 = 0;
    for (int m = 0; m < 400; ++m) {
        const bool lattice = m % 2 == 0;
        const size_t count = 20 + next() % 120;
        const unsigned parts = 2 + next() % 9;
        LimbMeshBuilder b;
        std::set<std::array<float, 3>> used;
        for (size_t t = 0; t < count; ++t) {
            float c[3], u, v;
            if (lattice) {
                do {
                    for (float& x : c) x = 2.0f * float(next() % 16);
                } while (!used.insert({c[0], c[1], c[2]}).second);
                u = 0.5f * float(1 + next() % 3), v = 0.5f * float(1 + next() % 3);
            } else {
                for (float& x : c) x = 40.0f * unit();
                u = 0.3f + unit(), v = 0.3f + unit();
            }
            const uint32_t a = b.vertex(c[0], c[1], c[2]), d = b.vertex(c[0] + u, c[1], c[2]),
                           e = b.vertex(c[0], c[1] + v, c[2] + 0.25f * u);
            b.tri(a, d, e, 1);
        }
        // The rule above holds when no vertex welds to another.
        const WeldedMesh w = weld_mesh_positions(b.mesh);
        if (w.positions.size() != b.mesh.positions.size()) continue;
        ++tested;
        above_48 += count > 48;
        std::vector<uint8_t> labels;
        limb_split(b.mesh, parts, &labels, nullptr, nullptr);
        ASSERT_EQ(labels, reference_merge(b.mesh, parts))
            << "mesh " << m << ": " << count << " triangles into " << parts << (lattice ? " on the lattice" : "");
    }
    EXPECT_GE(tested, 300);
    EXPECT_GE(above_48, 150);
}

// The parts of large meshes, pinned by a digest of their triangle labels
// (taken from a merge that measures every pair in every round): the merge
// loop's pruning may only skip pairs that cannot win, so the parts stay the
// same whatever it skips.
// Chips of one to three quads of all sizes scattered by a fixed sequence.
LimbMeshBuilder scattered_chips(int count) {
    LimbMeshBuilder b;
    uint32_t r = 12345;
    const auto next = [&] { return float((r = r * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    for (int i = 0; i < count; ++i) {
        const float x = 80 * next() - 40, y = 6 * next(), z = 80 * next() - 40, size = 0.05f + 2 * next();
        b.grid({x, y, z}, {size, 0, 0}, {0, size * next(), size}, 1 + int(3 * next()) % 3, 2);
    }
    return b;
}

TEST(LimbSplit, TheMergeLoopsPruningKeepsThePartsOfLargeMeshes) {
    const struct {
        const char* what;
        LimbMeshBuilder mesh;
        unsigned parts;
        uint64_t digest;
    } cases[] = {
        {"2,000 triangles of chips, 6 parts", test::loose_chips(2000), 6, 0xc89c8b2867e1c779ull},
        {"5,000 triangles of chips, 2 parts", test::loose_chips(5000), 2, 0xbfa72044f3e25c7full},
        {"5,000 triangles of chips, 6 parts", test::loose_chips(5000), 6, 0x361d18cbca441ccdull},
        {"5,000 triangles of chips, 10 parts", test::loose_chips(5000), 10, 0x9e6bb88641e2420bull},
        {"3,000 loose triangles, 6 parts", test::loose_chips(3000, 1), 6, 0xfb92c4099c538c0cull},
        {"a body of 5,000 triangles, 6 parts", test::stacked_body(5000), 6, 0xa38682de443b1163ull},
        {"800 scattered chips, 3 parts", scattered_chips(800), 3, 0x858a361276cc4a7dull},
        {"800 scattered chips, 8 parts", scattered_chips(800), 8, 0xc47afdc0524462dbull},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> labels;
        limb_split(c.mesh.mesh, c.parts, &labels, nullptr, nullptr);
        uint64_t digest = 1469598103934665603ull;
        for (uint8_t l : labels) digest = (digest ^ l) * 1099511628211ull;
        EXPECT_EQ(digest, c.digest) << c.what << std::hex << " 0x" << digest;
        EXPECT_EQ(std::set<uint8_t>(labels.begin(), labels.end()).size(), c.parts) << c.what;
    }
}

}  // namespace
}  // namespace qel::scene
