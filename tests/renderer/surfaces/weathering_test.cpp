/*
 * Runs the weathering rules on small hand-built draws and meshes: which draws are marked, where a
 * piece's floor lies, and which constants, realm and weather profile a frame gets. State connects
 * the marking tests: begin_frame names the level, mark_draw then compares each draw with what was
 * seen earlier in that level, writes into the draw's flags and particle values and raises the
 * counters, and the next begin_frame reports them. A change of level empties what was remembered,
 * including mesh floors. The constants, profiles and realm choice are plain functions of their
 * arguments and need no such order.
 */
#include "runtime/renderer/surfaces/weathering.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qel::scene_render::surfaces {
namespace {

using namespace weathering;

// Nine rotation values come first and the translation last, at 9, 10 and 11, so element 10 is the
// height of a piece.
constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// A light-mapped, plain, opaque level draw of a stone texture.
DrawInfo level_draw(const float* transform = kIdentity) {
    DrawInfo d;
    // These values pass every filter in mark_draw, and finish 1 gives kind 1. A test then changes
    // one field and knows that this field caused the result.
    d.type = 7, d.rtclass = 1, d.cls = 1, d.finish = 1;
    d.opaque = d.zwrite = d.plain = true;
    // Only the pointer is stored: the array must outlive the draw, and later changes to it are
    // seen by the next mark_draw.
    d.transform = transform;
    d.anchor = 0x8012345600010002ull;
    return d;
}

// Adds a quad (two triangles) to a mesh.
void quad(scene::Mesh& m, const float (&p)[4][3]) {
    // Positions hold three floats per vertex, so this is the index of the next free vertex and
    // must be read before the insertion. A second quad gets base 4 and the triangles 4,5,6 and
    // 4,6,7.
    const auto base = static_cast<std::uint32_t>(m.positions.size() / 3);
    for (const auto& v : p) m.positions.insert(m.positions.end(), v, v + 3);
    m.tris.push_back({base, base + 1, base + 2});
    m.tris.push_back({base, base + 2, base + 3});
}
// Gives a horizontal square of area size x size, so size 3 is area 9. Its winding points the
// normal along negative y, and piece_floor still counts it as a floor.
void floor_quad(scene::Mesh& m, float y, float size) {
    quad(m, {{0, y, 0}, {size, y, 0}, {size, y, size}, {0, y, size}});
}
// Foot and top are heights; the wall stands in the plane z = 0, so its span is top minus foot.
void wall_quad(scene::Mesh& m, float foot, float top, float width) {
    quad(m, {{0, foot, 0}, {width, foot, 0}, {width, top, 0}, {0, top, 0}});
}

TEST(Weathering, WhichDrawsAreMarked) {
    struct Case {
        const char* what;
        std::function<void(DrawInfo&)> change;
        // The kind shifted left by 9: 0x200 is kind 1, 0x400 kind 2, 0x600 kind 3, and 0 means the
        // draw is refused.
        unsigned bits;
    };
    // A profile overrides the finish in both directions: metal alone is refused but profile 22
    // makes it kind 1, and timber drops from kind 3 to kind 2 with profile 6. The later rows each
    // break a single condition of the base draw.
    const Case cases[] = {
        {"stone", nullptr, 0x200},
        {"no finish", [](DrawInfo& d) { d.finish = 0; }, 0x200},
        {"foliage", [](DrawInfo& d) { d.finish = 2; }, 0x400},
        {"timber crate", [](DrawInfo& d) { d.finish = 3; }, 0x600},
        {"timber with pack profile 6", [](DrawInfo& d) { d.finish = 3, d.profile = 6; }, 0x400},
        {"metal", [](DrawInfo& d) { d.finish = 4; }, 0},
        {"profile 22", [](DrawInfo& d) { d.finish = 4, d.profile = 22; }, 0x200},
        {"profile 5", [](DrawInfo& d) { d.profile = 5; }, 0x600},
        {"profile 16 (water)", [](DrawInfo& d) { d.profile = 16; }, 0},
        {"lit", [](DrawInfo& d) { d.rtclass = 2; }, 0},
        {"not level geometry", [](DrawInfo& d) { d.type = 9; }, 0},
        {"class 4", [](DrawInfo& d) { d.cls = 4; }, 0},
        {"class 5", [](DrawInfo& d) { d.cls = 5; }, 0x200},
        {"no depth write", [](DrawInfo& d) { d.zwrite = false; }, 0},
        {"cut-out", [](DrawInfo& d) { d.opaque = false; }, 0},
        {"special", [](DrawInfo& d) { d.plain = false; }, 0},
        {"scrolling", [](DrawInfo& d) { d.moving = true; }, 0},
        {"liquid", [](DrawInfo& d) { d.liquid = true; }, 0},
        {"luminous", [](DrawInfo& d) { d.luminous = true; }, 0},
        {"no transform", [](DrawInfo& d) { d.transform = nullptr; }, 0},
    };
    for (const Case& c : cases) {
        // A fresh State for each row, because marking remembers pieces and one row could otherwise
        // affect the next.
        State state;
        state.begin_frame(1);
        DrawInfo d = level_draw();
        // The first row has no change, and calling an empty std::function would throw.
        if (c.change) c.change(d);
        // A bit set beforehand shows that mark_draw adds its bits and keeps those already there.
        std::uint32_t flags = 0x1;
        float particle[4] = {7, 7, 7, 7};
        EXPECT_EQ(mark_draw(state, d, flags, particle), c.bits) << c.what;
        EXPECT_EQ(flags, 0x1u | c.bits) << c.what;
        if (c.bits == 0) {
            // A refused draw must leave the particle values alone, since 7 is what the caller put
            // there.
            EXPECT_EQ(particle[0], 7.0f) << c.what;
        } else {
            EXPECT_EQ(particle[3], kNoFloor) << c.what;  // no mesh: no floor
        }
    }
}

TEST(Weathering, SlidingPiecesKeepTheirPatternTurnedOnesLoseIt) {
    State state;
    state.begin_frame(3);
    float t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 2, 1};
    scene::Mesh mesh;
    floor_quad(mesh, 0.5f, 3.0f);  // area 9: a floor at 0.5
    DrawInfo d = level_draw(t);
    d.mesh = &mesh, d.mesh_key = 42;
    std::uint32_t flags = 0;
    float p[4];
    ASSERT_EQ(mark_draw(state, d, flags, p), 0x200u);
    // The low-spot bit goes into the flags only; the returned value stays the bare kind bits.
    EXPECT_EQ(flags & kLowSpotBit, kLowSpotBit);  // one flat band: a low spot
    EXPECT_FLOAT_EQ(p[3], 2.5f);                  // first-seen y + floor
    EXPECT_EQ(p[0], 0.0f);
    // A door or lift that only translates keeps kind and floor and reports its slide.
    t[9] += 1.5f, t[10] -= 0.5f;
    // Bits are only ever added, so the flags must be cleared before each marking to show what this
    // call sets.
    flags = 0;
    ASSERT_EQ(mark_draw(state, d, flags, p), 0x200u);
    EXPECT_FLOAT_EQ(p[0], 1.5f);
    EXPECT_FLOAT_EQ(p[1], -0.5f);
    // Still 2.5 although the piece now sits 0.5 lower: the floor is measured from the first-seen
    // height, and the slide is reported separately.
    EXPECT_FLOAT_EQ(p[3], 2.5f);
    EXPECT_EQ(state.batches, 2u);
    // Only the second marking counts as slid, because the first one set the reference and had
    // offset 0.
    EXPECT_EQ(state.slid, 1u);
    EXPECT_EQ(state.with_floor, 2u);
    // The report describes the frame that just ended. Passing level 3 again keeps the remembered
    // pieces, which the rotation check below relies on.
    EXPECT_EQ(state.begin_frame(3, true), "weathering: frame had 2 batches, 1 slid, 2 with a floor reference\n");
    // The first rotation rejects it for the rest of the level, also after it turns back.
    t[0] = 0.8f, t[2] = 0.6f;
    EXPECT_EQ(mark_draw(state, d, flags, p), 0u);
    // Back to the original rotation, so only the remembered rejection can still refuse the draw.
    t[0] = 1, t[2] = 0;
    EXPECT_EQ(mark_draw(state, d, flags, p), 0u);
    EXPECT_EQ(state.begin_frame(3, true), "");  // nothing marked
    // A new level forgets it.
    state.begin_frame(4);
    EXPECT_EQ(mark_draw(state, d, flags, p), 0x200u);
}

TEST(Weathering, PieceFloor) {
    // Starts as true so that the check below proves the function writes false itself.
    bool low = true;
    EXPECT_EQ(piece_floor(scene::Mesh{}, &low), kNoFloor);
    EXPECT_FALSE(low);
    {
        // Degenerate and out-of-range triangles are not facets.
        scene::Mesh m;
        // The first two vertices coincide, so triangle 0,1,2 has no area; index 9 in the other
        // triangle lies past the three vertices and must be skipped before it is read.
        m.positions = {0, 0, 0, 0, 0, 0, 1, 1, 1};
        m.tris.push_back({0, 1, 2});
        m.tris.push_back({0, 1, 9});
        EXPECT_EQ(piece_floor(m, &low), kNoFloor);
    }
    {
        // A small floor (area 4 < 6) with walls of span 2: the wall foot.
        scene::Mesh m;
        floor_quad(m, 1.0f, 2.0f);
        wall_quad(m, -0.5f, 1.5f, 3.0f);
        EXPECT_FLOAT_EQ(piece_floor(m, &low), -0.5f);
        EXPECT_FALSE(low);
    }
    {
        // A big floor at 0 with walls from 0 to 3: the floor stays, a low spot.
        scene::Mesh m;
        floor_quad(m, 0.0f, 4.0f);
        wall_quad(m, 0.0f, 3.0f, 2.0f);
        // The floor lies at the very foot of the 3 high wall, well within the 40 % limit, and is
        // the only band, so it is also a low spot.
        EXPECT_NEAR(piece_floor(m, &low), 0.0f, 1e-6f);
        EXPECT_TRUE(low);
    }
    {
        // Floor bands: a larger upper band (area 16 at 2.0) above a lower one
        // (area 9 at 0.0, more than a quarter of 25): the lowest band that
        // reaches a quarter decides; with less than 55 % of the area it is
        // not a low spot.
        scene::Mesh m;
        floor_quad(m, 0.0f, 3.0f);
        floor_quad(m, 2.0f, 4.0f);
        EXPECT_NEAR(piece_floor(m, &low), 0.0f, 1e-6f);
        // The lower band holds 9 of 25, or 36 %: enough to pass the quarter that decides the
        // height, too little for the 55 % of a low spot.
        EXPECT_FALSE(low);
        // A floor high up a tall wall (beyond 40 %) gives way to the wall foot.
        wall_quad(m, -4.0f, 2.5f, 4.0f);
        // The wall runs from -4.0 to 2.5, a height of 6.5. The floor at 0.0 is 4.0 above its foot,
        // about 62 %, so the foot wins.
        EXPECT_NEAR(piece_floor(m, &low), -4.0f, 1e-6f);
        EXPECT_FALSE(low);
    }
    {
        // Band of 0.3: floors at 1.0 and 1.25 merge, weighted by area.
        scene::Mesh m;
        floor_quad(m, 1.0f, 3.0f);   // area 9
        floor_quad(m, 1.25f, 1.0f);  // area 1
        // Works out to 1.025, close to the larger floor. The low-spot result is optional, so null
        // is accepted here.
        EXPECT_NEAR(piece_floor(m, nullptr), (9 * 1.0f + 1.25f) / 10.0f, 1e-5f);
    }
}

TEST(Weathering, MeshFloorIsKeptPerLevel) {
    State state;
    state.begin_frame(1);
    scene::Mesh m;
    floor_quad(m, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(state.floor_of(7, m).height, 1.0f);
    scene::Mesh other;
    // The empty mesh is never looked at, because key 7 already has an answer. A mesh that changes
    // under its key therefore keeps the old floor until the level changes.
    EXPECT_FLOAT_EQ(state.floor_of(7, other).height, 1.0f);  // cached under its key
    state.begin_frame(2);
    EXPECT_EQ(state.floor_of(7, other).height, kNoFloor);
}

TEST(Weathering, FrameConstants) {
    float k[6][4];
    fill_frame(k, 2, 9);
    EXPECT_EQ(k[0][0], 2.0f);
    EXPECT_FLOAT_EQ(k[1][1], 0.8f);  // frost
    EXPECT_FLOAT_EQ(k[3][2], 0.92f);
    EXPECT_FLOAT_EQ(k[2][3], 0.1f);
    EXPECT_FLOAT_EQ(k[3][3], 0.5f);
    // Numbers on either side of the known realms all share one default set instead of indexing
    // past the table.
    for (int realm : {0, 13, -1}) {
        fill_frame(k, 1, realm);
        EXPECT_FLOAT_EQ(k[0][1], 0.3f) << realm;
        EXPECT_FLOAT_EQ(k[1][3], 0.8f) << realm;
        EXPECT_FLOAT_EQ(k[4][1], 0.33f) << realm;
    }
    // Keeping the puddles also leaves k[0][1] at 0.8; the other amounts checked here drop to 0.
    fill_frame(k, 1, 4, "puddle");
    EXPECT_FLOAT_EQ(k[0][1], 0.8f);
    EXPECT_FLOAT_EQ(k[0][2], 0.62f);
    EXPECT_EQ(k[0][3], 0.0f);
    EXPECT_EQ(k[1][2], 0.0f);
    EXPECT_EQ(k[1][3], 0.0f);
    // The one amount kept is itself 0 in this realm, so all seven amounts must vanish.
    fill_frame(k, 1, 4, "frost");  // no frost in realm 4
    for (int i = 1; i < 4; ++i) EXPECT_EQ(k[0][i], 0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k[1][i], 0.0f);
    EXPECT_FLOAT_EQ(k[2][0], 0.3f);  // colours stay
    fill_frame(k, 1, 4, "", 3);
    EXPECT_FLOAT_EQ(k[0][3], 0.8f);
    EXPECT_EQ(k[4][3], 3.0f);  // the debug view
    EXPECT_EQ(k[5][0] + k[5][1] + k[5][2] + k[5][3], 0.0f);}

TEST(Weather, Profiles) {
    using weather::Kind;
    struct Case {
        // The kind here is the number handed to profile_for, not the weather::Kind it returns:
        // number 5 in realm 1 gives rain.
        int realm, kind, level;
        Kind expected;
        float intensity, lightning, drift;
    };
    // Level 2 gives the full values and level 1 scales them by 0.68, lightning and drift included:
    // realm 9, kind 1 falls from 0.85 to 0.578. Level 0 turns the weather off, as realm 1, kind 5
    // shows. Realms without an entry give none.
    const Case cases[] = {
        {1, 5, 1, Kind::rain, 0.68f, 0.68f, 0},   {1, 5, 2, Kind::rain, 1.0f, 1.0f, 0},
        {1, 0, 2, Kind::rain, 0.72f, 0.55f, 0},   {1, 1, 2, Kind::none, 0, 0, 0},
        {2, 0, 2, Kind::snow, 0.62f, 0, 0.45f},   {2, 2, 2, Kind::none, 0, 0, 0},
        {2, 3, 2, Kind::embers, 0.65f, 0, 0},     {2, 4, 2, Kind::embers, 0.95f, 0, 0},
        {3, 0, 2, Kind::sand, 0.82f, 0, 0},       {3, 3, 2, Kind::none, 0, 0, 0},
        {4, 0, 2, Kind::rain, 0.86f, 0.35f, 0},   {4, 2, 2, Kind::rain, 0.74f, 0.65f, 0},
        {4, 3, 2, Kind::none, 0, 0, 0},           {5, 0, 2, Kind::none, 0, 0, 0},
        {6, 3, 1, Kind::embers, 0.68f, 0, 0},     {7, 4, 2, Kind::rain, 1.0f, 1.0f, 0},
        {7, 1, 2, Kind::rain, 0.9f, 0.8f, 0},     {8, 3, 2, Kind::rain, 1.0f, 1.0f, 0},
        {8, 2, 2, Kind::none, 0, 0, 0},           {8, 0, 2, Kind::rain, 0.85f, 0.75f, 0},
        {9, 4, 2, Kind::snow, 1.0f, 0, 0.9f},     {9, 1, 1, Kind::snow, 0.85f * 0.68f, 0, 0.9f * 0.68f},
        {9, 3, 2, Kind::none, 0, 0, 0},           {10, 0, 2, Kind::none, 0, 0, 0},
        {0, 0, 2, Kind::none, 0, 0, 0},           {1, 5, 0, Kind::none, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const weather::Profile p = weather::profile_for(c.realm, c.kind, c.level);
        const std::string at = std::to_string(c.realm) + "/" + std::to_string(c.kind) + "/" + std::to_string(c.level);
        EXPECT_EQ(p.kind, c.expected) << at;
        EXPECT_FLOAT_EQ(p.intensity, c.intensity) << at;
        EXPECT_FLOAT_EQ(p.lightning, c.lightning) << at;
        EXPECT_FLOAT_EQ(p.snow_drift, c.drift) << at;
    }
    const weather::Profile sand = weather::profile_for(3, 1, 2);
    EXPECT_FLOAT_EQ(sand.sand_veil, 0.8f);
    const weather::Profile storm = weather::profile_for(1, 5, 2);
    EXPECT_FLOAT_EQ(storm.wall_rivulets, 0.95f);
    EXPECT_FLOAT_EQ(storm.wetness_boost, 0.38f);
}

TEST(Weathering, DrawLogOncePerTexture) {
    DrawLog log;
    float t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0};
    const DrawInfo d = level_draw(t);
    const std::string first = log.line(0x00030001, "MOSSWALL", d, 0x400, true);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The padding after the name is part of the expected text.
    EXPECT_EQ(first.rfind("weathering: tex 00030001 MOSSWALL               type 7 rtclass 1 cls 1 finish 1 ", 0), 0u)
        << first;
    // The printed kind is the marking bits shifted back down: 0x400 becomes 2.
    EXPECT_NE(first.find("transform 1 -> kind 2\n"), std::string::npos);
    EXPECT_NE(first.find("weathering:   node matrix 1.000 0.000 0.000 |"), std::string::npos);
    EXPECT_EQ(log.line(0x00030001, "MOSSWALL", d, 0x400, true), "");
    // A null name is allowed and printed as a question mark. This draw has the identity transform,
    // is logged with transform 0 and gets no matrix line.
    const std::string plain = log.line(0x00030002, nullptr, level_draw(), 0, true);
    EXPECT_NE(plain.find(" ? "), std::string::npos);
    EXPECT_NE(plain.find("transform 0 -> kind 0\n"), std::string::npos);
    EXPECT_EQ(plain.find("node matrix"), std::string::npos);
}

}  // namespace
}  // namespace qel::scene_render::surfaces

namespace qel::scene_render::surfaces {
namespace {

TEST(WeatheringRealm, FromTheFrameOrTheGameWordInPlay) {
    // GuestRam only points at these bytes, so the vector must stay alive and keep its size while
    // ram is used.
    std::vector<std::uint8_t> bytes(scene::kGuestRamSize);
    const scene::GuestRam ram{bytes.data()};
    auto put = [&](std::uint32_t v) { std::memcpy(bytes.data() + weathering::kRealmWord, &v, 4); };
    put(7);
    // A realm known from the frame wins over the 7 in memory; -1 means the frame has none and the
    // memory word is asked.
    EXPECT_EQ(weathering::frame_realm(3, 0x400F, ram), 3);
    EXPECT_EQ(weathering::frame_realm(-1, 0x400F, ram), 7);
    EXPECT_EQ(weathering::frame_realm(-1, 0x400B, ram), 7);
    EXPECT_EQ(weathering::frame_realm(-1, 0x4001, ram), -1) << "not in play";
    put(300);
    // The whole 32-bit word is checked; keeping only its low byte would turn 300 into realm 44.
    EXPECT_EQ(weathering::frame_realm(-1, 0x400F, ram), -1) << "256 and above is no realm";
    EXPECT_EQ(weathering::weathering_realm(4, nullptr), 4);
    // A text that reads as a valid realm replaces the given one; a negative number or a non-number
    // leaves 4 in place.
    EXPECT_EQ(weathering::weathering_realm(4, "9"), 9);
    EXPECT_EQ(weathering::weathering_realm(4, "-2"), 4);
    EXPECT_EQ(weathering::weathering_realm(4, "x"), 4);
    EXPECT_EQ(weathering::weathering_realm(4, ""), 4);
}

}  // namespace
}  // namespace qel::scene_render::surfaces
