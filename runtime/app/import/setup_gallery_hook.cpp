// The setup screens' gallery as the PC menu's gallery of other screens.
#include "runtime/app/import/setup_gallery_hook.h"

#include "runtime/app/import/setup_gallery.h"

namespace qel {

UiGalleryHook setup_gallery_hook() {
    return [](const std::string& name, float scale) { return setup_gallery(name, scale); };
}

}  // namespace qel
