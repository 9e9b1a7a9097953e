// The presenter's step errors.
#include "runtime/gpu/presenter/presenter_error.h"

namespace qel::gpu {

// The message carries the step and the result; `cause` is kept apart and read through cause().
HrError::HrError(const std::string& step, std::int32_t code, std::string cause)
    : std::runtime_error("presenter: " + step + " failed (" + result_words(code) + ")"),
      code_(code),
      cause_(std::move(cause)) {}

}  // namespace qel::gpu
