// Party toasts: the notices of a multiplayer party (a player joined, dropped
// in or left, a connection was lost or came back, a new host, a message of
// the party service), up to four at once, stacked under the top edge of the
// window with the newest on top. Each slides down into place, runs down a
// life bar and rises as it fades. Main thread only.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel::party_toasts {

struct Toast {
    int kind = 0;  // 0 info, 1 joined, 2 dropped in, 3 left, 4 connection lost, 5 new host, 6 warning, 7 reconnected
    std::string name;
    std::string message;
    int slot = -1;  // player slot 0..3, any other value none
    std::uint64_t shown_at = 0;
    std::uint64_t expires_at = 0;
};

// Stamps and appends the toast (4.5 s for a one-line notice, else 5.5 s)
// and keeps the four newest.
void push(std::vector<Toast>& toasts, Toast toast, std::uint64_t now_ms);

// "Red", "Blue", "Yellow", "Green" for slots 0..3; empty otherwise.
const char* slot_color_name(int slot);

// Whether the toast has the two-line layout (a name, and a kind other than
// 0, 6 and 7).
bool two_lines(const Toast& toast);

// The place of each live toast this frame, newest first.
struct Placed {
    std::size_t index = 0;  // into the list
    float x0 = 0, x1 = 0, y = 0, h = 0;
    float opacity = 0;
};
struct Frame {
    float l = 1;  // the toast scale
    std::vector<Placed> toasts;
};
Frame layout(ImVec2 pos, ImVec2 size, float ui_scale, const std::vector<Toast>& toasts, std::uint64_t now_ms);

// The second line of a two-line toast: "Player 3 (Yellow)  -  joined the party".
std::string detail_line(const Toast& toast);

void draw(ImDrawList* list, ImVec2 pos, ImVec2 size, float ui_scale, const std::vector<Toast>& toasts,
          std::uint64_t now_ms);

namespace detail {
// The text shortened with "..." (between whole UTF-8 characters) to fit.
std::string fit(ImFont* font, float size, const std::string& text, float max_width);
}  // namespace detail

}  // namespace qel::party_toasts
