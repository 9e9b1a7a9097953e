/* The hub portal guest program: the scene view guest's layout in the game's
   hub state, lit, with the hub's backdrop ring drawn
   first, the desert portal's anchor ahead of the camera and a key pedestal
   beside it, and the other eight portals' anchors behind the camera. The pedestal's model is one level of detail in the
   game's float stream form (stream type 12): a texture packet, then two
   triangles of float positions and texture coordinates (v down the
   picture), then the end packet. The won-keys table at 0x2017F0 names the
   pedestal's node in slot 0, whose key record at 0x155850 holds letter A.
   Then it runs frames without end, the game clock counting seconds at 30
   frames each; it draws nothing on the Voodoo. Each change of the
   cabinet's buttons brings the next portal's anchor straight ahead, in the
   order of the behind list, where it trades places with the desert's. */
#include "hub_portal_guest.h"

#include "scene_view_layout.h"

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);

static u32 heap = RAM(0x300000);
static u32 alloc(u32 size) { return sv_alloc(&heap, size); }

/* A vertex packet (op 0x08: no second slot) at p: position slot `slot`,
   texture slot `slot`; returns the next packet. */
static u32 vertex(u32 p, u8 op, u8 slot, int x, int y, int u, int v) {
    w8(p, op);
    w8(p + 1, slot);
    w8(p + 2, 0);
    w8(p + 3, slot);
    if (op >> 5) {
        w32(p + 8, 3); /* the state word: separate triangles */
        p += 12;
    } else {
        p += 4;
    }
    w32(p + 0, fbits(x));
    w32(p + 4, fbits(y));
    w32(p + 8, 0);
    w32(p + 12, fbits(u));
    w32(p + 16, fbits(v));
    return p + 20;
}

static u32 pedestal_model(void) {
    static const int corner[6][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0},
                                     {-1, -1, 0, 1}, {1, 1, 1, 0},  {-1, 1, 0, 0}};
    const u32 model = alloc(0x90), lod = model + 0x0C, stream = alloc(0x100);
    u32 p = stream, i;
    w32(model + 4, fbits(2)); /* radius */
    w32(model + 8, 1);        /* one level of detail */
    w8(lod + 0x04, 0x08);     /* a stream mesh */
    w32(lod + 0x14, stream - lod);
    w32(lod + 0x1C, 12);      /* the pedestal's stream type */
    w8(p, 0xA0);              /* texture 1 of the set */
    w8(p + 1, 1);
    w8(p + 2, 0);
    w8(p + 3, 0);
    p += 4;
    for (i = 0; i < 6; ++i)
        p = vertex(p, i == 0 ? 0x28 : 0x08, (u8)i, corner[i][0], corner[i][1], corner[i][2], corner[i][3]);
    w8(p, 0xE0); /* the end */
    return model;
}

/* The hub's backdrop ring: a band of twelve panels around the camera, 120
   units out and 40 up and down, both windings, in the fixed vertex records
   of the scene view guest's square. */
static u32 ring_model(u32 base) {
    static const int around[12][2] = {{120, 0},  {104, 60},   {60, 104},   {0, 120},  {-60, 104}, {-104, 60},
                                      {-120, 0}, {-104, -60}, {-60, -104}, {0, -120}, {60, -104}, {104, -60}};
    const u32 model = alloc(0x90), part = model + 0x0C, verts = alloc(24 * 24), t = alloc(48 * 8);
    u32 i;
    w32(model + 4, fbits(HP_RING_RADIUS));
    w32(model + 8, 1);
    w32(part + 0x08, 24);
    w32(part + 0x0C, verts - base);
    w32(part + 0x10, 48);
    w32(part + 0x14, t - base);
    for (i = 0; i < 24; ++i) {
        const u32 v = verts + 24 * i;
        w32(v + 0, fbits(around[i / 2][0]));
        w32(v + 4, fbits(i & 1 ? HP_RING_HALF_HEIGHT : -HP_RING_HALF_HEIGHT));
        w32(v + 8, fbits(around[i / 2][1]));
        w8(v + 0x16, HP_RING_SHADE);
    }
    for (i = 0; i < 12; ++i) {
        /* Panel i: bottom and top of column i, then of column i + 1. */
        const u16 b0 = (u16)(2 * i), t0 = (u16)(b0 + 1), b1 = (u16)((2 * i + 2) % 24), t1 = (u16)(b1 + 1);
        const u16 tris[4][3] = {{b0, b1, t1}, {b0, t1, t0}, {t1, b1, b0}, {t0, t1, b0}};
        u32 k;
        for (k = 0; k < 4; ++k) {
            const u32 r = t + 8 * (4 * i + k);
            w16(r, tris[k][0]);
            w16(r + 2, tris[k][1]);
            w16(r + 4, tris[k][2]);
        }
    }
    return model;
}

/* The other eight portals' anchors, behind the camera on the hub's ring 30
   units out, from its right to its left: object number, x and z. */
static const int kBehind[8][3] = {{0x007F, 19, -23}, {0x00E3, 14, -26}, {0x0093, 9, -29},   {0x0125, 3, -30},
                                  {0x0101, -3, -30}, {0x0099, -9, -29}, {0x00E4, -14, -26}, {0x007E, -19, -23}};

/* The anchors: the desert's, then the eight behind the camera. */
static u32 anchors[9];

/* Anchor `ahead` straight ahead of the camera, the desert's in its place,
   every other one on its own spot. */
static void place_anchors(u32 ahead) {
    u32 i;
    for (i = 0; i < 9; ++i) {
        const u32 spot = i == ahead ? 0 : i == 0 ? ahead : i;
        if (spot == 0)
            put_translation(anchors[i] + 0x3C, 0, 0, HP_ANCHOR_Z);
        else
            put_translation(anchors[i] + 0x3C, kBehind[spot - 1][1], 0, kBehind[spot - 1][2]);
    }
}

static void lay_out_hub(void) {
    const u32 base = RAM(0x300000);
    u32 group, ring, anchor, pedestal, set, last, i;
    /* Ten model sets, all based at the heap: the hub's is set 9. */
    w32(RAM(0x21D1E8), 10);
    for (set = 0; set < 10; ++set) w32(RAM(0x247F30) + 4 * set, base);
    group = alloc(0x70);
    put_translation(group + 0x3C, 0, 0, 0);
    w32(RAM(0x157298), group);
    ring = alloc(0x70);
    w8(ring, 2);
    w8(ring + 1, 0x10);
    w32(ring + 0x10, HP_RING);
    w32(ring + 0x14, ring_model(base));
    put_translation(ring + 0x3C, 0, 0, 0);
    w32(ring + 0x18, group);
    anchor = alloc(0x70);
    w8(anchor, 2);
    w8(anchor + 1, 0x10);
    w32(anchor + 0x10, HP_ANCHOR);
    w32(anchor + 0x14, sv_square_model(&heap, base, 1));
    put_translation(anchor + 0x3C, 0, 0, HP_ANCHOR_Z);
    w32(anchor + 0x18, group);
    anchors[0] = anchor;
    pedestal = alloc(0x70);
    w8(pedestal, 2);
    w8(pedestal + 1, 0x10);
    w32(pedestal + 0x10, HP_PEDESTAL);
    w32(pedestal + 0x14, pedestal_model());
    put_translation(pedestal + 0x3C, HP_PEDESTAL_X, 0, HP_PEDESTAL_Z);
    w32(pedestal + 0x18, group);
    w32(group + 0x1C, ring);
    w32(ring + 0x20, anchor);
    w32(anchor + 0x20, pedestal);
    last = pedestal;
    for (i = 0; i < 8; ++i) {
        const u32 behind = alloc(0x70);
        w8(behind, 2);
        w8(behind + 1, 0x10);
        w32(behind + 0x10, 0x00090000u | (u32)kBehind[i][0]);
        w32(behind + 0x14, sv_square_model(&heap, base, 1));
        put_translation(behind + 0x3C, kBehind[i][1], 0, kBehind[i][2]);
        w32(behind + 0x18, group);
        anchors[i + 1] = behind;
        w32(last + 0x20, behind);
        last = behind;
    }
    /* The won keys: slot 0 is the pedestal's, letter A. */
    for (set = 0; set < 8; ++set) w32(RAM(0x2017F0) + 4 * set, 0);
    w32(RAM(0x2017F0), pedestal);
    w32(RAM(0x155850), HP_LETTER_A);
}

void sg_main(void) {
    u32 f, i, buttons, ahead = 0;
    sv_lay_out_view(HP_BACKGROUND);
    /* The hub's light: lit vertices at full brightness (the lit offset),
       pre-lit ones as bright as their shade gives (the pre-lit scale). */
    for (i = 0; i < 32; i += 4) w32(RAM(0x244EA0) + i, 0);
    w32(RAM(0x244EA0) + 4, SG_F_255);
    w32(RAM(0x244EA0) + 8, SG_F_255);
    w32(RAM(0x21CC00), HP_HUB_STATE);
    lay_out_hub();
    /* The I/O ASIC at chip-select 6 (physical 0x16000000, 2 MiB): its
       port 1 holds the start, coin and operator buttons, active low. */
    w32(0xBFA00030, 0x1600000Fu);
    buttons = *(volatile u16*)0xB6000002u;
    for (f = 1;; ++f) {
        const u32 now = *(volatile u16*)0xB6000002u;
        if (now != buttons) {
            buttons = now;
            ahead = (ahead + 1) % 9;
            place_anchors(ahead);
        }
        w32(RAM(0x21CC94), f);                     /* the vertical-blank counter */
        w32(RAM(0x21CF58), fbits((int)(f / 30u))); /* the game clock, in seconds */
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
