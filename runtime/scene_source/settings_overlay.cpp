// The settings overlay: staged values first, then the renderer record.
#include "runtime/scene_source/settings_overlay.h"

#include <utility>
#include <vector>

#include "runtime/platform/process/option_words.h"

namespace qel::scene_source {

SettingsOverlay::SettingsOverlay() {
    set_.max_load_factor(1.0f);
    unsynced_.max_load_factor(1.0f);
}

const char* SettingsOverlay::get(const char* name) const {
    std::lock_guard lock(mutex_);
    auto it = set_.find(name);
    if (it != set_.end() && !it->second.empty()) return it->second.back().c_str();
    if (!is_renderer_record_name(name)) return option_words(name);
    // The published record is kept for the life of the process.
    const std::string* words = renderer_record_words(*renderer_record(), name);
    return words ? words->c_str() : nullptr;
}

void SettingsOverlay::put(const char* name, const std::string& value) {
    std::lock_guard lock(mutex_);
    set_[name].push_back(value);
    unsynced_[name] = value;
}

void SettingsOverlay::put(const RendererRecord& fields) {
    std::lock_guard lock(mutex_);
    typed_ = renderer_record_over(std::move(typed_), fields);
    typed_unsynced_ += renderer_record_pairs(fields).size();
}

std::vector<std::pair<std::string, std::string>> SettingsOverlay::staged_locked() const {
    std::vector<std::pair<std::string, std::string>> staged;
    for (const auto& [name, values] : set_)
        if (!values.empty()) staged.emplace_back(name, values.back());
    return staged;
}

RendererRecord SettingsOverlay::record() const {
    std::lock_guard lock(mutex_);
    return renderer_record_over(renderer_record_with(*renderer_record(), staged_locked()), typed_);
}

std::size_t SettingsOverlay::publish_staged() {
    std::lock_guard lock(mutex_);
    const std::size_t n = unsynced_.size() + typed_unsynced_;
    if (n == 0) return 0;
    const std::vector<std::pair<std::string, std::string>> staged = staged_locked();
    publish_renderer_record(renderer_record_over(renderer_record_with(*renderer_record(), staged), typed_), staged);
    unsynced_.clear();
    typed_unsynced_ = 0;
    return n;
}

std::size_t SettingsOverlay::unsynced() const {
    std::lock_guard lock(mutex_);
    return unsynced_.size() + typed_unsynced_;
}

SettingsOverlay& settings_overlay() {
    static SettingsOverlay overlay;
    return overlay;
}

const char* scene_setting(const char* name) { return settings_overlay().get(name); }
void stage_scene_setting(const char* name, const std::string& value) { settings_overlay().put(name, value); }

}  // namespace qel::scene_source
