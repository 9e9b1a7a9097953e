/*
 * Holds the motion, shape, atlas and shading values of each particle kind and packs them with the
 * atlas rectangles into one constant block. The table is indexed by PartKind, so its rows must
 * keep the order of the enum and of kKindCpu. The rect columns hold indices that atlas_rect turns
 * into coordinates, so moving a cell in the atlas means changing both. kind_cb joins the two into
 * the block the shaders read.
 */
#include "runtime/renderer/effects/special_fx/layers/particles/kind_table.h"

namespace qel::spfx {

namespace {

using namespace kind_flag;

}  // namespace

// Columns: motion (gravity, drag, rise, flutter), shape (birth size, death
// size, stretch, spin), rects (first, count), flags, tint, envelope
// (fade-in, fade-out start, brightness, lit emissive share).
const KindGpu kKindGpu[kKindCount] = {
    {{0.4f, 1.2f, 1.4f, 0.5f}, {1.0f, 0.35f, 0.5f, 0.0f}, {35, 4, add | vel, 0}, {0.05f, 0.55f, 1.35f, 0.0f}},
    {{6.0f, 2.2f, 0.0f, 0.0f}, {1.0f, 0.5f, 1.0f, 0.0f}, {39, 2, add | vel, 0}, {0.0f, 0.45f, 2.0f, 0.0f}},
    {{0.0f, 2.5f, 2.6f, 0.0f}, {1.0f, 0.55f, 0.0f, 0.0f}, {41, 4, add | bottom, 0}, {0.08f, 0.45f, 0.85f, 0.0f}},
    {{0.0f, 1.6f, 0.7f, 0.0f}, {0.8f, 1.9f, 0.0f, 0.3f}, {16, 4, lit, 2}, {0.12f, 0.35f, 1.0f, 0.0f}},
    {{5.0f, 0.8f, 0.0f, 0.0f}, {1.0f, 0.8f, 0.0f, 6.0f}, {45, 4, lit, 1}, {0.0f, 0.6f, 1.2f, 0.45f}},
    {{0.9f, 2.6f, 0.0f, 2.0f}, {1.0f, 0.9f, 0.0f, 2.0f}, {49, 2, lit, 1}, {0.08f, 0.6f, 1.0f, 0.25f}},
    {{0.0f, 1.5f, 0.9f, 0.3f}, {1.0f, 0.6f, 0.0f, 0.0f}, {51, 1, add, 0}, {0.15f, 0.5f, 1.4f, 0.0f}},
    {{0.0f, 3.0f, 0.3f, 0.0f}, {1.0f, 0.4f, 0.0f, 1.5f}, {52, 1, add | pop, 0}, {0.0f, 0.4f, 1.6f, 0.0f}},
    {{0.0f, 2.0f, 0.6f, 0.2f}, {0.9f, 1.1f, 0.0f, 1.0f}, {53, 8, add, 0}, {0.15f, 0.55f, 1.2f, 0.0f}},
    {{1.0f, 2.6f, 0.0f, 2.4f}, {1.0f, 1.0f, 0.0f, 3.0f}, {61, 3, lit | intrinsic, 1}, {0.06f, 0.6f, 1.0f, 0.15f}},
    {{0.8f, 2.6f, 0.0f, 2.2f}, {1.0f, 1.0f, 0.0f, 2.5f}, {64, 2, lit, 1}, {0.06f, 0.6f, 1.0f, 0.2f}},
    {{0.0f, 2.0f, 0.35f, 0.8f}, {1.0f, 0.7f, 0.0f, 0.0f}, {66, 2, add, 0}, {0.15f, 0.5f, 1.1f, 0.0f}},
    {{9.0f, 0.5f, 0.0f, 0.0f}, {1.0f, 0.9f, 0.0f, 8.0f}, {68, 4, lit, 2}, {0.0f, 0.7f, 1.0f, 0.0f}},
    {{7.0f, 0.4f, 0.0f, 0.0f}, {1.0f, 0.7f, 0.6f, 0.0f}, {72, 2, add | vel, 0}, {0.0f, 0.55f, 1.5f, 0.0f}},
    {{0.0f, 4.0f, 0.0f, 0.0f}, {0.4f, 1.0f, 0.0f, 3.0f}, {74, 2, add | pop, 0}, {0.0f, 0.3f, 1.8f, 0.0f}},
    {{7.0f, 1.5f, 0.0f, 0.0f}, {1.0f, 0.5f, 1.2f, 0.0f}, {76, 2, add | vel, 0}, {0.0f, 0.45f, 2.0f, 0.0f}},
    {{0.0f, 2.0f, 0.45f, 0.6f}, {0.8f, 1.1f, 0.0f, 0.0f}, {78, 2, lit, 1}, {0.12f, 0.5f, 1.0f, 0.6f}},
    {{6.0f, 0.5f, 0.0f, 0.0f}, {1.0f, 0.8f, 0.5f, 0.0f}, {80, 2, lit | vel, 1}, {0.0f, 0.6f, 1.0f, 0.6f}},
    {{0.0f, 8.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}, {20, 6, add | axis | flicker, 0}, {0.0f, 0.6f, 1.5f, 0.0f}},
    {{0.0f, 3.0f, 0.5f, 0.0f}, {0.7f, 1.5f, 0.0f, 0.4f}, {28, 3, lit | toon | pop, 1}, {0.0f, 0.55f, 1.0f, 0.0f}},
    {{0.0f, 3.0f, 0.3f, 0.0f}, {0.8f, 1.0f, 0.0f, 2.0f}, {31, 1, lit | toon | pop, 1}, {0.0f, 0.55f, 1.0f, 0.0f}},
    {{2.0f, 2.6f, 0.0f, 2.0f}, {1.0f, 1.0f, 0.0f, 8.0f}, {82, 4, lit | rainbow, 1}, {0.0f, 0.65f, 1.0f, 0.3f}},
    {{0.0f, 0.0f, 0.0f, 0.0f}, {0.25f, 1.0f, 0.0f, 0.0f}, {32, 1, add | ring, 1}, {0.0f, 0.35f, 0.7f, 0.0f}},
    {{0.0f, 0.0f, 0.0f, 0.0f}, {0.8f, 1.1f, 0.0f, 0.0f}, {26, 2, add | flicker, 0}, {0.0f, 0.5f, 1.3f, 0.0f}},
    {{0.0f, 2.2f, 0.0f, 0.15f}, {0.9f, 1.6f, 0.0f, 0.25f}, {16, 4, lit, 3}, {0.2f, 0.3f, 1.0f, 0.35f}},
    {{0.0f, 0.0f, 0.0f, 0.0f}, {0.7f, 1.3f, 0.0f, 0.8f}, {41, 4, add | flicker, 0}, {0.0f, 0.5f, 1.3f, 0.0f}},
};

// Rects 0..34: cells of an 8 x 8 grid; 35..44: 1/16 cells along the row at
// y 0.5 from x 0.375; 45..85: 1/16 cells, sixteen to a row, from y 0.625.
void atlas_rect(std::uint32_t i, float out[4]) {
    // Stays zero for an index past the last rect, which then yields an empty rectangle at the
    // origin instead of reading as a real cell.
    float x0 = 0, y0 = 0, s = 0;
    if (i < 35) {
        // Column from the remainder, row from the quotient: rect 10 starts at 0.25, 0.125. The
        // last one, 34, ends at x 0.375 in the row at y 0.5, just where the next run begins.
        x0 = float(i % 8) * 0.125f, y0 = float(i / 8) * 0.125f, s = 0.125f;
    } else if (i < 45) {
        // Ten small cells fill the rest of that row; rect 44 ends exactly at x 1.
        x0 = 0.375f + float(i - 35) / 16.0f, y0 = 0.5f, s = 1.0f / 16.0f;
    } else if (i < kRectCount) {
        const std::uint32_t j = i - 45;
        // Rect 61 is the first of the second row, at 0, 0.6875, and rect 85 starts at 0.5, 0.75.
        x0 = float(j % 16) / 16.0f, y0 = 0.625f + float(j / 16) / 16.0f, s = 1.0f / 16.0f;
    }
    out[0] = x0, out[1] = y0, out[2] = x0 + s, out[3] = y0 + s;
}

KindCB kind_cb() {
    // The zero fill matters: the arrays are larger than the tables, and the loops write only the
    // first 26 kinds and 86 rects.
    KindCB cb{};
    for (std::uint32_t k = 0; k < kKindCount; ++k) cb.kinds[k] = kKindGpu[k];
    for (std::uint32_t i = 0; i < kRectCount; ++i) atlas_rect(i, cb.rects[i]);
    return cb;
}

}  // namespace qel::spfx
