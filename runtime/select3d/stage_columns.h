// The screen side of the select stage: the rectangles of a hero column's
// panel, portrait and motto in game-screen units (512 x 384), their place on
// the display, and the per-column animation that turns the select screen's
// state of one column into the values a stage column carries: hero swaps
// with a fade, a pulse on selection and turning under the player's stick.
#pragma once

#include <cstdint>

namespace qel::select3d {

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The display rectangle of the 512 x 384 game picture.
struct Picture {
    float x = 0, y = 0, width = 0, height = 0;
};

// One column's animation, kept by the caller between updates; times are
// seconds of one steady clock the caller chooses.
struct ColumnAnim {
    int32_t shown = -1;
    int32_t pending = -1;
    double swap_start = -1;
    double shown_since = 0;
    bool selected = false;
    double selected_since = -1;
    float angle = 0;
    double last_update = -1;
};

// The animated values of one column, in the order of the stage column's
// fields from hero_class to time.
struct ColumnPose {
    int32_t shown = -1;
    float angle = 0;
    float scale = 1;
    float visibility = 0;
    float drop = 0;
    float bounce = 0;
    bool selected = false;
    double time = 0;
};

// Each clamps the column index to 0..3.
Rect column_panel(int column);
Rect column_portrait(int column);
Rect column_motto(int column);
float column_centre(int column);
Rect to_display(const Rect& r, const Picture& picture);

// One update of a column: `wanted_class` -1 empties it; `turn` is the
// player's turn input -1..1.
ColumnPose column_update(ColumnAnim& anim, int wanted_class, bool selected, double now, float turn);

}  // namespace qel::select3d
