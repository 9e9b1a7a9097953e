// The settings overlay: staged values first, then the process environment.
#include "runtime/scene_source/settings_overlay.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace qel::scene_source {
namespace {

// Sets one variable while other threads may be reading the environment
// (the renderer, the platform and the libraries call getenv at any time).
// A variable that exists is replaced through setenv, which swaps one
// pointer of the array and keeps the old text. A new one would make setenv
// grow the array with realloc and free the old one under a reader's feet:
// instead a longer copy is published and every array handed out is kept.
void set_variable_while_read(const std::string& name, const std::string& value) {
    if (std::getenv(name.c_str()) != nullptr) {
        ::setenv(name.c_str(), value.c_str(), 1);
        return;
    }
    static std::mutex publishing;
    static std::vector<char**> published;  // never freed: a reader may still walk one
    std::lock_guard lock(publishing);
    std::size_t n = 0;
    while (environ[n] != nullptr) ++n;
    char** grown = static_cast<char**>(std::malloc((n + 2) * sizeof(char*)));
    if (grown == nullptr) return;
    const std::string entry = name + "=" + value;
    char* text = static_cast<char*>(std::malloc(entry.size() + 1));
    if (text == nullptr) {
        std::free(grown);
        return;
    }
    std::memcpy(text, entry.c_str(), entry.size() + 1);
    std::memcpy(grown, environ, n * sizeof(char*));
    grown[n] = text;
    grown[n + 1] = nullptr;
    published.push_back(grown);
    __atomic_store_n(&environ, grown, __ATOMIC_RELEASE);
}

}  // namespace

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
    for (const auto& [name, value] : unsynced_) set_variable_while_read(name, value);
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
