// PC settings validation: checks every range and vocabulary of a record in a
// fixed order and names the first broken rule; the record is never repaired.
#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "runtime/settings/gamepad_bindings.h"
#include "runtime/settings/pc_settings.h"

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

bool in_range(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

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

bool one_of(const std::string& s, std::initializer_list<const char*> values) {
    for (const char* v : values)
        if (s == v) return true;
    return false;
}

}  // namespace

void PcSettings::validate() const {
    if (width < 320 || width > 16384 || height < 240 || height > 16384)
        fail("resolution outside supported bounds (320x240 to 16384x16384)");
    if (!one_of(window_mode, {"windowed", "borderless", "fullscreen"}))
        fail("window mode must be windowed, borderless, or fullscreen");
    if (!one_of(aspect_mode, {"original", "stretch"})) fail("aspect mode must be original or stretch");
    if (!one_of(joystick_mode, {"8way", "49way"})) fail("joystick mode must be 8way or 49way");
    if (render_cap > 1000) fail("render cap must be 0 (uncapped) or at most 1000");
    if (!one_of(scaling_filter, {"linear", "sharp", "nearest"})) fail("scaling filter must be nearest, linear or sharp");
    if (!one_of(anti_aliasing, {"off", "fxaa", "fxaa_high"})) fail("anti-aliasing must be off, fxaa or fxaa_high");
    if (anisotropy != 1 && anisotropy != 2 && anisotropy != 4 && anisotropy != 8 && anisotropy != 16)
        fail("anisotropy must be 1, 2, 4, 8 or 16");
    if (render_workers > 8) fail("renderer workers must be 0 (automatic) through 8");
    if (fullscreen_refresh > 1000) fail("fullscreen refresh must be 0 (automatic) through 1000 Hz");
    if (!in_range(gamma, 0.5f, 2.5f)) fail("gamma must be between 0.5 and 2.5");
    if (!in_range(sharpness, 0.0f, 1.0f)) fail("sharpness must be between 0 and 1");
    if (!in_range(scanline_strength, 0.0f, 0.8f)) fail("scanline strength must be between 0 and 0.8");
    if (!in_range(volume, 0.0f, 1.0f)) fail("volume must be between 0 and 1");
    if (!in_range(ui_scale, 0.75f, 2.0f)) fail("UI scale must be between 0.75 and 2.0");

    for (const StringField& f : string_fields()) {
        const std::string& value = this->*f.member;
        if (f.values.empty()) {
            text_value(value, 512, f.key, true);
            continue;
        }
        bool found = false;
        for (const std::string& allowed : f.values)
            if (value == allowed) found = true;
        if (!found) {
            std::string message = std::string(f.key) + " must be one of: ";
            for (std::size_t i = 0; i < f.values.size(); ++i) {
                if (i) message += ", ";
                message += f.values[i];
            }
            fail(message);
        }
    }
    in_addr discovery{};
    if (::inet_pton(AF_INET, lan_discovery_address.c_str(), &discovery) != 1)
        fail("lan_discovery_address must be a dotted IPv4 address");
    for (const UnsignedField& f : unsigned_fields) {
        std::uint32_t v = this->*f.member;
        if (v < f.minimum || v > f.maximum)
            fail(std::string(f.key) + " must be between " + std::to_string(f.minimum) + " and " +
                 std::to_string(f.maximum));
    }
    for (const FloatField& f : float_fields)
        if (!in_range(this->*f.member, f.minimum, f.maximum))
            fail(std::string(f.key) + " must be between " + stream_number(f.minimum) + " and " +
                 stream_number(f.maximum));
    if (hdr_peak < hdr_paper_white) fail("hdr_peak must not be below hdr_paper_white");

    for (std::size_t p = 0; p < kPlayers; ++p) {
        if (analog_deadzone[p] < 0 || analog_deadzone[p] > 30000) fail("analog deadzone must be between 0 and 30000");
        if (axis_deadzone[p] < 0 || axis_deadzone[p] > 30000) fail("axis deadzone must be between 0 and 30000");
        if (hold_to_attack_rate[p] < 2 || hold_to_attack_rate[p] > 30)
            fail("hold-to-attack rate must be between 2 and 30 per second");
        if (!in_range(stick_sensitivity[p], 0.25f, 3.0f)) fail("stick sensitivity must be between 0.25 and 3");
        const std::string& device = gamepad_device[p];
        text_value(device, 256, "gamepad device identity", false);
        if (device != "auto" && device != "none")
            for (std::size_t q = 0; q < p; ++q)
                if (gamepad_device[q] == device) fail("a gamepad device is assigned to more than one player");
        for (std::size_t a = 0; a < kActionCount; ++a) {
            check_key_binding(key_bindings[p][a], "keyboard binding");
            check_pad_binding(pad_bindings[p][a]);
        }
    }

    for (std::size_t i = 0; i < operator_names.size(); ++i) {
        const std::string& key = operator_key(*this, i);
        check_key_binding(key, "cabinet switch key");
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
