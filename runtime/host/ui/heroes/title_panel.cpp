// The title screen's hero panel: its sheets, layout, cards and input.
#include "runtime/host/ui/heroes/title_panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include "runtime/heroes/portrait_pictures.h"
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/profile/heroes.h"
#include "runtime/scene/texture_packs/texture_packs.h"

namespace qel::hero_overlay {
namespace {

namespace fs = std::filesystem;

// Draws the title screen's list of saved heroes and handles the input for it. Each frame
// draw_title takes the overlay's snapshot, brings the face and thumbnail sheets up to date, lays
// out the panel and records the card rectangles in TitleState. title_process_event tests mouse
// events against those rectangles and changes the selection, which the next draw scrolls into
// view. Class faces load on another thread, but the sheets are written only from draw_title, which
// polls for the result. The state lives in process-wide statics without locks, so drawing and
// input must share one thread.
constexpr int kSheet = 1024, kFace = 128, kThumbW = 320, kThumbH = 180, kThumbCells = 15;

float rnd(float v) { return std::round(v); }

// Caps alpha at 255, so callers such as shadow_of may pass more.
ImU32 rgb(int r, int g, int b, std::uint32_t a) { return ui::rgba(r, g, b, int(std::min<std::uint32_t>(a, 255))); }

ImU32 opaque(std::uint32_t rrggbb) {
    return ui::rgba(int(rrggbb >> 16 & 0xFF), int(rrggbb >> 8 & 0xFF), int(rrggbb & 0xFF));
}

// `known` says whether the other fields count. `below` decides which end of the panel gives way:
// draw_title ends it above `top` when the slots are below, and otherwise starts it under `bottom`.
struct SlotArea {
    bool known = false, below = false;
    float top = 0, bottom = 0;
};
// process-wide: kept across the frames of the one interface the process draws
SlotArea g_slots;

// Left and top edges are inside, right and bottom are not. A zeroed rectangle therefore contains
// no point, which is how cards scrolled out of view avoid being hit.
bool inside(const std::array<float, 4>& r, float x, float y) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; }

// Copies a picture into a sheet at (x, y), clipped to the sheet.
void upload(ui::HeldTexture& sheet, const hero_roster::Image& picture, int x, int y) {
    // Clips at the right and bottom of the whole sheet, not at a cell, so a picture larger than
    // its cell would overwrite its neighbours. x and y must not be negative.
    for (int row = 0; row < picture.height && y + row < sheet.height; ++row)
        for (int col = 0; col < picture.width && x + col < sheet.width; ++col)
            sheet.pixels[std::size_t(y + row) * std::size_t(sheet.width) + std::size_t(x + col)] =
                picture.pixels[std::size_t(row) * std::size_t(picture.width) + std::size_t(col)];
    sheet.touch();
}

// Called every frame and never waits. It moves from requested to loaded, and draw_emblem uses the
// shield for each face that is not ready.
void ensure_faces(PictureSheets& sh) {
    sh.faces.make(kSheet, kSheet);
    sh.thumbs.make(kSheet, kSheet);
    const std::uint64_t revision = textures::revision.load();
    // Reloads only after the running load has finished. faces_revision holds the number from the
    // start of that load, so if 4 becomes 5 meanwhile, the faces of 4 are uploaded first and the
    // next frame starts over.
    if (sh.faces_loaded && revision != sh.faces_revision) {
        sh.faces_requested = false;
        sh.faces_loaded = false;
        sh.face_ready.fill(false);
    }
    if (!sh.faces_requested) {
        sh.faces_requested = true;
        sh.faces_revision = revision;
        try {
            // launch::async matters: a deferred task would never report ready to the poll below,
            // and the faces would not arrive.
            sh.faces_loader = std::async(std::launch::async, load_class_faces, pc_menu_host_info().disk);
        } catch (const std::system_error&) {
            // No thread: the class shields stand in, and the loader is not tried again.
        }
    } else if (!sh.faces_loaded && sh.faces_loader.valid() &&
               sh.faces_loader.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // The wait of zero seconds is just a poll. get() also leaves the future invalid, so this
        // branch runs once per load.
        const std::vector<hero_roster::Image> faces = sh.faces_loader.get();
        for (std::size_t i = 0; i < faces.size() && i < sh.face_ready.size(); ++i) {
            // A face without pixels keeps face_ready false while the others are still used.
            if (faces[i].pixels.empty()) continue;
            // Eight cells of 128 fill a row of the 1024 sheet. Index 18 goes to column 2, row 2,
            // at (256, 256); draw_emblem computes the same index, so both must change together.
            upload(sh.faces, faces[i], int(i % 8) * kFace, int(i / 8) * kFace);
            sh.face_ready[i] = true;
        }
        sh.faces_loaded = true;
    }
}

// Reads the optional text file beside a hero's picture. Only lines beginning with "gold=" or
// "player=" count, and without a readable note the values stored earlier stay.
void read_note(ServiceState& svc, const std::string& folder, const std::string& key) {
    const std::string path = hero_file(folder, key, ".txt");
    if (path.empty()) return;
    // A display note of a few lines.
    constexpr std::uint64_t kNoteLimit = 64u << 10;
    std::string refusal;
    const std::optional<std::string> text = read_found_text(path, kNoteLimit, refusal, "hero note");
    if (!refusal.empty()) std::fprintf(stderr, "Heroes: %s; it is not shown\n", refusal.c_str());
    if (!text) return;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        // atoi gives 0 for text that is not a number; the offset 5 skips "gold=".
        if (line.rfind("gold=", 0) == 0) svc.gold_by_key[key] = std::atoi(line.c_str() + 5);
        // The clamp keeps the index within the four players: "player=7" is stored as 3.
        if (line.rfind("player=", 0) == 0) svc.player_by_key[key] = std::clamp(std::atoi(line.c_str() + 7), 0, 3);
    }
}

// Rereads pictures and notes only when the snapshot's sequence has changed and the list of keys
// differs, so most frames end at the first test without touching the disk.
void refresh_thumbs(Overlay& overlay, const hero_roster::Snapshot& shot) {
    ServiceState& svc = overlay.state();
    if (shot.sequence == 0 || std::int64_t(shot.sequence) == svc.seen_revision) return;
    // -1 means that no list has been handled yet. Without this exception, a first list that is
    // empty would equal the empty seen_keys and be skipped.
    const bool first = svc.seen_revision == -1;
    svc.seen_revision = std::int64_t(shot.sequence);
    std::vector<std::string> keys;
    for (const hero_roster::SavedHero& h : shot.heroes) keys.push_back(h.key());
    if (keys == svc.seen_keys && !first) return;
    svc.seen_keys = keys;
    PictureSheets& sh = sheets();
    if (sh.thumbs.pixels.empty()) return;
    const std::string folder = heroes_folder();
    // A cell belongs to a position in the list, not to a hero. The 15 cells form 3 columns and 5
    // rows, 960 x 900 pixels of the sheet; heroes after the fifteenth have no thumbnail and show
    // their emblem. Cells past the end of the list get an empty key.
    for (std::size_t i = 0; i < std::size_t(kThumbCells); ++i) {
        const std::string key = i < keys.size() ? keys[i] : std::string();
        const std::string png = hero_file(folder, key, ".png");
        if (png.empty()) {
            sh.thumb_keys[i] = key;
            sh.thumb_ready[i] = false;
            continue;
        }
        std::error_code ec;
        const fs::file_time_type when = fs::last_write_time(png, ec);
        // When the file's time cannot be read the picture is given up, but the note is still read.
        if (ec) {
            sh.thumb_keys[i] = key;
            sh.thumb_ready[i] = false;
            read_note(svc, folder, key);
            continue;
        }
        const std::int64_t stamp = std::int64_t(when.time_since_epoch().count());
        const auto known = svc.picture_times.find(key);
        // Skips decoding when this cell already shows this hero from a file with the same time. A
        // hero who moved to another position is decoded again for the new cell.
        if (sh.thumb_keys[i] == key && sh.thumb_ready[i] && known != svc.picture_times.end() && known->second == stamp)
            continue;
        hero_roster::Image picture;
        const bool ok = hero_roster::read_png(png, picture);
        if (ok) {
            // Scaling to exactly the cell size is what keeps upload from spilling into the next
            // cell.
            if (picture.width != kThumbW || picture.height != kThumbH)
                picture = hero_roster::downscale(picture, kThumbW, kThumbH, 0.5f);
            // Cell 7 is column 1, row 2, so it lands at (320, 360).
            upload(sh.thumbs, picture, int(i % 3) * kThumbW, int(i / 3) * kThumbH);
            // Stored only after a successful read. A failed one leaves the cell not ready, so the
            // next pass tries it again.
            svc.picture_times[key] = stamp;
        }
        sh.thumb_keys[i] = key;
        sh.thumb_ready[i] = ok;
        read_note(svc, folder, key);
    }
}

// The added n handles C++'s negative remainders: index 0 with step -1 and n = 5 gives 4. n must be
// above zero.
int wrap_index(int i, int d, int n) { return ((i + d) % n + n) % n; }

}  // namespace

TitleState& title() {
    // process-wide: kept across the frames of the one interface the process draws
    static TitleState state;
    return state;
}

PictureSheets& sheets() {
    // process-wide: kept across the frames of the one interface the process draws
    static PictureSheets s;
    return s;
}

// Below 0 gives 0 and above 1 gives 255; 0.5 rounds to 128.
std::uint32_t alpha_of(float a) { return a < 0 ? 0u : std::uint32_t(std::lround(255 * std::min(1.0f, a))); }
// Text shadows reach 200 instead of 255 at full opacity, so they stay a little translucent.
std::uint32_t shadow_of(float a) { return std::uint32_t(std::max(0, int(200 * a))); }

// Goes through sized_font just as shadowed_text does, so the width measured is the width drawn.
float text_width(ImFont* font, float size, const std::string& text) {
    const ui::SizedFont f = ui::sized_font(font, size);
    return f.font->CalcTextSizeA(f.pixels, FLT_MAX, 0.0f, text.c_str()).x;
}

void shadowed_text(ImDrawList* list, ImFont* font, float size, ImVec2 at, ImU32 colour, std::uint32_t shadow,
                   const std::string& text) {
    const ui::SizedFont f = ui::sized_font(font, size);
    const float o = std::max(rnd(0.07f * size), 1.0f);
    ui::draw_text(list, f.font, f.pixels, ImVec2(at.x + o, at.y + o), rgb(0, 0, 0, shadow), text.c_str());
    ui::draw_text(list, f.font, f.pixels, at, colour, text.c_str());
}

// Draws the drop shadow, the stone, the frame, an optional gold outline and an accent strip, then
// fades all but the drop shadow together.
void card(ImDrawList* list, ImVec2 min, ImVec2 max, float s, ImU32 accent, float alpha, bool selected) {
    list->AddRectFilled(ImVec2(min.x, min.y + rnd(3 * s)), ImVec2(max.x + rnd(2 * s), max.y + rnd(5 * s)),
                        rgb(0, 0, 0, std::uint32_t(std::max(0, int(110 * alpha)))), rnd(5 * s));
    // Marks where the card's own vertices begin. The drop shadow comes earlier because its colour
    // already includes alpha and would otherwise be faded twice.
    const int start = list->VtxBuffer.Size;
    menu_theme::stone_panel(list, min, max, rnd(5 * s), true, 1.0f);
    menu_theme::frame(list, min, max);
    if (selected)
        list->AddRect(ImVec2(min.x - 2 * s, min.y - 2 * s), ImVec2(max.x + 2 * s, max.y + 2 * s), rgb(244, 190, 78, 230),
                      rnd(5 * s) + 2 * s, 0, std::max(2.2f * s, 1.5f));
    list->AddRectFilled(ImVec2(min.x + 10 * s, min.y + 5 * s),
                        ImVec2(max.x - 10 * s, min.y + 5 * s + std::max(rnd(2.5f * s), 2.0f)), ui::fade(accent, 0.85f));
    if (alpha < 1)
        for (int v = start; v < list->VtxBuffer.Size; ++v) {
            ImU32& c = list->VtxBuffer[v].col;
            const std::uint32_t a = c >> 24;
            // Scales only the alpha byte and keeps the colour: alpha 200 at 0.5 becomes 100.
            c = (c & 0x00FFFFFFu) | std::uint32_t(int(float(a) * std::max(alpha, 0.0f) + 0.5f)) << 24;
        }
}

// Returns false without drawing when the hero has no ready thumbnail, so the caller can show the
// emblem instead.
bool draw_thumb(ImDrawList* list, const std::string& key, ImVec2 min, ImVec2 max, float alpha, float rounding) {
    const PictureSheets& sh = sheets();
    const ImTextureID tex = sh.thumbs.drawable();
    if (tex == nullptr || key.empty()) return false;
    int cell = -1;
    for (int i = 0; i < kThumbCells && cell < 0; ++i)
        if (sh.thumb_ready[std::size_t(i)] && sh.thumb_keys[std::size_t(i)] == key) cell = i;
    if (cell < 0) return false;
    // Crops the picture evenly to the box's shape instead of stretching it. A square box has
    // aspect 1, so u is (1 - 0.5625) / 2 and about 22 percent is cut from each side; a 2:1 box
    // loses about 5.6 percent at top and bottom.
    const float aspect = (max.x - min.x) / std::max(max.y - min.y, 1.0f), wide = 16.0f / 9.0f;
    const float v = aspect > wide ? (1 - wide / aspect) / 2 : 0, u = aspect > wide ? 0 : (1 - aspect / wide) / 2;
    const ImVec2 o(float(cell % 3 * kThumbW) / kSheet, float(cell / 3 * kThumbH) / kSheet);
    const float cw = float(kThumbW) / kSheet, ch = float(kThumbH) / kSheet;
    // The small insets, about half a pixel of the cell, keep texture filtering from blending in
    // the neighbouring cell.
    list->AddImageRounded(tex, min, max, ImVec2(o.x + (u + 0.002f) * cw, o.y + (v + 0.003f) * ch),
                          ImVec2(o.x + (1 - u - 0.002f) * cw, o.y + (1 - v - 0.003f) * ch),
                          rgb(255, 255, 255, alpha_of(alpha)), rounding);
    return true;
}

void draw_emblem(ImDrawList* list, ImVec2 min, ImVec2 max, int hero_class, int colour, float alpha) {
    const float w = max.x - min.x;
    const float r = std::max(w * 0.08f, 2.0f);
    list->AddRectFilled(min, max, rgb(12, 8, 15, std::uint32_t(std::max(0, int(240 * alpha)))), r);
    // 16 classes for each of 4 colours: class 2 in colour 1 is face 18. Both clamps keep k between
    // 0 and 63, inside face_ready and the sheet.
    const int k = std::clamp(hero_class, 0, 15) + 16 * std::clamp(colour, 0, 3);
    const PictureSheets& sh = sheets();
    const ImTextureID faces = sh.faces.drawable();
    if (faces != nullptr && sh.face_ready[std::size_t(k)]) {
        const float ox = float(k % 8 * kFace), oy = float(k / 8 * kFace);
        list->AddImageRounded(faces, min, max, ImVec2((ox + 0.004f * kFace) / kSheet, (oy + 0.004f * kFace) / kSheet),
                              ImVec2((ox + 0.996f * kFace) / kSheet, (oy + 0.996f * kFace) / kSheet),
                              rgb(255, 255, 255, alpha_of(alpha)), r);
    } else {
        const float cx = (min.x + max.x) / 2, cy = (min.y + max.y) / 2, h = 0.38f * (max.y - min.y);
        // The shield's points run clockwise and must stay convex, as AddConvexPolyFilled requires.
        const ImVec2 pts[5] = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + 0.2f * h}, {cx, cy + 1.1f * h},
                               {cx - h, cy + 0.2f * h}};
        const hero_roster::ClassInfo* info = hero_roster::class_info(hero_class);
        list->AddConvexPolyFilled(pts, 5, (opaque(info->colour) & 0x00FFFFFFu) | alpha_of(0.85f * alpha) << 24);
        list->AddPolyline(pts, 5, rgb(244, 190, 78, alpha_of(alpha)), ImDrawFlags_Closed, std::max(0.08f * h, 1.0f));
        const std::string letter(1, info->name[0]);
        ImFont* tf = menu_theme::title_font();
        const float size = 1.3f * h;
        const ui::SizedFont f = ui::sized_font(tf, size);
        const ImVec2 ts = f.font->CalcTextSizeA(f.pixels, FLT_MAX, 0.0f, letter.c_str());
        shadowed_text(list, tf, size, ImVec2(rnd(cx - ts.x / 2), rnd(cy - 0.55f * ts.y)), rgb(240, 228, 204, alpha_of(alpha)),
                      shadow_of(alpha), letter);
    }
    // The two borders come last so that they cover the edge of either the face or the shield.
    list->AddRect(min, max, rgb(0, 0, 0, alpha < 0 ? 0 : std::uint32_t(std::lround(220 * std::min(1.0f, alpha)))), r, 0,
                  std::max(w * 0.03f, 1.0f));
    list->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), rgb(150, 142, 160, alpha_of(alpha)), r, 0,
                  std::max(w * 0.02f, 1.0f));
}

// Switches format at one hour: 125 seconds read "2m 05s" and 3725 read "1h 02m".
std::string play_time(std::uint32_t t) {
    char text[32];
    if (t >= 3600)
        std::snprintf(text, sizeof text, "%dh %02dm", int(t / 3600), int(t / 60 % 60));
    else
        std::snprintf(text, sizeof text, "%dm %02ds", int(t / 60), int(t % 60));
    return text;
}

// The area stays in force for later frames until it is set again.
void set_title_slot_area(bool known, bool below, float top, float bottom) { g_slots = {known, below, top, bottom}; }
bool title_details_open() { return title().details_open; }
void close_details() { title().details_open = false; }

// Also selects the hero, so the list scrolls to the same card, and stores the time from which
// draw_title fades the view in. The index is not checked here; draw_title closes the view if it
// lies outside the list.
void open_details(int index, double now) {
    TitleState& st = title();
    st.details_open = true;
    st.details_hero = st.selected = index;
    st.details_opened_at = now;
}

void draw_title(Overlay& overlay, double now, float ui_scale, float alpha) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x, H = display.y;
    if (alpha <= 0.01f || W <= 0 || H <= 0) return;
    const hero_roster::Snapshot shot = overlay.snap(now).snapshot;
    const float s = std::clamp(ui_scale, 0.75f, 1.5f) * std::clamp(H / 1080, 0.5f, 4.0f);
    ui::apply_style(s);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    TitleState& st = title();
    PictureSheets& sh = sheets();
    // ensure_faces must come before refresh_thumbs: it makes the thumbnail sheet, and
    // refresh_thumbs marks the keys as seen even when it then finds the sheet empty. The flushes
    // follow both, so this frame's new pixels are included.
    ensure_faces(sh);
    refresh_thumbs(overlay, shot);
    sh.faces.flush();
    sh.thumbs.flush();
    const ServiceState& svc = overlay.state();
    const std::uint32_t A = alpha_of(alpha), S = shadow_of(alpha);
    ImFont* title_face = menu_theme::title_font();
    ImFont* body = ui::font(ui::Font::Body);
    ImFont* label = ui::font(ui::Font::Label);

    const int n = int(shot.heroes.size());
    // Follows a list that has become shorter; with no heroes the selection becomes -1, meaning
    // none.
    if (st.selected >= n) st.selected = n - 1;
    // Width of the bar beside a centred 4:3 picture. At 1920 x 1080 it is 240, enough for the
    // panel at s = 1: pw is 216 and x0 is 1692. In a 1440 x 1080 window there is no bar, so a
    // panel 270 wide lies over the picture, 22 from the right edge.
    const float side = std::max((W - 4 * H / 3) / 2, 0.0f);
    const bool in_bar = side >= 180 * s;
    const float m = in_bar ? rnd(12 * s) : rnd(22 * s);
    const float pw = in_bar ? rnd(std::min(340 * s, side - 2 * m)) : rnd(270 * s);
    const float x0 = in_bar ? rnd(W - side + (side - pw) / 2) : rnd(W - m - pw), x1 = x0 + pw;
    float y0 = rnd(0.05f * H), yb = rnd(0.72f * H);
    if (g_slots.known && g_slots.below) yb = std::min(rnd(g_slots.top - 16 * s), yb);
    if (g_slots.known && !g_slots.below) y0 = std::max(rnd(g_slots.bottom + 16 * s), y0);
    // Text sizes follow the panel's width up to a limit, so a narrow bar gets smaller text: with
    // pw = 216 the heading is 30 instead of 32.
    const float hs = rnd(std::min(0.14f * pw, 32 * s)), ns = rnd(std::min(0.125f * pw, 28 * s)),
                bs = rnd(std::min(0.072f * pw, 16 * s));
    // Zeroed for all heroes each frame; only the cards drawn below get a real rectangle.
    st.card_rects.assign(std::size_t(n), std::array<float, 4>{});
    // Until the heroes have been counted an empty list may not be final, so neither the heading
    // nor the message about no heroes appears, and the cleared panel_rect takes no mouse input.
    if (n == 0 && !shot.heroes_counted) {
        st.panel_rect = {};
        return;
    }
    const std::string heading = "Your Heroes";
    shadowed_text(list, title_face, hs, ImVec2(rnd((x0 + x1 - text_width(title_face, hs, heading)) / 2), y0),
                  rgb(244, 190, 78, A), S, heading);
    menu_theme::rule(list, x0 + 10 * s, x1 - 10 * s, y0 + 1.15f * hs, rgb(244, 190, 78, alpha_of(0.55f * alpha)));
    ui_layout::item("heroes", "heading:" + heading, ImRect(x0, y0, x1, y0 + hs), text_width(title_face, hs, heading), pw);
    const float gap = rnd(12 * s), pad = rnd(10 * s), iw = pw - 2 * pad, th = rnd(9 * iw / 16);
    const float ch = rnd(2 * pad + th + 1.1f * ns + 1.35f * bs + 6 * s), cy0 = y0 + 1.15f * hs + gap;
    // The last card needs no gap after it, so one gap is added to the room: 480 pixels with cards
    // of 150 and gaps of 12 give 492 / 162, three cards. Too little room, even a negative amount,
    // still shows one card.
    int vis = int(std::trunc((yb - cy0 + gap) / (ch + gap)));
    if (vis < 2) vis = 1;

    if (n == 0) {
        const std::vector<std::string> lines =
            wrap(body, bs,
                 "No heroes are saved on this cabinet yet. Enter your initials and a password when you join a game, and "
                 "your hero will be remembered here.",
                 iw - 6 * s, 8);
        // The card grows with the number of wrapped lines.
        const float h = rnd(float(lines.size()) * 1.3f * bs + 2 * pad + 10 * s);
        card(list, ImVec2(x0, cy0), ImVec2(x1, cy0 + h), s, ui::rgba(190, 146, 58), 0.92f * alpha, false);
        for (std::size_t k = 0; k < lines.size(); ++k)
            shadowed_text(list, body, bs, ImVec2(rnd(x0 + pad + 3 * s), rnd(cy0 + pad + 6 * s + float(k) * 1.3f * bs)),
                          rgb(186, 170, 146, A), S, lines[k]);
        ui_layout::item("heroes", "empty", ImRect(x0, cy0, x1, cy0 + h), 0, pw);
        st.panel_rect = {x0, y0, x1, cy0 + h};
        return;
    }

    if (st.selected >= 0) {
        // Scrolls just far enough to show the selection: with three visible from 0 and hero 4
        // selected, the first becomes 2.
        if (st.selected < st.first_visible) st.first_visible = st.selected;
        if (st.selected >= st.first_visible + vis) st.first_visible = st.selected - vis + 1;
    }
    // Prevents empty places at the end after the list shrinks or more cards fit; max(n - vis, 0)
    // keeps the upper bound valid for clamp.
    st.first_visible = std::clamp(st.first_visible, 0, std::max(n - vis, 0));
    const int last = std::min(st.first_visible + vis, n);
    float cy = cy0, bottom = cy0;
    for (int i = st.first_visible; i < last; ++i) {
        const hero_roster::SavedHero& hero = shot.heroes[std::size_t(i)];
        const std::string key = hero.key();
        const auto pl = svc.player_by_key.find(key);
        // A hero whose note names no player gets the first player's colour.
        const int p = pl != svc.player_by_key.end() ? pl->second : 0;
        const bool lit = st.selected == i || st.hovered == i;
        st.card_rects[std::size_t(i)] = {x0, cy, x1, cy + ch};
        const ImU32 accent = opaque(hero_roster::player_colour(p));
        card(list, ImVec2(x0, cy), ImVec2(x1, cy + ch), s, accent, alpha * (lit ? 1.0f : 0.94f), lit);
        const ImVec2 b0(x0 + pad, cy + pad + 4 * s), b1(x1 - pad, cy + pad + 4 * s + th);
        list->AddRectFilled(ImVec2(b0.x - 2 * s, b0.y - 2 * s), ImVec2(b1.x + 2 * s, b1.y + 2 * s),
                            rgb(0, 0, 0, std::uint32_t(std::max(0, int(230 * alpha)))), 3 * s);
        // With a thumbnail, a small emblem sits in its lower left corner; without one, a large
        // emblem stands over a gradient in the class colour.
        if (draw_thumb(list, key, b0, b1, alpha, 2 * s)) {
            const float es = rnd(0.36f * th);
            draw_emblem(list, ImVec2(b0.x + 6 * s, b1.y - 6 * s - es), ImVec2(b0.x + 6 * s + es, b1.y - 6 * s),
                        hero.hero_class, p, alpha);
        } else {
            const ImU32 top = ui::mix(opaque(hero_roster::class_info(hero.hero_class)->colour), ui::rgba(10, 6, 12), 0.78f);
            ui::fill_gradient(list, b0, b1, ui::fade(top, std::min(1.0f, alpha)), rgb(10, 6, 12, A));
            const float eb = rnd(0.78f * th);
            const ImVec2 e0(rnd((b0.x + b1.x - eb) / 2), rnd((b0.y + b1.y - eb) / 2));
            draw_emblem(list, e0, ImVec2(e0.x + eb, e0.y + eb), hero.hero_class, p, alpha);
        }
        list->AddRect(ImVec2(b0.x - 1, b0.y - 1), ImVec2(b1.x + 1, b1.y + 1), rgb(58, 50, 66, A), 3 * s, 0,
                      std::max(s, 1.0f));
        const float ny = rnd(b1.y + rnd(6 * s));
        shadowed_text(list, title_face, ns, ImVec2(rnd(x0 + pad + 2 * s), ny),
                      lit ? rgb(244, 190, 78, A) : rgb(240, 228, 204, A), S, hero.initials);
        const std::string level = "Level " + std::to_string(hero.level);
        // Right-aligned by its measured width and centred against the taller initials on the same
        // row.
        shadowed_text(list, label, 1.1f * bs,
                      ImVec2(rnd(x1 - pad - text_width(label, 1.1f * bs, level)), rnd(b1.y + rnd(6 * s) + (ns - 1.1f * bs) / 2)),
                      (accent & 0x00FFFFFFu) | A << 24, S, level);
        std::string info = std::string(hero_roster::class_info(hero.hero_class)->name) + "  \xC2\xB7  " +
                           play_time(hero.play_seconds);
        // Gold appears only if a note supplied it, so a missing value is not shown as 0.
        if (const auto g = svc.gold_by_key.find(key); g != svc.gold_by_key.end())
            info += "  \xC2\xB7  " + std::to_string(g->second) + " gold";
        shadowed_text(list, body, bs, ImVec2(rnd(x0 + pad + 2 * s), rnd(b1.y + rnd(6 * s) + 1.08f * ns)),
                      rgb(186, 170, 146, A), S, fit(body, bs, info, iw));
        ui_layout::item("heroes", "hero:" + hero.initials, ImRect(x0, cy, x1, cy + ch), 0, pw);
        // Holds the last card's lower edge for the footer, while cy has already moved on by a gap.
        bottom = cy + ch;
        cy += ch + gap;
    }
    std::string foot;
    // The range counts from one and appears only if some heroes are out of view: first_visible 1
    // with three cards among seven reads "2-4 of 7".
    if (n > vis)
        foot = std::to_string(st.first_visible + 1) + "-" + std::to_string(last) + " of " + std::to_string(n) + "   ";
    // The hints follow the device used last; key and mouse presses clear pad_input, controller
    // buttons set it.
    foot += st.pad_input ? "LB / RB  browse    Y  details" : "Tab  browse    I  details";
    const std::string shown = fit(body, bs, foot, pw);
    shadowed_text(list, body, bs, ImVec2(rnd((x0 + x1 - text_width(body, bs, foot)) / 2), rnd(bottom + 6 * s)),
                  rgb(186, 170, 146, A), S, shown);
    st.panel_rect = {x0, y0, x1, cy0 + float(last - st.first_visible) * (ch + gap)};

    // Drawn after the cards so that the view lies over them. It fades in over 0.15 seconds, so p
    // is 0.5 after 0.075. An index outside the list closes the view.
    if (st.details_open && st.details_hero >= 0 && st.details_hero < n) {
        const float p = std::clamp(float(now - st.details_opened_at) / 0.15f, 0.0f, 1.0f);
        const hero_roster::SavedHero& shown_hero = shot.heroes[std::size_t(st.details_hero)];
        details_view(overlay, list, display, s, shown_hero, alpha * p);
        ui_layout::item("heroes", "details:" + shown_hero.initials, ImRect(0, 0, W, H), 0, W);
    } else {
        st.details_open = false;
    }
}

// Returns true when the panel claims the event. While the details are open it claims every event,
// so nothing beneath the view reacts.
bool title_process_event(Overlay& overlay, const SDL_Event& e, double now) {
    const hero_roster::Snapshot& shot = overlay.snap(now).snapshot;
    TitleState& st = title();
    const int n = int(shot.heroes.size());
    const bool open = st.details_open;
    // With no selection, stepping forward starts at the first hero and stepping back at the last.
    // If the details are open they follow the selection.
    const auto step = [&](int d) {
        if (n <= 0) return;
        st.selected = st.selected < 0 ? (d > 0 ? 0 : n - 1) : wrap_index(st.selected, d, n);
        if (open) st.details_hero = st.selected;
    };
    // Uses the rectangles of the last frame drawn; -1 means that no card is under the pointer.
    const auto hover = [&](float x, float y) {
        st.hovered = -1;
        for (std::size_t i = 0; i < st.card_rects.size(); ++i)
            if (inside(st.card_rects[i], x, y)) st.hovered = int(i);
    };
    switch (e.type) {
    case SDL_KEYDOWN: {
        st.pad_input = false;
        const SDL_Scancode sc = e.key.keysym.scancode;
        const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        if (open) {
            switch (sc) {
            case SDL_SCANCODE_RETURN:
            case SDL_SCANCODE_ESCAPE:
            case SDL_SCANCODE_BACKSPACE:
            case SDL_SCANCODE_SPACE:
            case SDL_SCANCODE_KP_ENTER:
            case SDL_SCANCODE_I: close_details(); break;
            case SDL_SCANCODE_TAB: step(shift ? -1 : +1); break;
            default: break;
            }
            return true;
        }
        if (n == 0) return false;
        if (sc == SDL_SCANCODE_I) {
            if (e.key.repeat != 0) return false;
            // Without a selection this opens the first hero.
            if (const int i = std::max(st.selected, 0); i < n) open_details(i, now);
            return true;
        }
        if (sc == SDL_SCANCODE_TAB) {
            step(shift ? -1 : +1);
            return true;
        }
        return false;
    }
    case SDL_CONTROLLERBUTTONDOWN: {
        st.pad_input = true;
        const int b = e.cbutton.button;
        if (open) {
            if (b == SDL_CONTROLLER_BUTTON_A || b == SDL_CONTROLLER_BUTTON_B || b == SDL_CONTROLLER_BUTTON_Y ||
                b == SDL_CONTROLLER_BUTTON_START)
                close_details();
            else if (b == SDL_CONTROLLER_BUTTON_LEFTSHOULDER)
                step(-1);
            else if (b == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)
                step(+1);
            return true;
        }
        if (n == 0) return false;
        if (b == SDL_CONTROLLER_BUTTON_Y) {
            if (const int i = std::max(st.selected, 0); i < n) open_details(i, now);
            return true;
        }
        if (b == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER || b == SDL_CONTROLLER_BUTTON_LEFTSHOULDER) {
            step(b == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER ? +1 : -1);
            return true;
        }
        return false;
    }
    case SDL_MOUSEMOTION:
        hover(float(e.motion.x), float(e.motion.y));
        return open || inside(st.panel_rect, float(e.motion.x), float(e.motion.y));
    case SDL_MOUSEBUTTONDOWN: {
        st.pad_input = false;
        // Any mouse button closes the view, and the press does not reach a card underneath.
        if (open) {
            close_details();
            return true;
        }
        const float x = float(e.button.x), y = float(e.button.y);
        for (std::size_t i = 0; i < st.card_rects.size(); ++i)
            if (inside(st.card_rects[i], x, y)) {
                // Any button on a card is claimed, but only the left one opens it. The test
                // against n is needed because the rectangles date from the last draw and the list
                // may have become shorter since.
                if (e.button.button == SDL_BUTTON_LEFT && int(i) < n) open_details(int(i), now);
                return true;
            }
        return inside(st.panel_rect, x, y);
    }
    case SDL_MOUSEBUTTONUP: return open || inside(st.panel_rect, float(e.button.x), float(e.button.y));
    case SDL_MOUSEWHEEL: {
        if (open) return true;
        if (!inside(st.panel_rect, float(e.wheel.mouseX), float(e.wheel.mouseY))) return false;
        if (n == 0) return true;
        // The wheel moves the selection, not the scroll position; draw_title then brings it into
        // view. Turning up goes to the previous hero and turning down to the next, wrapping at the
        // ends; without a selection, up starts at the last hero.
        if (st.selected < 0)
            st.selected = e.wheel.y > 0 ? n - 1 : 0;
        else
            st.selected = wrap_index(st.selected, e.wheel.y > 0 ? -1 : +1, n);
        return true;
    }
    default: return open;
    }
}

void reset_title_for_tests() {
    TitleState& st = title();
    st = TitleState{};
    PictureSheets& sh = sheets();
    // Lets a running load finish before its future is dropped. With the flags cleared, the next
    // draw requests the faces again.
    if (sh.faces_loader.valid()) sh.faces_loader.wait();
    sh.faces.clear();
    sh.thumbs.clear();
    sh.faces_requested = sh.faces_loaded = false;
    sh.faces_revision = 0;
    sh.faces_loader = {};
    sh.face_ready.fill(false);
    sh.thumb_keys = {};
    sh.thumb_ready.fill(false);
    g_slots = {};
}

}  // namespace qel::hero_overlay
