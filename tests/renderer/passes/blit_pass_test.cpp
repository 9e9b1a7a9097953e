/*
 * Tests the 2D pass at two levels: the BlitLayout cases call the geometry functions directly, and
 * the BlitPass cases run a frame's blits through the whole pass. In the latter, draw() reads the
 * frame and view through the input's pointers, writes six vertices per quad to the ring and the
 * constants to a slot, and sends its calls to a recorder. Vertices and slots therefore count in
 * draw order, which can differ from the order in the frame. Ring, recorder and submitter keep
 * their contents between draws, so cases that need a clean start build a new fixture. Rows count
 * downwards from 383 in the game's 384-line screen, while quad positions count upwards.
 */
#include "runtime/renderer/passes/blit_pass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "tests/renderer/passes/blit_fixture.h"

namespace qel::scene_render {
namespace {

using namespace blit_test;
using scene::BlitRecord;


TEST(BlitLayout, LayerMappingOwnSizeScaleAndMargin) {
    struct Case {
        const char* name;
        bool target, exact;
        std::uint32_t lw, lh;
        float game_width;
        // In order: active, own size, width, height, scale, margin. For 1000 x 500 pixels the
        // layer is 1000 * 384 / 500 = 768 game units wide, so the margin is (768 - 512) / 2 = 128
        // and the scale is the game width over 768.
        LayerMapping want;
    };
    // The game screen's width at 16:9, in units where 4:3 is 512 wide: about 682.67, which leaves
    // 85.33 on each side of the 4:3 area.
    const float wide = 16.0f / 9.0f * 512.0f / 1.3333334f;
    const Case cases[] = {
        {"no layer", false, false, 0, 0, 512, {false, false, 1280, 720, 1.0f, 0.0f}},
        {"exact path draws into the scene", true, true, 0, 0, wide, {false, false, 1280, 720, 1.0f, (wide - 512) / 2}},
        {"layer at the output size", true, false, 1280, 720, wide, {true, false, 1280, 720, 1.0f, (wide - 512) / 2}},
        {"4:3 layer of 512 x 384: margin floored", true, false, 512, 384, wide,
         {true, true, 512, 384, wide / 512.0f, 0.0f}},
        {"wide layer of 800 x 384", true, false, 800, 384, wide,
         {true, true, 800, 384, wide / 800.0f, 144.0f}},
        {"layer 1000 x 500", true, false, 1000, 500, wide, {true, true, 1000, 500, wide / 768.0f, 128.0f}},
    };
    for (const Case& c : cases) {
        // The output stays 1280 x 720 throughout. An inactive mapping reports that size with scale
        // 1, even when a target exists but the exact path is on.
        const LayerMapping m = layer_mapping(c.target, c.exact, c.lw, c.lh, 1280, 720, c.game_width);
        EXPECT_EQ(m.active, c.want.active) << c.name;
        EXPECT_EQ(m.own_size, c.want.own_size) << c.name;
        EXPECT_EQ(m.width, c.want.width) << c.name;
        EXPECT_EQ(m.height, c.want.height) << c.name;
        EXPECT_NEAR(m.scale, c.want.scale, 1e-5f) << c.name;
        EXPECT_NEAR(m.margin, c.want.margin, 1e-3f) << c.name;
    }
}

TEST(BlitLayout, RectangleSizesRowsAndSwaps) {
    const BlitTexels t64{64, 32, false};
    struct Case {
        const char* name;
        BlitRecord blit;
        // The last value doubles the texel size, but just for a size of -1: 64 x 32 becomes 128 x
        // 64 there, while -2 and -3 take 64 x 32 as described.
        BlitTexels texels;
        float sx, sy;
        // In order: left, right, top, bottom, then the s and t pairs. Row 100 gives the top 383 -
        // 100 = 283, and height 10 the bottom 273; a vertical scale of 1.5 turns these into 424.5
        // and 409.5.
        BlitRect want;
    };
    BlitRecord mirrored = blit_at(10, 100, 20, 10);
    mirrored.half_10 = blit_flag::swap_s | blit_flag::swap_t;
    // With the unscaled flag a row of -100 lands where row 100 does at scale one, whatever scales
    // are passed in.
    BlitRecord unscaled = blit_at(10, -100, 20, 10);
    unscaled.half_10 = blit_flag::unscaled;
    BlitRecord below = blit_at(10, 100, 20, 10);
    // The flag scales the top but not the height: 283 * 1.5 is 424.5, and the bottom lies 10 below
    // at 414.5 instead of 409.5.
    below.half_10 = blit_flag::height_below_top;
    const float sa = 256.0f, ta = 128.0f;  // 64 x 32: the shorter side's pair halves
    const Case cases[] = {
        {"plain", blit_at(10, 100, 20, 10), t64, 1, 1, {10, 30, 283, 273, 0, sa, 0, ta}},
        {"width and height -1 take the texel size", blit_at(0, 0, -1, -1), t64, 1, 1, {0, 64, 383, 351, 0, sa, 0, ta}},
        {"doubled texels", blit_at(0, 0, -1, -1), {64, 32, true}, 1, 1, {0, 128, 383, 319, 0, sa, 0, ta}},
        {"other negatives take the described size", blit_at(0, 0, -2, -3), {64, 32, true}, 1, 1,
         {0, 64, 383, 351, 0, sa, 0, ta}},
        {"mirrored both ways", mirrored, t64, 1, 1, {10, 30, 283, 273, sa, 0, ta, 0}},
        {"scaled", blit_at(10, 100, 20, 10), t64, 2, 1.5f, {20, 60, 424.5f, 409.5f, 0, sa, 0, ta}},
        {"unscaled flag, negative row", unscaled, t64, 2, 1.5f, {10, 30, 283, 273, 0, sa, 0, ta}},
        {"height below the scaled top", below, t64, 2, 1.5f, {20, 60, 424.5f, 414.5f, 0, sa, 0, ta}},
        {"tall texture", blit_at(0, 0, 8, 8), {32, 64, false}, 1, 1, {0, 8, 383, 375, 0, 128, 0, 256}},
    };
    for (const Case& c : cases) {
        const BlitRect r = blit_rect(c.blit, c.texels, c.sx, c.sy);
        EXPECT_NEAR(r.left, c.want.left, kTol) << c.name;
        EXPECT_NEAR(r.right, c.want.right, kTol) << c.name;
        EXPECT_NEAR(r.top, c.want.top, kTol) << c.name;
        EXPECT_NEAR(r.bottom, c.want.bottom, kTol) << c.name;
        EXPECT_NEAR(r.s0, c.want.s0, kTol) << c.name;
        EXPECT_NEAR(r.s1, c.want.s1, kTol) << c.name;
        EXPECT_NEAR(r.t0, c.want.t0, kTol) << c.name;
        EXPECT_NEAR(r.t1, c.want.t1, kTol) << c.name;
    }
}

TEST(BlitLayout, TileMaskTable) {
    struct Case {
        const char* name;
        float left, right, bottom, top;
        // The screen is a grid of 8 by 6 tiles of 64 units, counted from the bottom left, and a
        // tile's bit is row * 8 + column. Column 7 of row 5 is bit 47. The right and top edges are
        // exclusive: ending at 128 stays out of column 2, ending at 128.5 enters it.
        std::uint64_t want;
    };
    const Case cases[] = {
        {"whole screen", 0, 512, 0, 384, (std::uint64_t{1} << 48) - 1},
        {"one tile exactly", 64, 128, 0, 64, 1u << 1},
        {"just over a tile edge", 64, 128.5f, 0, 64, (1u << 1) | (1u << 2)},
        {"top row, last column", 500, 600, 330, 500, std::uint64_t{1} << 47},
        {"left of the screen, clamped", -100, 10, 10, 20, 1u << 0},
        {"right of the screen", 512, 600, 0, 10, 0},
        {"above the screen", 0, 10, 384, 400, 0},
        {"zero-width at the origin", -5, 0, 0, 10, 0},
        {"thin strip in tile 0", 0.5f, 1, 0.5f, 1, 1u << 0},
        {"two rows", 0, 10, 60, 70, (1u << 0) | (1u << 8)},
    };
    for (const Case& c : cases) EXPECT_EQ(tile_bits(c.left, c.right, c.bottom, c.top), c.want) << c.name;
    // Full coverage is not required: the lower five rows, 40 of the 48 tiles, already count as
    // covered, and one tile fewer does not.
    EXPECT_TRUE(tiles_covered((std::uint64_t{1} << 40) - 1));
    EXPECT_FALSE(tiles_covered((std::uint64_t{1} << 39) - 1));
}

TEST(BlitLayout, DesignatedPictureScalesByAWholeNumber) {
    struct Case {
        const char* name;
        Quad q;
        std::uint32_t tw, th, target_w, target_h;
        float game_width;
        Quad want;
    };
    // 320 x 240 texels shown over a 512 x 384 screen on 640 x 480 pixels:
    // exactly twice. On 1280 x 720 (4:3 area 960 x 720) the best whole
    // number is 3: 960 x 720 pixels, centred.
    const Quad full{0, 512, 0, 384, 0, 1, 0, 1};
    const float wide = 1280.0f / 720.0f * 384.0f;
    // The 4:3 area centred on the wide screen. At 1280 / 682.67 = 1.875 pixels per unit it runs
    // from pixel 160 to 1120, which is 960 pixels or three times 320.
    const Quad full_wide{(wide - 512) / 2, (wide - 512) / 2 + 512, 0, 384, 0, 1, 0, 1};
    const Case cases[] = {
        {"twice on 640 x 480", full, 320, 240, 640, 480, 512, {0, 512, 0, 384, 0, 1, 0, 1}},
        {"three times on 1280 x 720", full_wide, 320, 240, 1280, 720, wide,
         {(wide - 512) / 2, (wide - 512) / 2 + 512, 0, 384, 0, 1, 0, 1}},
        {"a little too large: rounded down to 2 and centred", {0, 512, 0, 384, 0, 1, 0, 1}, 300, 240, 640, 480, 512,
         {}},  // checked in pixels below
        {"smaller than one texel size stays", {0, 100, 0, 50, 0, 1, 0, 1}, 320, 240, 640, 480, 512,
         {0, 100, 0, 50, 0, 1, 0, 1}},
        {"no texels stays", {0, 100, 0, 50, 0, 0, 0, 1}, 320, 240, 640, 480, 512, {0, 100, 0, 50, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Quad r = whole_number_scaled(c.q, c.tw, c.th, c.target_w, c.target_h, c.game_width);
        // Pixels per game unit on each axis. The 100 x 50 quad covers 125 x 62.5 pixels at 1.25,
        // less than its 320 x 240 texels, so no whole factor of at least one fits and it is left
        // alone.
        const float px = float(c.target_w) / c.game_width, py = float(c.target_h) / 384.0f;
        // The start of the name selects this case. If it were renamed, it would fall through to
        // the comparison with its empty rectangle. 640 / 300 is 2.13, so the factor is 2 and 40
        // pixels are left over, 20 on each side.
        if (std::string(c.name).rfind("a little", 0) == 0) {
            // 600 x 480 pixels centred in 640 x 480: left at pixel 20.
            EXPECT_NEAR(r.left * px, 20.0f, kTol) << c.name;
            EXPECT_NEAR((r.right - r.left) * px, 600.0f, kTol) << c.name;
            EXPECT_NEAR((r.top - r.bottom) * py, 480.0f, kTol) << c.name;
            continue;
        }
        EXPECT_NEAR(r.left, c.want.left, kTol) << c.name;
        EXPECT_NEAR(r.right, c.want.right, kTol) << c.name;
        EXPECT_NEAR(r.bottom, c.want.bottom, kTol) << c.name;
        EXPECT_NEAR(r.top, c.want.top, kTol) << c.name;
    }
}

TEST(BlitLayout, SplitBarCapsAndQuadVertexOrder) {
    Quad bar{0, 200, 0, 40, 0, 1, 0, 1};
    Quad parts[3];
    split_bar(bar, 1, 1, 1, parts);
    EXPECT_NEAR(parts[0].right, 12.0f, kTol);  // min(50, 12)
    EXPECT_NEAR(parts[1].left, 12.0f, kTol);
    EXPECT_NEAR(parts[1].right, 188.0f, kTol);
    EXPECT_NEAR(parts[2].left, 188.0f, kTol);
    // The texture is cut at fixed shares, 0.15 at each end, whatever the caps cover on screen:
    // here 12 of 200 units, or 0.06. The caps thus keep their look while the middle part
    // stretches.
    EXPECT_NEAR(parts[0].u1, 0.15f, kTol);
    EXPECT_NEAR(parts[1].u0, 0.15f, kTol);
    EXPECT_NEAR(parts[1].u1, 0.85f, kTol);
    EXPECT_NEAR(parts[2].u0, 0.85f, kTol);
    EXPECT_NEAR(parts[2].u1, 1.0f, kTol);

    SceneVertex v[6];
    write_quad({1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f}, 5, v);
    // Top left, top right, bottom left, then top right, bottom left, bottom right; the top edge
    // takes the first v. Later tests rely on vertex 0 being the top left and vertex 5 the bottom
    // right. Read as two triangles, the halves wind opposite ways, so culling either face would
    // lose one of them.
    const float want[6][4] = {{1, 4, 0.1f, 0.3f}, {2, 4, 0.2f, 0.3f}, {1, 3, 0.1f, 0.4f},
                              {2, 4, 0.2f, 0.3f}, {1, 3, 0.1f, 0.4f}, {2, 3, 0.2f, 0.4f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].position[0], want[i][0]) << i;
        EXPECT_EQ(v[i].position[1], want[i][1]) << i;
        EXPECT_EQ(v[i].position[2], 5.0f) << i;
        EXPECT_EQ(v[i].uv[0], want[i][2]) << i;
        EXPECT_EQ(v[i].uv[1], want[i][3]) << i;
        // The second coordinate pair repeats the position, so a quad shows no movement between
        // frames.
        EXPECT_EQ(v[i].uv1[0], want[i][0]) << i;  // no motion
        EXPECT_EQ(v[i].uv1[1], want[i][1]) << i;
        EXPECT_EQ(v[i].normal[0] + v[i].normal[1] + v[i].normal[2] + v[i].shade, 4.0f) << i;
    }
}

TEST(BlitPass, IconsOfTheLowerRowGoLastAndOpaque) {
    Fixture f;
    BlitRecord icon = blit_at(100, 320, 16, 16, 16);
    // 0x80 leaves the blit translucent, so full alpha in its slot can only come from the pass
    // itself.
    icon.byte_9 = 0x80;
    BlitRecord outside = icon;
    // The same icon just past the right edge of the 512-wide screen must not be treated as one of
    // the row's icons.
    outside.x = 512;
    f.frame.blits = {icon, blit_at(0, 0, 10, 10), outside};
    std::size_t honoured = 0;
    f.pass.order(f.frame, honoured);
    // The entries are indices into the frame's blits. The icon, index 0, becomes the third draw,
    // and its constants are therefore in slot 2. The honoured count equals the two blits ahead of
    // it.
    EXPECT_EQ(f.pass.draw_order(), (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(honoured, 2u);
    const BlitPassResult r = f.pass.draw(f.input);
    EXPECT_EQ(r.blits, 3u);
    // Draw 2 is the icon: opaque (alpha 255 in its colour).
    EXPECT_EQ(f.slot(2).c0[3], 1.0f);
    EXPECT_LT(f.slot(1).c0[3], 1.0f);  // the blit at x 512 keeps its alpha
}

TEST(BlitPass, QuadsCarryTheMappingDepthAndFlags) {
    Fixture f;
    // A layer size of zero stands for the output size, so the mapping is active without a scale of
    // its own, and the margin follows from the game width of 640.
    f.input.mapping = layer_mapping(true, false, 0, 0, 1280, 720, 640);
    f.input.game_width = 640;
    f.input.layer_pipeline = gpu::Pipeline{42};
    BlitRecord b = blit_at(10, 100, 20, 10, 2);  // 64 x 32 texels
    b.params[0] = 4.0f;                         // oow
    f.frame.blits = {b};
    const BlitPassResult r = f.pass.draw(f.input);
    ASSERT_EQ(r.blits, 1u);
    const SceneVertex& top_left = f.vertex(0);
    EXPECT_NEAR(top_left.position[0], 10 + 64, kTol);  // margin (640 - 512) / 2
    EXPECT_NEAR(top_left.position[1], 283, kTol);
    EXPECT_NEAR(top_left.position[2], 0.5f, kTol);  // screen depth 2 / oow 4
    const SceneVertex& bottom_right = f.vertex(5);
    EXPECT_NEAR(bottom_right.position[0], 30 + 64, kTol);
    // The pairs' 0..1 span the whole texture on both axes.
    EXPECT_NEAR(bottom_right.uv[0], 1.0f, kTol);
    EXPECT_NEAR(bottom_right.uv[1], 1.0f, kTol);
    EXPECT_NEAR(top_left.uv[0], 0.0f, kTol);
    // The texture bit is masked off because this test is not about it; the remaining flags must
    // match exactly, so an extra one fails too.
    EXPECT_EQ(f.slot(0).flags & ~(draw_flag::tex0), draw_flag::screen | draw_flag::affine | draw_flag::no_jitter);
    EXPECT_EQ(f.sink.of(SinkCall::pipeline).at(0).a, 42u);  // the layer pipeline is forced
    EXPECT_FALSE(f.submitter.forced_pipeline);               // and released after the pass
    EXPECT_EQ(f.sink.of(SinkCall::draw), (std::vector<SinkRecord>{{SinkCall::draw, 0, 6}}));
}
TEST(BlitPass, OnlyAMoviePictureBlitAsksForTheMovieFrameAndDrawsWithIt) {
    struct Case {
        std::uint8_t kind;
        bool movie_on;
        bool asked;
        std::uint32_t slot;
    };
    const Case cases[] = {
        {0, true, false, 1},    // plain
        {1, true, false, 1},    // text glyph
        {2, true, true, 900},   // movie picture
        {2, false, true, 1},    // no movie frame: the game's texture
        {3, true, false, 1},    // the designated picture
    };
    for (const Case& c : cases) {
        // A new fixture for each case, because the list of movie requests and the recorded draws
        // would otherwise add up.
        Fixture f;
        f.services.movie_on = c.movie_on;
        BlitRecord b = blit_at(0, 0, 512, 384, 1);
        b.kind = c.kind;
        f.frame.blits = {b};
        const BlitPassResult r = f.pass.draw(f.input);
        EXPECT_EQ(r.blits, 1u) << "kind " << int(c.kind);
        EXPECT_EQ(f.services.movie_asked.size(), c.asked ? 1u : 0u) << "kind " << int(c.kind);
        // The test services use the texture id as its slot, so 1 means the game's texture and 900
        // the movie frame. With the movie off the service is still asked, and its refusal leaves
        // the game's texture bound.
        EXPECT_EQ(texture0_slots(f.sink), std::vector<std::uint32_t>{c.slot}) << "kind " << int(c.kind);
    }
}

TEST(BlitPass, AShopGlyphDrawsItsFontCellAtItsOwnPlaceSizeAndColour) {
    Fixture f;
    BlitRecord glyph = blit_at(40, 200, 8, 8, 1), other = blit_at(0, 0, 64, 64, 1);
    glyph.kind = 1;
    glyph.word_48 = 0xFFFFFFFFu;
    other.word_48 = 0xFFFFFFFFu;
    // The glyph list runs parallel to the blits: the first entry replaces the glyph's place, size
    // and colour, and the empty second one leaves the other blit as it was.
    f.frame.blits = {glyph, other};
    // 'A' (65): column 1, row 4 of the font grid; 28 quarter texels wide.
    f.services.glyphs = {{'A', 100.0f, 340.0f, 10.0f, 13.0f, 0xFFD578u}, {}};
    const BlitPassResult r = f.pass.draw(f.input);
    ASSERT_EQ(r.blits, 2u);
    EXPECT_EQ(texture0_slots(f.sink), (std::vector<std::uint32_t>{700, 1})) << "the other blit keeps its texture";
    const SceneVertex& top_left = f.vertex(0);
    const SceneVertex& bottom_right = f.vertex(5);
    EXPECT_NEAR(top_left.position[0], 100, kTol);
    EXPECT_NEAR(bottom_right.position[0], 110, kTol);
    // The glyph's row is flipped like a blit's: 383 - 340 puts the top at 43, and a height of 13
    // the bottom at 30. The blit's own place at (40, 200) plays no part.
    EXPECT_NEAR(top_left.position[1], 383 - 340, kTol);
    EXPECT_NEAR(bottom_right.position[1], 383 - 340 - 13, kTol);
    // 65 is 4 * 16 + 1, so the cell starts at 16 across and 64 down in a 256 x 128 grid. The width
    // of 28 quarter texels is 7 units, and the cell is 16 high. The font's real size of 1024 x 512
    // does not enter.
    EXPECT_NEAR(top_left.uv[0], 16.0f / 256, kTol);
    EXPECT_NEAR(bottom_right.uv[0], (16.0f + 28 * 0.25f) / 256, kTol);
    EXPECT_NEAR(top_left.uv[1], 64.0f / 128, kTol);
    EXPECT_NEAR(bottom_right.uv[1], 80.0f / 128, kTol);
    EXPECT_NEAR(f.slot(0).c0[0], 1.0f, kTol);
    EXPECT_NEAR(f.slot(0).c0[1], 0xD5 / 255.0f, kTol);
    EXPECT_NEAR(f.slot(0).c0[2], 0x78 / 255.0f, kTol);
    EXPECT_NEAR(f.slot(1).c0[2], 1.0f, kTol) << "the other blit keeps its colour";
}

TEST(BlitPass, TheDesignatedPictureIsPointSampledAtTwiceItsSizeAndReportsItsRectangle) {
    Fixture f;
    // The fixture describes just the ids in this table, so the picture's size has to be entered
    // before drawing or the blit would count as missing.
    f.services.sizes[7] = {320, 240, false};
    f.input.mapping = layer_mapping(true, false, 0, 0, 640, 480, 512);
    BlitRecord picture = blit_at(0, 0, 512, 384, 7);
    picture.kind = 3;
    f.frame.blits = {picture};
    const BlitPassResult r = f.pass.draw(f.input);
    ASSERT_TRUE(r.layer_rect.has_value());
    // The picture covers rows 383 - 0 down to -1: pixels (0, 1.25) to (640, 481.25)
    // before scaling; twice 320 x 240 is 640 x 480, centred.
    const auto& rect = *r.layer_rect;
    // The rectangle is in layer pixels: left, top, right, bottom.
    EXPECT_NEAR(rect[2] - rect[0], 640.0f, kTol);
    EXPECT_NEAR(rect[3] - rect[1], 480.0f, kTol);
    EXPECT_NEAR(rect[0], 0.0f, kTol);
    // Point sampling needs texel edges on pixel edges, so the 1.25 from the flipped row must not
    // survive into the reported top.
    EXPECT_NEAR(std::round(rect[1]), rect[1], kTol);  // on whole pixels
    EXPECT_EQ(f.slot(0).flags & draw_flag::tex0_point, draw_flag::tex0_point);
    // Without a layer no point sampling and no rectangle.
    Fixture g;
    g.services.sizes[7] = {320, 240, false};
    g.frame.blits = {picture};
    EXPECT_FALSE(g.pass.draw(g.input).layer_rect.has_value());
    EXPECT_EQ(g.slot(0).flags & draw_flag::tex0_point, 0u);
}

TEST(BlitPass, MissingTexturesAreCountedWithTheFirstEightIds) {
    Fixture f;
    // Texture 1 has a described size but cannot be bound, which is counted apart from the ids the
    // services do not know.
    f.services.not_ready[1] = true;
    // The ids 100 to 108 are not in the size table, so describing them fails. The ninth, 108,
    // still adds to the count although the list has room for eight.
    for (std::uint32_t i = 0; i < 9; ++i) f.frame.blits.push_back(blit_at(0, 0, 8, 8, 100 + i));
    f.frame.blits.push_back(blit_at(0, 0, 8, 8, 1));
    f.frame.blits.push_back(blit_at(0, 0, 8, 8, 2));
    const BlitPassResult r = f.pass.draw(f.input);
    EXPECT_EQ(r.not_describable, 9u);
    EXPECT_EQ(r.not_ready, 1u);
    // Texture 2 comes after all the failures and is still drawn: a missing texture skips its blit
    // without ending the loop.
    EXPECT_EQ(r.blits, 1u);
    // The shared list: ids 100..107, then the not-ready id at the position of
    // its own count (0), with bit 31.
    EXPECT_EQ(r.missing_ids[0], 0x80000001u);
    EXPECT_EQ(r.missing_ids[7], 107u);
}

TEST(BlitPass, AFullRingOrARefusalEndsTheLoopAndExactModeCopiesPerBlit) {
    Fixture f(10 * kSceneVertexStride);  // one quad and a bit
    for (int i = 0; i < 3; ++i) f.frame.blits.push_back(blit_at(0, 0, 8, 8));
    BlitPassResult r = f.pass.draw(f.input);
    EXPECT_EQ(r.blits, 1u);
    // The first quad uses six of the ten vertices and the second does not fit in the remaining
    // four. The loop stops there, so the third blit is never tried and one drop is counted, not
    // two.
    EXPECT_EQ(r.dyn_dropped, 1u);

    Fixture g;
    g.input.exact565 = true;
    g.input.mapping = layer_mapping(true, true, 0, 0, 640, 480, 512);
    for (int i = 0; i < 3; ++i) g.frame.blits.push_back(blit_at(0, 0, 8, 8));
    // Uses up the frame's draws except for two, so the third blit is the one refused. Writing i +
    // 2 on the left avoids a subtraction from the limit.
    for (std::uint32_t i = 0; i + 2 < kMaxDrawsPerFrame; ++i) g.submitter.submit({}, {}, nullptr, nullptr, false, false);
    r = g.pass.draw(g.input);
    EXPECT_EQ(r.blits, 2u);
    EXPECT_EQ(r.destination_copies, 3u);  // the third was copied, then refused
    EXPECT_EQ(g.submitter.draws_dropped(), 1u);
    EXPECT_FALSE(g.submitter.forced_pipeline);  // no layer on the exact path
}

TEST(BlitPass, TileMaskOnlyForOpaqueNonGlyphBlitsAndCoverage) {
    Fixture f;
    BlitRecord glyph = blit_at(0, 63, 64, 64);
    glyph.kind = 1;
    BlitRecord translucent = blit_at(64, 63, 64, 64);
    // A low alpha is enough to keep this blit out of the mask, since what lies behind it stays
    // visible.
    translucent.byte_9 = 10;
    BlitRecord kept_out = blit_at(128, 63, 64, 64);
    kept_out.half_10 = blit_flag::no_tile_mask;
    // The four blits lie side by side in columns 0 to 3 of the same tile row. Just the last one is
    // opaque, not a glyph and not kept out, so a single bit in column 3 remains.
    f.frame.blits = {glyph, translucent, kept_out, blit_at(192, 63, 64, 64)};
    BlitPassResult r = f.pass.draw(f.input);
    // Row 63 with height 64: bottom 256, top 320: tile row 4.
    EXPECT_EQ(r.tile_mask, std::uint64_t{1} << (4 * 8 + 3));
    EXPECT_FALSE(r.covered);

    Fixture g;
    g.frame.state.ram_21d1f0 = 1024;  // the game reports 1024 x 768: the mask is in game units
    g.frame.state.ram_21d1f8 = 768;
    g.frame.blits = {blit_at(0, 0, 512, 384)};
    r = g.pass.draw(g.input);
    // Eight columns by six rows. The quad runs from 383 down to -1 in game units, which touches
    // all six; measured in the reported 1024 x 768 it would not match the 512 x 384 grid.
    EXPECT_EQ(std::popcount(r.tile_mask), 48);
    EXPECT_TRUE(r.covered);
}

TEST(BlitPass, BlitsOffOrNoBlitsDrawNothing) {
    Fixture f;
    f.input.blits = false;
    f.frame.blits = {blit_at(0, 0, 8, 8)};
    EXPECT_EQ(f.pass.draw(f.input).blits, 0u);
    // The recorder must be empty: with blits off the pass does not bind anything either, which a
    // blit count of zero would not show.
    EXPECT_TRUE(f.sink.records.empty());
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

TEST(BlitPass, TraceLinesDescribeEachLaidOutBlitAndTheRingIsBoundOnce) {
    Fixture f;
    std::string trace;
    f.input.trace = &trace;
    BlitRecord b = blit_at(10, 100, 20, 10, 2);
    // Swapping s makes the trace print its pair as 256..0, while t stays 0..128 for the 64 x 32
    // texture.
    b.half_10 = blit_flag::swap_s;
    b.word_48 = 0xFF102030u;
    f.frame.blits = {b, blit_at(0, 0, 0, 10)};  // the second is empty: not traced
    f.ring.bound = true;                        // bound by an earlier pass
    f.pass.draw(f.input);
    EXPECT_EQ(trace,
              "BLIT tex=00000002 64x32 x=10.0..30.0 y=273.0..283.0 st=256..0,0..128 state=0 colour=ff102030 alpha=0 "
              "fl=8 cls=0\n");
    // The ring was already marked as bound, so the pass must rely on that and not record a second
    // binding.
    EXPECT_TRUE(f.sink.of(SinkCall::bind_vertices).empty());
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// Services for the HUD rectangles alone: each id is a ready 32 x 32 texture, the cues are switched
// on, and texture 5 reports HUD kind 2 while the others report 0.
struct CueServices final : BlitServices {
    bool describe(std::uint32_t, BlitTexels& out) override {
        out = {32, 32, false};
        return true;
    }
    bool texture(std::uint32_t id, Tex& out) override {
        out.valid = true;
        out.srv = id;
        out.width = out.height = 32;
        return true;
    }
    bool turbo_cues() override { return true; }
    std::uint32_t hud_kind(std::uint32_t tex) override { return tex == 5 ? 2 : 0; }
};

TEST(BlitPass, HudRectanglesFollowDrawnQuadsOfAHudKindUpTo48) {
    std::vector<std::byte> constants(kDrawConstantRingBytes), vertices(kVertexRingBytes);
    DrawRecorder sink;
    DrawSubmitter submitter({}, [](const DrawStateA&, const DrawSwitches&, const DrawModes&) { return gpu::Pipeline{1}; },
                            sink);
    submitter.set_ring(constants.data());
    VertexRing ring(vertices.data(), vertices.size());
    CueServices services;
    BlitPass pass(submitter, sink, ring, services);
    scene::SceneFrame frame;
    ViewState view;
    // Fifty blits of the HUD texture, more than the list of rectangles can hold, so that its limit
    // is reached while all of them are still drawn.
    for (int i = 0; i < 50; ++i) frame.blits.push_back(blit_at(10, 100, 20, 10, 5));
    frame.blits[0].list = 17;
    // Inserted after the first blit, so the one with list 17 stays at the front and still gives
    // the first rectangle.
    frame.blits.insert(frame.blits.begin() + 1, blit_at(0, 0, 8, 8, 6));
    BlitPassInput in;
    in.frame = &frame;
    in.view = &view;
    const BlitPassResult r = pass.draw(in);
    EXPECT_EQ(r.blits, 51u);
    // An assertion that ends the test, because the next line reads the first element.
    ASSERT_EQ(r.hud_rects.size(), kMaxHudRects);
    const HudRect& h = r.hud_rects[0];
    EXPECT_EQ(h.texture, 5u);
    EXPECT_EQ(h.kind, 2u);
    EXPECT_EQ(h.text_id, 17u);
    EXPECT_NEAR(h.left, 10, kTol);
    EXPECT_NEAR(h.right, 30, kTol);
    EXPECT_NEAR(h.top, 283, kTol);
    EXPECT_NEAR(h.centre, 20, kTol);
    // y keeps the game's own row, while top is the flipped position 383 - 100 = 283.
    EXPECT_EQ(h.y, 100);
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

TEST(BlitLayout, FarOffRectanglesClampToTheGrid) {
    // 3e30 does not fit an integer, and converting such a float is undefined in C++, so the edges
    // have to be clamped before they become tile numbers. 448 / 64 is column 7 and 320 / 64 row 5,
    // which gives bit 47.
    EXPECT_EQ(tile_bits(448, 3e30f, 320, 3e30f), std::uint64_t{1} << 47);
    EXPECT_EQ(tile_bits(-3e30f, 1, -3e30f, 1), 1u);
}

}  // namespace
}  // namespace qel::scene_render
