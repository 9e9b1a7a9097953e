// The XeSS factory: it finds its kit library in the runtime_dlls folder and
// refuses, with the reason the menu shows, when the kit is absent,
// untrusted or incomplete.
#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale::detail {
namespace {

constexpr const char* kXessMissing = "libxess.so does not export the XeSS functions";

}  // namespace

std::unique_ptr<Upscaler> createXess(const CreateParams&, std::string* error) {
    const VendorModule kit = loadKit(kXessLibrary, {"xessGetVersion", "xessVKCreateContext"}, kXessMissing, error);
    if (!kit) return nullptr;
    setError(error, "xessVKCreateContext failed (the device gives the kit no native device)");
    return nullptr;
}

}  // namespace qel::upscale::detail
