// The scene source's settings overlay: the renderer record the settings
// asked for last, held typed until the source builds its next renderer,
// which takes it at the hand-over. Before any change is asked for it is the
// record the run's start-up bridge handed to the scene source, else (a run
// that never bridged) the record of the variables given at start. The
// source's diagnostic switches are not settings: they are read by name,
// from the words the process was started with unless a test or a
// diagnostic script staged other words for them here. It holds at most
// three records (the start one, the one staged last and the one handed
// over last), however often the settings change: readers get copies or
// shared records, never pointers into a record's words. The process
// environment is never written. The run owns it (SceneSourceRun).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/platform/options/pack_switches.h"
#include "runtime/settings/bridge/renderer_record.h"

namespace qel::scene_source {

class SettingsOverlay {
public:
    // The words of `name`: a record option's from record() (none when it
    // leaves the option unset), a switch's as staged last, else as the
    // process was started with (none when unset).
    std::optional<std::string> get(const char* name) const;
    // The record staged last, else the start record.
    RendererRecord record() const;
    // The same, shared rather than copied (for a reader that asks often).
    std::shared_ptr<const RendererRecord> shared_record() const;
    // Stages `asked` whole: the record the settings ask for now.
    void stage(RendererRecord asked);
    // Stages one option given in words: a record option's words are read
    // into the staged record here, once; any other name is a switch, kept
    // as its words.
    void put(const char* name, const std::string& words);
    // Hands the staged record over to the renderer being built (it becomes
    // handed_record(); the staged switches are published as option words
    // beside it) when anything was staged since the last call; returns how
    // many changes were (0: nothing handed over).
    std::size_t publish_staged();
    std::size_t unsynced() const;
    // The record the run bridged at start, as the settings and the
    // environment made it: the overlay starts from it (nothing staged
    // before it is kept), and the start counts as the first hand-over.
    // With `report_hand_overs` each later hand-over writes one line to
    // standard error with the fields it changed ("Renderer record N:
    // QEL_...=... ...").
    void start_from(RendererRecord bridged, bool report_hand_overs);
    // The record handed over last (the start record before any hand-over).
    std::shared_ptr<const RendererRecord> handed_record() const;
    // The records the overlay holds now (the start, staged and handed ones
    // that differ): at most three.
    std::size_t records_held() const;
    // Any thread, without a lock: the HD texture packs' switches of the
    // record staged last, else the start record (pack_switches_of), their
    // revision raised at each change. The source's texture look-ups and its
    // prepared textures follow them.
    PackSwitches pack_switches() const;

private:
    const std::shared_ptr<const RendererRecord>& base_locked() const;
    RendererRecord record_locked() const;
    void stage_locked(RendererRecord asked);
    // The switches of the record in force now, published.
    void publish_packs_locked() const;

    mutable std::mutex mutex_;
    mutable std::shared_ptr<const RendererRecord> base_;      // the start record, made at first use
    std::shared_ptr<const RendererRecord> handed_;            // the last handed over
    std::uint64_t hand_overs_ = 0;
    bool report_ = false;
    std::shared_ptr<const RendererRecord> staged_;             // the last one staged
    std::unordered_map<std::string, std::string> switches_;  // the words staged last per switch
    bool switches_staged_ = false;  // a switch was staged since the last hand-over
    std::size_t unsynced_ = 0;  // changes staged since the last hand-over
    mutable PackSwitches packs_;
    // packs_ in one word (revision << 2, hud << 1, world); 0 until published.
    mutable std::atomic<std::uint64_t> packs_word_{0};
};

}  // namespace qel::scene_source
