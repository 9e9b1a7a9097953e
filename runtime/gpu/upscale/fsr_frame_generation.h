// FSR frame generation over the AMD FidelityFX kit, found at run time in
// the runtime_dlls folder. The kit library, once loaded, stays loaded for
// the process and serves the FSR upscaler too.
#pragma once

#include <string>

#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale {

namespace detail {
// The loaded FidelityFX library with its five entry points; null with the
// reason in `*why` when it is absent, untrusted or lacks one of them.
const VendorModule* fidelityFx(std::string* why);
}  // namespace detail

namespace fsrfg {
// The kit's library loads and exports its functions.
bool available(std::string* why);
}  // namespace fsrfg

}  // namespace qel::upscale
