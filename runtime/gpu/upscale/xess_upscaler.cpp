// The XeSS factory. Intel's kit is driven through the graphics API's own
// device and command list, which this program's device layer does not hand
// out, so no XeSS upscaler can be made here: the factory refuses with the
// reason the menu shows, and never loads a library it could not drive.
#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale::detail {

std::unique_ptr<Upscaler> createXess(const CreateParams&, std::string* error) {
    setError(error, kXessUnavailable);
    return nullptr;
}

}  // namespace qel::upscale::detail
