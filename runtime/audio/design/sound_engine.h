// The sound-design engine: rules, clips and beds loaded from a sound map or a
// sound pack, game sound requests and game-state cues turned into voices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/audio/design/sound_event.h"

namespace qel {

class OutputPathGuard;

struct SoundEngineStats {
    std::uint64_t events = 0;
    std::uint64_t matched = 0;
    std::uint64_t started = 0;
    std::uint64_t retrigger_skips = 0;
    std::uint64_t chance_skips = 0;
    std::uint64_t stolen = 0;
    std::uint64_t boss_cues = 0;
    std::uint64_t gore_cues = 0;
    std::uint64_t step_cues = 0;
    std::uint64_t idle_cues = 0;
    std::uint32_t voices = 0;
    std::uint32_t rules = 0;
    std::uint32_t clips = 0;
    std::uint32_t suppressed_indices = 0;
    std::uint32_t beds = 0;
    std::uint32_t emitter_rules = 0;
    std::uint32_t emitters = 0;
    std::uint64_t emitter_shots = 0;
    std::int32_t ambience_realm = -1;
    std::uint32_t ambience_level = 0xFFFFFFFFu;
    std::uint64_t clip_bytes = 0;
    bool armed = false;
};

// Largest memory a sound pack may ask for its decoded audio (event clips and
// bed clips together, 16-bit samples).
constexpr std::uint64_t kPackAudioBudgetBytes = 1ull << 30;

class SoundEngine {
public:
    struct Impl;

    SoundEngine();
    ~SoundEngine();
    SoundEngine(SoundEngine const&) = delete;
    SoundEngine& operator=(SoundEngine const&) = delete;

    // Loads a text sound map or (by its magic) a sound pack; false with `error`.
    bool load_map(std::string const& path, std::string& error, std::vector<std::string>* warnings);
    bool load_pack(std::string const& path, std::string& error);
    // Writes the current tables as a version-1 pack, durably (temporary file, then moved).
    bool save_pack(std::string const& path, std::string& error) const;
    // The same, with the output checked by the run's guard (role "sound pack").
    bool save_pack(std::string const& path, std::string& error, OutputPathGuard const* guard) const;

    void event(SoundEvent const& ev);
    bool trigger(std::string const& bank, std::string const& name, float const* pos, unsigned pos_addr, float t);
    void update(unsigned char const* ram, std::size_t len);
    // Adds one block of interleaved stereo at `rate` to `out`.
    void mix(float* out, std::size_t frames, double rate);
    void set_listener(float const* pos3, float yaw);
    void set_start_delay(double seconds);
    SoundEngineStats stats() const;
    std::array<std::uint8_t, 512> suppression_set() const;
    bool replaces(std::string const& key) const;

    // The engine's state, for the engine's own parts and for tests.
    Impl& impl() { return *impl_; }
    Impl const& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel
