// The setup screens' gallery as the PC menu's gallery of other screens:
// the program's main hands it to the run, so that QEL_UI_GALLERY=setup_<state>
// shows that state of the import screen through the PC menu.
#pragma once

#include "runtime/host/ui/pc_menu/ui_gallery_hook.h"

namespace qel {

UiGalleryHook setup_gallery_hook();

}  // namespace qel
