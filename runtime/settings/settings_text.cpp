// Text form of the settings file.
#include "runtime/settings/settings_text.h"

#include <charconv>

namespace qel {
namespace {

class Writer {
public:
    void comment(const std::string& text) {
        out_ += text;
        out_ += '\n';
    }
    void line(const std::string& key, const std::string& value) {
        out_ += key;
        out_ += '=';
        out_ += value;
        out_ += '\n';
    }
    void line(const std::string& key, bool value) { line(key, std::string(value ? "1" : "0")); }
    void line(const std::string& key, std::int32_t value) { line(key, std::to_string(value)); }
    void line(const std::string& key, std::uint32_t value) { line(key, std::to_string(value)); }
    void line(const std::string& key, float value) { line(key, settings_float_text(value)); }
    void line(const std::string& key, const char* value) { line(key, std::string(value)); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

}  // namespace

std::string settings_float_text(float value) {
    // The shortest text that reads back as the same float: 0.7f is "0.7",
    // not the "0.699999988" of nine significant digits.
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string settings_text(const PcSettings& s) {
    Writer w;
    w.comment("# PC presentation/input options. These never modify the arcade logic clock.");
    w.line("width", s.width);
    w.line("height", s.height);
    w.line("window_mode", s.window_mode);
    w.line("aspect_mode", s.aspect_mode);
    w.line("joystick_mode", s.joystick_mode);
    w.line("vsync", s.vsync);
    w.line("render_cap", s.render_cap);
    w.line("volume", s.volume);
    w.line("ui_scale", s.ui_scale);
    w.line("integer_scaling", s.integer_scaling);
    w.line("scaling_filter", s.scaling_filter);
    w.line("anti_aliasing", s.anti_aliasing);
    w.line("anisotropy", s.anisotropy);
    w.line("render_workers", s.render_workers);
    w.line("fullscreen_refresh", s.fullscreen_refresh);
    w.line("gamma", s.gamma);
    w.line("sharpness", s.sharpness);
    w.line("scanline_strength", s.scanline_strength);
    w.line("show_performance", s.show_performance);
    w.line("pause_unfocused", s.pause_unfocused);
    w.line("skip_boot", s.skip_boot);
    w.comment("# Enhancement options. docs/pc_settings_menu.md lists which of them the port acts on today.");
    for (const StringField& f : string_fields()) w.line(f.key, s.*f.member);
    for (const UnsignedField& f : unsigned_fields) w.line(f.key, s.*f.member);
    for (const FloatField& f : float_fields) w.line(f.key, s.*f.member);
    for (const BoolField& f : bool_fields) w.line(f.key, s.*f.member);
    for (const CrtParam& p : s.crt_params) w.line("crt_param." + p.name, p.value);
    w.comment("# Cabinet switches (keyboard key, and a button on any controller)");
    for (std::size_t i = 0; i < operator_names.size(); ++i) {
        w.line(std::string("key_") + operator_names[i], operator_key(s, i));
        w.line(std::string("pad_") + operator_names[i], operator_pad(s, i));
    }
    for (std::size_t p = 0; p < PcSettings::kPlayers; ++p) {
        const std::string prefix = "p" + std::to_string(p + 1) + "_";
        w.line(prefix + "gamepad_device", s.gamepad_device[p]);
        w.line(prefix + "analog_deadzone", s.analog_deadzone[p]);
        w.line(prefix + "axis_deadzone", s.axis_deadzone[p]);
        w.line(prefix + "hold_to_attack", s.hold_to_attack[p]);
        w.line(prefix + "hold_to_attack_rate", s.hold_to_attack_rate[p]);
        w.line(prefix + "turbo_cues", s.turbo_cues[p]);
        w.line(prefix + "stick_sensitivity", s.stick_sensitivity[p]);
        w.line(prefix + "rumble", s.rumble[p]);
        for (std::size_t a = 0; a < PcSettings::kActionCount; ++a) {
            w.line(prefix + actions[a], s.key_bindings[p][a]);
            w.line(prefix + "pad_" + actions[a], s.pad_bindings[p][a]);
        }
    }
    if (!s.unknown_lines.empty()) {
        w.comment("# Lines this build does not use, kept for the build that wrote them");
        for (const KeptLine& kept : s.unknown_lines) w.line(kept.key, kept.value);
    }
    if (!s.unread_lines.empty()) {
        w.comment(kUnreadHeading);
        for (const UnreadLine& kept : s.unread_lines) {
            if (!kept.reason.empty()) w.comment(kUnreadReasonPrefix + kept.reason);
            w.comment(kUnreadLinePrefix + kept.text);
        }
    }
    return w.take();
}

}  // namespace qel
