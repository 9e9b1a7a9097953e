// The multiplayer screen's lobby page: the room's title and status line, the
// four seats as cards (occupied with the member's initial, name, class and
// chips, or open), the LAN host's address with "Copy address", and the
// footer: leave or close the lobby, start the game, go back to it, or wait
// for the host.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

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

using multiplayer_draw::player_colour;
using multiplayer_draw::rnd;
using ui_screens::title_extent;

// Draws one lobby frame from the current snapshot and acts on its buttons in the same pass.
// draw_lobby fills a LobbyFrame and hands it down: draw_seats adds the grid's measures and the
// seat count, which the address row and footer read, and the footer adds the left edge of its
// buttons, which limits the prompts. These calls therefore have to keep their order. Seats are
// worked out anew each frame from the members' slots, and the seat number, not the member, picks
// the caption, colour and class name.
constexpr const char* kClassNames[4] = {"Warrior", "Valkyrie", "Wizard", "Archer"};
// A middle dot in UTF-8 with two spaces on either side. It is a plain char pointer, so one operand
// beside it must be a std::string for + to join them.
constexpr const char* kDot = "  \xC2\xB7  ";

// The first UTF-8 character; a one-byte one in capitals.
std::string initial_of(const std::string& name) {
    // An empty name falls back to "Player", which also guarantees that n[0] is a real character.
    const std::string n = name.empty() ? std::string("Player") : name;
    std::string out(1, n[0]);
    // Continuation bytes have the form 10xxxxxx. A name starting with C3 A9 keeps both bytes and
    // its case; "bob" gives "B".
    for (std::size_t i = 1; i < n.size() && (static_cast<unsigned char>(n[i]) & 0xC0) == 0x80; ++i) out += n[i];
    // toupper is undefined for negative values other than EOF, and char may be signed, so the byte
    // is cast first.
    if (out.size() == 1) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

void diamond(ImDrawList* list, ImVec2 c, float rx, float ry, ui::Colour colour, float thickness, bool filled) {
    // Top, right, bottom, left: clockwise on screen, the order ImGui wants for smooth filled
    // edges. rx and ry are half the width and height; the thickness counts only for an outline.
    const ImVec2 pts[4] = {ImVec2(c.x, c.y - ry), ImVec2(c.x + rx, c.y), ImVec2(c.x, c.y + ry), ImVec2(c.x - rx, c.y)};
    if (filled)
        list->AddConvexPolyFilled(pts, 4, colour);
    else
        list->AddPolyline(pts, 4, colour, ImDrawFlags_Closed, thickness);
}

}  // namespace

// Members on the four seats: their own slot first, the rest on the lowest
// free seats; one beyond four is not shown.
std::array<int, 4> multiplayer_seating(const std::vector<MultiplayerMember>& members) {
    // Each entry is an index into members, or -1 for an open seat.
    std::array<int, 4> seat{-1, -1, -1, -1};
    std::vector<bool> placed(members.size(), false);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::uint32_t s = members[i].slot;
        // The value is unsigned, so one comparison covers the range. A slot of 4 or more, or one
        // already taken, leaves the member for the second pass.
        if (s < 4 && seat[s] < 0) {
            seat[s] = int(i);
            placed[i] = true;
        }
    }
    // Runs only after all slots have been claimed, so a leftover cannot take a seat that a later
    // member owns. Slots 2, 2, 0 give seats {2, 1, 0, -1}: the second member loses seat 2 and
    // moves to seat 1.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (placed[i]) continue;
        for (int& s : seat)
            if (s < 0) {
                s = int(i);
                break;
            }
    }
    return seat;
}

// One frame of the lobby: its regions, what the room is, and the seat cards'
// grid.
struct MultiplayerScreen::LobbyFrame {
    float s = 1;
    // Copied from the snapshot once, at the start of the frame.
    bool busy = false, hosting = false, launched = false;
    ImDrawList* list = nullptr;
    multiplayer_draw::PageRegions page;
    // The column's centre and the body's width; text limits in the header are fractions of this
    // width.
    float cx = 0, cw = 0;
    bool lan = false;
    bool address_row = false;  // the LAN host's address and "Copy address"
    bool wide = false;         // four cards in a row, else two
    // Set by draw_seats. The address row is placed from these two together with wide.
    float ch = 0, yg = 0;      // the cards' height and the grid's top
    // Seats taken, so at most 4 even when the room lists more members.
    int occupied = 0;
    float leave_x = 0;  // where the footer's buttons begin
};

// Fixes the regions first, since everything below is placed inside them, then draws from top to
// bottom.
void MultiplayerScreen::draw_lobby(float s) {
    LobbyFrame f;
    f.s = s;
    f.busy = snapshot.busy, f.hosting = snapshot.hosting, f.launched = snapshot.launched;
    f.list = ImGui::GetWindowDrawList();

    // 1. Regions.
    f.page = multiplayer_draw::page_regions(s, 78, 58);
    f.cx = f.page.cx, f.cw = f.page.body.GetWidth();
    heading_bottom_ = f.page.header.Max.y;

    // 2. The room's network.
    f.lan = network_lan;
    for (const MultiplayerRoom& r : snapshot.rooms)
        if (r.id == snapshot.room_id) {
            f.lan = r.lan;
            break;
        }

    // 3. Title and status line.
    draw_lobby_header(f);
    draw_seats(f);
    // 9. Address row.
    if (f.address_row) draw_address_row(f);
    // 10. Footer buttons.
    draw_lobby_footer(f);
    // 11. Footer prompts.
    draw_lobby_prompts(f);
}

// Heading with a centred status line under it. The line grows by parts: network, then the address
// for a LAN host, the running game and the snapshot's status, each after a dot.
void MultiplayerScreen::draw_lobby_header(const LobbyFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool busy = f.busy, hosting = f.hosting, launched = f.launched, lan = f.lan;
    const ImRect& header = f.page.header;
    const float cx = f.cx, cw = f.cw, s = f.s;
    const ImVec2 head =
        ui_layout::heading(list, "header", "title", cx, header.Min.y, current_room_name(), rnd(36 * s), 0.6f * cw);
    std::string line = lan ? std::string("Local network") + kDot + "Drop-in / drop-out"
                           : std::string("Online") + kDot + "Public" + kDot + "Drop-in / drop-out";
    if (lan && hosting && !snapshot.lan_address.empty()) line += kDot + snapshot.lan_address;
    if (launched) line += std::string(kDot) + "Game in progress";
    if (!snapshot.status.empty()) line += kDot + snapshot.status;
    {
        // The spinner's 20 pixels are part of the centred width. With 200 of text at scale 1, the
        // pair takes 220: the spinner's space starts at cx - 110 and the text at cx - 90.
        const float w = ui::text_size(line.c_str(), ui::Font::Body, 14).x + (busy ? ui::px(20) : 0);
        // head.y is the height of the drawn heading, so a taller title pushes the status line
        // down.
        const float xs = cx - 0.5f * w, y = header.Min.y + head.y + ui::px(6);
        if (busy) ui::spinner(ImVec2(xs + ui::px(6), y + ui::px(9)), ui::px(5), p.accent);
        ui_layout::text(list, "header", "status", ImVec2(busy ? xs + ui::px(20) : xs, y), line, ui::Font::Body, 14,
                        p.text_dim, 0.8f * cw);
    }
}

// 4-5. The four seats as cards, two or four in a row.
void MultiplayerScreen::draw_seats(LobbyFrame& f) {
    const ImRect& body = f.page.body;
    const std::array<int, 4> seat = multiplayer_seating(snapshot.members);
    f.occupied = int(std::count_if(seat.begin(), seat.end(), [](int v) { return v >= 0; }));
    f.address_row = f.lan && f.hosting && !snapshot.lan_address.empty();
    const float bw = body.GetWidth();
    // From 760 design pixels up the cards stand in one row of four, below that in two rows of two.
    f.wide = bw >= ui::px(760);
    const int columns = f.wide ? 4 : 2;
    float avail = body.GetHeight() - ui::px(24);
    // Room for the address row is taken off before the cards are sized, otherwise they could grow
    // over it.
    if (f.address_row) avail -= ui::px(60);
    // At scale 1 a body 500 high without an address row leaves 476: wide cards stop at the upper
    // bound of 380, narrow ones get (476 - 18) / 2 = 229 and stop at 220.
    f.ch = f.wide ? std::clamp(avail, ui::px(220), ui::px(380))
                  : std::clamp((avail - ui::px(18)) * 0.5f, ui::px(130), ui::px(220));
    const float block = f.wide ? f.ch : 2 * f.ch + ui::px(18);
    // Two fifths of the spare height go above the grid, at least 12 pixels. With 476 available and
    // a block of 380 that is 96 * 0.4 = 38.4, rounded to 38.
    f.yg = body.Min.y + rnd(std::max((avail - block) * 0.4f, ui::px(12)));
    const float cwc = (bw - float(columns - 1) * ui::px(18)) / float(columns);
    bool any_empty = false;
    for (int k = 0; k < 4; ++k) {
        const int col = k % columns, row = k / columns;
        // Both edges are rounded from the exact position, so errors do not add up across the row.
        // For a body 1000 wide at scale 1, cards are 236.5 wide and the second one runs from 254.5
        // to 491, drawn from 255.
        const float left = rnd(body.Min.x + float(col) * (cwc + ui::px(18)));
        const float right = rnd(body.Min.x + float(col) * (cwc + ui::px(18)) + cwc);
        const float top = f.yg + float(row) * (f.ch + ui::px(18)), bottom = top + f.ch;
        if (seat[std::size_t(k)] >= 0) {
            draw_member_card(f, k, snapshot.members[std::size_t(seat[std::size_t(k)])], ImVec2(left, top),
                             ImVec2(right, bottom));
        } else {
            any_empty = true;
            draw_open_seat(f, k, ImVec2(left, top), ImVec2(right, bottom));
        }
    }
    // The open seats pulse with time and need a new frame each time; a full lobby asks for none
    // here.
    if (any_empty) ui::request_frames(1);
}

// An occupied seat: the player's colour, ping, the initial in a diamond, the
// name, the class and the Host / You chips.
void MultiplayerScreen::draw_member_card(const LobbyFrame& f, int k, const MultiplayerMember& m, ImVec2 a, ImVec2 b) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool wide = f.wide;
    const float ch = f.ch;
    const float left = a.x, top = a.y, right = b.x;
    const std::string caption = "Player " + std::to_string(k + 1);
    const ui::Colour cream = ui::rgba(250, 238, 214, 255);
    menu_theme::stone_panel(list, a, b, ui::px(6), true, 0.96f);
    list->AddRectFilled(ImVec2(left + ui::px(2), top + ui::px(2)), ImVec2(right - ui::px(2), top + ui::px(6)),
                        player_colour(k, 0.95f), ui::px(6), ImDrawFlags_RoundCornersTop);
    // The seat's colour fades from alpha 0.22 below the top strip to nothing at 45 percent of the
    // card's height.
    list->AddRectFilledMultiColor(ImVec2(left + ui::px(2), top + ui::px(6)),
                                  ImVec2(right - ui::px(2), top + 0.45f * ch), player_colour(k, 0.22f),
                                  player_colour(k, 0.22f), player_colour(k, 0), player_colour(k, 0));
    // The local player's card gets the theme's frame, the others a thin edge in their colour.
    if (m.local)
        menu_theme::frame(list, a, b);
    else
        list->AddRect(a, b, ui::fade(player_colour(k, 1), 0.45f), ui::px(6), 0, std::max(ui::px(1), 1.0f));
    multiplayer_draw::text_at(list, ImVec2(left + ui::px(16), top + ui::px(16)), caption, ui::Font::Label,
                              12.5f, player_colour(k, 1), 0);
    // A negative ping means unknown and hides both bars and number. The local player has no ping
    // shown either.
    if (!m.local && m.ping_ms >= 0) {
        multiplayer_draw::ping_bars(list, ImVec2(right - ui::px(32), top + ui::px(14)), ui::px(16), m.ping_ms);
        const std::string ms = std::to_string(m.ping_ms) + " ms";
        const float w = ui::text_size(ms.c_str(), ui::Font::Body, 11.5f).x;
        // Right-aligned: the measured width is taken off so the number ends 8 pixels left of the
        // bars.
        multiplayer_draw::text_at(list, ImVec2(right - ui::px(40) - w, top + ui::px(16)), ms, ui::Font::Body,
                                  11.5f, p.text_dim, 0);
    }
    // The diamond grows with a wide card within bounds: a height of 380 gives 60.8, held at 52.
    // Initial, name and chips are all placed from this radius.
    const float r = wide ? std::clamp(0.16f * ch, ui::px(32), ui::px(52)) : ui::px(24);
    const ImVec2 c = wide ? ImVec2((left + right) * 0.5f, top + 0.4f * ch)
                          : ImVec2(left + ui::px(18) + r, top + ui::px(44) + r);
    list->AddCircleFilled(c, 1.9f * r, player_colour(k, 0.07f), 40);
    diamond(list, c, 0.95f * r, 1.15f * r, ui::rgba(16, 12, 12, 245), 0, true);
    diamond(list, c, 0.95f * r, 1.15f * r, player_colour(k, 1), std::max(ui::px(2.2f), 1.5f), false);
    diamond(list, c, 0.76f * r, 0.92f * r, player_colour(k, 0.4f), std::max(ui::px(1), 1.0f), false);
    const std::string ini = initial_of(m.name);
    const float si = rnd(1.05f * r);
    const ImVec2 isz = title_extent(ini, si, 0);
    // The factor 0.52 lifts the letter slightly above the exact middle. The member's id in the
    // name keeps the log entries of different cards apart.
    ui_layout::title(list, "body", "cardline1:initial-" + m.id,
                     ImVec2(rnd(c.x - 0.5f * isz.x), rnd(c.y - 0.52f * isz.y)), ini.c_str(), si, cream, 0);

    const std::string shown = m.name.empty() ? std::string("Player") : m.name;
    const float area = wide ? left + ui::px(12) : c.x + r + ui::px(16);
    // The width left of the right margin. At scale 1 a narrow card's text starts 82 pixels in (18
    // + 2 * 24 + 16), so 94 of the card's width are lost to it.
    const float maxw = right - area - ui::px(12);
    const float ny = wide ? c.y + 1.15f * r + ui::px(18) : top + ui::px(40);
    // Fitted before measuring, so the centring uses the text that is really drawn.
    const std::string fitted = ui::fit_end(shown, ui::Font::Label, 22, maxw);
    const ImVec2 nsz = ui::text_size(fitted.c_str(), ui::Font::Label, 22);
    const float nx = wide ? (left + right) * 0.5f - 0.5f * nsz.x : area;
    ui_layout::text(list, "body", "cardtitle:name-" + m.id, ImVec2(nx, ny), fitted, ui::Font::Label, 22, p.text,
                    0);
    // Chosen by seat; the member's data has no part in it. k must be 0 to 3.
    const char* cls = kClassNames[k];
    const float clw = ui::text_size(cls, ui::Font::Body, 12.5f).x;
    ui_layout::text(list, "body", "class:" + m.id,
                    ImVec2(wide ? (left + right) * 0.5f - 0.5f * clw : area, ny + nsz.y + ui::px(2)), cls,
                    ui::Font::Body, 12.5f, p.text_faint, 0);
    struct Chip {
        const char* label;
        ui::Colour colour;
    };
    // One member can have both chips, when the host is the local player.
    std::vector<Chip> chips;
    if (m.host) chips.push_back({"Host", p.accent});
    if (m.local) chips.push_back({"You", player_colour(k, 1)});
    // The row's full width is needed before the first chip, as wide cards centre it. Texts of 26
    // and 22 at scale 1 give 46 + 42 + 8 = 96, so the row starts 48 left of the middle.
    float total = 0;
    for (const Chip& q : chips) total += ui::text_size(q.label, ui::Font::Label, 11.5f).x + ui::px(20);
    // size() is unsigned, and without the check an empty list would make size() - 1 wrap round to
    // a huge number.
    if (!chips.empty()) total += float(chips.size() - 1) * ui::px(8);
    float qx = wide ? (left + right) * 0.5f - 0.5f * total : area;
    const float qy = ny + nsz.y + ui::px(26);
    for (const Chip& q : chips) {
        const float qw = ui::text_size(q.label, ui::Font::Label, 11.5f).x + ui::px(20);
        const ImVec2 q0(qx, qy), q1(qx + qw, qy + ui::px(20));
        list->AddRectFilled(q0, q1, ui::fade(q.colour, 0.14f), ui::px(3));
        list->AddRect(q0, q1, ui::fade(q.colour, 0.6f), ui::px(3), 0, 1.0f);
        ui_layout::text(list, "body", std::string("chip:") + q.label + "-" + m.id,
                        ImVec2(rnd(q0.x + ui::px(10)), rnd(q0.y + ui::px(3))), q.label, ui::Font::Label, 11.5f,
                        q.colour, 0);
        qx += qw + ui::px(8);
    }
    ui_layout::item("body", "card:member-" + m.id, ImRect(a, b), 0, 0);
}

// An open seat, pulsing: "Open seat", or "Can drop in" once the game runs.
void MultiplayerScreen::draw_open_seat(const LobbyFrame& f, int k, ImVec2 a, ImVec2 b) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool wide = f.wide, launched = f.launched;
    const float ch = f.ch, s = f.s;
    const float left = a.x, top = a.y, right = b.x;
    const std::string caption = "Player " + std::to_string(k + 1);
    menu_theme::stone_panel(list, a, b, ui::px(6), false, 0.7f);
    const float t = float(ImGui::GetTime());
    // Swings between 0.3 and 0.55 about every 3.1 seconds. Adding k shifts the phase, so
    // neighbouring seats do not pulse together.
    const float pulse = 0.3f + 0.25f * (0.5f + 0.5f * std::sin(2 * t + float(k)));
    list->AddRect(a, b, ui::fade(player_colour(k, 1), 0.6f * pulse), ui::px(6), 0, std::max(ui::px(1), 1.0f));
    multiplayer_draw::text_at(list, ImVec2(left + ui::px(16), top + ui::px(16)), caption, ui::Font::Label,
                              12.5f, player_colour(k, 0.55f), 0);
    const float r = wide ? std::clamp(0.13f * ch, ui::px(26), ui::px(42)) : ui::px(20);
    // The diamond sits in the middle in both layouts, unlike on a member's card, since there is no
    // text beside it.
    const ImVec2 c((left + right) * 0.5f, top + 0.4f * ch);
    diamond(list, c, 0.95f * r, 1.15f * r, ui::fade(p.text_faint, pulse + 0.1f), std::max(ui::px(1.5f), 1.0f),
            false);
    const std::string open = launched ? "Can drop in" : "Open seat";
    const float os = rnd(20 * s);
    const ImVec2 osz = title_extent(open, os, 0);
    ui_layout::title(list, "body", "open:" + std::to_string(k),
                     ImVec2(rnd(c.x - 0.5f * osz.x), c.y + 1.15f * r + ui::px(18)), open.c_str(), os,
                     ui::fade(p.text_dim, 0.8f), 0);
}

void MultiplayerScreen::draw_address_row(const LobbyFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool wide = f.wide;
    const float ch = f.ch, yg = f.yg, cx = f.cx;
    // Just below the last row of cards. With yg = 100 and ch = 200 at scale 1, one row gives 318
    // and two give 536.
    const float ye = yg + float(wide ? 1 : 2) * (ch + ui::px(18));
    const std::string text = "Friends can join by address: " + snapshot.lan_address;
    const float tw = ui::text_size(text.c_str(), ui::Font::Label, 14).x;
    // Text, a gap of 16 and the button's 154 are centred as one group; the 154 has to match the
    // width passed to the button.
    const float xa = rnd(cx - 0.5f * (ui::px(16) + tw + ui::px(154)));
    ui_layout::text(list, "body", "address", ImVec2(xa, ye + ui::px(10)), text, ui::Font::Label, 14, p.text_dim, 0);
    ImGui::SetCursorScreenPos(ImVec2(xa + tw + ui::px(16), ye));
    // One index ties hover, focus ring and activation to this button, so the same value goes to
    // all three.
    const int index = nav(5);
    const bool pressed = ui::button("Copy address", ui::Kind::Secondary, 154, true, 36);
    // GetItemRectMin and GetItemRectMax report the last ImGui item, so they have to be read before
    // another one is submitted.
    track_hover(index);
    const ImVec2 q0 = ImGui::GetItemRectMin(), q1 = ImGui::GetItemRectMax();
    focus_ring_on_item(index);
    ui_layout::item("body", "button:Copy address", ImRect(q0, q1), 0, 0);
    if (activated(index, pressed)) {
        // A set_clipboard hook takes the place of ImGui's clipboard when it is set.
        if (set_clipboard)
            set_clipboard(snapshot.lan_address);
        else
            ImGui::SetClipboardText(snapshot.lan_address.c_str());
    }
}

// Leave or close the lobby, and start the game, go back to it, or wait for
// the host.
void MultiplayerScreen::draw_lobby_footer(LobbyFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool busy = f.busy, hosting = f.hosting, launched = f.launched;
    const ImRect& footer = f.page.footer;
    const int occupied = f.occupied;
    const float yb = footer.Min.y + rnd((footer.GetHeight() - ui::px(44)) * 0.5f);
    // Width of whatever stands at the right: 190, 210, or the waiting text plus 40 for its spinner
    // and margins. The numbers and the text must match those used in the drawing below.
    const float wr = launched  ? ui::px(190)
                     : hosting ? ui::px(210)
                               : ui::text_size("Waiting for the host to start", ui::Font::Label, 14).x + ui::px(40);
    const float xr = footer.Max.x - wr;
    // Buttons are laid out from the right edge. For a host with the footer ending at 1200 at scale
    // 1, the start button begins at 990 and "Close lobby" at 828.
    f.leave_x = xr - ui::px(12) - ui::px(150);
    const float leave_x = f.leave_x;
    // right_index stays -1 when a guest waits and there is no right button.
    int leave_index = -1, right_index = -1;
    {
        ImGui::SetCursorScreenPos(ImVec2(leave_x, yb));
        leave_index = nav(6);
        const bool pressed =
            ui::button(hosting ? "Close lobby##leave" : "Leave lobby##leave", ui::Kind::Secondary, 150, true, 44);
        track_hover(leave_index);
        const ImVec2 q0 = ImGui::GetItemRectMin(), q1 = ImGui::GetItemRectMax();
        focus_ring_on_item(leave_index);
        ui_layout::item("footer", "button:Leave", ImRect(q0, q1), 0, 0);
        if (activated(leave_index, pressed)) request_leave();
    }
    const bool can_start = !launched && !snapshot.members.empty() && !busy;
    if (launched || hosting) {
        ImGui::SetCursorScreenPos(ImVec2(xr, yb));
        right_index = nav(6);
        // Seats, not members, are counted: three taken give "Start game  (3/4)". The log cuts the
        // label at "##"; "Back to game" has none, so find returns npos and substr keeps the whole
        // string.
        const std::string label =
            launched ? std::string("Back to game") : "Start game  (" + std::to_string(occupied) + "/4)##start";
        const bool pressed = ui::button(label.c_str(), ui::Kind::Primary, launched ? 190 : 210, launched || can_start, 44);
        track_hover(right_index);
        const ImVec2 q0 = ImGui::GetItemRectMin(), q1 = ImGui::GetItemRectMax();
        focus_ring_on_item(right_index);
        ui_layout::item("footer", launched ? "button:Back to game" : "button:Start game", ImRect(q0, q1), 0, 0);
        // The shown label too, so the log tells how many seats are taken.
        ui_layout::item("footer", "label:" + label.substr(0, label.find("##")), ImRect(q0, q1), 0, 0);
        // A running game comes first, so host and guest alike get the way back. It ends the screen
        // by setting both flags, without dispatching an action.
        if (launched) {
            if (activated(right_index, pressed)) finished = back_to_game = true;
        } else if (can_start && activated(right_index, pressed)) {
            dispatch(MultiplayerScreenActionType::launch);
        }
    } else {
        const float fy = (footer.Min.y + footer.Max.y) * 0.5f;
        ui::spinner(ImVec2(xr + ui::px(10), fy), ui::px(7), p.accent);
        ui_layout::text(list, "footer", "waiting", ImVec2(xr + ui::px(26), fy - ui::px(9)),
                        "Waiting for the host to start", ui::Font::Label, 14, p.accent, 0);
    }
    // Done once: the first frame puts the focus on the right button if there is one, else on
    // leave. Later frames leave the player's choice alone, even when the right button appears
    // afterwards.
    if (!lobby_focus_placed) {
        requested_focus = right_index >= 0 ? right_index : leave_index;
        lobby_focus_placed = true;
    }
}

// Reads leave_x, so it has to run after draw_lobby_footer.
void MultiplayerScreen::draw_lobby_prompts(const LobbyFrame& f) {
    ImDrawList* list = f.list;
    const bool hosting = f.hosting, launched = f.launched;
    const ImRect& footer = f.page.footer;
    const float leave_x = f.leave_x;
    const ui_layout::Device device = multiplayer_draw::prompt_device();
    std::vector<ui_layout::Prompt> prompts = {{menu_theme::FaceDown, -1, "Enter", nullptr, "Select"}};
    // Has no key name, so on the keyboard device keyboard_prompts removes it.
    if (hosting && !launched && !snapshot.members.empty())
        prompts.push_back({menu_theme::Start, -1, "", nullptr, "Start game"});
    // Must be added last: on a keyboard "Options" is inserted before the final prompt, which keeps
    // this one at the end.
    prompts.push_back(
        {menu_theme::FaceRight, -1, "Esc", nullptr, launched ? "Back to game" : hosting ? "Close lobby" : "Leave"});
    if (device == ui_layout::Device::Keyboard) multiplayer_draw::keyboard_prompts(prompts, true);
    std::vector<ImRect> rects;
    const float ph = ui::px(24);
    // The prompts may use the space up to 12 pixels before the leave button; in a narrow footer
    // that is held at 0 instead of going negative.
    ui_layout::prompts(list, ImVec2(footer.Min.x, footer.Min.y + rnd((footer.GetHeight() - ph) * 0.5f)), ph,
                       std::max(leave_x - footer.Min.x - ui::px(12), 0.0f), prompts, device, false, &rects);
    // Bounded by both lists, so each rectangle is logged only with a prompt that exists.
    for (std::size_t i = 0; i < rects.size() && i < prompts.size(); ++i)
        ui_layout::item("footer", "prompt:" + prompts[i].label, rects[i], 0, 0);
}

}  // namespace qel
