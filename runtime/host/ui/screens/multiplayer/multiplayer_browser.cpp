// The multiplayer screen's lobby browser: the network selector and the name
// chip, the Quick Play / Host / Join by address cards, the list toolbar
// (search, Hide full, Refresh), the rooms with their ping, heroes and status,
// the empty-list messages and the footer prompts.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_drawing.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/host/ui/screens/pages/page_frame.h"
#include "runtime/host/ui/screens/section_heading.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel {
namespace {

using multiplayer_draw::rnd;
using ui_screens::title_extent;

}  // namespace

// One frame of the browser: its regions and the rows every panel lines up on.
struct MultiplayerScreen::BrowserFrame {
    // Page scale. It sets title sizes directly and turns pixels back into unscaled units for the
    // search box's width.
    float s = 1;
    // Taken once at the start, so the panels agree for the whole frame even if an action in one of
    // them changes the snapshot.
    bool busy = false;
    // The page window's list; room rows go to the scrolling child's own list instead.
    ImDrawList* list = nullptr;
    multiplayer_draw::PageRegions page;
    float yt = 0, h40 = 0;           // the network selector's row
    float yc0 = 0, card_h = 0;       // the action cards' row
    float yl = 0, h36 = 0;           // the list's toolbar row
    // Empty until draw_list_toolbar stores the filtered rooms. The list and the empty message then
    // work from this copy for the rest of the frame.
    std::vector<MultiplayerRoom> rooms;
    // Set by draw_room_list and read by draw_empty_list to centre its message.
    ImVec2 l0, l1;                   // the room list's area
};

void MultiplayerScreen::draw_browser(float s) {
    BrowserFrame f;
    f.s = s;
    f.busy = snapshot.busy;
    f.list = ImGui::GetWindowDrawList();
    // 2. Regions.
    f.page = multiplayer_draw::page_regions(s, 64, 44);
    heading_bottom_ = f.page.header.Max.y;
    // Each top is derived from the row above, so changing one moves all below it. In unscaled
    // units from the body's top they come to 4 for the selector, 62 for the cards and 146 for the
    // toolbar; draw_room_list starts its panel 48 lower, at 194.
    f.yt = f.page.body.Min.y + ui::px(4);
    f.h40 = ui::px(40);
    f.yc0 = f.yt + f.h40 + ui::px(18);
    f.card_h = ui::px(62);
    f.yl = f.yc0 + f.card_h + ui::px(22);
    f.h36 = ui::px(36);

    draw_browser_header(f);
    // 4. Network selector and name chip.
    draw_network_selector(f);
    draw_name_chip(f);
    // 5. Action cards.
    draw_action_cards(f);
    // 6. List header row.
    draw_list_toolbar(f);
    draw_room_list(f);
    if (f.rooms.empty()) draw_empty_list(f);
    draw_browser_footer(f);
}

void MultiplayerScreen::draw_browser_header(const BrowserFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool busy = f.busy;
    const ImRect& header = f.page.header;
    const float cx = f.page.cx, cw = f.page.body.GetWidth(), s = f.s;
    // 3. Header.
    const ImVec2 head = ui_layout::heading(list, "header", "title", cx, header.Min.y, "Multiplayer", rnd(36 * s), 0.5f * cw);
    // A status text from the snapshot wins over the default wording, which appears only while
    // busy. When idle without a status, no line is drawn.
    if (!snapshot.status.empty() || busy) {
        const std::string line = !snapshot.status.empty() ? snapshot.status
                                 : network_lan            ? "Looking for games on your network"
                                                          : "Searching for lobbies";
        // The spinner's 20 units count towards the width, so spinner and text are centred as one
        // group.
        const float w = ui::text_size(line.c_str(), ui::Font::Body, 12.5f).x + (busy ? ui::px(20) : 0);
        const float xs = cx - 0.5f * w, y = header.Min.y + head.y + ui::px(4);
        if (busy) ui::spinner(ImVec2(xs + ui::px(6), y + ui::px(8)), ui::px(5), p.accent);
        ui_layout::text(list, "header", "status", ImVec2(busy ? xs + ui::px(20) : xs, y), line, ui::Font::Body, 12.5f,
                        busy ? p.accent : p.text_dim, 0.6f * cw);
    }
}

// The Online / Local network selector.
void MultiplayerScreen::draw_network_selector(const BrowserFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool busy = f.busy;
    const ImRect& body = f.page.body;
    const float yt = f.yt, h40 = f.h40;
    // A segment is its label plus 22 units on either side. The plate is 8 wider than both
    // together, which leaves a rim of 4.
    const float w_on = ui::text_size("Online", ui::Font::Label, 15).x + ui::px(44);
    const float w_lan = ui::text_size("Local network", ui::Font::Label, 15).x + ui::px(44);
    list->AddRectFilled(ImVec2(body.Min.x, yt), ImVec2(body.Min.x + w_on + w_lan + ui::px(8), yt + h40),
                        ui::rgba(12, 9, 10, 230), 0.5f * h40);
    list->AddRect(ImVec2(body.Min.x, yt), ImVec2(body.Min.x + w_on + w_lan + ui::px(8), yt + h40),
                  ui::fade(p.border, 0.9f), 0.5f * h40, 0, std::max(ui::px(1), 1.0f));
    float sx = body.Min.x + ui::px(4);
    for (int seg = 0; seg < 2; ++seg) {
        const bool lan = seg == 1;
        const char* label = lan ? "Local network" : "Online";
        const float sw = lan ? w_lan : w_on;
        const ImVec2 a(sx, yt + ui::px(4)), b(sx + sw, yt + h40 - ui::px(4));
        const float h = b.y - a.y;
        // Both segments name their button ##net, so the label on the ID stack is what tells them
        // apart.
        ImGui::PushID(label);
        ImGui::SetCursorScreenPos(a);
        // Returns this control's focus index. Controls in one visual row pass the same number: 1
        // for the selector and the name chip, 2 for the cards, 3 for the toolbar, and 10 upwards
        // for the rooms. It is called even for an unavailable network, so the indices after it do
        // not shift.
        const int index = nav(1);
        const bool pressed = ImGui::InvisibleButton("##net", ImVec2(sw, h));
        track_hover(index);
        const bool hl = ImGui::IsItemHovered() || highlighted(index);
        const bool selected = lan == network_lan;
        const bool available = lan ? snapshot.lan_available : snapshot.online_available;
        if (selected) {
            // The gradient fills the middle and two flat rounded caps cover its ends, each
            // overlapping it by 0.3 of the height. The caps' colour (97, 64, 26) is the midpoint
            // of the gradient's (120, 82, 34) and (74, 46, 18).
            ui::fill_gradient(list, ImVec2(a.x + 0.3f * h, a.y), ImVec2(b.x - 0.3f * h, b.y), ui::rgba(120, 82, 34, 255),
                              ui::rgba(74, 46, 18, 255));
            list->AddRectFilled(a, ImVec2(a.x + 0.6f * h, b.y), ui::rgba(97, 64, 26, 255), 0.5f * h,
                                ImDrawFlags_RoundCornersLeft);
            list->AddRectFilled(ImVec2(b.x - 0.6f * h, a.y), b, ui::rgba(97, 64, 26, 255), 0.5f * h,
                                ImDrawFlags_RoundCornersRight);
            list->AddRect(a, b, ui::fade(p.accent, 0.85f), 0.5f * h, 0, std::max(ui::px(1.2f), 1.0f));
        } else if (hl) {
            list->AddRectFilled(a, b, ui::rgba(255, 220, 160, 18), 0.5f * h);
        }
        const ImVec2 ls = ui::text_size(label, ui::Font::Label, 15);
        const ui::Colour colour = !available ? ui::fade(p.text_faint, 0.6f)
                                  : selected ? ui::rgba(255, 238, 200, 255)
                                             : p.text_dim;
        ui_layout::text(list, "body", std::string("network:") + label,
                        ImVec2(a.x + (sw - ls.x) * 0.5f, a.y + rnd((h - ui::px(16)) * 0.5f)), label, ui::Font::Label,
                        15, colour, 0);
        focus_ring(a, b, 0.5f * h, index);
        ImGui::PopID();
        // An unavailable network, or any segment while busy, can still be focused but ignores
        // activation.
        if (available && !busy && activated(index, pressed)) select_network(lan);
        sx += sw;
    }
}

// The name chip: "Playing as" and the name; a click changes the hero or the
// name.
void MultiplayerScreen::draw_name_chip(const BrowserFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const ImRect& body = f.page.body;
    const float yt = f.yt, h40 = f.h40;
    // The fallback is for display only; the snapshot keeps its empty name.
    const std::string name = snapshot.player_name.empty() ? std::string("Player") : snapshot.player_name;
    // A name that comes from a profile can be changed only when the screen was opened from the
    // title. Otherwise the chip is a plain label that takes no focus index.
    const bool interactive = !name_from_profile || opened_from_title;
    const float name_w = ui::text_size(name.c_str(), ui::Font::Label, 15).x;
    const float playing_w = ui::text_size("Playing as", ui::Font::Body, 12.5f).x;
    // The 40 units are 18 before the caption, 8 between caption and name and 14 after the name. An
    // interactive chip adds 22 for the edit mark, whose centre lies 24 from the right edge.
    const float chip_w = name_w + playing_w + (interactive ? ui::px(62) : ui::px(40));
    const ImVec2 c0(body.Max.x - chip_w, yt), c1(body.Max.x, yt + h40);
    bool chip_hl = false;
    // Stays -1 for a plain label; the uses further down are all guarded by interactive.
    int chip_index = -1;
    bool chip_pressed = false;
    if (interactive) {
        ImGui::SetCursorScreenPos(c0);
        chip_index = nav(1);
        chip_pressed = ImGui::InvisibleButton("##name-chip", ImVec2(chip_w, h40));
        track_hover(chip_index);
        chip_hl = ImGui::IsItemHovered() || highlighted(chip_index);
    }
    list->AddRectFilled(c0, c1, chip_hl ? ui::rgba(48, 34, 28, 235) : ui::rgba(12, 9, 10, 210), 0.5f * h40);
    list->AddRect(c0, c1, ui::fade(chip_hl ? p.accent : p.border, 0.9f), 0.5f * h40, 0, std::max(ui::px(1), 1.0f));
    const float ty = c0.y + rnd((h40 - ui::px(16)) * 0.5f);
    multiplayer_draw::text_at(list, ImVec2(c0.x + ui::px(18), ty + ui::px(2)), "Playing as", ui::Font::Body, 12.5f,
                              p.text_faint, 0);
    multiplayer_draw::text_at(list, ImVec2(c0.x + ui::px(26) + playing_w, ty), name, ui::Font::Label, 15, p.accent, 0);
    if (interactive) {
        const float xc = c1.x - ui::px(24), yc = (c0.y + c1.y) * 0.5f, k = ui::px(7);
        const ui::Colour pc = chip_hl ? p.accent : p.text_dim;
        list->AddLine(ImVec2(xc - k, yc + k), ImVec2(xc + 0.8f * k, yc - 0.8f * k), pc, std::max(ui::px(1.6f), 1.0f));
        list->AddTriangleFilled(ImVec2(xc - k, yc + k), ImVec2(xc - 0.55f * k, yc + 0.2f * k),
                                ImVec2(xc - 0.2f * k, yc + 0.55f * k), pc);
        focus_ring(c0, c1, 0.5f * h40, chip_index);
    }
    ui_layout::item("body", "player-name", ImRect(c0, c1), chip_w, chip_w);
    // With a profile name the way to change it is to change the hero, so that is dispatched as a
    // request; a free name is edited in this screen's own dialog.
    if (interactive && activated(chip_index, chip_pressed)) {
        if (name_from_profile)
            dispatch(MultiplayerScreenActionType::change_hero);
        else
            open_dialog(Dialog::player_name);
    }
}

// Quick Play, Host a lobby and (on the local network) Join by address.
void MultiplayerScreen::draw_action_cards(const BrowserFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool busy = f.busy;
    const ImRect& body = f.page.body;
    const float s = f.s, yc0 = f.yc0, card_h = f.card_h, g = ui::px(14);
    const char* labels[3] = {"Quick Play", "Host a lobby", "Join by address"};
    // Join by address exists only on the local network, so the cards change width with the
    // selector: a body of 1000 with gaps of 14 gives two cards of 493 or three of 324.
    const int n_cards = network_lan ? 3 : 2;
    const float cwn = (body.GetWidth() - float(n_cards - 1) * g) / float(n_cards);
    int quick_index = -1;
    for (int i = 0; i < n_cards; ++i) {
        // Both edges are rounded from the unrounded position, so rounding errors do not add up and
        // the last card ends at the body's edge.
        const ImVec2 a(rnd(body.Min.x + float(i) * (cwn + g)), yc0);
        const ImVec2 b(rnd(body.Min.x + float(i) * (cwn + g) + cwn), yc0 + card_h);
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(a);
        const int index = nav(2);
        if (i == 0) quick_index = index;
        // ImGui asserts on a button of zero width, hence the minimum of one pixel.
        const bool pressed = ImGui::InvisibleButton("##card", ImVec2(std::max(b.x - a.x, 1.0f), card_h));
        track_hover(index);
        const bool hl = ImGui::IsItemHovered() || highlighted(index);
        // GetItemID refers to the last submitted item, so this must follow the button. e is the
        // blend between normal and highlighted colours used below.
        const float e = ui::animate(ImGui::GetItemID() + 1, hl ? 1.0f : 0.0f, 18);
        if (i == 0) {
            const ui::Colour cb = ui::mix(ui::rgba(52, 30, 12, 255), ui::rgba(76, 46, 16, 255), e);
            list->AddRectFilled(a, b, cb, ui::px(6));
            ui::fill_gradient(list, ImVec2(a.x + ui::px(2), a.y + ui::px(2)), ImVec2(b.x - ui::px(2), b.y - ui::px(2)),
                              ui::mix(ui::rgba(112, 74, 28, 255), ui::rgba(150, 100, 36, 255), e), cb, ui::px(6));
            list->AddRect(a, b, ui::fade(p.accent, 0.75f + 0.25f * e), ui::px(6), 0, std::max(ui::px(1.5f), 1.0f));
        } else {
            menu_theme::stone_panel(list, a, b, ui::px(6), true, 0.95f);
            if (hl)
                list->AddRect(a, b, ui::fade(p.accent, 0.35f + 0.4f * e), ui::px(6), 0, std::max(ui::px(1.2f), 1.0f));
        }
        const float icx = a.x + ui::px(32), icy = (a.y + b.y) * 0.5f, k = ui::px(10);
        const ui::Colour ic = i == 0 ? ui::rgba(255, 236, 196, 255) : p.accent;
        if (i == 0) {
            list->AddTriangleFilled(ImVec2(icx - 0.7f * k, icy - k), ImVec2(icx - 0.7f * k, icy + k), ImVec2(icx + k, icy),
                                    ic);
        } else if (i == 1) {
            list->AddLine(ImVec2(icx - k, icy), ImVec2(icx + k, icy), ic, ui::px(2.5f));
            list->AddLine(ImVec2(icx, icy - k), ImVec2(icx, icy + k), ic, ui::px(2.5f));
        } else {
            list->AddLine(ImVec2(icx - k, icy), ImVec2(icx + 0.8f * k, icy), ic, ui::px(2.5f));
            list->AddTriangleFilled(ImVec2(icx + 0.3f * k, icy - 0.7f * k), ImVec2(icx + 0.3f * k, icy + 0.7f * k),
                                    ImVec2(icx + 1.2f * k, icy), ic);
        }
        const float ts = rnd(23 * s);
        const ImVec2 tsz = title_extent(labels[i], ts, (b.x - a.x) - ui::px(70));
        ui_layout::title(list, "body", std::string("card:") + labels[i],
                         ImVec2(a.x + ui::px(58), rnd(icy - 0.5f * tsz.y)), labels[i], ts,
                         i == 0 ? ui::rgba(255, 240, 210, 255) : hl ? p.text : ui::fade(p.text, 0.88f),
                         (b.x - a.x) - ui::px(70));
        // Drawn after the icon and title so that it dims them too, but before the focus ring,
        // which keeps its full brightness.
        if (busy) list->AddRectFilled(a, b, ui::rgba(8, 6, 6, 130), ui::px(6));
        focus_ring(a, b, ui::px(6), index);
        ImGui::PopID();
        if (!busy && activated(index, pressed)) {
            if (i == 0)
                quick_play();
            else
                open_dialog(i == 1 ? Dialog::host : Dialog::join_address);
        }
    }
    // Puts the initial focus on Quick Play. The flag makes this happen once, so later frames leave
    // the player's own choice of focus alone.
    if (!browser_focus_placed && quick_index >= 0) {
        requested_focus = quick_index;
        browser_focus_placed = true;
    }
}

// The list's heading with its count, the search box, Hide full and Refresh.
void MultiplayerScreen::draw_list_toolbar(BrowserFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const ImRect& body = f.page.body;
    const float s = f.s, yl = f.yl, h36 = f.h36;
    // Filtered before the toolbar's controls run, so a typed letter or a click on Hide full
    // changes the listed rooms from the next frame on.
    f.rooms = visible_rooms();
    const std::vector<MultiplayerRoom>& rooms = f.rooms;
    const char* heading = network_lan ? "Games on your network" : "Public lobbies";
    const float hs = rnd(22 * s);
    const ImVec2 hsz = title_extent(heading, hs, 0);
    ui_layout::title(list, "body", "heading", ImVec2(rnd(body.Min.x), rnd(yl + rnd((h36 - hsz.y) * 0.5f))), heading,
                     hs, p.text, 0);
    // Counts the snapshot's rooms on the current network. With 7 of them the badge reads "7" if
    // all are visible and "3 of 7" if three are.
    const std::size_t total = std::size_t(std::count_if(
        snapshot.rooms.begin(), snapshot.rooms.end(), [&](const MultiplayerRoom& r) { return r.lan == network_lan; }));
    const std::string badge = rooms.size() == total ? std::to_string(rooms.size())
                                                    : std::to_string(rooms.size()) + " of " + std::to_string(total);
    const float bw = ui::text_size(badge.c_str(), ui::Font::Label, 12.5f).x + ui::px(16);
    // The badge starts after the measured heading, so a longer heading pushes it right. It is 20
    // units tall, centred in the 36-unit row with 8 above and below.
    const ImVec2 b0(body.Min.x + hsz.x + ui::px(12), yl + ui::px(8)), b1(b0.x + bw, yl + ui::px(28));
    list->AddRectFilled(b0, b1, ui::fade(p.accent, 0.16f), (b1.y - b0.y) * 0.5f);
    list->AddRect(b0, b1, ui::fade(p.accent, 0.45f), (b1.y - b0.y) * 0.5f, 0, 1.0f);
    ui_layout::text(list, "body", "count", ImVec2(b0.x + ui::px(8), b0.y + ui::px(3)), badge, ui::Font::Label, 12.5f,
                    p.accent, 0);

    // The controls are placed from the right edge inwards: Refresh, Hide full, then the search box
    // in what is left. They are drawn from left to right, which is also the order in which nav
    // numbers them.
    const ImVec2 r0(body.Max.x - h36, yl), r1(body.Max.x, yl + h36);
    const float full_w = ui::text_size("Hide full", ui::Font::Label, 14).x + ui::px(46);
    const ImVec2 f0(r0.x - ui::px(10) - full_w, yl), f1(r0.x - ui::px(10), yl + h36);
    const float search_right = f0.x - ui::px(10);
    // sw is unscaled, because draw_search_box passes it through ui::px, so the pixel gap is
    // divided by s first. A gap of 400 pixels at s = 2 gives 200 - 40 = 160; the limits are 120
    // and 300.
    const float sw = std::clamp((search_right - body.Min.x - hsz.x - bw) / s - 40, 120.0f, 300.0f);
    draw_search_box(f, search_right, sw);
    draw_hide_full(f, f0, f1);
    draw_refresh(f, r0, r1);
}

void MultiplayerScreen::draw_search_box(const BrowserFrame& f, float search_right, float sw) {
    const ImGuiIO& io = ImGui::GetIO();
    const float yl = f.yl, h36 = f.h36;
    ImGui::SetCursorScreenPos(ImVec2(search_right - ui::px(sw), yl));
    const int index = nav(3);
    // Has to be computed under the same ID stack as the search_box call, since comparing it with
    // the active ID is how this method knows that the field is being edited.
    const ImGuiID id = ImGui::GetID("##lobby-search");
    // Activation by pad opens the on-screen keyboard; any other activation puts the keyboard focus
    // into the box itself.
    if (focus_enabled && activate == index) {
        if (activated_by_pad) {
            open_osk(OskTarget::search_text, "Search lobbies", search_text, 95);
        } else {
            // This focuses the next widget submitted, so no other widget may come between here and
            // search_box.
            ImGui::SetKeyboardFocusHere(0);
            multiplayer_draw::start_text_input();
        }
    }
    // The flag is cleared only if this field was the active one, so a release meant for another
    // text field stays pending.
    if (release_text_field && ImGui::GetActiveID() == id) {
        ImGui::ClearActiveID();
        release_text_field = false;
    }
    // 95 bytes of text and the terminator, the same limit the on-screen keyboard gets. Longer text
    // is cut in the buffer, while search_text itself changes only when the box reports an edit.
    char buffer[96];
    const std::size_t n = std::min<std::size_t>(search_text.size(), 95);
    std::memcpy(buffer, search_text.data(), n);
    buffer[n] = '\0';
    // Read before search_box is submitted, since submitting a widget moves the cursor.
    const ImVec2 a = ImGui::GetCursorScreenPos();
    if (ui::search_box("##lobby-search", buffer, sizeof buffer, "Search", sw)) search_text = buffer;
    const ImVec2 b(a.x + ui::px(sw), a.y + h36);
    // Hovering takes the focus only while the mouse moves; otherwise a resting pointer would win
    // it back from the keys or the pad on every frame.
    if (focus_enabled && ImGui::IsMouseHoveringRect(a, b) && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0))
        focus = index;
    if (ImGui::GetActiveID() != id) {
        focus_ring(a, b, ui::px(10), index);
    }
    ui_layout::item("body", "lobby-search", ImRect(a, b), ui::px(sw), ui::px(sw));
}

void MultiplayerScreen::draw_hide_full(const BrowserFrame& f, ImVec2 f0, ImVec2 f1) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const float h36 = f.h36;
    ImGui::SetCursorScreenPos(f0);
    const int index = nav(3);
    const bool pressed = ImGui::InvisibleButton("##full", ImVec2(f1.x - f0.x, h36));
    track_hover(index);
    const bool hl = ImGui::IsItemHovered() || highlighted(index);
    list->AddRectFilled(f0, f1, hl ? ui::rgba(48, 34, 28, 235) : ui::rgba(12, 9, 10, 210), h36 * 0.5f);
    // The outline lights up for the filter being on as well as for the highlight. The square and
    // its gem depend on hide_full alone, so the state can still be read while highlighted.
    list->AddRect(f0, f1, ui::fade(hide_full || hl ? p.accent : p.border, 0.9f), h36 * 0.5f, 0,
                  std::max(ui::px(1), 1.0f));
    const ImVec2 cc(f0.x + ui::px(18), (f0.y + f1.y) * 0.5f);
    const float hsq = ui::px(6);
    list->AddRect(ImVec2(cc.x - hsq, cc.y - hsq), ImVec2(cc.x + hsq, cc.y + hsq),
                  hide_full ? p.accent : p.text_faint, ui::px(2), 0, std::max(ui::px(1.3f), 1.0f));
    if (hide_full) menu_theme::gem(list, cc, ui::px(4.5f), p.accent);
    multiplayer_draw::text_at(list, ImVec2(f0.x + ui::px(32), f0.y + rnd((h36 - ui::px(15)) * 0.5f)), "Hide full",
                              ui::Font::Label, 14, hide_full ? p.text : p.text_dim, 0);
    focus_ring(f0, f1, h36 * 0.5f, index);
    ui_layout::item("body", "filter:full", ImRect(f0, f1), 0, 0);
    // Toggled after the drawing, so the box shows its new state on the next frame. It is allowed
    // while busy, as it changes only which rooms are listed.
    if (activated(index, pressed)) hide_full = !hide_full;
}

void MultiplayerScreen::draw_refresh(const BrowserFrame& f, ImVec2 r0, ImVec2 r1) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool busy = f.busy;
    const float h36 = f.h36;
    ImGui::SetCursorScreenPos(r0);
    const int index = nav(3);
    const bool pressed = ImGui::InvisibleButton("##refresh", ImVec2(h36, h36));
    track_hover(index);
    const bool hl = ImGui::IsItemHovered() || highlighted(index);
    list->AddRectFilled(r0, r1, hl ? ui::rgba(48, 34, 28, 235) : ui::rgba(12, 9, 10, 210), h36 * 0.5f);
    list->AddRect(r0, r1, ui::fade(hl ? p.accent : p.border, 0.9f), h36 * 0.5f, 0, std::max(ui::px(1), 1.0f));
    const ImVec2 cc((r0.x + r1.x) * 0.5f, (r0.y + r1.y) * 0.5f);
    // While busy the icon turns at 6 radians a second, one turn in about 1.05 s. The product is
    // formed in double and narrowed afterwards.
    const float d = busy ? float(6 * ImGui::GetTime()) : 0.0f, rad = ui::px(8);
    const ui::Colour c = busy || hl ? p.accent : p.text_dim;
    // The arc spans 4.8 radians, about 275 degrees. The arrowhead is placed at its starting angle
    // with the same offset d, so it travels with the arc.
    list->PathArcTo(cc, rad, 0.6f + d, 5.4f + d, 18);
    list->PathStroke(c, 0, std::max(ui::px(1.8f), 1.0f));
    const ImVec2 q(cc.x + rad * std::cos(0.6f + d), cc.y + rad * std::sin(0.6f + d));
    list->AddTriangleFilled(ImVec2(q.x - ui::px(4), q.y - ui::px(1)), ImVec2(q.x + ui::px(4), q.y - ui::px(1)),
                            ImVec2(q.x, q.y + ui::px(5)), c);
    focus_ring(r0, r1, h36 * 0.5f, index);
    ui_layout::item("body", "button:Refresh", ImRect(r0, r1), 0, 0);
    // Ignored while busy, so repeated presses do not start a search on top of running work.
    if (!busy && activated(index, pressed)) search();
}

// 7. The list panel: its column captions and the rooms in a scrolling child,
// faded at the edges it scrolls past.
void MultiplayerScreen::draw_room_list(BrowserFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const ImRect& body = f.page.body;
    const float yl = f.yl;
    // 7. List panel.
    const float yp = yl + ui::px(48);
    menu_theme::stone_panel(list, ImVec2(body.Min.x, yp), body.Max, ui::px(6), false, 0.92f);
    menu_theme::frame(list, ImVec2(body.Min.x, yp), body.Max);
    // Columns are measured from the body's right edge, so the lobby names absorb any change in
    // width. draw_room_row repeats the offsets 500, 390 and 232; they must change together or the
    // cells leave their captions.
    const float xp = body.Max.x - ui::px(500), xh = body.Max.x - ui::px(390), xs = body.Max.x - ui::px(232);
    const ui::Colour caption = ui::fade(p.text_faint, 0.95f);
    ui_layout::text(list, "body", "column:LOBBY", ImVec2(body.Min.x + ui::px(26), yp + ui::px(14)), "LOBBY",
                    ui::Font::Label, 11.5f, caption, 0);
    ui_layout::text(list, "body", "column:PING", ImVec2(xp, yp + ui::px(14)), "PING", ui::Font::Label, 11.5f, caption, 0);
    ui_layout::text(list, "body", "column:HEROES", ImVec2(xh, yp + ui::px(14)), "HEROES", ui::Font::Label, 11.5f,
                    caption, 0);
    ui_layout::text(list, "body", "column:STATUS", ImVec2(xs, yp + ui::px(14)), "STATUS", ui::Font::Label, 11.5f,
                    caption, 0);
    menu_theme::rule(list, body.Min.x + ui::px(20), body.Max.x - ui::px(20), yp + ui::px(38), ui::fade(p.accent, 0.3f));

    f.l0 = ImVec2(body.Min.x + ui::px(12), yp + ui::px(46));
    f.l1 = ImVec2(body.Max.x - ui::px(12), body.Max.y - ui::px(12));
    const ImVec2 l0 = f.l0, l1 = f.l1;
    ImGui::SetCursorScreenPos(l0);
    // Without item spacing the rows stack at exactly their own height. Both style values stay in
    // force for the rows and are popped together after EndChild.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // ImGui takes a child size of zero as the remaining space and a negative one as a distance
    // from the far edge, so a tiny panel is held at one pixel. The NoNav flags keep ImGui's own
    // navigation out, because focus here runs through nav().
    ImGui::BeginChild("##lobbies", ImVec2(std::max(l1.x - l0.x, 1.0f), std::max(l1.y - l0.y, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNavInputs |
                          ImGuiWindowFlags_NoNavFocus);
    // Fetched inside the child, so the rows are clipped to the scrolling area.
    ImDrawList* rl = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < f.rooms.size(); ++i) draw_room_row(f, rl, f.rooms[i], i);
    const ImVec2 lc0 = ImGui::GetWindowPos(), lcs = ImGui::GetWindowSize();
    // The fades go on the same list after the rows and so lie over them. Each one shows only when
    // more than a pixel of content is hidden on its side.
    const float fade_h = ui::px(28);
    if (ImGui::GetScrollMaxY() - ImGui::GetScrollY() > 1)
        rl->AddRectFilledMultiColor(ImVec2(lc0.x, lc0.y + lcs.y - fade_h), ImVec2(lc0.x + lcs.x, lc0.y + lcs.y),
                                    ui::rgba(14, 10, 12, 0), ui::rgba(14, 10, 12, 0), ui::rgba(14, 10, 12, 240),
                                    ui::rgba(14, 10, 12, 240));
    if (ImGui::GetScrollY() > 1)
        rl->AddRectFilledMultiColor(lc0, ImVec2(lc0.x + lcs.x, lc0.y + fade_h), ui::rgba(14, 10, 12, 240),
                                    ui::rgba(14, 10, 12, 240), ui::rgba(14, 10, 12, 0), ui::rgba(14, 10, 12, 0));
    // EndChild is required whatever BeginChild returned, so that result is not tested.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
}

// One room: its name (or the version it lacks), ping, heroes and status, and
// on the highlighted row the join button.
void MultiplayerScreen::draw_room_row(const BrowserFrame& f, ImDrawList* rl, const MultiplayerRoom& room,
                                      std::size_t i) {
    const ui::Palette& p = ui::palette();
    const bool busy = f.busy;
    const float s = f.s;
    const ImRect& body = f.page.body;
    const float xp = body.Max.x - ui::px(500), xh = body.Max.x - ui::px(390), xs = body.Max.x - ui::px(232);
    const float row_h = ui::px(50);
    // Keyed by the room's id and not its position, so a row keeps its ImGui identity when rooms
    // come, go or change order.
    ImGui::PushID(room.id.c_str());
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // The width left in the child, so a scrollbar narrows the rows instead of covering them.
    const float rw = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 b(a.x + rw, a.y + row_h);
    ui_layout::Hideable hide = ui_layout::Hideable::begin();
    const int index = nav(10 + int(i));
    const bool pressed = ImGui::InvisibleButton("##row", ImVec2(rw, row_h));
    track_hover(index);
    // Works from the last submitted item, so it has to follow the row's button; 0.5 centres the
    // row. Without the scroll_to_focus test the focused row would be centred on every frame and
    // the list could not be scrolled away from it.
    if (focus_enabled && focus == index && scroll_to_focus) ImGui::SetScrollHereY(0.5f);
    const bool hl = ImGui::IsItemHovered() || highlighted(index);
    const bool joinable = multiplayer_room_joinable(room);
    const float mid = (a.y + b.y) * 0.5f;
    if (i % 2 == 1) rl->AddRectFilled(a, b, ui::rgba(255, 230, 190, 7), ui::px(4));
    if (hl) ui_layout::focus_bar(rl, ImRect(a, b), s, 0.9f);
    const std::string rname = room.name.empty() ? std::string("Unnamed lobby") : room.name;
    // The name starts 16 units in, so this limit ends it 14 units before the ping column.
    const float name_max = xp - a.x - ui::px(30);
    // An incompatible room needs two lines in the same row height, so its name moves up to make
    // room for the reason.
    if (room.compatible) {
        multiplayer_draw::text_at(rl, ImVec2(a.x + ui::px(16), mid - ui::px(9)), rname, ui::Font::Label, 15,
                                  joinable ? p.text : p.text_faint, name_max);
    } else {
        multiplayer_draw::text_at(rl, ImVec2(a.x + ui::px(16), a.y + ui::px(7)), rname, ui::Font::Label, 15,
                                  p.text_faint, name_max);
        multiplayer_draw::text_at(rl, ImVec2(a.x + ui::px(16), a.y + ui::px(28)), "Different game version",
                                  ui::Font::Body, 12.5f, p.danger, name_max);
    }
    multiplayer_draw::ping_bars(rl, ImVec2(xp, mid - ui::px(9)), ui::px(18), room.ping_ms);
    // A negative ping has no number to show, so only the bars are drawn.
    if (room.ping_ms >= 0)
        multiplayer_draw::text_at(rl, ImVec2(xp + ui::px(24), mid - ui::px(8)),
                                  std::to_string(room.ping_ms) + " ms", ui::Font::Body, 12.5f, p.text_dim, 0);
    // A capacity of 0 is shown as four slots and one above 8 as eight. With four slots and two
    // players, slots 0 and 1 are gems and 2 and 3 are outlines.
    const std::uint32_t slots = room.capacity == 0 ? 4 : std::min<std::uint32_t>(room.capacity, 8);
    for (std::uint32_t k = 0; k < slots; ++k) {
        const ImVec2 c(xh + ui::px(8) + float(k) * ui::px(22), mid);
        if (k < room.players) {
            menu_theme::gem(rl, c, ui::px(7.5f), multiplayer_draw::player_colour(int(k), joinable ? 1.0f : 0.5f));
        } else {
            const ImVec2 pts[4] = {ImVec2(c.x, c.y - ui::px(7)), ImVec2(c.x + ui::px(5.6f), c.y),
                                   ImVec2(c.x, c.y + ui::px(7)), ImVec2(c.x - ui::px(5.6f), c.y)};
            rl->AddPolyline(pts, 4, ui::fade(p.text_faint, 0.6f), ImDrawFlags_Closed, std::max(ui::px(1.2f), 1.0f));
        }
    }
    // Joinable is tested first; after that, compatibility tells the two refusals apart. A
    // compatible room that cannot be joined is labelled full, so another reason in
    // multiplayer_room_joinable would need its own text here and in the colour below.
    const char* status = joinable ? (room.in_game ? "In game" : "Open") : room.compatible ? "Full" : "Incompatible";
    const ui::Colour sc = joinable ? (room.in_game ? p.accent : p.success) : room.compatible ? p.text_faint : p.danger;
    rl->AddCircleFilled(ImVec2(xs + ui::px(5), mid), ui::px(3.5f), sc);
    multiplayer_draw::text_at(rl, ImVec2(xs + ui::px(16), mid - ui::px(8)), status, ui::Font::Label, 14, sc, 0);
    // Only a picture of a button: the whole row is the click target, and a press here activates
    // the row.
    if (hl && joinable) {
        const char* join = room.in_game ? "Drop in" : "Join";
        const float jw = ui::text_size(join, ui::Font::Label, 14).x + ui::px(36);
        const ImVec2 j0(b.x - ui::px(10) - jw, mid - ui::px(15)), j1(b.x - ui::px(10), mid + ui::px(15));
        ui::fill_gradient(rl, j0, j1, ui::rgba(150, 100, 36, 255), ui::rgba(92, 56, 20, 255), ui::px(3));
        rl->AddRect(j0, j1, p.accent, ui::px(3), 0, std::max(ui::px(1.2f), 1.0f));
        multiplayer_draw::text_at(rl, ImVec2(j0.x + ui::px(18), j0.y + rnd((j1.y - j0.y - ui::px(15)) * 0.5f)), join,
                                  ui::Font::Label, 14, ui::rgba(255, 240, 210, 255), 0);
        ui_layout::item("body", std::string("button:") + join, ImRect(j0, j1), 0, 0);
    }
    const std::string key = "room:" + room.id;
    ui_layout::item("body", key, ImRect(a, b), 0, 0);
    hide.end(a.y, b.y, key);
    ImGui::PopID();
    // room refers to the frame's own copy in f.rooms, so its id stays valid during the call even
    // if dispatch changes the snapshot.
    if (joinable && !busy && activated(index, pressed))
        dispatch(MultiplayerScreenActionType::join_room, room.id);
}

// 9. Empty list: why, and what to do.
void MultiplayerScreen::draw_empty_list(const BrowserFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool busy = f.busy;
    const float s = f.s;
    const ImVec2 l0 = f.l0, l1 = f.l1;
    const float ex = (l0.x + l1.x) * 0.5f, ey = (l0.y + l1.y) * 0.5f;
    std::string title, subtitle;
    // The first matching reason wins: running work, then the player's own filter, then an
    // unavailable network, and last a list with nothing in it.
    if (busy) {
        ui::spinner(ImVec2(ex, ey - ui::px(44)), ui::px(12), p.accent);
        title = network_lan ? "Looking for games..." : "Searching for lobbies...";
    } else if (!search_text.empty() || hide_full) {
        title = "No lobbies match";
        subtitle = "Clear the search or show full lobbies.";
    } else if (network_lan && !snapshot.lan_available) {
        title = "Local network unavailable";
        subtitle = "Check your network connection.";
    } else if (!network_lan && !snapshot.online_available) {
        title = "Online play unavailable";
        subtitle = "Try Local network instead.";
    } else {
        title = network_lan ? "No games on your network yet" : "No public lobbies right now";
        subtitle = "Host one and others will see it here.";
    }
    const float ts = rnd(24 * s);
    const ImVec2 tsz = title_extent(title, ts, 0);
    // The title's bottom edge sits on the panel's middle line and the subtitle starts 8 units
    // under it, so the pair stays centred whatever the title's height. The busy state leaves the
    // subtitle empty.
    ui_layout::title(list, "body", "empty", ImVec2(ex - 0.5f * tsz.x, ey - tsz.y), title.c_str(), ts, p.text, 0);
    if (!subtitle.empty()) {
        const ImVec2 ssz = ui::text_size(subtitle.c_str(), ui::Font::Body, 14);
        ui_layout::text(list, "body", "empty-subtitle", ImVec2(ex - 0.5f * ssz.x, ey + ui::px(8)), subtitle,
                        ui::Font::Body, 14, p.text_dim, 0);
    }
}

void MultiplayerScreen::draw_browser_footer(const BrowserFrame& f) {
    ImDrawList* list = f.list;
    const bool busy = f.busy;
    const ImRect& footer = f.page.footer;
    const float cx = f.page.cx;
    // 10. Footer prompts.
    const ui_layout::Device device = multiplayer_draw::prompt_device();
    const bool keyboard = device == ui_layout::Device::Keyboard;
    // The labels double as keys: the click handling at the end compares them as text, so a renamed
    // label has to be changed there too.
    std::vector<ui_layout::Prompt> prompts = {
        {menu_theme::FaceDown, -1, "Enter", nullptr, "Select"},
        {menu_theme::ShoulderLeft, menu_theme::ShoulderRight, "", nullptr, "Online / LAN"},
        {menu_theme::FaceLeft, -1, "", nullptr, "Quick Play"},
        {menu_theme::FaceUp, -1, "F5", nullptr, "Refresh"},
        {menu_theme::Start, -1, "", nullptr, "Host"},
        {menu_theme::FaceRight, -1, "Esc", nullptr, "Back"},
    };
    if (keyboard) multiplayer_draw::keyboard_prompts(prompts, true);
    const float ph = ui::px(24);
    // The prompts are laid out twice. The first pass has no draw list and serves only to get the
    // width needed for centring, so logging is off for it; otherwise the prompts would be recorded
    // a second time. The earlier setting is put back, as logging may have been off already.
    const bool was = ui_layout::log().enabled;
    ui_layout::log().enabled = false;
    const float pw = ui_layout::prompts(nullptr, ImVec2(0, 0), ph, footer.GetWidth(), prompts, device, false, nullptr);
    ui_layout::log().enabled = was;
    std::vector<ImRect> rects;
    ui_layout::prompts(list, ImVec2(rnd(cx - pw * 0.5f), footer.Min.y + rnd((footer.GetHeight() - ph) * 0.5f)), ph,
                       footer.GetWidth(), prompts, device, false, &rects);
    for (std::size_t i = 0; i < rects.size() && i < prompts.size(); ++i)
        ui_layout::item("footer", "prompt:" + prompts[i].label, rects[i], 0, 0);
    const int clicked = ui_layout::prompt_clicks(rects);
    // An open dialog covers the page, so footer clicks are ignored until it closes.
    if (clicked >= 0 && clicked < int(prompts.size()) && dialog == Dialog::none) {
        const std::string& what = prompts[std::size_t(clicked)].label;
        // Back is handled ahead of the busy test, so the player can leave while work is running;
        // the other actions wait until it ends.
        if (what == "Back") {
            close();
        } else if (!busy) {
            if (what == "Refresh") search();
            if (what == "Quick Play") quick_play();
            if (what == "Host") open_dialog(Dialog::host);
            if (what == "Online / LAN") select_network(!network_lan);
        }
    }
}

}  // namespace qel
