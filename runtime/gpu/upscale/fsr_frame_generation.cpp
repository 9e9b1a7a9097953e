#include "runtime/gpu/upscale/fsr_frame_generation.h"

#include <mutex>

namespace qel::upscale {

namespace detail {

const FfxApi* fidelityFx(std::string* why) {
    static std::mutex mutex;
    static VendorModule module;
    static FfxApi api;
    std::lock_guard lock(mutex);
    if (!module) {
        module = loadKit(kFidelityFxLibrary,
                         {"ffxCreateContext", "ffxDestroyContext", "ffxConfigure", "ffxQuery", "ffxDispatch"},
                         "libamd_fidelityfx.so does not export the ffx-api functions", why);
        if (!module) return nullptr;
        api.createContext = reinterpret_cast<ffx::CreateContextFn>(module.symbol("ffxCreateContext"));
        api.destroyContext = reinterpret_cast<ffx::DestroyContextFn>(module.symbol("ffxDestroyContext"));
        api.configure = reinterpret_cast<ffx::ConfigureFn>(module.symbol("ffxConfigure"));
        api.query = reinterpret_cast<ffx::QueryFn>(module.symbol("ffxQuery"));
        api.dispatch = reinterpret_cast<ffx::DispatchFn>(module.symbol("ffxDispatch"));
    }
    return &api;
}

}  // namespace detail

namespace fsrfg {

bool available(std::string* why) { return detail::fidelityFx(why) != nullptr; }

}  // namespace fsrfg

}  // namespace qel::upscale
