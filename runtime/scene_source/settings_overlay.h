// The scene source's settings overlay. Every scene setting is read through
// it: a value staged while the game runs wins over the renderer record at
// once, and reaches the record (the renderer's own code reads that) only
// when the source starts building a renderer. The process environment is
// never written.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/settings/bridge/renderer_record.h"

namespace qel::scene_source {

class SettingsOverlay {
public:
    SettingsOverlay();
    // The staged value of `name` when one was staged, else the current
    // renderer record's words (for another name the process environment's;
    // null when unset). A staged value's pointer stays valid
    // for the life of the overlay: staged values are never discarded. Fields
    // staged typed are read through record().
    const char* get(const char* name) const;
    // The current renderer record with every staged value laid over it.
    RendererRecord record() const;
    // Stages `value` for `name`.
    void put(const char* name, const std::string& value);
    // Stages every field `fields` gives, typed (read back through record()).
    void put(const RendererRecord& fields);
    // Hands the renderer a new record with every staged value laid over the
    // current one, when a value was staged since the last call; returns how
    // many were (0: nothing handed over).
    std::size_t publish_staged();
    std::size_t unsynced() const;

private:
    std::vector<std::pair<std::string, std::string>> staged_locked() const;  // the latest staged values

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::deque<std::string>> set_;
    std::unordered_map<std::string, std::string> unsynced_;
    RendererRecord typed_;              // the typed fields staged, laid over the words
    std::size_t typed_unsynced_ = 0;    // typed fields staged since the last hand-over
};

// The process's overlay and its two entry points.
SettingsOverlay& settings_overlay();
const char* scene_setting(const char* name);
void stage_scene_setting(const char* name, const std::string& value);

}  // namespace qel::scene_source
