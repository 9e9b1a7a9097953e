// The held scene picture's flags, read and written on any thread.
#include "runtime/settings/bridge/scene_picture_hold.h"

#include <atomic>

namespace qel::gpu {
namespace {

// process-wide: between the menu's previews and the presenter's picture hold, on threads that meet nowhere else
std::atomic<bool> g_preview_hold{false};
std::atomic<bool> g_picture_held{false};
std::atomic<int> g_picture_redraws{0};  // refreshes still to be drawn anew under a hold

}  // namespace

void set_scene_preview_hold(bool on) { g_preview_hold.store(on); }
bool scene_preview_hold() { return g_preview_hold.load(); }

void set_scene_picture_held(bool on) { g_picture_held.store(on); }
bool scene_picture_held() { return g_picture_held.load() && g_picture_redraws.load() == 0; }
void redraw_held_scene_picture() { g_picture_redraws.store(kHeldPictureRedraws); }
void held_scene_picture_redrawn() {
    int owed = g_picture_redraws.load();
    while (owed > 0 && !g_picture_redraws.compare_exchange_weak(owed, owed - 1)) {
    }
}

}  // namespace qel::gpu
