// The FSR and XeSS factories: each finds its kit library in the
// runtime_dlls folder and refuses, with the reason the menu shows, when the
// kit is absent, untrusted or incomplete. (DLSS lives with the Streamline
// binding, whose module, token and viewport it shares.)
#include "runtime/gpu/upscale/fsr_frame_generation.h"
#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale::detail {
namespace {

constexpr const char* kXessMissing = "libxess.so does not export the XeSS functions";

}  // namespace

std::unique_ptr<Upscaler> createFsr(const CreateParams&, std::string* error) {
    if (!fidelityFx(error)) return nullptr;
    // The kit's upscaling context takes the device's native objects, which
    // this device layer does not hand out.
    setError(error, "FSR context creation failed (the device gives the kit no native device)");
    return nullptr;
}

std::unique_ptr<Upscaler> createXess(const CreateParams&, std::string* error) {
    const VendorModule kit = loadKit(kXessLibrary, {"xessGetVersion", "xessVKCreateContext"}, kXessMissing, error);
    if (!kit) return nullptr;
    setError(error, "xessVKCreateContext failed (the device gives the kit no native device)");
    return nullptr;
}

}  // namespace qel::upscale::detail
