#include "runtime/gpu/upscale/fsr_frame_generation.h"

#include <mutex>

namespace qel::upscale {

namespace detail {

const VendorModule* fidelityFx(std::string* why) {
    static std::mutex mutex;
    static VendorModule module;
    std::lock_guard lock(mutex);
    if (!module)
        module = loadKit(kFidelityFxLibrary,
                         {"ffxCreateContext", "ffxDestroyContext", "ffxConfigure", "ffxQuery", "ffxDispatch"},
                         "libamd_fidelityfx.so does not export the ffx-api functions", why);
    return module ? &module : nullptr;
}

}  // namespace detail

namespace fsrfg {

bool available(std::string* why) { return detail::fidelityFx(why) != nullptr; }

}  // namespace fsrfg

}  // namespace qel::upscale
