/* The scene guest program: lays out a small scene graph in RAM the way the
   game does (camera, level, a light, model objects below a group node, a
   sprite, a text in font 0) and, frame by frame, moves the objects, bumps the
   vertical-blank counter and calls its frame, present and text-swap routines
   at the game's event pcs. Floats are written as their IEEE bit patterns (the
   program has no floating point). */
#include "scene_guest.h"

#include "scene_guest_ram.h"

void sg_frame_built(void);
void sg_present(void);
void sg_text_swap(void);

__attribute__((section(".report"))) volatile u32 sg_report[SG_REPORT_WORDS];

static u32 heap = RAM(0x300000);
static u32 alloc(u32 size) {
    u32 p = heap, i;
    heap += (size + 15) & ~15u;
    for (i = 0; i < size; i += 4) w32(p + i, 0);
    return p;
}

static u32 objects[SG_OBJECTS];

static u32 node(u8 kind, u32 flags, u32 data) {
    u32 n = alloc(0x70);
    w8(n, kind);
    w8(n + 1, 0x10);
    w32(n + 4, flags);
    w32(n + 0x14, data);
    put_translation(n + 0x3C, 0, 0, 0);
    return n;
}

static void build_scene(void) {
    u32 group, prev = 0, i, model, sprite, font, glyphs, text, str;
    put_translation(RAM(0x24AF60 + 0x64), 0, 0, -50);   /* camera view */
    put_translation(RAM(0x24AF60 + 0x94), 0, 0, 0);     /* scene root */
    w32(RAM(0x21CF04), 2);                               /* level */
    w32(RAM(0x21D1C8), 1);                               /* one light */
    w32(RAM(0x2446A0), 3);                               /* enabled key light */
    put_translation(RAM(0x2446A0 + 4), 10, 20, 30);

    model = alloc(0x90);
    w32(model + 4, fbits(2));
    w32(model + 8, 1);
    group = node(0, 0, 0);
    w8(group + 1, 0);
    w32(RAM(0x157298), group);
    for (i = 0; i < SG_OBJECTS; ++i) {
        u32 n = node(2, i < SG_TRANSPARENT ? 0x800u : 0u, model);
        w32(n + 0x10, 0x00010000u | i);
        if (i < SG_TRANSPARENT) w16(n + 2, 1);
        if (prev)
            w32(prev + 0x20, n);
        else
            w32(group + 0x1C, n);
        prev = n;
        objects[i] = n;
    }
    sprite = alloc(80);
    w32(sprite, 0x00020005u);
    w32(prev + 0x20, node(8, 0, sprite));

    /* Font 0 with glyphs for the capitals, and one text. */
    font = alloc(12);
    glyphs = alloc(40 * 128);
    for (i = 'A'; i <= 'Z'; ++i) {
        w32(glyphs + 40 * i, 0x00030000u | i);
        w32(glyphs + 40 * i + 0x0C, 8);
        w32(glyphs + 40 * i + 0x10, 10);
    }
    w32(font + 4, glyphs);
    w32(font + 8, 128);
    w32(RAM(0x204330), font);
    str = alloc(8);
    w8(str + 0, 'S');
    w8(str + 1, 'C');
    w8(str + 2, 'E');
    w8(str + 3, 'N');
    w8(str + 4, 'E');
    w8(str + 5, 0);
    text = RAM(0x2053C8);
    w32(text + 0, 16);
    w32(text + 4, 24);
    w32(text + 0x0C, str);
    w32(text + 0x10, fbits(1));
    w32(text + 0x14, fbits(1));
    w32(text + 0x18, fbits(1));
    w32(RAM(0x208758), 1);
}

void sg_main(void) {
    u32 f, i, built = 0;
    build_scene();
    for (f = 0; f < SG_FRAMES; ++f) {
        w32(RAM(0x21CC94), f + 1);   /* the vertical-blank counter */
        w32(RAM(0x21CC00), f < 20 ? 1u : 2u);   /* the game state changes once */
        for (i = 0; i < SG_OBJECTS; ++i) put_translation(objects[i] + 0x3C, (int)(f + 1), (int)i, (int)(-5 * i));
        if (f == SG_TEXT_SWAP_FRAME) sg_text_swap();
        if (f != SG_SKIPPED_FRAME) {
            sg_frame_built();
            ++built;
        }
        sg_present();
    }
    sg_report[0] = 0x5CE0E000u;
    sg_report[1] = built;
    sg_report[2] = heap;
}
