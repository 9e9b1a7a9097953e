// Upscaler names.
#include "runtime/settings/upscaler_names.h"

#include <utility>

namespace qel {

// Matching is exact and case-sensitive, and the first two rules come before the table. Comparing
// the first four characters accepts any ending, so "msaa4x" gives "none", while the shorter "msa"
// falls through to the empty text.
std::string upscaler_variable_value(const std::string& aa_mode) {
    if (aa_mode == "off" || aa_mode.compare(0, 4, "msaa") == 0) return "none";
    static constexpr std::pair<const char*, const char*> kCodes[] = {
        {"dlaa", "dlaa"},
        {"dlss_quality", "dlss_q"},
        {"dlss_balanced", "dlss_b"},
        {"dlss_performance", "dlss_p"},
        {"dlss_ultra_performance", "dlss_up"},
        {"fsr_native", "fsr_aa"},
        {"fsr_quality", "fsr_q"},
        {"fsr_balanced", "fsr_b"},
        {"fsr_performance", "fsr_p"},
        {"fsr_ultra_performance", "fsr_up"},
        {"xess_native", "xess_aa"},
        {"xess_ultra_quality", "xess_uq"},
        {"xess_quality", "xess_q"},
        {"xess_balanced", "xess_b"},
        {"xess_performance", "xess_p"},
    };
    for (const auto& [choice, code] : kCodes)
        if (aa_mode == choice) return code;
    return {};
}

}  // namespace qel
