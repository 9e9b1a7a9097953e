// Test fixture: a level's collision data laid out in a synthetic 8 MiB guest
// RAM: the header, one row of one cell, the cell's object groups, the global
// object list, object records and faces. `floor_square` adds a square of two
// level faces.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/scene/limbs/ground_probe.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene::test {

struct CollisionRam {
    static constexpr uint32_t kObjects = 0x80300000u, kFaces = 0x80310000u, kRows = 0x80320000u,
                              kCells = 0x80330000u, kLists = 0x80340000u;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kGuestRamSize);
    uint32_t faces = 0;
    std::vector<int16_t> cell_group;  // object, count, faces... of the one cell
    std::vector<int16_t> global;

    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + (at & 0x7FFFFFFFu), &v, sizeof v);
    }
    GuestRam view() const { return GuestRam{bytes.data()}; }

    // A grid of one 5-unit cell at the origin: points past x or z 5 lie
    // beyond the last column or row.
    CollisionRam() {
        put(collision::kObjects, kObjects);
        put(collision::kFaces, kFaces);
        put(collision::kRows, kRows);
        put(collision::kCells, kCells);
        put(collision::kLists, kLists);
        put(collision::kOriginX, 0.0f);
        put(collision::kOriginZ, 0.0f);
        put(collision::kScale, 0.2f);
        put(collision::kColumns, 1u);
        put(collision::kRowCount, 1u);
        put(kRows, uint16_t(0));
        put(kRows + 2, uint16_t(0));
        put(kRows + 4, int32_t(1));  // the row's cell is cell 1; cell 0 holds the global list
        write_lists();
    }
    // Cell 1's groups at list offset 0x100, the global list at offset 0.
    void write_lists() {
        put(kCells, uint32_t(global.size()) << 22 | 0u);
        for (size_t i = 0; i < global.size(); ++i) put(kLists + 2 * uint32_t(i), global[i]);
        uint32_t groups = 0;
        for (size_t i = 0; i < cell_group.size(); i += 2 + size_t(cell_group[i + 1])) ++groups;
        put(kCells + 4, groups << 22 | 0x100u);
        for (size_t i = 0; i < cell_group.size(); ++i) put(kLists + 0x100 + 2 * uint32_t(i), cell_group[i]);
    }
    // One face: its height range, plane scale, normal, corner 0 and corners
    // 1 and 2 in plane coordinates.
    uint32_t face(float lo, float hi, float k, const float n[3], const float p[3], float h1, float v1, float h2,
                  float v2) {
        const uint32_t at = kFaces + 40 * faces;
        put(at, int16_t(lo * 64));
        put(at + 2, int16_t(hi * 64));
        put(at + 4, k);
        for (int i = 0; i < 3; ++i) put(at + 8 + 4 * uint32_t(i), n[i]);
        for (int i = 0; i < 3; ++i) put(at + 0x14 + 4 * uint32_t(i), p[i]);
        put(at + 0x20, int16_t(h1 * 64));
        put(at + 0x22, int16_t(v1 * 64));
        put(at + 0x24, int16_t(h2 * 64));
        put(at + 0x26, int16_t(v2 * 64));
        return faces++;
    }
    // A level square [x0, x1] x [z0, z1] at height y: two faces.
    uint32_t floor_square(float x0, float z0, float x1, float z1, float y) {
        const float up[3] = {0, 1, 0};
        const float a[3] = {x0, y, z0}, b[3] = {x1, y, z1};
        const uint32_t first = face(y, y, 1, up, a, 0, z1 - z0, x1 - x0, 0);
        face(y, y, 1, up, b, 0, z0 - z1, x0 - x1, 0);
        return first;
    }
    void object(uint32_t index, uint32_t flags, float cx, float cz, float radius, uint32_t first_face,
                int16_t count, uint32_t node = 0) {
        const uint32_t at = kObjects + 60 * index;
        put(at + 0x10, flags);
        put(at + 0x1C, cx);
        put(at + 0x24, cz);
        put(at + 0x28, node);
        put(at + 0x30, radius);
        put(at + 0x36, count);
        put(at + 0x38, int32_t(first_face));
    }
    // Object `index` with all its faces in the cell.
    void in_cell(int16_t index, int16_t count) {
        cell_group.push_back(index);
        cell_group.push_back(count);
        for (int16_t i = 0; i < count; ++i) cell_group.push_back(i);
        write_lists();
    }
    void in_global(int16_t index) {
        global.push_back(index);
        write_lists();
    }
    // A scene node: parent, flag byte and translation (identity axes).
    void node(uint32_t at, uint32_t parent, float tx, float ty, float tz, uint8_t flags = 0) {
        put(at + 0x04, flags);
        put(at + 0x18, parent);
        const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, tx, ty, tz};
        std::memcpy(bytes.data() + (at & 0x7FFFFFFFu) + 0x3C, m, sizeof m);
    }
};

}  // namespace qel::scene::test
