// The settings overlay: the staged renderer record, else the start one,
// and the staged switch words.
#include "runtime/scene_source/settings_overlay.h"

#include <algorithm>
#include <cstdio>

#include "runtime/platform/process/option_words.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel::scene_source {

// Keeps the start record, the record staged last and the one handed over last, and answers readers
// from the staged one, else the start one. stage and put replace the staged record and count a
// change; publish_staged makes it the handed one and clears the count. One mutex guards this
// state, and the functions ending in _locked expect it to be held already. The pack switches are
// also kept in an atomic word, refreshed whenever the record in force changes, so they can be read
// without the lock.
std::optional<std::string> SettingsOverlay::get(const char* name) const {
    std::lock_guard lock(mutex_);
    if (!is_renderer_record_name(name)) {
        const auto it = switches_.find(name);
        if (it != switches_.end()) return it->second;
        if (const char* words = option_words(name)) return std::string(words);
        return std::nullopt;
    }
    // The words belong to the record, which a later stage may free, so they are copied while the
    // lock is held. An option the record leaves unset gives none and does not fall back to the
    // start words.
    const std::string* words = renderer_record_words(staged_ ? *staged_ : *base_locked(), name);
    if (!words) return std::nullopt;
    return *words;
}

// Makes the start record at first use. base_ must be set before the packs are published, because
// publish_packs_locked calls back here and would otherwise recurse without end.
const std::shared_ptr<const RendererRecord>& SettingsOverlay::base_locked() const {
    if (!base_) {
        base_ = std::make_shared<const RendererRecord>(start_given_record());
        if (!staged_) publish_packs_locked();
    }
    return base_;
}

// Flags and revision share one word, so a reader never sees flags from one change with the
// revision of another. Revision 3 with hud on and world off is stored as 12 | 2 | 0 = 14.
void SettingsOverlay::publish_packs_locked() const {
    packs_ = pack_switches_of(staged_ ? *staged_ : *base_locked(), packs_);
    packs_word_.store(packs_.revision << 2 | std::uint64_t(packs_.hud) << 1 | std::uint64_t(packs_.world),
                      std::memory_order_release);
}

PackSwitches SettingsOverlay::pack_switches() const {
    std::uint64_t w = packs_word_.load(std::memory_order_acquire);
    // 0 means nothing is published yet; only this path takes the lock.
    if (w == 0) {
        std::lock_guard lock(mutex_);
        publish_packs_locked();
        w = packs_word_.load(std::memory_order_acquire);
    }
    return PackSwitches{(w & 1) != 0, (w & 2) != 0, w >> 2};
}

RendererRecord SettingsOverlay::record_locked() const { return staged_ ? *staged_ : *base_locked(); }

RendererRecord SettingsOverlay::record() const {
    std::lock_guard lock(mutex_);
    return record_locked();
}

std::shared_ptr<const RendererRecord> SettingsOverlay::shared_record() const {
    std::lock_guard lock(mutex_);
    return staged_ ? staged_ : base_locked();
}

// Makes a new record instead of changing the old one, so readers that share the old one keep it
// unchanged.
void SettingsOverlay::stage_locked(RendererRecord asked) {
    // The record staged before goes unless it was handed over.
    staged_ = std::make_shared<const RendererRecord>(std::move(asked));
    ++unsynced_;
    publish_packs_locked();
}

void SettingsOverlay::stage(RendererRecord asked) {
    std::lock_guard lock(mutex_);
    stage_locked(std::move(asked));
}

void SettingsOverlay::put(const char* name, const std::string& words) {
    std::lock_guard lock(mutex_);
    if (is_renderer_record_name(name)) {
        // Starts from the record in force, so options staged earlier stay as they were.
        stage_locked(renderer_record_with(record_locked(), {{name, words}}));
        return;
    }
    switches_[name] = words;
    switches_staged_ = true;
    ++unsynced_;
}

std::size_t SettingsOverlay::publish_staged() {
    std::lock_guard lock(mutex_);
    // Counts stagings, not changed fields: the same record staged twice gives 2.
    const std::size_t n = unsynced_;
    if (n == 0) return 0;
    std::shared_ptr<const RendererRecord> now = staged_ ? staged_ : base_locked();
    // This refers to handed_ itself when that is set, so the comparison below has to finish before
    // handed_ is replaced.
    const std::shared_ptr<const RendererRecord>& before = handed_ ? handed_ : base_locked();
    ++hand_overs_;
    if (report_) {
        std::string line = "Renderer record " + std::to_string(hand_overs_) + ":";
        for (const std::string& option : renderer_record_names()) {
            const std::string* was = renderer_record_words(*before, option);
            const std::string* is = renderer_record_words(*now, option);
            // An option that went from set to unset counts as changed and is printed with nothing
            // after the equals sign.
            if ((was == nullptr) != (is == nullptr) || (was && *was != *is))
                line += " " + option + "=" + (is ? *is : std::string());
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    // staged_ is left in place, so it stays the record in force and the base for the next put.
    handed_ = std::move(now);
    // The switch words go out only when one was staged since: every set
    // published is kept (readers hold its words), so a player's Apply,
    // which stages none, publishes none.
    if (switches_staged_) {
        OptionWordSet words;
        // Every switch staged so far goes out, not just those changed since the last hand-over.
        for (const auto& [name, value] : switches_) words.words.emplace_back(name, value);
        publish_option_words(std::move(words));
        switches_staged_ = false;
    }
    unsynced_ = 0;
    return n;
}

void SettingsOverlay::start_from(RendererRecord bridged, bool report_hand_overs) {
    std::lock_guard lock(mutex_);
    base_ = std::make_shared<const RendererRecord>(std::move(bridged));
    // Dropped before the packs are published below, which would otherwise take their switches from
    // the old staged record.
    staged_.reset();
    handed_ = base_;
    // The first later hand-over is therefore reported as number 2.
    hand_overs_ = 1;
    report_ = report_hand_overs;
    unsynced_ = 0;
    publish_packs_locked();
}

std::shared_ptr<const RendererRecord> SettingsOverlay::handed_record() const {
    std::lock_guard lock(mutex_);
    return handed_ ? handed_ : base_locked();
}

std::size_t SettingsOverlay::unsynced() const {
    std::lock_guard lock(mutex_);
    return unsynced_;
}

std::size_t SettingsOverlay::records_held() const {
    std::lock_guard lock(mutex_);
    const RendererRecord* held[] = {base_.get(), staged_.get(), handed_.get()};
    std::size_t n = 0;
    // Compares pointers, not contents, and counts a record only where it first appears. After
    // start_from the start and handed records are one, giving 1; a stage makes it 2, its hand-over
    // leaves 2, and another stage makes 3.
    for (std::size_t i = 0; i < 3; ++i)
        if (held[i] && std::find(held, held + i, held[i]) == held + i) ++n;
    return n;
}

}  // namespace qel::scene_source
