// The loading caption: "Loading..." in the bottom-right corner, shown only
// once the picture has been covered by black for a moment (a screen change
// that takes a while), fading in and out. Its callers draw it every frame
// with the opacity of their black cover; it keeps its state itself and
// starts again after half a second without a call. Main thread only.
#pragma once

#include <imgui.h>

namespace qel::loading_text {

inline constexpr const char* kText = "Loading...";

// The caption's state (process-wide): its opacity, the interface time of
// the last call, and since when the cover has been black (-1: it is not).
struct State {
    float alpha = 0;
    double last = 0;
    double black_since = -1;
};
State& state();

// One step of the caption's opacity at interface time `t` with frame time
// `dt` (capped at 0.05 s) and the cover's opacity.
void advance(State& s, double t, float dt, float cover);

// The caption's size and place in pixels at the current fonts.
struct Placement {
    float q = 1;
    float size = 0;    // text size in pixels
    float margin = 0;
    ImVec2 pos;        // top left of the text
};
Placement place(ImVec2 display, float ui_scale, ImVec2 text_size, float lift);

// Advances the caption with ImGui's time and draws it on the foreground
// draw list. `lift` raises it above its place by that many pixels.
void draw(ImVec2 display, float ui_scale, float cover, float lift);

}  // namespace qel::loading_text
