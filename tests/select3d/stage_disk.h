// A game disk image for the 3D hero renderer, made at test time: the
// minotaur (class 8) of colour yellow, one object that is a flat square
// stream mesh facing the camera, standing on the warrior's animations.
#pragma once

#include <string>

#include "tests/board/support/fsys_image_builder.h"
#include "tests/select3d/hero_fixture.h"

namespace qel::select3d::test {

constexpr int kMinotaur = 8;

// An objects.rom whose one object is a square of side 2 * half in its x-y
// plane: a float stream of separate triangles after the name table.
inline Bytes square_hero_objects(float half) {
    Bytes b = make_objects({"MIN_YELPELVIS"}, half * 1.5f);
    const size_t record = 0x68, header = record + 0x0C;
    Bytes s;
    auto head = [&](uint8_t op, uint8_t m, uint8_t o, uint8_t h) {
        s.insert(s.end(), {op, m, o, h});
    };
    auto vertex = [&](uint8_t i, float x, float y) {
        putf(s, s.size(), x);
        putf(s, s.size(), y);
        putf(s, s.size(), 0.0f);
        putf(s, s.size(), x > 0 ? 1.0f : 0.0f);
        putf(s, s.size(), y > 0 ? 1.0f : 0.0f);
        (void)i;
    };
    const float corners[6][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, -half}, {half, half}, {-half, half}};
    head(0x20, 0, 0, 0);
    put32(s, s.size(), 0);
    put32(s, s.size(), 3);  // separate triangles
    vertex(0, corners[0][0], corners[0][1]);
    for (uint8_t i = 1; i < 6; ++i) {
        head(0, i, 0, i);
        vertex(i, corners[i][0], corners[i][1]);
    }
    head(0xE0, 0, 0, 0);
    while (b.size() % 16) b.push_back(0);
    const uint32_t at = uint32_t(b.size());
    b.insert(b.end(), s.begin(), s.end());
    b.resize(b.size() + 64, 0);
    put32(b, header + 0x04, 0x08);                            // a stream mesh
    put32(b, header + 0x0C, uint32_t(b.size() - header - 32)); // no vertex data
    put32(b, header + 0x10, uint32_t(b.size() - header - 16)); // no extra data
    put32(b, header + 0x14, at - uint32_t(header));           // the commands
    put32(b, header + 0x1C, 5);                               // stream type 5
    return b;
}

// The warrior's anim.rom with the Minotaur's entry: one node, no tracks.
inline Bytes stage_anim() {
    Anim anim;
    TreeNode pelvis;
    pelvis.name = "PELVIS";
    pelvis.pivot[1] = 1;
    pelvis.kind = 1;
    anim.entry = "MIN";
    anim.nodes = {pelvis};
    return make_anim(anim);
}

// Writes the disk image to `path`.
inline void write_stage_disk(const std::string& path, float half = 1.2f) {
    using qel::test::FsysImageBuilder;
    FsysImageBuilder b;
    const uint32_t players = b.add_dir(FsysImageBuilder::kRoot, "PLAYERS");
    const uint32_t min = b.add_dir(players, "MIN");
    const uint32_t yel = b.add_dir(min, "YEL");
    b.add_file(yel, "OBJECTS.ROM", square_hero_objects(half));
    b.add_file(yel, "TEXTURES.ROM", std::vector<uint8_t>(8, 0));
    const uint32_t war = b.add_dir(players, "WAR");
    const uint32_t anim_dir = b.add_dir(war, "ANIM");
    b.add_file(anim_dir, "ANIM.ROM", stage_anim());
    b.build().write(path);
}

}  // namespace qel::select3d::test
