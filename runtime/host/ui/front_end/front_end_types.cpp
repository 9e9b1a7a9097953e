#include "front_end_types.h"

#include <algorithm>

namespace qel::front_end {

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

double Ramp::value(double t) const {
    if (duration <= 0 || t >= start + duration) return to;
    if (t <= start) return from;
    return from + (to - from) * smoothstep((t - start) / duration);
}

double Ramp::progress(double t) const {
    if (duration <= 0) return 1;
    return std::clamp((t - start) / duration, 0.0, 1.0);
}

}  // namespace qel::front_end
