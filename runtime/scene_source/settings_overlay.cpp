// The settings overlay: staged values first, then the process environment.
#include "runtime/scene_source/settings_overlay.h"

#include <cstdlib>

#include "runtime/platform/process/shared_environment.h"

namespace qel::scene_source {

SettingsOverlay::SettingsOverlay() {
    set_.max_load_factor(1.0f);
    unsynced_.max_load_factor(1.0f);
}

const char* SettingsOverlay::get(const char* name) const {
    std::lock_guard lock(mutex_);
    auto it = set_.find(name);
    if (it != set_.end() && !it->second.empty()) return it->second.back().c_str();
    return std::getenv(name);
}

void SettingsOverlay::put(const char* name, const std::string& value) {
    std::lock_guard lock(mutex_);
    set_[name].push_back(value);
    unsynced_[name] = value;
}

std::size_t SettingsOverlay::sync_environment() {
    std::lock_guard lock(mutex_);
    const std::size_t n = unsynced_.size();
    for (const auto& [name, value] : unsynced_) set_shared_environment(name, value);
    unsynced_.clear();
    return n;
}

std::size_t SettingsOverlay::unsynced() const {
    std::lock_guard lock(mutex_);
    return unsynced_.size();
}

SettingsOverlay& settings_overlay() {
    static SettingsOverlay overlay;
    return overlay;
}

const char* scene_getenv(const char* name) { return settings_overlay().get(name); }
void scene_putenv(const char* name, const std::string& value) { settings_overlay().put(name, value); }

}  // namespace qel::scene_source
