// The GPU cost readout under the Preset row: the host's figures, read at
// most twice a second (or a test's, --test-menu-perf), the cost model at this
// PC's window size, and the lines drawn on a stone panel.
#include <imgui.h>

#include <cmath>
#include <cstdlib>

#include "runtime/gpu/render_cost.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/pc_menu/performance_readout.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/platform/process/test_hooks.h"

namespace qel {
namespace {

// Null means no test figures are set. Otherwise the pointer refers to the hook's own string and is
// valid only while that string is unchanged.
const char* test_performance() {
    const std::string& v = test_hooks().menu_perf;
    return v.empty() ? nullptr : v.c_str();
}

const perf::RenderCostModel& cost_model() {
    // Built on the first call and reused after that, so the options are costed once and not on
    // each frame.
    static const perf::RenderCostModel model(perf::costed_options(graphics_options()), PcSettings{});
    return model;
}

ui::Colour palette_colour(int index) {
    const ui::Palette& p = ui::palette();
    switch (index) {
    case 4: return p.text_dim;
    case 5: return p.text_faint;
    case 15: return p.danger;
    default: return p.text;
    }
}

}  // namespace

void PcMenu::Impl::read_performance() {
    // The time is noted before the source is chosen, so a missing source also waits half a second
    // before the next look. Test figures win over the host's callback. With neither, the old
    // figures stay in `performance` and only the flag marks them as not valid.
    if (now() - performance_read_at < 0.5) return;
    performance_read_at = now();
    if (const char* v = test_performance()) {
        performance = pc_menu::parse_test_performance(v);
        performance_valid = true;
    } else if (!callbacks.performance) {
        performance_valid = false;
    } else {
        performance = callbacks.performance();
        performance_valid = true;
    }
}

void PcMenu::Impl::performance_readout() {
    read_performance();
    pc_menu::ReadoutInputs in;
    in.figures = performance;
    in.figures_read = performance_valid;
    in.game_behind = pc_menu_host_info().game_runs || backdrop != 0;
    in.settled = now() - preview_sent_at > 0.8 || test_performance() != nullptr;
    in.previewing = live_preview.has_value();
    in.peeking = false;
    // The settings the screen should show under a live preview: the saved ones with the draft's
    // previewable fields laid over them.
    PcSettings shown = saved();
    pc_menu::copy_preview_fields(shown, draft());
    // The figures count as the draft's own only if the preview sent matches `shown` and the draft
    // differs from the saved settings in previewable fields alone. One other unsaved change makes
    // shown == draft() false.
    in.live = in.previewing && !highlight_settings && *live_preview == shown && shown == draft();
    in.draft = &draft();
    in.saved = &saved();
    in.scene_gpu_ms = [](const PcSettings& s, double pixels) { return cost_model().scene_gpu_ms(s, pixels); };
    readout_block(pc_menu::readout_lines(in));
}

void PcMenu::Impl::readout_block(const std::vector<pc_menu::ReadoutLine>& lines) {
    ui::gap(2);
    ui_layout::Hideable hide = ui_layout::Hideable::begin();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float line_h = ui::text_size("Ag", ui::Font::Body, 13.5f).y;
    const float pad_x = ui::px(14), pad_y = ui::px(7), between = ui::px(3);
    const std::size_t n = lines.size();
    const float height = 2 * pad_y + float(n) * line_h + (n > 0 ? float(n - 1) * between : 0.0f);
    const bool behind = pc_menu_host_info().game_runs;
    menu_theme::stone_panel(list, ImVec2(o.x + ui::px(4), o.y), ImVec2(o.x + avail, o.y + height), 4 * ui::scale(), false,
                            behind ? 0.75f : 1.0f);
    // Labels get 48 percent of the width. At 500 wide and scale 1 that is 240, so the text starts
    // at 242 and has 250 to fill.
    const float label_w = std::floor(0.48f * avail);
    for (std::size_t i = 0; i < n; ++i) {
        const pc_menu::ReadoutLine& l = lines[i];
        const float y = o.y + pad_y + float(i) * (line_h + between);
        float x = o.x + pad_x, width = avail - 2 * pad_x;
        if (!l.full_width) {
            ui_layout::text(list, "body", "readout:" + l.key, ImVec2(x, y), l.label, ui::Font::Label, 13.5f,
                            ui::palette().text_dim, label_w - 2 * pad_x);
            x = o.x + label_w + ui::px(2);
            width = avail - label_w - ui::px(10);
        }
        ui_layout::text(list, "body", "note:readout_" + l.key, ImVec2(x, y), l.text, ui::Font::Body, 13.5f,
                        palette_colour(l.colour), width);
    }
    // Drawing through the draw list doesn't move ImGui's cursor, so this reserves the panel's
    // space; without it the next row would be drawn over the panel.
    ImGui::Dummy(ImVec2(avail, height));
    hide.end(o.y, o.y + height, "readout");
    ui::gap(2);
}

}  // namespace qel
