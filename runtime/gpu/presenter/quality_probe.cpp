// The quality probe's test hooks: fixed measurements and a fixed machine.
#include "runtime/gpu/presenter/quality_probe.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include "runtime/platform/process/test_hooks.h"

namespace qel::gpu {
namespace {

// A decimal number, leading spaces allowed; 0 for anything else.
double decimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    return ec == std::errc() && std::isfinite(value) ? value : 0.0;
}

}  // namespace

double quality_test_measurement(std::uint64_t n) { return quality_test_measurement(test_hooks().quality_ms, n); }

double quality_test_measurement(const std::optional<std::string>& list, std::uint64_t n) {
    if (!list || list->empty()) return -1;
    std::size_t start = 0;
    for (std::uint64_t i = 0;; ++i) {
        const std::size_t comma = list->find(',', start);
        if (i == n) return decimal(list->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return -1;
        start = comma + 1;
    }
}

void quality_test_environment(QualityEnvironment& env) {
    quality_test_environment(test_hooks().quality_env, env);
}

void quality_test_environment(const std::optional<std::string>& items, QualityEnvironment& env) {
    if (!items || items->empty()) return;
    std::size_t start = 0;
    while (start <= items->size()) {
        const std::size_t semi = items->find(';', start);
        const std::string item = items->substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) {
            const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            if (key == "hz") env.refresh_hz = decimal(value);
            else if (key == "rt") env.ray_tracing = value != "0";
            else if (key == "native") env.native_aa = value == "none" ? "" : value;
            else if (key == "up") env.upscaler = value == "none" ? "" : value;
            else if (key == "gpu") env.gpu = value;
        }
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
}

}  // namespace qel::gpu
