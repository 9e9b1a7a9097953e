// Merging menu changes.
#include "runtime/settings/presets/menu_merge.h"

namespace qel {
namespace {

// Difference is exact; for floats a NaN on either side always differs.
bool differs(float a, float b) { return !(a == b); }
template <class T>
bool differs(const T& a, const T& b) {
    return !(a == b);
}

struct Merger {
    PcSettings& result;
    const PcSettings& base;
    const PcSettings& edited;

    template <class T>
    void field(T PcSettings::*member) {
        if (differs(edited.*member, base.*member)) result.*member = edited.*member;
    }
    template <class T, std::size_t N>
    void per_player(std::array<T, N> PcSettings::*member) {
        for (std::size_t p = 0; p < N; ++p)
            if (differs((edited.*member)[p], (base.*member)[p])) (result.*member)[p] = (edited.*member)[p];
    }
    void bindings(std::array<std::array<std::string, PcSettings::kActionCount>, PcSettings::kPlayers> PcSettings::*m) {
        for (std::size_t p = 0; p < PcSettings::kPlayers; ++p)
            for (std::size_t a = 0; a < PcSettings::kActionCount; ++a)
                if ((edited.*m)[p][a] != (base.*m)[p][a]) (result.*m)[p][a] = (edited.*m)[p][a];
    }
};

bool crt_params_differ(const PcSettings& a, const PcSettings& b) {
    if (a.crt_params.size() != b.crt_params.size()) return true;
    for (std::size_t i = 0; i < a.crt_params.size(); ++i)
        if (a.crt_params[i].name != b.crt_params[i].name || differs(a.crt_params[i].value, b.crt_params[i].value))
            return true;
    return false;
}

}  // namespace

PcSettings merge_menu_changes(const PcSettings& current, const PcSettings& base, const PcSettings& edited) {
    PcSettings result = current;
    Merger m{result, base, edited};
    m.field(&PcSettings::width);
    m.field(&PcSettings::height);
    m.field(&PcSettings::window_mode);
    m.field(&PcSettings::aspect_mode);
    m.field(&PcSettings::joystick_mode);
    m.field(&PcSettings::vsync);
    m.field(&PcSettings::render_cap);
    m.field(&PcSettings::integer_scaling);
    m.field(&PcSettings::scaling_filter);
    m.field(&PcSettings::anti_aliasing);
    m.field(&PcSettings::anisotropy);
    m.field(&PcSettings::render_workers);
    m.field(&PcSettings::fullscreen_refresh);
    m.field(&PcSettings::gamma);
    m.field(&PcSettings::sharpness);
    m.field(&PcSettings::scanline_strength);
    m.field(&PcSettings::show_performance);
    m.field(&PcSettings::pause_unfocused);
    m.field(&PcSettings::skip_boot);
    m.field(&PcSettings::volume);
    m.field(&PcSettings::ui_scale);

    m.per_player(&PcSettings::gamepad_device);
    m.per_player(&PcSettings::analog_deadzone);
    m.per_player(&PcSettings::hold_to_attack);
    m.per_player(&PcSettings::turbo_cues);
    m.per_player(&PcSettings::hold_to_attack_rate);
    m.per_player(&PcSettings::axis_deadzone);
    m.per_player(&PcSettings::stick_sensitivity);
    m.per_player(&PcSettings::rumble);
    m.bindings(&PcSettings::key_bindings);
    m.bindings(&PcSettings::pad_bindings);

    m.field(&PcSettings::key_test);
    m.field(&PcSettings::pad_test);
    m.field(&PcSettings::key_service);
    m.field(&PcSettings::pad_service);
    m.field(&PcSettings::key_tilt);
    m.field(&PcSettings::pad_tilt);

    for (const StringField& f : string_fields()) m.field(f.member);
    for (const BoolField& f : bool_fields) m.field(f.member);
    for (const UnsignedField& f : unsigned_fields) m.field(f.member);
    for (const FloatField& f : float_fields) m.field(f.member);

    if (crt_params_differ(edited, base)) result.crt_params = edited.crt_params;
    return result;
}

}  // namespace qel
