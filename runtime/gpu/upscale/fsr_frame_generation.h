// FSR frame generation over the AMD FidelityFX kit, found at run time in
// the runtime_dlls folder. The kit library, once loaded, stays loaded for
// the process and serves the FSR upscaler too.
#pragma once

#include <string>

#include "runtime/gpu/upscale/fidelityfx_kit.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale {

namespace detail {
struct FfxApi {
    ffx::CreateContextFn createContext = nullptr;
    ffx::DestroyContextFn destroyContext = nullptr;
    ffx::ConfigureFn configure = nullptr;
    ffx::QueryFn query = nullptr;
    ffx::DispatchFn dispatch = nullptr;
};
// The loaded FidelityFX library's five entry points; null with the reason
// in `*why` when it is absent, untrusted or lacks one of them.
const FfxApi* fidelityFx(std::string* why);
}  // namespace detail

namespace fsrfg {
// The kit's library loads and exports its functions.
bool available(std::string* why);
}  // namespace fsrfg

}  // namespace qel::upscale
