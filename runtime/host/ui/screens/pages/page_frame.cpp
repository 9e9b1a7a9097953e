// The shared start, measures, footer and numbers of the host pages.
#include "runtime/host/ui/screens/pages/page_frame.h"

#include <cmath>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/screens/overlay_scale.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel::ui_screens {
namespace {

// Measuring through the layout's own drawing (no list) without logging.
struct Quiet {
    // Keeps the state it found, so a Quiet made while logging is already off leaves it off
    // afterwards.
    bool was = ui_layout::log().enabled;
    Quiet() { ui_layout::log().enabled = false; }
    // Runs after the return value of the measuring call has been worked out, so the whole
    // measurement stays out of the log.
    ~Quiet() { ui_layout::log().enabled = was; }
};

}  // namespace

float begin_page(float width, float height, float ui_scale) {
    const float s = overlay_scale(width, height, ui_scale);
    begin_page_at(s);
    return s;
}

void begin_page_at(float scale) {
    menu_theme::ensure_loaded(pc_menu_host_info().disk);
    menu_theme::apply();
    ui::set_dark(true);
    ui::apply_style(scale);
}

ImVec2 text_extent(const std::string& text, ui::Font font, float size, float max_width) {
    Quiet q;
    return ui_layout::text(nullptr, "", "", ImVec2(0, 0), text, font, size, 0, max_width);
}

ImVec2 title_extent(const std::string& text, float size, float max_width) {
    Quiet q;
    return ui_layout::title(nullptr, "", "", ImVec2(0, 0), text.c_str(), size, 0, max_width);
}

void footer_prompts(ImDrawList* list, const ImRect& footer, float centre_x, float height,
                    const std::vector<ui_layout::Prompt>& prompts) {
    const ui_layout::Device device = ui_layout::device_of_last_input();
    float width = 0;
    {
        // Limited to this block: the row is first laid out with no list to get its width, and
        // logging must be back before the second call, which draws it.
        Quiet q;
        width = ui_layout::prompts(nullptr, ImVec2(0, 0), height, footer.GetWidth(), prompts, device, false, nullptr);
    }
    ui_layout::prompts(list,
                       ImVec2(std::round(centre_x - width / 2), std::round(footer.Min.y + (footer.GetHeight() - height) / 2)),
                       height, footer.GetWidth(), prompts, device, false, nullptr);
}

// Sign and digits are handled apart, so the commas count digits only and "-" never gets one after
// it.
std::string grouped(std::int64_t value) {
    // Negating as unsigned also works for the smallest int64, whose magnitude does not fit in a
    // signed value.
    const std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
    const std::string digits = std::to_string(magnitude);
    std::string out = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: for 1234567 at i = 1 (6
        // left) and i = 4 (3 left), giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace qel::ui_screens
