#include "runtime/renderer/rules/hub_scenery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qel::scene_render::rules {
namespace {

TEST(HubHiddenObjects, TheListReadsNumbersAndRangesUntilItCannot) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> hidden, shown;
    };
    const Case cases[] = {
        {"0x7f, 0x90-0x99", {0x7F, 0x90, 0x95, 0x99}, {0x7E, 0x80, 0x8F, 0x9A}},
        {"144-159", {0x90, 0x9F}, {0x8F, 0xA0}},
        {"5;6", {5}, {6}},            // reading stops at the semicolon
        {"9-3", {}, {3, 5, 9}},       // a range written high-low holds nothing
        {"  1 ,, 3   4", {1, 3, 4}, {2, 5}},
        {"7-", {}, {7}},              // a dash without its end stops the list
        {"", {}, {0, 1}},
        {nullptr, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        const HubHiddenObjects h(c.text);
        const std::string name = c.text ? c.text : "(unset)";
        for (std::uint32_t n : c.hidden) EXPECT_TRUE(h.hidden(n)) << name << " hides " << n;
        for (std::uint32_t n : c.shown) EXPECT_FALSE(h.hidden(n)) << name << " shows " << n;
    }
}

// A flat picture 2 units tall and 1 wide in the x-y plane at z = 5, its
// texture v running from 1 at the bottom to 0 at the top, u from 0 at the
// left to 1 at the right.
scene::Mesh pedestal_picture() {
    scene::Mesh m;
    m.positions = {-0.5f, -1, 5, 0.5f, -1, 5, 0.5f, 1, 5, -0.5f, 1, 5};
    m.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    m.tris.resize(2);
    return m;
}

scene::Mat34 camera_at(float z) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, z}; }

void expect_column(const scene::Mat34& m, int column, float x, float y, float z, const char* what) {
    EXPECT_NEAR(m[3 * column], x, 1e-5f) << what;
    EXPECT_NEAR(m[3 * column + 1], y, 1e-5f) << what;
    EXPECT_NEAR(m[3 * column + 2], z, 1e-5f) << what;
}

TEST(HubKeyWorld, TheKeyStandsOnThePictureScaledToItsLetterAndFacesAwayFromTheCamera) {
    const scene::Mesh m = pedestal_picture();
    scene::Mat34 out{};
    ASSERT_TRUE(hub_key_world(m, scene::kMatIdentity, camera_at(20), 'A', 0.0f, out));
    // Letter A spans 0.1328125 to 0.828125 of the height: scale 1.390625,
    // origin 0.34375 above the bottom edge (y = -1), centred across.
    expect_column(out, 0, -1.390625f, 0, 0, "X points to -x");
    expect_column(out, 1, 0, 1.390625f, 0, "Y up the picture");
    expect_column(out, 2, 0, 0, -1.390625f, "Z away from the camera");
    expect_column(out, 3, 0, -1.0f + 0.34375f, 5, "origin");

    // Seen from the other side the axes flip and the turn runs the other way.
    ASSERT_TRUE(hub_key_world(m, scene::kMatIdentity, camera_at(-20), 'A', 0.0f, out));
    expect_column(out, 0, 1.390625f, 0, 0, "X to +x from behind");
    expect_column(out, 2, 0, 0, 1.390625f, "Z to +z from behind");
    scene::Mat34 front{}, back{};
    ASSERT_TRUE(hub_key_world(m, scene::kMatIdentity, camera_at(20), 'A', 0.5f, front));
    ASSERT_TRUE(hub_key_world(m, scene::kMatIdentity, camera_at(-20), 'A', 0.5f, back));
    // From the front X = s (X0 cos t - Z0 sin t) with X0 = -x, Z0 = -z;
    // from behind t is -0.5 with X0 = +x, Z0 = +z: the same x, z flipped.
    EXPECT_NEAR(front[0], -1.390625f * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(front[2], 1.390625f * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(back[0], 1.390625f * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(back[2], 1.390625f * std::sin(0.5f), 1e-5f);
}

// Each letter's key spans its letter's extents of the picture's height; the
// letters whose extents were never measured take those most measured
// letters share (0.046875 to 0.921875), so their keys stay on the picture.
TEST(HubKeyWorld, EachLetterSpansItsShareOfThePicture) {
    struct Case {
        char letter;
        float low, high;
    };
    const Case cases[] = {{'A', 0.1328125f, 0.828125f}, {'B', 0.046875f, 0.921875f}, {'C', 0.046875f, 0.921875f},
                          {'D', 0.09375f, 0.921875f},   {'G', 0.046875f, 0.9453125f}, {'I', 0.109375f, 0.9140625f},
                          {'J', 0.0859375f, 0.9140625f}, {'K', 0.0703125f, 0.8671875f}, {'E', 0.046875f, 0.921875f},
                          {'L', 0.046875f, 0.921875f},  {'Z', 0.046875f, 0.921875f}};
    const scene::Mesh m = pedestal_picture();  // 2 units tall, its foot at y = -1
    for (const Case& c : cases) {
        scene::Mat34 out{};
        ASSERT_TRUE(hub_key_world(m, scene::kMatIdentity, camera_at(20), c.letter, 0.0f, out)) << c.letter;
        EXPECT_NEAR(out[4], 2 * (c.high - c.low), 1e-5f) << c.letter << " scale";
        EXPECT_NEAR(out[10], -1 + 2 * (1 - c.high), 1e-5f) << c.letter << " origin";
        EXPECT_GE(out[10], -1.0f) << c.letter;
        EXPECT_LE(out[10] + out[4], 1.0f) << c.letter << " the key's top stays on the picture";
    }
}

TEST(HubKeyWorld, APictureWithoutAreaOrHeightGetsNoKey) {
    scene::Mat34 out{};
    out[0] = 42;
    scene::Mesh two = pedestal_picture();
    two.uvs.resize(4);  // two vertices with texture coordinates
    EXPECT_FALSE(hub_key_world(two, scene::kMatIdentity, camera_at(20), 'A', 0, out));
    scene::Mesh flat_v = pedestal_picture();
    for (std::size_t i = 1; i < flat_v.uvs.size(); i += 2) flat_v.uvs[i] = 0.5f;  // all v equal
    EXPECT_FALSE(hub_key_world(flat_v, scene::kMatIdentity, camera_at(20), 'A', 0, out));
    scene::Mesh along_v = pedestal_picture();
    for (std::size_t i = 0; i < along_v.uvs.size(); i += 2) along_v.uvs[i] = along_v.uvs[i + 1];  // u follows v
    EXPECT_FALSE(hub_key_world(along_v, scene::kMatIdentity, camera_at(20), 'A', 0, out));
    EXPECT_EQ(out[0], 42.0f) << "nothing written";
}

}  // namespace
}  // namespace qel::scene_render::rules
