/* Helpers of the scene guest programs: stores into guest RAM, the IEEE
   single bits of small integers (the programs have no floating point), a
   translation matrix as the game stores it (3 x 3 by columns, then the
   translation) and the plain camera the scene view guests show their scene
   through. */
#ifndef SCENE_GUEST_RAM_H
#define SCENE_GUEST_RAM_H

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define RAM(offset) (0x80000000u | (offset))
#define SG_F_1 0x3F800000u   /* 1.0 */
#define SG_F_192 0x43400000u /* 192.0 */
#define SG_F_255 0x437F0000u /* 255.0 */
#define SG_F_256 0x43800000u /* 256.0 */

static inline void w32(u32 a, u32 v) { *(volatile u32*)a = v; }
static inline void w16(u32 a, u16 v) { *(volatile u16*)a = v; }
static inline void w8(u32 a, u8 v) { *(volatile u8*)a = v; }

/* IEEE single bits of a small integer. */
static inline u32 fbits(int v) {
    u32 sign = 0, m, e = 127 + 23;
    if (v == 0) return 0;
    if (v < 0) {
        sign = 0x80000000u;
        v = -v;
    }
    m = (u32)v;
    while (m >= (1u << 24)) {
        m >>= 1;
        ++e;
    }
    while (m < (1u << 23)) {
        m <<= 1;
        --e;
    }
    return sign | (e << 23) | (m & 0x7FFFFFu);
}

static inline void put_translation(u32 matrix, int x, int y, int z) {
    u32 i;
    for (i = 0; i < 12; ++i) w32(matrix + 4 * i, 0);
    w32(matrix + 0, fbits(1));
    w32(matrix + 16, fbits(1));
    w32(matrix + 32, fbits(1));
    w32(matrix + 36, fbits(x));
    w32(matrix + 40, fbits(y));
    w32(matrix + 44, fbits(z));
}

/* The camera record with a plain 4:3 projection (scale 256 about the
   centre (256, 192) of the game's 512 x 384 units, near plane 1, identity
   view and scene root), and the scene record at `scene` with its
   background colour (0xAARRGGBB). */
static inline void sg_plain_camera(u32 scene, u32 background) {
    const u32 camera = RAM(0x24AF60);
    u32 i;
    for (i = 0; i < 0x138; i += 4) w32(camera + i, 0);
    w32(camera + 0x00, SG_F_256); /* x scale */
    w32(camera + 0x04, SG_F_256); /* y scale */
    w32(camera + 0x08, SG_F_256); /* x centre */
    w32(camera + 0x0C, SG_F_192); /* y centre */
    w32(camera + 0x5C, SG_F_1);   /* near */
    w32(camera + 0xE0, 1);        /* the game has a camera */
    put_translation(camera + 0x64, 0, 0, 0); /* view */
    put_translation(camera + 0x94, 0, 0, 0); /* scene root */
    for (i = 0; i < 0x298; i += 4) w32(scene + i, 0);
    w32(scene + 0x27C, background);
    w32(RAM(0x25821C), scene);
}

#endif
