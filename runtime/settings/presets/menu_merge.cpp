// Merging menu changes.
#include "runtime/settings/presets/menu_merge.h"

#include <type_traits>
#include <variant>

#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace {

// Difference is exact; for floats a NaN on either side always differs.
bool differs(float a, float b) { return !(a == b); }
// Serves the non-float types; for two floats overload resolution prefers the plain function above.
template <class T>
bool differs(const T& a, const T& b) {
    return !(a == b);
}

// Three-way merge over member pointers. `result` starts as a copy of the current settings, so
// skipping a field keeps its current value: with current 1.2, base 1.0 and edited 1.0 the result
// stays 1.2, while edited 0.9 gives 0.9.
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
        // Compares slot by slot, so changing one player's value leaves the other players' current
        // values alone.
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
    // Equal sizes are required before the loop indexes both lists. Order counts: the same
    // parameters in another order differ.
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
    for (const SettingInfo& setting : setting_descriptors())
        std::visit(
            [&m](auto member) {
                // A descriptor without a member holds monostate and is skipped. Strings can be
                // indexed too, so they are excluded from the per-player branch; otherwise they
                // would be merged as arrays of characters.
                if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                } else if constexpr (requires { (m.base.*member)[0]; } &&
                                     !std::is_same_v<decltype(member), std::string PcSettings::*>) {
                    m.per_player(member);
                } else {
                    m.field(member);
                }
            },
            setting.member);
    m.bindings(&PcSettings::key_bindings);
    m.bindings(&PcSettings::pad_bindings);
    m.field(&PcSettings::pad_test);
    m.field(&PcSettings::pad_service);
    m.field(&PcSettings::pad_tilt);

    // Taken whole, because entries are matched by position and may differ in number.
    if (crt_params_differ(edited, base)) result.crt_params = edited.crt_params;
    return result;
}

}  // namespace qel
