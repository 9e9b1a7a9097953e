/* The limb view guest program: the scene view guests' camera and scene
   record (scene_view_layout.h), a game in play, and one monster standing in
   front of the camera whose body is a group node with model nodes under
   it, each a box. It runs frames without end; from frame SLV_DEATH_FRAME on
   the monster lies dying with no health left, which the gore tracker takes
   as a death. Below it the level's collision data holds a floor, on which
   its pieces and its blood come to lie. */
#include "limb_view_guest.h"
#include "scene_view_layout.h"

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);

#define F_2 0x40000000u    /* 2.0 */
#define F_10 0x41200000u   /* 10.0 */
#define F_100 0x42C80000u  /* 100.0 */
#define F_04 0x3ECCCCCDu   /* 0.4 */
#define F_M04 0xBECCCCCDu  /* -0.4 */

static u32 heap = RAM(0x320000);
static u32 alloc(u32 size) {
    u32 p = heap, i;
    heap += (size + 15) & ~15u;
    for (i = 0; i < size; i += 4) w32(p + i, 0);
    return p;
}

/* Model set 1's image in RAM (the part of its objects.rom the readers use):
   the vertex and triangle tables of a box of side 0.8 around the origin (its
   triangles take texture 0 of the set, which has no texture records), and
   the model record whose one level of detail is that mesh. Returns the
   model. */
static u32 box_model(void) {
    static const u16 faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                     {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    const u32 base = alloc(0x300), vertices = base + 0x100, tris = base + 0x200, model = alloc(0x90);
    u32 i, k;
    for (i = 0; i < 8; ++i) {
        const u32 v = vertices + 24 * i;
        w32(v + 0, i & 1 ? F_04 : F_M04);
        w32(v + 4, i & 2 ? F_04 : F_M04);
        w32(v + 8, i & 4 ? F_04 : F_M04);
    }
    for (i = 0; i < 12; ++i)
        for (k = 0; k < 3; ++k) w16(tris + 8 * i + 2 * k, faces[i][k]);
    w32(model + 0x04, SG_F_1); /* radius */
    w32(model + 0x08, 1);      /* one level of detail */
    w32(model + 0x0C + 0x08, 8);
    w32(model + 0x0C + 0x0C, vertices - base);
    w32(model + 0x0C + 0x10, 12);
    w32(model + 0x0C + 0x14, tris - base);
    w32(RAM(0x247F30 + 4), base); /* model set 1 is loaded */
    return model;
}

/* A scene node at `n` with an identity transform moved to (x, 0, 10). */
static u32 node_at(u32 n, u8 kind, u32 data, u32 x_bits) {
    u32 i;
    for (i = 0; i < 0x70; i += 4) w32(n + i, 0);
    w8(n, kind);
    w32(n + 0x14, data);
    w32(n + 0x3C, SG_F_1);
    w32(n + 0x4C, SG_F_1);
    w32(n + 0x5C, SG_F_1);
    w32(n + 0x60, x_bits);
    w32(n + 0x68, F_10);
    return n;
}

static u32 node(u8 kind, u32 data, u32 x_bits) { return node_at(alloc(0x70), kind, data, x_bits); }

/* One 40-byte collision face of the level floor: its height range (in
   1/64 units), plane scale 1, the up normal, its corner 0, and corners 1
   and 2 in plane coordinates (x and z from corner 0, in 1/64 units). */
static void floor_face(u32 face, int x, int z, int h1, int v1, int h2, int v2) {
    w16(face + 0x00, (u16)(-96)); /* -1.5 */
    w16(face + 0x02, (u16)(-96));
    w32(face + 0x04, SG_F_1);
    w32(face + 0x0C, SG_F_1); /* normal (0, 1, 0) */
    w32(face + 0x14, fbits(x));
    w32(face + 0x18, SLV_FLOOR_Y_BITS);
    w32(face + 0x1C, fbits(z));
    w16(face + 0x20, (u16)(64 * h1));
    w16(face + 0x22, (u16)(64 * v1));
    w16(face + 0x24, (u16)(64 * h2));
    w16(face + 0x26, (u16)(64 * v2));
}

/* The level's collision data: the header at 0x22BFF0 (its tables, the
   grid's origin, cells per unit and size), a grid of one cell over the
   floor, whose one group lists the floor object's two faces; the global
   list (cell 0's word) is empty. */
static void collision_floor(void) {
    const u32 objects = alloc(60), faces = alloc(80), rows = alloc(8), cells = alloc(8), lists = alloc(0x110);
    const int w = SLV_FLOOR_X1 - SLV_FLOOR_X0, d = SLV_FLOOR_Z1 - SLV_FLOOR_Z0;
    w32(objects + 0x10, 0x4);           /* a ground object */
    w32(objects + 0x1C, fbits((SLV_FLOOR_X0 + SLV_FLOOR_X1) / 2));
    w32(objects + 0x24, fbits((SLV_FLOOR_Z0 + SLV_FLOOR_Z1) / 2));
    w32(objects + 0x30, fbits(w + d));  /* radius */
    w16(objects + 0x36, 2);             /* faces */
    w32(objects + 0x38, 0);             /* from face 0 */
    floor_face(faces, SLV_FLOOR_X0, SLV_FLOOR_Z0, 0, d, w, 0);
    floor_face(faces + 40, SLV_FLOOR_X1, SLV_FLOOR_Z1, 0, -d, -w, 0);
    w16(rows + 0, 0);
    w16(rows + 2, 0);
    w32(rows + 4, 1); /* the row's cell is cell 1 */
    w32(cells + 0, 0);
    w32(cells + 4, 1u << 22 | 0x100u);
    w16(lists + 0x100, 0); /* object 0 */
    w16(lists + 0x102, 2); /* two faces: 0 and 1 */
    w16(lists + 0x104, 0);
    w16(lists + 0x106, 1);
    w32(RAM(0x22BFF0), objects);
    w32(RAM(0x22BFF4), faces);
    w32(RAM(0x22BFF8), rows);
    w32(RAM(0x22BFFC), cells);
    w32(RAM(0x22C000), lists);
    w32(RAM(0x22C004), fbits(SLV_FLOOR_X0));
    w32(RAM(0x22C00C), fbits(SLV_FLOOR_Z0));
    w32(RAM(0x22C038), 0x3D000000u); /* 1/32 cell per unit: one cell */
    w32(RAM(0x22C03C), 1);
    w32(RAM(0x22C040), 1);
}

void sg_main(void) {
    const u32 camera = RAM(0x24AF60), monster = RAM(0x220BB0);
    static const u32 xs[SLV_PARTS] = {0xBF800000u /* -1 */, 0, SG_F_1};
    u32 i, f, group, model, prev = 0;
    sv_lay_out_view(SLV_BACKGROUND);
    for (i = 0; i < 3; ++i) w32(camera + 0x94 + 16 * i, SG_F_1); /* scene root: identity */

    /* The body: a group node (the monster's node) with model nodes of
       model set 1 under it. */
    model = box_model();
    group = node(0, 0, 0);
    for (i = 0; i < SLV_PARTS; ++i) {
        u32 n = node_at(SLV_PART_NODE + SLV_PART_STRIDE * i, 2, model, xs[i]);
        w8(n + 1, 0x10);
        w32(n + 0x10, 0x00010000u | i);
        w32(n + 0x18, group);
        if (prev)
            w32(prev + 0x20, n);
        else
            w32(group + 0x1C, n);
        prev = n;
    }
    w32(RAM(0x157298), group);
    collision_floor();

    /* The game in play on a level, with the monster in slot 0. */
    w32(RAM(0x21CC00), 0x400Fu);
    w32(RAM(0x21CE90), 5);
    w32(RAM(0x21CD28), 1);
    w32(monster + 0x000, 1);      /* kind */
    w32(monster + 0x004, group);  /* node */
    w32(monster + 0x09C, 1);      /* state: alive */
    w32(monster + 0x02C, 0);
    w32(monster + 0x030, 0);
    w32(monster + 0x034, F_10);
    w32(monster + 0x220, F_2);    /* size */
    w32(monster + 0x1E4, F_100);  /* health */
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f);              /* the vertical-blank counter */
        w32(RAM(0x21CF58), fbits((int)f));  /* the game clock, a second a frame */
        w32(RAM(0x21CF5C), SG_F_1);       /* and its step */
        if (f == SLV_DEATH_FRAME) {
            w32(monster + 0x09C, 10);       /* dying */
            w32(monster + 0x1E4, 0);
        }
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
