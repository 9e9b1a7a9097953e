// The presenter's step errors.
#include "runtime/gpu/presenter/presenter_error.h"

#include <cstdio>

namespace qel::gpu {
namespace {

std::string step_text(const std::string& step, std::uint32_t code) {
    char text[160];
    std::snprintf(text, sizeof text, "presenter: %s failed (0x%08lx)", step.c_str(), static_cast<unsigned long>(code));
    return text;
}

}  // namespace

HrError::HrError(const std::string& step, std::uint32_t code, std::string cause)
    : std::runtime_error(step_text(step, code)), code_(code), cause_(std::move(cause)) {}

}  // namespace qel::gpu
