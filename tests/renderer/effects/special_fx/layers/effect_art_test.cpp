// The program's own effect pictures: every ground mark and every sprite a
// kind uses has coverage inside its cell or rectangle and none on its
// border (so the smaller levels do not bleed), sprites are stored with the
// luminance multiplied by the coverage as the particle shader reads them,
// the leaf's last rectangle holds its painted colour, and the build's tool
// writes both pictures where the layers find them beside the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime/renderer/effects/special_fx/layers/assets/effect_art.h"
#include "runtime/renderer/effects/special_fx/layers/assets/images.h"
#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"
#include "runtime/renderer/effects/special_fx/layers/particles/kind_table.h"
#include "tests/support/scratch_dir.h"

namespace qel::spfx {
namespace {

struct Box {
    std::uint32_t x0, y0, x1, y1;
};

const std::uint8_t* at(const Image& img, std::uint32_t x, std::uint32_t y) {
    return &img.pixels[(std::size_t(y) * img.width + x) * 4];
}

// The largest coverage inside `b` shrunk by `inset` pixels, and the largest
// on the band of `band` pixels along its edge.
void coverage(const Image& img, Box b, std::uint32_t band, std::uint8_t& inside, std::uint8_t& edge) {
    inside = edge = 0;
    for (std::uint32_t y = b.y0; y < b.y1; ++y)
        for (std::uint32_t x = b.x0; x < b.x1; ++x) {
            const bool on_edge = x < b.x0 + band || y < b.y0 + band || x >= b.x1 - band || y >= b.y1 - band;
            std::uint8_t& slot = on_edge ? edge : inside;
            slot = std::max(slot, at(img, x, y)[3]);
        }
}

TEST(EffectArt, EveryGroundMarkFillsItsOwnCellOnlyAndTheCellsDiffer) {
    const Image img = decal_art(64);
    ASSERT_EQ(img.width, 256u);
    ASSERT_EQ(img.height, 256u);
    std::set<std::string> looks;  // each cell's alpha bytes
    for (std::uint32_t cell = 0; cell < 16; ++cell) {
        const Box b{(cell % 4) * 64, (cell / 4) * 64, (cell % 4) * 64 + 64, (cell / 4) * 64 + 64};
        std::uint8_t inside = 0, edge = 0;
        coverage(img, b, 4, inside, edge);
        EXPECT_GT(inside, 200) << "cell " << cell;
        EXPECT_EQ(edge, 0) << "cell " << cell;
        std::vector<std::uint8_t> alpha;
        bool glows = false;
        for (std::uint32_t y = b.y0; y < b.y1; ++y)
            for (std::uint32_t x = b.x0; x < b.x1; ++x) {
                alpha.push_back(at(img, x, y)[3]);
                glows = glows || (at(img, x, y)[1] > 64 && at(img, x, y)[3] > 64);
            }
        looks.insert(std::string(alpha.begin(), alpha.end()));
        // A mark the cell table gives a glow carries a glow mask under its coverage.
        if (kCellLook[cell].glow > 0.0f) {
            EXPECT_TRUE(glows) << "cell " << cell;
        }
    }
    EXPECT_EQ(looks.size(), 16u);
}

TEST(EffectArt, EverySpriteSitsInItsRectangleStoredPremultiplied) {
    const std::uint32_t size = 512;
    const Image img = particle_art(size);
    ASSERT_EQ(img.width, size);
    ASSERT_EQ(img.height, size);
    std::vector<bool> used(kRectCount, false);
    std::uint32_t painted_rect = kRectCount;
    for (const KindGpu& k : kKindGpu)
        for (std::uint32_t v = 0; v < k.m[1]; ++v) {
            used[k.m[0] + v] = true;
            if ((k.m[2] & kind_flag::intrinsic) != 0 && v + 1 == k.m[1]) painted_rect = k.m[0] + v;
        }
    ASSERT_EQ(painted_rect, 63u);  // the leaf's last
    for (std::uint32_t i = 0; i < kRectCount; ++i) {
        float r[4];
        atlas_rect(i, r);
        const Box b{std::uint32_t(r[0] * size + 0.5f), std::uint32_t(r[1] * size + 0.5f),
                    std::uint32_t(r[2] * size + 0.5f), std::uint32_t(r[3] * size + 0.5f)};
        std::uint8_t inside = 0, edge = 0;
        coverage(img, b, 1, inside, edge);
        EXPECT_EQ(edge, 0) << "rect " << i;
        if (!used[i]) {
            EXPECT_EQ(inside, 0) << "rect " << i;
            continue;
        }
        EXPECT_GT(inside, 150) << "rect " << i;
        bool coloured = false;
        for (std::uint32_t y = b.y0; y < b.y1; ++y)
            for (std::uint32_t x = b.x0; x < b.x1; ++x) {
                const std::uint8_t* p = at(img, x, y);
                for (int c = 0; c < 3; ++c) ASSERT_LE(p[c], p[3]) << "rect " << i;  // colour x coverage
                if (p[0] != p[1] || p[1] != p[2]) coloured = true;
            }
        EXPECT_EQ(coloured, i == painted_rect) << "rect " << i;
    }
}

TEST(EffectArt, TheBuildToolWritesBothPicturesWhereTheLayersLookBesideTheProgram) {
    test::ScratchDir dir("qel-fx-art");
    const std::string program = dir.path().string();
    const std::string command = std::string(QEL_FX_ART_TOOL) + " '" + program + "/fx'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const struct {
        const char* file;
        Image art;
    } cases[] = {{"decals.png", decal_art()}, {"particles.png", particle_art()}};
    for (const auto& c : cases) {
        const std::string found = find_asset(c.file, "", program);
        ASSERT_EQ(found, program + "/fx/" + c.file);
        const Image img = load_png(found);
        EXPECT_EQ(img.width, c.art.width) << c.file;
        EXPECT_EQ(img.height, c.art.height) << c.file;
        EXPECT_TRUE(img.pixels == c.art.pixels) << c.file;
    }
    // A folder that cannot be made is an error, not a quiet success.
    const std::string bad = std::string(QEL_FX_ART_TOOL) + " '" + program + "/fx/decals.png/sub' 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

}  // namespace
}  // namespace qel::spfx
