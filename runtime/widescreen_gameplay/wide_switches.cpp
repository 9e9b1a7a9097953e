// The widescreen hook's switches.
#include "runtime/widescreen_gameplay/wide_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/process/start_environment.h"

namespace qel::widescreen {

WideSwitches parse_wide_switches(const char* (*lookup)(const char* name)) {
    auto get = [lookup](const char* name) -> const char* { return lookup ? lookup(name) : nullptr; };
    WideSwitches s;
    const char* census = get("QEL_WIDE_CENSUS");
    // Anything but an empty value or exactly "0" turns the census on, so "00" does too.
    s.census = census && *census && std::strcmp(census, "0") != 0;
    if (const char* v = get("QEL_WIDE_ASPECT")) s.wide_aspect = v;
    if (const char* v = get("QEL_SCENE_ASPECT")) s.scene_aspect = v;
    if (const char* v = get("QEL_SAFE_AREA"); v && *v) {
        char* end = nullptr;
        const double area = std::strtod(v, &end);
        // strtod leaves end at v when it finds no number; the default 1.0 then stands, as it does
        // for infinities and NaN. The clamp below turns 0.3 into 0.5 and 2 into 1.
        if (end != v && std::isfinite(area)) s.safe_area = static_cast<float>(area);
    }
    s.safe_area = std::clamp(s.safe_area, 0.5f, 1.0f);
    if (const char* v = get("QEL_WIDE_LOG")) s.log = v;
    return s;
}

WideSwitches read_wide_switches(const RendererRecord& record) {
    // The lambda captures nothing, so it converts to the plain function pointer the parser takes.
    // Hiding this one name leaves scene_aspect unset unless the record supplies it.
    WideSwitches s = parse_wide_switches([](const char* name) -> const char* {
        return std::strcmp(name, "QEL_SCENE_ASPECT") == 0 ? nullptr : start_value(name);
    });
    if (const char* aspect = record.aspect.text()) s.scene_aspect = aspect;
    return s;
}

}  // namespace qel::widescreen
