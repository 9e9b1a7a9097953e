// PC settings validation: checks every range and vocabulary of a record in a
// fixed order and names the first broken rule; the record is never repaired.
#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "runtime/settings/gamepad_bindings.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_text.h"

namespace qel {
namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

bool blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Free text: bounded length, no surrounding blanks, no control bytes.
// Bytes of 128 and above pass so that UTF-8 text is accepted.
void text_value(const std::string& text, std::size_t max_length, const char* description, bool allow_empty) {
    bool ok = true;
    if (text.empty()) {
        ok = allow_empty;
    } else if (text.size() > max_length || blank_byte(text.front()) || blank_byte(text.back())) {
        ok = false;
    } else {
        for (unsigned char c : text)
            if (c < 32 || c == 127) ok = false;
    }
    if (!ok) fail(std::string("invalid ") + description + " (length, whitespace or control character)");
}


// Numbers as a default text stream writes them: six significant digits.
std::string stream_number(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

void check_pad_binding(const std::string& binding) {
    if (binding.empty()) return;
    if (binding == "guide") fail("Guide is reserved for the PC settings menu");
    if (!is_gamepad_binding(binding)) fail("unknown gamepad binding: " + binding);
}

bool same_letters(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return i == a.size() && b[i] == '\0';
}

// F1 and Escape open and leave the settings menu: bound to a player or a
// cabinet switch, they would no longer be the way out of it. Key names are
// looked up without regard to case, so "f1" is F1 as well.
void check_key_binding(const std::string& key, const char* description) {
    text_value(key, 128, description, true);
    if (same_letters(key, "F1") || same_letters(key, "Escape")) fail("F1 and Escape are reserved for the PC settings menu");
}


// One setting's value by its type and form; the first broken rule throws.
template <typename T>
void check_value(const SettingInfo& setting, const T& value) {
    const char* key = setting.key;
    if constexpr (std::is_same_v<T, std::string>) {
        switch (setting.form) {
        case SettingForm::free_text: text_value(value, 512, key, true); return;
        case SettingForm::address: {
            text_value(value, 512, key, true);
            in_addr address{};
            if (::inet_pton(AF_INET, value.c_str(), &address) != 1) fail(std::string(key) + " must be a dotted IPv4 address");
            return;
        }
        case SettingForm::key_binding: check_key_binding(value, "cabinet switch key"); return;
        case SettingForm::device: text_value(value, 256, "gamepad device identity", false); return;
        default: break;
        }
        for (const std::string& allowed : setting.words)
            if (value == allowed) return;
        if (setting.refusal != nullptr) fail(setting.refusal);
        std::string message = std::string(key) + " must be one of: ";
        for (std::size_t i = 0; i < setting.words.size(); ++i) {
            if (i) message += ", ";
            message += setting.words[i];
        }
        fail(message);
    } else if constexpr (std::is_same_v<T, bool>) {
        (void)key;
    } else {
        // A real compares with its bounds as floats (0.8 is the float 0.8).
        bool ok = false;
        if constexpr (std::is_same_v<T, float>)
            ok = std::isfinite(value) && value >= float(setting.range.minimum) && value <= float(setting.range.maximum);
        else
            ok = double(value) >= setting.range.minimum && double(value) <= setting.range.maximum;
        if (ok && setting.form == SettingForm::listed) {
            ok = false;
            for (const std::string& allowed : setting.words) ok = ok || allowed == std::to_string(value);
        }
        if (ok) return;
        if (setting.refusal != nullptr) fail(setting.refusal);
        if constexpr (std::is_same_v<T, float>)
            fail(std::string(key) + " must be between " + stream_number(float(setting.range.minimum)) + " and " +
                 stream_number(float(setting.range.maximum)));
        else
            fail(std::string(key) + " must be between " + std::to_string(T(setting.range.minimum)) + " and " +
                 std::to_string(T(setting.range.maximum)));
    }
}

// One setting's rule (player `player`'s value of a per-player one).
void check_setting(const PcSettings& s, const SettingInfo& setting, std::size_t player = 0) {
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                const auto& value = s.*member;
                if constexpr (requires { value[0]; } && !std::is_same_v<std::decay_t<decltype(value)>, std::string>)
                    check_value(setting, value[player]);
                else
                    check_value(setting, value);
            }
        },
        setting.member);
}

void check_setting(const PcSettings& s, const char* key, std::size_t player = 0) {
    check_setting(s, *setting_descriptor(key), player);
}

// The rules of the display lines come first, in this order; every other
// setting follows in the file's order, each player's settings player by
// player, these first.
constexpr const char* kDisplayRules[] = {"width",          "height",          "window_mode",        "aspect_mode",
                                         "joystick_mode",  "render_cap",      "scaling_filter",     "anti_aliasing",
                                         "anisotropy",     "render_workers",  "fullscreen_refresh", "gamma",
                                         "sharpness",      "scanline_strength", "volume",           "ui_scale"};
constexpr const char* kPlayerRules[] = {"p1_analog_deadzone", "p1_axis_deadzone", "p1_hold_to_attack_rate",
                                        "p1_stick_sensitivity", "p1_gamepad_device"};

}  // namespace

void PcSettings::validate() const {
    for (const char* key : kDisplayRules) check_setting(*this, key);
    for (const SettingInfo* setting : settings_file_order()) check_setting(*this, *setting);
    if (hdr_peak < hdr_paper_white) fail("hdr_peak must not be below hdr_paper_white");

    for (std::size_t p = 0; p < kPlayers; ++p) {
        for (const char* key : kPlayerRules) check_setting(*this, key, p);
        for (const SettingInfo& setting : setting_descriptors())
            if (setting.per_player()) check_setting(*this, setting, p);
        const std::string& device = gamepad_device[p];
        if (device != "auto" && device != "none")
            for (std::size_t q = 0; q < p; ++q)
                if (gamepad_device[q] == device) fail("a gamepad device is assigned to more than one player");
        for (std::size_t a = 0; a < kActionCount; ++a) {
            check_key_binding(key_bindings[p][a], "keyboard binding");
            check_pad_binding(pad_bindings[p][a]);
        }
    }

    for (std::size_t i = 0; i < operator_names.size(); ++i) {
        check_setting(*this, (std::string("key_") + operator_names[i]).c_str());
        check_pad_binding(operator_pad(*this, i));
    }

    if (crt_params.size() > 256) fail("too many crt_param lines");
    for (const CrtParam& p : crt_params)
        if (!std::isfinite(p.value) || std::fabs(p.value) > 1000000.0f)
            fail("crt_param." + p.name + " must be a finite number");

    if (unknown_lines.size() > 512) fail("too many unrecognised settings lines");
    for (const KeptLine& line : unknown_lines) {
        text_value(line.key, 128, "settings key", false);
        text_value(line.value, 1024, "settings value", true);
        if (line.key.find('=') != std::string::npos || line.key.front() == ';' || line.key.front() == '#')
            fail("invalid settings key: " + line.key);
    }
    // Unread lines are written back inside comments: any bytes but a line end.
    if (unread_lines.size() > 512) fail("too many unreadable settings lines");
    for (const UnreadLine& line : unread_lines)
        if (line.text.empty() || line.text.size() > 65536 || line.text.find('\n') != std::string::npos ||
            line.reason.size() > 1024 || line.reason.find('\n') != std::string::npos)
            fail("invalid kept settings line (empty, too long or more than one line)");
}

}  // namespace qel
