// The settings overlay: the staged renderer record, else the current one,
// and the staged switch words.
#include "runtime/scene_source/settings_overlay.h"

#include "runtime/platform/process/option_words.h"

namespace qel::scene_source {

const char* SettingsOverlay::get(const char* name) const {
    std::lock_guard lock(mutex_);
    if (!is_renderer_record_name(name)) {
        const auto it = switches_.find(name);
        if (it != switches_.end() && !it->second.empty()) return it->second.back().c_str();
        return option_words(name);
    }
    // The published records are kept for the life of the process, the
    // staged ones for the overlay's.
    const std::string* words = renderer_record_words(staged_ ? *staged_ : *renderer_record(), name);
    return words ? words->c_str() : nullptr;
}

RendererRecord SettingsOverlay::record_locked() const { return staged_ ? *staged_ : *renderer_record(); }

RendererRecord SettingsOverlay::record() const {
    std::lock_guard lock(mutex_);
    return record_locked();
}

std::shared_ptr<const RendererRecord> SettingsOverlay::shared_record() const {
    std::lock_guard lock(mutex_);
    return staged_ ? staged_ : renderer_record();
}

void SettingsOverlay::stage_locked(RendererRecord asked) {
    staged_ = std::make_shared<const RendererRecord>(std::move(asked));
    kept_.push_back(staged_);
    ++unsynced_;
}

void SettingsOverlay::stage(RendererRecord asked) {
    std::lock_guard lock(mutex_);
    stage_locked(std::move(asked));
}

void SettingsOverlay::put(const char* name, const std::string& words) {
    std::lock_guard lock(mutex_);
    if (is_renderer_record_name(name)) {
        stage_locked(renderer_record_with(record_locked(), {{name, words}}));
        return;
    }
    switches_[name].push_back(words);
    ++unsynced_;
}

std::size_t SettingsOverlay::publish_staged() {
    std::lock_guard lock(mutex_);
    const std::size_t n = unsynced_;
    if (n == 0) return 0;
    std::vector<std::pair<std::string, std::string>> switches;
    for (const auto& [name, words] : switches_)
        if (!words.empty()) switches.emplace_back(name, words.back());
    publish_renderer_record(record_locked(), switches);
    unsynced_ = 0;
    return n;
}

std::size_t SettingsOverlay::unsynced() const {
    std::lock_guard lock(mutex_);
    return unsynced_;
}

SettingsOverlay& settings_overlay() {
    static SettingsOverlay overlay;
    return overlay;
}

const char* scene_setting(const char* name) { return settings_overlay().get(name); }

bool scene_wide_activation() {
    return switch_on(settings_overlay().shared_record()->wide_activation.value, false);
}

}  // namespace qel::scene_source
