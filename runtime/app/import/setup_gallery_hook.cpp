// Installs the setup screens' gallery as the interface gallery's hook when
// the program starts, so that QEL_UI_GALLERY=setup_<state> shows that state
// of the import screen through the PC menu.
#include "runtime/app/import/setup_gallery.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"

namespace qel {
namespace {

const bool g_installed = [] {
    set_ui_gallery_hook([](const std::string& name, float scale) { return setup_gallery(name, scale); });
    return true;
}();

}  // namespace
}  // namespace qel
