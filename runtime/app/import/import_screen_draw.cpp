// Import screen: one frame of the wizard. A centred column with a header
// (title and step breadcrumb), a body that depends on the step and a footer
// with the prompts on the left and one primary button on the right; every
// text and rectangle also goes to the interface layout log.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "runtime/app/import/import_screen.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/import/importer/manifest.h"

namespace qel {

// Geometry and drawing state of one frame. It lives on draw_frame's stack and is reached through
// frame_, so the helpers that dereference frame_ may run only while draw_frame is between setting
// and clearing that pointer.
struct ImportScreen::Frame {
    // Pixels per design unit of the page; draw_frame keeps it between 0.45 and 6.
    float S = 1;
    ImRect header, body, footer;
    ImDrawList* list = nullptr;
    const ui::Palette* p = nullptr;
    bool primary = false;  // the footer button was activated this frame
};

namespace {

// Indexed by the numeric value of Step, so the order here must stay that of the enum.
const char* const kStepTitles[] = {"Welcome", "Game files", "Installing", "Ready"};

// Rounds to whole pixels: a gap of 14 units at S = 1.42 becomes 20 pixels instead of 19.88.
float rnd(float v) { return std::round(v); }

// The mask keeps the index inside the four titles. A fifth step would wrap round to "Welcome", so
// adding one needs a new title and a different bound.
const char* step_title(ImportScreen::Step step) { return kStepTitles[int(step) & 3]; }

// A paragraph across the body, wrapped at its width; moves y below it.
void paragraph(ImDrawList*, const ImRect& body, float S, float& y, const std::string& s, ui::Font font, float size,
               ui::Colour colour, const char* key) {
    // Measuring and drawing share this wrap width; with two different widths the height added to y
    // would not match the lines on screen and the next block could overlap.
    const float w = body.GetWidth();
    const ImVec2 ts = ui::text_size(s.c_str(), font, size, w);
    ImGui::SetCursorScreenPos(ImVec2(body.Min.x, y));
    ui::text(s.c_str(), font, size, colour, w);
    ui_layout::item("body", key, ImRect(ImVec2(body.Min.x, y), ImVec2(body.Min.x + ts.x, y + ts.y)), ts.x, w);
    y += ts.y + rnd(14 * S);
}

// The heading's size goes in as pixels, hence the factor S, while paragraph hands the kit sizes
// such as 14 unscaled. Moves y below the heading by the height the title reports.
void step_heading(ImDrawList* list, const ImRect& body, float S, float& y, const char* s, ui::Colour colour,
                  const char* key) {
    const ImVec2 ts = ui_layout::title(list, "body", key, ImVec2(body.Min.x, y), s, rnd(28 * S), colour, body.GetWidth());
    y += ts.y + rnd(14 * S);
}

}  // namespace

void ImportScreen::draw(float scale) {
    // The frame's bookkeeping comes first, also for a window with no size.
    tick(ImGui::GetTime());
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Without an area there is nothing to lay out. Since tick has already run, a minimised window
    // still takes picks, collects its worker and can close after a success.
    if (display.x <= 0 || display.y <= 0) return;
    draw_frame(scale);
}

// Builds the frame in a fixed order: theme and scale, geometry, background, header, body, footer.
// The body comes before the footer's prompts because its primary button decides how much width
// they get. There must be no early return once the log, the style variable and the window are
// open, as each is closed at the end.
void ImportScreen::draw_frame(float scale) {
    const float W = ImGui::GetIO().DisplaySize.x, H = ImGui::GetIO().DisplaySize.y;
    // Only a re-import hands the host's disk to the theme; a first run passes an empty string.
    menu_theme::ensure_loaded(mode_ == Mode::Reimport ? pc_menu_host_info().disk : std::string());
    menu_theme::apply();
    ui::set_dark(true);
    const float u = std::clamp(scale, 0.75f, 1.5f);
    // The page is designed for 860 by 760 units and the tighter side decides. A 1920 by 1080
    // window at scale 1 gives 2.05 across and 1.42 down, so S is 1.42. The outer limits keep very
    // small or very large windows within 0.45 to 6.
    const float S = std::clamp(u * std::min(0.92f * W / 860.0f, H / 760.0f), 0.45f, 6.0f);
    // Applied before anything is measured, because text sizes and ui::px values below are given in
    // the kit's units.
    ui::apply_style(S);
    ui::begin_frame(ImGui::GetIO().DeltaTime);

    // Named before the body runs, so a button that changes the step in this frame does not rename
    // the frame already being logged.
    const std::string screen_name = std::string("setup:") + step_title(step_);
    ui_layout::begin_log(screen_name.c_str(), W, H);

    Frame f;
    f.S = S;
    f.p = &ui::palette();
    const ui::Palette& p = *f.p;
    // Margins are a share of the window with a floor in pixels. At 1920 by 1080 they are 96 and
    // 48.6; with S = 1.42 the column is then about 1222 wide and starts at x = 349.
    const float mx = std::max(16.0f, 0.05f * W), my = std::max(12.0f, 0.045f * H);
    const float cw = std::min(860 * S, W - 2 * mx);
    const float left = rnd(mx + (W - 2 * mx - cw) / 2), right = left + cw;
    f.header = ImRect(ImVec2(left, my), ImVec2(right, my + 64 * S));
    f.footer = ImRect(ImVec2(left, H - my - 56 * S), ImVec2(right, H - my));
    f.body = ImRect(ImVec2(left, f.header.Max.y), ImVec2(right, f.footer.Min.y));
    // Points at a local, so it is valid only until this function clears it again before returning.
    frame_ = &f;

    // Background: first run covers the window; a re-import lets the game show faintly.
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // A first run has nothing to show behind the page and is opaque; 235 leaves a re-import
    // slightly see-through.
    const int alpha = mode_ == Mode::FirstRun ? 255 : 235;
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(7, 5, 6, alpha));
    // Both alpha values are above 205, so the strength is capped at 1 in either mode.
    menu_theme::atmosphere(bg, ImVec2(W, H), float(ImGui::GetTime()), std::clamp(alpha / 205.0f, 0.35f, 1.0f));

    ui_layout::region("header", f.header);
    ui_layout::region("body", f.body);
    ui_layout::region("footer", f.footer);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    // Zero padding lets the window's content area match the display, since all positions below are
    // absolute screen coordinates. Pushed before Begin, which reads it, and popped after End.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // NoBackground matters here: the fill and the atmosphere lie in the background draw list,
    // behind this window, and a window background would cover them. NoSavedSettings keeps the page
    // out of ImGui's settings file.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##qel_setup", nullptr, flags);
    // Applied inside the window and ahead of its items, so the focus move is settled before the
    // buttons are drawn.
    if (pending_tab_ != 0) move_focus_by_tab();
    f.list = ImGui::GetWindowDrawList();
    ImDrawList* list = f.list;

    // Header: title, breadcrumb, rule.
    const float title_size = rnd(30 * S);
    const char* title = mode_ == Mode::FirstRun ? "Set up your game" : "Set up game files";
    // The title may take at most 45 percent of the header, which leaves the rest for the
    // breadcrumb.
    const ImVec2 tsz = ui_layout::title(list, "header", "title", f.header.Min, title, title_size, p.text,
                                        0.45f * f.header.GetWidth());
    {
        const int pos = (step_ >= Step::Files) ? int(step_) - 1 : 1;
        const float row_y = f.header.Min.y + rnd(0.35f * title_size);
        // Width left of the title's measured size and a gap. It can come out negative in a narrow
        // header, so the compact form clamps it to zero before use.
        const float space = f.header.GetWidth() - tsz.x - rnd(24 * S);
        const Step crumbs[3] = {Step::Files, Step::Installing, Step::Ready};
        std::string items[3];
        float widths[3], need = 0;
        for (int i = 0; i < 3; ++i) {
            items[i] = std::to_string(i + 1) + "  " + step_title(crumbs[i]);
            widths[i] = ui::text_size(items[i].c_str(), ui::Font::Label, 13).x;
            // Adds the three labels and the two gaps between them; the first label has no gap
            // before it.
            need += widths[i] + (i > 0 ? rnd(22 * S) : 0.0f);
        }
        // The full breadcrumb is shown only if it fits whole, flush with the right edge; otherwise
        // one short line names just the current step.
        if (need <= space) {
            float x = f.header.Max.x - need;
            for (int i = 0; i < 3; ++i) {
                // With Installing current, "Game files" is dim, "Installing" has the accent and
                // "Ready" is faint.
                const ui::Colour c = i == pos ? p.accent : i >= pos ? p.text_faint : p.text_dim;
                const ImVec2 ts = ui_layout::text(list, "header", std::string("step:") + step_title(crumbs[i]),
                                                  ImVec2(x, row_y), items[i], ui::Font::Label, 13, c, 0);
                if (i == pos)
                    list->AddRectFilled(ImVec2(x, row_y + ts.y + rnd(4 * S)), ImVec2(x + widths[i], row_y + ts.y + rnd(6 * S)),
                                        p.accent);
                x += widths[i] + rnd(22 * S);
            }
        } else {
            const std::string compact =
                "Step " + std::to_string(pos + 1) + " of 3:  " + step_title(crumbs[std::clamp(pos, 0, 2)]);
            // The smaller of the text's width and the free space, so the line ends at the header's
            // right edge and does not start under the title.
            const float w = std::min(ui::text_size(compact.c_str(), ui::Font::Label, 13).x, std::max(0.0f, space));
            ui_layout::text(list, "header", "step", ImVec2(f.header.Max.x - w, row_y), compact, ui::Font::Label, 13,
                            p.accent, std::max(0.0f, space));
        }
        menu_theme::rule(list, f.header.Min.x, f.header.Max.x, f.header.Max.y - 1, ui::fade(p.accent, 0.35f));
    }

    // Body.
    float y = f.body.Min.y + rnd(24 * S);
    // Reset every frame to the full footer. A step that draws a footer button lowers it; while an
    // import runs there is no such button and the prompts keep the whole width.
    footer_limit_ = f.footer.Max.x;
    f.primary = false;
    switch (step_) {
    case Step::Welcome: draw_welcome(y); break;
    case Step::Files: draw_files(y); break;
    case Step::Installing: draw_installing(y); break;
    case Step::Ready: draw_ready(y); break;
    }
    const float limit = footer_limit_;

    // Footer.
    ++step_frames_;
    const ui_layout::Device device = ui_layout::device_of_last_input();
    using menu_theme::Prompt;
    const char* back_label = mode_ == Mode::FirstRun ? "Exit" : "Close";
    std::vector<ui_layout::Prompt> prompts;
    auto add = [&](std::int32_t glyph, const char* key, const char* label) {
        ui_layout::Prompt pr;
        pr.glyph = glyph;
        pr.key = key;
        pr.label = label;
        prompts.push_back(pr);
    };
    // Reads step_ afresh after the body, so the prompts follow a step that a button has just
    // changed.
    switch (step_) {
    case Step::Welcome:
        add(Prompt::FaceDown, "Enter", "Select");
        add(Prompt::FaceRight, "Esc", "Exit");
        break;
    case Step::Files:
        add(Prompt::FaceDown, "Enter", "Select");
        add(Prompt::FaceRight, "Esc", back_label);
        break;
    case Step::Installing:
        // The same key means two things in this step: it cancels a running import, and leaves the
        // screen once the import has stopped.
        if (running_) {
            add(Prompt::FaceRight, "Esc", "Cancel");
        } else {
            add(Prompt::FaceDown, "Enter", "Select");
            add(Prompt::FaceRight, "Esc", back_label);
        }
        break;
    case Step::Ready: add(Prompt::FaceDown, "Enter", "Select"); break;
    }
    const float ph = rnd(24 * S);
    std::vector<ImRect> rects;
    // The available width is clamped at zero because a narrow footer can leave less than nothing
    // beside the button.
    ui_layout::prompts(list, ImVec2(f.footer.Min.x, f.footer.Min.y + rnd((f.footer.GetHeight() - ph) / 2)), ph,
                       std::max(0.0f, limit - f.footer.Min.x - rnd(20 * S)), prompts, device, false, &rects);
    const int clicked = ui_layout::prompt_clicks(rects);
    // The rectangles are in the order of the prompts, so the clicked index finds the prompt again.
    // Exit, Close and Cancel all carry FaceRight and all go to back(), which must tell them apart
    // from the screen's state. Clicks on the other prompts do nothing.
    if (clicked >= 0 && std::size_t(clicked) < prompts.size() && prompts[std::size_t(clicked)].glyph == Prompt::FaceRight)
        back();
    menu_theme::rule(list, f.footer.Min.x, f.footer.Max.x, f.footer.Min.y, ui::fade(p.accent, 0.35f));

    ImGui::End();
    ImGui::PopStyleVar();
    ui_layout::end_log();
    // Cleared so that the pointer does not outlive the local it refers to.
    frame_ = nullptr;
}

void ImportScreen::draw_welcome(float& y) {
    Frame& f = *frame_;
    const float S = f.S;
    y += rnd(10 * S);
    const menu_theme::Image logo = menu_theme::image(menu_theme::Art::Logo);
    // A missing logo is simply left out and the text moves up; the height test also protects the
    // division below.
    if (logo.valid && logo.size.y > 0) {
        // At most 30 percent of the body, so the text keeps its room in a low window. A 400 by 200
        // logo in a body 600 high at S = 1 is drawn 180 high and 360 wide.
        const float h = std::min(rnd(200 * S), 0.3f * f.body.GetHeight());
        const float w = h * logo.size.x / logo.size.y;
        const ImVec2 a(f.body.Min.x, y), b(f.body.Min.x + w, y + h);
        menu_theme::draw_image(f.list, logo, a, b);
        ui_layout::item("body", "logo", ImRect(a, b), w, w);
        y += h + rnd(18 * S);
    }
    step_heading(f.list, f.body, S, y, "Welcome to Tolvane Ashkeep", f.p->accent, "welcome");
    paragraph(f.list, f.body, S, y,
              "This PC version runs the arcade game from your own copy of its files. Setup takes a few steps: choose "
              "your arcade ROM set and hard disk image, and wait while everything is checked and installed.",
              ui::Font::Body, 14, f.p->text, "intro");
    paragraph(f.list, f.body, S, y,
              "Nothing is downloaded and no game files come with this program. You only do this once.", ui::Font::Body,
              13, f.p->text_dim, "note");
    if (footer_button("Start setup", true, footer_limit_)) go(Step::Files);
}

void ImportScreen::draw_files(float& y) {
    Frame& f = *frame_;
    const float S = f.S;
    step_heading(f.list, f.body, S, y, "Choose two files", f.p->accent, "files");
    paragraph(f.list, f.body, S, y,
              dialog_available_ ? "Select your arcade ROM set and Tolvane Ashkeep CHD. Common game and user folders "
                                  "are checked automatically."
                                : "Select your arcade ROM set and Tolvane Ashkeep CHD. Common game and user folders "
                                  "are checked automatically. Drop a file on this window, or start the program with "
                                  "--import-roms and --import-disk.",
              ui::Font::Body, 13, f.p->text_dim, "filesintro");
    y += rnd(6 * S);
    const float gap = rnd(16 * S);
    const float cw = (f.body.GetWidth() - gap) / 2;
    // Each card moves its own copy of y, and the content below starts under the taller of the two.
    float y1 = y, y2 = y;
    file_card("ROM set (tolvank.zip)", zip_path_, zip_note_, zip_ok_, true, f.body.Min.x, cw, y1);
    file_card("Hard disk (tolvank.chd)", disk_path_, disk_note_, disk_ok_, false, f.body.Min.x + cw + gap, cw, y2);
    y = std::max(y1, y2);
    // The copy choice exists for a raw image only. The disk_ok_ test comes first, so the kind is
    // not looked up for a path that has not been accepted.
    if (disk_ok_ && import::disk_kind(import::text_path(disk_path_), *facts_) == "raw") {
        ImGui::SetCursorScreenPos(ImVec2(f.body.Min.x, y));
        // Goes through set_copy_raw instead of writing copy_raw_, because the disk note has to
        // change with the switch.
        if (ui::toggle("##copyraw", copy_raw_)) set_copy_raw(!copy_raw_);
        ImGui::SameLine(0, rnd(10 * S));
        ui::text("Copy the raw image into the data folder (then the original can be moved)", ui::Font::Body, 13,
                 f.p->text_dim, 0.8f * f.body.GetWidth());
        y += ui::px(34);
    }
    if (footer_button("Accept & install", can_accept(), footer_limit_)) start();
}

void ImportScreen::draw_installing(float& y) {
    Frame& f = *frame_;
    const float S = f.S;
    const ui::Palette& p = *f.p;
    // Read once, since the worker may change the stage during the frame: the heading and the
    // furthest row then rest on the same value.
    const import::Stage stage = progress_.stage.load();
    const bool failure = failure_view();
    step_heading(f.list, f.body, S, y,
                 failure && stage == import::Stage::cancelled ? "Cancelled"
                 : failure                                    ? "These files cannot be used"
                                                              : "Installing",
                 p.accent, "installing");
    // Kept as a maximum because current_row gives -1 for a stage without a row. An import that
    // reached row 3 and then stops still has 3 here, not -1.
    if (running_) furthest_item_ = std::max(furthest_item_, current_row(stage));
    const float k = rnd(ui::px(14) * 0.85f);
    for (const ChecklistRow& row : checklist()) {
        // A hidden row takes no height, so the rows after it close up.
        if (!row.shown) continue;
        const ui::Colour c = row.state == RowState::failed   ? p.danger
                             : row.state == RowState::done   ? p.success
                             : row.state == RowState::active ? p.accent
                                                             : p.text_faint;
        const ImVec2 centre(f.body.Min.x + k / 2, y + k / 2);
        if (row.state == RowState::done)
            ui::check_mark(centre, k, c);
        else if (row.state == RowState::failed)
            ui::cross_mark(centre, k, c);
        else if (row.state == RowState::active)
            ui::spinner(centre, 0.45f * k, c);
        else
            f.list->AddCircle(centre, 0.3f * k, c, 12, std::max(S, 1.0f));
        const ImVec2 ts = ui_layout::text(f.list, "body", "stage:" + row.label, ImVec2(f.body.Min.x + k + rnd(12 * S), y),
                                          row.label, ui::Font::Label, 14, row.state == RowState::active ? p.text : c,
                                          f.body.GetWidth() - k - 12 * S);
        y += ts.y + rnd(12 * S);
    }
    y += rnd(8 * S);
    if (running_) {
        // The worker updates these counters while the frame is drawn, so the text and the bar both
        // use this one pair of readings.
        const std::uint64_t total = progress_.total_bytes.load(), done = progress_.done_bytes.load();
        float fraction = 0;
        char text[160];
        // A total of zero means that no amount is known yet: the bar stays empty and the item's
        // name is shown, which also avoids dividing by zero. With 1.5e9 of 6e9 bytes the text
        // reads "25%   1.50 of 6.00 GB", counted in decimal gigabytes.
        if (total > 0) {
            fraction = float(double(done) / double(total));
            std::snprintf(text, sizeof text, "%.0f%%   %.2f of %.2f GB", double(fraction) * 100.0, double(done) / 1e9,
                          double(total) / 1e9);
        } else {
            // The item's name is a string shared with the worker, so it is copied under the mutex.
            // The lock ends with this block and is not held while drawing; a long name is cut to
            // the buffer.
            std::lock_guard<std::mutex> lock(progress_.mutex);
            std::snprintf(text, sizeof text, "%s", progress_.item.c_str());
        }
        ImGui::SetCursorScreenPos(ImVec2(f.body.Min.x, y));
        // The bar takes its width in the kit's units, so the pixel width is divided by the kit's
        // scale.
        ui::progress_bar(ImGui::GetID("##importprogress"), fraction, f.body.GetWidth() / ui::scale(), 10);
        ui_layout::item("body", "progress", ImRect(ImVec2(f.body.Min.x, y), ImVec2(f.body.Max.x, y + ui::px(10))),
                        f.body.GetWidth(), f.body.GetWidth());
        y += ui::px(10) + rnd(10 * S);
        ui_layout::text(f.list, "body", "progressdetail", ImVec2(f.body.Min.x, y), text, ui::Font::Body, 13, p.text_dim,
                        f.body.GetWidth());
    } else if (failure) {
        paragraph(f.list, f.body, S, y, error(), ui::Font::Body, 13, p.text, "error");
        // Offered only after a failed or cancelled import, which makes the Files step the way to a
        // new try.
        if (footer_button("Choose files", true, footer_limit_)) go(Step::Files);
    }
}

void ImportScreen::draw_ready(float& y) {
    Frame& f = *frame_;
    const float S = f.S;
    step_heading(f.list, f.body, S, y, "Ready", f.p->accent, "ready");
    paragraph(f.list, f.body, S, y,
              mode_ == Mode::FirstRun ? "Everything is installed. Starting the game..."
                                      : "The game uses these files from its next start.",
              ui::Font::Body, 14, f.p->text, "readytext");
    paragraph(f.list, f.body, S, y,
              "Change the controls, picture and sound any time in Options. F1 (or both sticks pressed in) opens them "
              "from anywhere.",
              ui::Font::Body, 13, f.p->text_dim, "controlsnote");
    // Closes at once through the flag that done() reports; without a press, tick closes the screen
    // after a success.
    if (footer_button(mode_ == Mode::FirstRun ? "Play" : "Close", true, footer_limit_)) is_done_ = true;
}

// Draws one card from y downwards: the optional Choose button, the label, the path or its text
// field, then the note. On return y is below the card.
void ImportScreen::file_card(const char* label, const std::string& path, const std::string& note, bool ok,
                             bool rom_set, float x, float width, float& y) {
    Frame& f = *frame_;
    const float S = f.S;
    const ui::Palette& p = *f.p;
    if (dialog_available_) {
        const ImVec2 at(x + width - ui::px(112), y + rnd(4 * S));
        ImGui::SetCursorScreenPos(at);
        // ImGui shows the part before "##" but takes the identifier from the whole string, so the
        // two equal-looking buttons stay distinct.
        const char* id = rom_set ? "Choose...##roms" : "Choose...##disk";
        if (ui::button(id, ui::Kind::Secondary, 112, !running_, 36)) open_dialog(rom_set);
        ui_layout::item("body", std::string("choose:") + label,
                        ImRect(at, ImVec2(at.x + ui::px(112), at.y + ui::px(36))), ui::px(112), ui::px(112));
    }
    // The text column stops short of the Choose button. A card 400 wide leaves 274 when S and the
    // kit's scale are 1: 400 - 112 - 14.
    const float w = dialog_available_ ? width - ui::px(112) - rnd(14 * S) : width;
    float bottom = y;
    const ImVec2 ls = ui_layout::text(f.list, "body", std::string("file:") + label, ImVec2(x, y), label,
                                      ui::Font::Label, 14, p.text, w);
    float line = y + ls.y + rnd(6 * S);
    if (dialog_available_) {
        const ImVec2 ps = path.empty() ? ui_layout::text(f.list, "body", std::string("path:") + label, ImVec2(x, line),
                                                         "Not chosen: use Choose, or drop the file on this window",
                                                         ui::Font::Body, 13, p.text_faint, w)
                                       : ui_layout::text(f.list, "body", std::string("path:") + label, ImVec2(x, line),
                                                         ui::fit_start(path, ui::Font::Body, 13, w), ui::Font::Body,
                                                         13, p.text_dim, w);
        bottom = line + ps.y;
    } else {
        // No file dialog on this desktop: the path is typed or pasted, and
        // taken with Enter or when the field is left.
        std::array<char, 4096>& typed = rom_set ? zip_typed_ : disk_typed_;
        const char* id = rom_set ? "##typedroms" : "##typeddisk";
        ImGui::SetCursorScreenPos(ImVec2(x, line));
        // The matching EndDisabled tests running_ again, so nothing between the two may change it.
        if (running_) ImGui::BeginDisabled();
        // Escape while typing drops the unfinished text: the field shows the
        // card's path again and nothing is taken.
        const bool dropped = ImGui::GetActiveID() == ImGui::GetID(id) &&
                             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        // The field's width in the kit's units: exactly the card's column at
        // every scale (a rounded unit made it wider than its column).
        const float units = w / ui::scale();
        ui::text_field(id, typed.data(), typed.size(), "Type or paste the path and press Enter, or drop the file here",
                       units);
        // Asks about the item submitted last, so it must follow the text field directly. It is
        // true once, when an edited field is left or confirmed; Escape also ends the edit and is
        // therefore excluded.
        const bool taken = ImGui::IsItemDeactivatedAfterEdit() && !dropped;
        if (running_) ImGui::EndDisabled();
        // Replaces the abandoned text with the card's path; a path longer than the buffer is cut
        // and still terminated.
        if (dropped) std::snprintf(typed.data(), typed.size(), "%s", path.c_str());
        const ImVec2 end = ImGui::GetCursorScreenPos();
        // The field's box as the kit draws it (its width in units, scaled).
        const float drawn = ui::px(units);
        ui_layout::item("body", std::string("path:") + label, ImRect(ImVec2(x, line), ImVec2(x + drawn, end.y)), drawn,
                        w);
        bottom = std::max(line, end.y);
        if (taken) take_typed(rom_set, typed.data());
    }
    if (!note.empty()) {
        const float top = bottom + rnd(4 * S);
        // Recognised by its exact wording, so the code that sets this note must use the same text.
        // It is the neutral state: dim and without a mark, where any other note on a card that is
        // not ok appears as an error.
        const bool checking = note == "Checking...";
        const ui::Colour c = ok ? p.success : checking ? p.text_dim : p.danger;
        const float k = rnd(ui::px(12.5f) * 0.9f);
        const ImVec2 centre(x + k / 2, top + 0.6f * k);
        if (ok)
            ui::check_mark(centre, k, c);
        else if (!checking)
            ui::cross_mark(centre, k, c);
        // The whole note, wrapped: an error names what is wrong in full.
        const float room = w - k - rnd(8 * S);
        const ImVec2 at(x + k + rnd(8 * S), top);
        const ImVec2 ns = ui::text_size(note.c_str(), ui::Font::Body, 13, room);
        ImGui::SetCursorScreenPos(at);
        ui::text(note.c_str(), ui::Font::Body, 13, c, room);
        ui_layout::item("body", std::string("note:") + label, ImRect(at, ImVec2(at.x + ns.x, at.y + ns.y)), ns.x,
                        room);
        bottom = top + ns.y;
    }
    // A card is at least 36 units high, the height of the Choose button, even with little text.
    // With both scales at 1 and y = 200, content ending at 220 gives 236 + 22 = 258, and content
    // ending at 250 gives 272.
    y = std::max(y + ui::px(36), bottom) + rnd(22 * S);
}

// Draws the step's primary button at the right end of the footer and returns whether it was
// activated in this frame. It also lowers `limit`, so it has to run before the prompts are laid
// out.
bool ImportScreen::footer_button(const char* label, bool enabled, float& limit) {
    Frame& f = *frame_;
    const float S = f.S;
    const ImVec2 at(f.footer.Max.x - ui::px(170), f.footer.Min.y + rnd((f.footer.GetHeight() - ui::px(38)) / 2));
    ImGui::SetCursorScreenPos(at);
    // Asks for the focus during the step's first frames only, so Enter works at once and later the
    // player can move the focus away freely.
    if (step_frames_ <= 1) ui::focus_next_item();
    bool pressed = ui::button(label, ui::Kind::Primary, 170, enabled, 38);
    // The confirm key presses the focused button (this ImGui's keyboard
    // navigation activates with Space only).
    if (!pressed && enabled && ImGui::IsItemFocused() &&
        (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
        pressed = true;
    if (step_frames_ <= 1) ui::take_focus_next();  // a disabled button leaves no request behind
    ui_layout::item("footer", std::string("button:") + label,
                    ImRect(at, ImVec2(at.x + ui::px(170), at.y + ui::px(38))), ui::px(170), ui::px(170));
    limit = at.x - ui::px(170) - rnd(10 * S);
    f.primary = f.primary || pressed;
    return pressed;
}

}  // namespace qel
