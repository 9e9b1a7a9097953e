// Audio route: the sound board's PCM and stem blocks on their way to the
// captures, the guest-RAM polls of the sound services and the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/app/routes/fast_boot_flag.h"
#include "runtime/app/routes/platform_sink.h"
#include "runtime/audio/pcm_capture.h"
#include "runtime/machine/machine.h"

namespace qel {

// A service that reads the game's requests from the whole guest RAM once per block.
using GuestRamPoll = void (*)(const uint8_t* ram, std::size_t size);

// The calls the route makes besides the platform's; tests replace them.
struct AudioRouteHooks {
    // Null polls are skipped.
    GuestRamPoll sound_events_poll;                           // default: qel::sound_events_poll
    GuestRamPoll sound_engine_poll;                           // default: qel::sound_engine_poll
    GuestRamPoll stems_poll;                                  // default: qel::stems_poll
    void (*set_qsn_stems)(const uint8_t* roles, uint32_t count);  // default: the board's
    // Where the sound-design engine's suppression set goes while the route is
    // installed; null: nowhere. Default: the sound board's glue.
    void (*set_qsn_suppression)(bool armed, const uint64_t* words);
    AudioRouteHooks();
};

// The stem roles the settings ask for: 1 (music) when the music enhancement
// is on, then 2 (voice) when the voice enhancement is on.
std::vector<uint8_t> roles_from_settings(const AudioEnhancement& options);

// Connects the sound-design engine to the sound board: the engine's
// suppression set (and its armed flag) goes to `set_qsn_suppression`, and the
// board's counters come back for the engine's statistics. Null disconnects.
void connect_sound_design(void (*set_qsn_suppression)(bool armed, const uint64_t* words));

// The host reverb's room for the game's realm: by the realm number at
// 0x0021CE90 while the word at 0x0021CC00 is 0x400F, else 0.
uint8_t realm_room(const uint8_t* ram, uint64_t size);

class AudioRoute {
public:
    // `platform` may be null (no sound leaves for the host); `fast_boot` is the
    // run's fast-boot flag (null: never set).
    AudioRoute(Machine* machine, PlatformSink* platform, const FastBootFlag* fast_boot,
               AudioRouteHooks hooks = {});
    // Removes the callbacks if installed, then closes the captures (without
    // reporting errors: finish them first to see those).
    ~AudioRoute();
    AudioRoute(const AudioRoute&) = delete;
    AudioRoute& operator=(const AudioRoute&) = delete;

    // When `roles` differs from the applied roles: the applied ones become the
    // previous roles and the board is told the new list.
    void apply_roles(const std::vector<uint8_t>& roles);
    void apply_settings_roles();

    // Installs the PCM and stem callbacks with this route as user pointer; a
    // failure removes the first again.
    void install();
    // Clears the stem callback, tells the board no stems (also when only roles
    // were applied) and clears the PCM callback. Never throws.
    void uninstall() noexcept;

    // One board block with its stems (stem_count 0: none).
    void block(const int16_t* samples, const int16_t* const* stems, uint32_t stem_count, uint64_t frames,
               uint32_t rate_num, uint32_t rate_den);

    static void pcm_callback(const int16_t* samples, uint64_t frames, uint32_t rate_num, uint32_t rate_den,
                             void* user);
    static void stem_callback(const int16_t* primary, const int16_t* const* stems, uint32_t stem_count,
                              uint64_t frames, uint32_t rate_num, uint32_t rate_den, void* user);

    // ---- State, read by shutdown for its reports ----
    Machine* machine;
    std::unique_ptr<PcmCapture> capture;                   // --audio-capture, may be null
    std::vector<uint8_t> roles;                            // applied on the sound board
    std::vector<uint8_t> previous_roles;                   // applied before the last change
    std::vector<std::unique_ptr<PcmCapture>> stem_captures;  // one per captured role, in role order
    bool stem_capture_on = false;
    bool fast_boot_planned = false;
    std::vector<uint8_t> delayed_roles;
    uint32_t delay_blocks = 0;
    uint32_t blocks_seen = 0;
    bool delayed_roles_applied = true;
    PlatformSink* platform;
    const FastBootFlag* fast_boot;
    AudioRouteHooks hooks;

private:
    bool installed_ = false;
    bool stems_told_ = false;
};

}  // namespace qel
