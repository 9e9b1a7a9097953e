// Audio route: block handling, stem roles and the realm room of the host reverb.
#include "runtime/app/routes/audio_route.h"

#include "runtime/platform/memory/guest_ram_words.h"

#include "runtime/audio/audio_enhance.h"
#include "runtime/audio/design/sound_engine_facade.h"
#include "runtime/audio/design/sound_event_tap.h"
#include "runtime/board/hardware.h"
#include "runtime/sound/qsn_stem_routes.h"

namespace qel {
namespace {

// The realm number is read only while the marker word matches; any other marker value gives room
// 0.
constexpr uint64_t kRealmMarkerAddress = 0x0021CC00;
constexpr uint64_t kRealmNumberAddress = 0x0021CE90;
constexpr uint32_t kRealmMarker = 0x400F;
// Indexed by realm number. The entries must stay one byte wide, because realm_room uses sizeof as
// the entry count.
constexpr uint8_t kRoomByRealm[] = {0, 2, 3, 1, 1, 2, 3, 1, 1, 3, 2, 1, 4};

constexpr uint8_t kMusicRole = 1;
constexpr uint8_t kVoiceRole = 2;

uint32_t ram_word(const uint8_t* ram, uint64_t size, uint64_t address) {
    return GuestRamWords(ram, size).u32(address);
}

}  // namespace

// The qel:: qualifier is needed: inside the constructor the plain names would find the members
// being initialised, not the functions.
AudioRouteHooks::AudioRouteHooks()
    : sound_events_poll(&qel::sound_events_poll),
      sound_engine_poll(&qel::sound_engine_poll),
      stems_poll(&qel::stems_poll),
      set_qsn_stems(&qel_hardware_set_qsn_stems),
      set_qsn_suppression(&qel_hardware_set_qsn_suppression) {}

void connect_sound_design(void (*set_qsn_suppression)(bool armed, const uint64_t* words)) {
    if (!set_qsn_suppression) {
        set_suppression_publisher({}, {});
        return;
    }
    // The function pointer is captured by value, so the publisher stays usable after this call
    // returns. The receiver gets a bare pointer without a count and has to know that 64 words
    // follow.
    set_suppression_publisher(
        [set_qsn_suppression](bool armed, std::array<std::uint64_t, 64> const& words) {
            set_qsn_suppression(armed, words.data());
        },
        [] {
            SuppressionCounters c;
            qel_hardware_qsn_suppression_counters(&c.plays, &c.suppressed, &c.unsynced);
            return c;
        });
}

// The order of this list is the order of the stems: with both options on, {1, 2} makes stems[0]
// music and stems[1] voice; with voice alone, {2} makes stems[0] voice.
std::vector<uint8_t> roles_from_settings(const AudioEnhancement& options) {
    std::vector<uint8_t> roles;
    if (options.music) roles.push_back(kMusicRole);
    if (options.voice) roles.push_back(kVoiceRole);
    return roles;
}

uint8_t realm_room(const uint8_t* ram, uint64_t size) {
    if (ram_word(ram, size, kRealmMarkerAddress) != kRealmMarker) return 0;
    const uint32_t realm = ram_word(ram, size, kRealmNumberAddress);
    // Realm 3 gives room 1 and realm 12 gives room 4; 13 and above lie past the table and give 0.
    return realm < sizeof kRoomByRealm ? kRoomByRealm[realm] : 0;
}

AudioRoute::AudioRoute(Machine* machine_, PlatformSink* platform_, const FastBootFlag* fast_boot_,
                       AudioRouteHooks hooks_)
    : machine(machine_), platform(platform_), fast_boot(fast_boot_), hooks(hooks_) {}

// Runs before the members are destroyed, so the callbacks are withdrawn while the captures still
// exist.
AudioRoute::~AudioRoute() { uninstall(); }

void AudioRoute::apply_roles(const std::vector<uint8_t>& wanted) {
    // block calls this for nearly every block, so an unchanged list must not reach the board
    // again.
    if (wanted == roles) return;
    previous_roles = roles;
    roles = wanted;
    if (hooks.set_qsn_stems) hooks.set_qsn_stems(roles.data(), static_cast<uint32_t>(roles.size()));
    stems_told_ = true;
}

void AudioRoute::apply_settings_roles() {
    if (platform) apply_roles(roles_from_settings(platform->audio_enhancement()));
}

void AudioRoute::install() {
    qel_hardware_set_qsn_pcm_callback(&AudioRoute::pcm_callback, this);
    // Set as soon as the PCM callback is in place, so that uninstall, from the catch below or from
    // the destructor, undoes the later steps too.
    installed_ = true;
    if (hooks.set_qsn_suppression) connect_sound_design(hooks.set_qsn_suppression);
    try {
        qel_hardware_set_qsn_stem_callback(&AudioRoute::stem_callback, this);
    } catch (...) {
        uninstall();
        throw;
    }
}

void AudioRoute::uninstall() noexcept {
    // The flags are copied and cleared first, which makes a second call, such as the destructor's
    // after an explicit uninstall, do nothing.
    const bool installed = installed_;
    const bool stems_told = stems_told_;
    installed_ = false;
    stems_told_ = false;
    // Each step is tried on its own, so one refusal does not leave the others
    // pointing at a route that is going away.
    if (installed) {
        try {
            qel_hardware_set_qsn_stem_callback(nullptr, nullptr);
        } catch (...) {
        }
    }
    if (installed || stems_told) {
        try {
            if (hooks.set_qsn_stems) hooks.set_qsn_stems(nullptr, 0);
        } catch (...) {
        }
    }
    if (installed && hooks.set_qsn_suppression) {
        // Every board sound plays again once the engine no longer reaches it.
        try {
            // The engine is disconnected before the set is cleared; in the other order it could
            // publish a new set after the clearing.
            connect_sound_design(nullptr);
            hooks.set_qsn_suppression(false, nullptr);
        } catch (...) {
        }
    }
    if (installed) {
        try {
            qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
        } catch (...) {
        }
    }
}

void AudioRoute::block(const int16_t* samples, const int16_t* const* stems, uint32_t stem_count, uint64_t frames,
                       uint32_t rate_num, uint32_t rate_den) {
    if (capture) capture->write(samples, frames, rate_num, rate_den);

    const uint8_t* ram = machine ? machine->ram_base() : nullptr;
    const std::size_t ram_size = machine ? machine->ram_size() : 0;
    if (hooks.sound_events_poll) hooks.sound_events_poll(ram, ram_size);
    if (hooks.sound_engine_poll) hooks.sound_engine_poll(ram, ram_size);
    if (hooks.stems_poll) hooks.stems_poll(ram, ram_size);

    // Counting comes before the comparison: a delay of 3 applies the roles on the third block, and
    // 0 or 1 on the first. The block in hand may still have the old layout, which the lookup below
    // allows for.
    if (!delayed_roles_applied) {
        ++blocks_seen;
        if (blocks_seen >= delay_blocks) {
            delayed_roles_applied = true;
            apply_roles(delayed_roles);
        }
    }

    // The board may still deliver a block laid out by the roles it had
    // before the last change; a count that fits neither uses no stem.
    const int16_t* music = nullptr;
    const int16_t* voice = nullptr;
    // The layout is found by its length, current roles first. After a change from {1} to {1, 2}, a
    // block with one stem fits the previous list, so stems[0] is music and voice stays null.
    if (stems != nullptr && stem_count != 0) {
        const std::vector<uint8_t>* layout = nullptr;
        if (roles.size() == stem_count) layout = &roles;
        else if (previous_roles.size() == stem_count) layout = &previous_roles;
        if (layout) {
            // Captures pair with stems by position, so a block whose layout has another length is
            // left out of them.
            if (!stem_captures.empty() && stem_captures.size() == layout->size())
                for (std::size_t i = 0; i < stem_captures.size(); ++i)
                    stem_captures[i]->write(stems[i], frames, rate_num, rate_den);
            for (std::size_t i = 0; i < layout->size(); ++i) {
                if ((*layout)[i] == kMusicRole) music = stems[i];
                if ((*layout)[i] == kVoiceRole) voice = stems[i];
            }
        }
    }

    // During fast boot the captures and polls above still run, but the platform gets no sound and
    // the settings change no roles.
    if (platform && !fast_boot_running(fast_boot)) {
        const AudioEnhancement options = platform->audio_enhancement();
        if (options.realm_reverb) {
            // The host audio's room enters every enhanced block's inputs.
            const uint8_t room = realm_room(ram, ram_size);
            set_host_audio_room(room);
            platform->set_host_audio_room(room);
        }
        // Takes effect for later blocks, since this one's music and voice are already chosen.
        // While stems are being captured the settings are ignored, so the roles keep matching the
        // captures.
        if (!stem_capture_on) apply_roles(roles_from_settings(options));
        platform->submit_qsn_audio(samples, frames, rate_num, rate_den, music, voice);
    }

    if (machine) machine->trace_event("qsn_pcm", machine->ctx.pc, rate_num, frames);
}

void AudioRoute::pcm_callback(const int16_t* samples, uint64_t frames, uint32_t rate_num, uint32_t rate_den,
                              void* user) {
    // Without stems the block goes out with null music and voice. The user pointer must be the
    // route that install registered.
    static_cast<AudioRoute*>(user)->block(samples, nullptr, 0, frames, rate_num, rate_den);
}

void AudioRoute::stem_callback(const int16_t* primary, const int16_t* const* stems, uint32_t stem_count,
                               uint64_t frames, uint32_t rate_num, uint32_t rate_den, void* user) {
    static_cast<AudioRoute*>(user)->block(primary, stems, stem_count, frames, rate_num, rate_den);
}

}  // namespace qel
