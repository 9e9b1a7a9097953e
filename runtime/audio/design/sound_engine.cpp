// The sound-design engine: construction, loading hand-off, install of the
// tables and the derived positional records, statistics and clip audio.
#include "runtime/audio/design/sound_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <system_error>

#include "runtime/audio/design/clips/clip_codec.h"
#include "runtime/audio/design/engine_state.h"
#include "runtime/audio/design/clips/sound_map.h"

namespace qel {

// Fills an engine's tables and answers queries about them. A file that starts with the pack magic
// goes to the pack loader; anything else is read as a text map, whose tables are handed to
// install. Install replaces the tables under both locks, resets the statistics, then derives
// spots, emitters and bed modulation by parsing rule names.
std::string upper_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

SoundEngine::Impl::Impl() { index.max_load_factor(1.0f); }
SoundEngine::Impl::~Impl() {
    if (boss_log) std::fclose(boss_log);
}

SoundEngine::SoundEngine() : impl_(std::make_unique<Impl>()) {}
SoundEngine::~SoundEngine() = default;

bool SoundEngine::load_map(std::string const& path, std::string& error, std::vector<std::string>* warnings) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        std::ifstream probe(path, std::ios::binary);
        char magic[8] = {};
        // A file shorter than eight bytes fails the read and is treated as a text map.
        if (probe && probe.read(magic, 8) && std::memcmp(magic, kPackMagic, 8) == 0) {
            probe.close();
            return load_pack(path, error);
        }
    }
    SoundTables t;
    // Returning before install keeps the engine's current tables when the text map cannot be read.
    if (!read_sound_map(path, t, error, warnings)) return false;
    impl_->install(std::move(t.clips), std::move(t.rules), std::move(t.bed_clips), std::move(t.beds), t.master_gain);
    return true;
}

// Xorshift generator: a zero state would stay zero for good, so rng_state must start nonzero. The
// top 24 bits are scaled by 2^-24, which gives values from 0 up to but not including 1.
float SoundEngine::Impl::next_random() {
    std::uint32_t x = rng_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng_state = x;
    return static_cast<float>((x >> 8) * (1.0 / 16777216.0));
}

void SoundEngine::Impl::install(std::vector<Clip> new_clips, std::vector<Rule> new_rules,
                                std::vector<BedClip> new_bed_clips, std::vector<Bed> new_beds, float gain) {
    // A block that renders reads the old tables: wait for it.
    std::lock_guard mixing(mix_mutex);
    // mix_mutex is taken before mutex; code that needs both must keep this order, or two threads
    // can deadlock.
    std::lock_guard lock(mutex);
    clips = std::move(new_clips);
    rules = std::move(new_rules);
    index.clear();
    // Rules may share a key, so each key lists its rule indices in table order.
    for (std::size_t i = 0; i < rules.size(); ++i) index[rules[i].key].push_back(static_cast<int>(i));
    voices.clear();
    if (voices.capacity() < 64) voices.reserve(64);
    bed_clips = std::move(new_bed_clips);
    beds = std::move(new_beds);
    master_gain = gain;

    any_replacing = false;
    for (Rule const& r : rules) any_replacing = any_replacing || r.replace;
    table_fingerprint = 0;
    stats = SoundEngineStats{};
    stats.ambience_realm = -1;
    stats.ambience_level = 0xFFFFFFFFu;
    stats.armed = false;
    armed = false;
    stats.rules = static_cast<std::uint32_t>(rules.size());
    stats.clips = static_cast<std::uint32_t>(clips.size());
    stats.beds = static_cast<std::uint32_t>(beds.size());
    std::uint64_t bytes = 0;
    for (Clip const& c : clips) bytes += c.pcm.size() * sizeof(std::int16_t);
    for (BedClip const& c : bed_clips) {
        // A bed clip with decoded samples counts two bytes per sample; one that holds only `data`
        // counts the size of that data.
        bytes += (!c.pcm.empty() || !c.data) ? c.pcm.size() * sizeof(std::int16_t) : c.data->size();
    }
    stats.clip_bytes = bytes;

    for (Rule& r : rules) r.ambient = r.bank == "AMBSPOT" || r.bank == "WEATHER";

    spots.clear();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].bank != "AMBSPOT") continue;
        Spot s;
        s.rule = static_cast<std::int32_t>(i);
        // "S2_5_10_100_900" fills five fields: scope 2, 5 to 10 seconds, near 100, far 900. A
        // suffix such as "_M0.5" makes it six. Names with fewer fields or reversed ranges give no
        // spot.
        int n = std::sscanf(rules[i].name.c_str(), "S%d_%f_%f_%f_%f_M%f", &s.scope, &s.min_s, &s.max_s, &s.near,
                            &s.far, &s.move);
        if (n == 5) s.move = 0.0f;
        if (n >= 5 && s.min_s > 0.0f && s.max_s >= s.min_s && s.far >= s.near) spots.push_back(s);
    }
    amb_verbs.clear();
    for (Rule const& r : rules) {
        if (r.bank != "AMBVERB") continue;
        AmbVerb v;
        if (std::sscanf(r.name.c_str(), "S%d_%f_%f_%f", &v.scope, &v.rt60, &v.damp, &v.wet) == 4)
            amb_verbs.push_back(v);
    }
    emit_rules.clear();
    emit_shots.clear();
    emit_boxes.clear();
    emit_voices.clear();
    sources_generation = -1;
    emit_scope_key = -1;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        Rule& r = rules[i];
        char const* name = r.name.c_str();
        if (r.bank == "EMITBOX") {
            EmitBox b;
            float c[6] = {};
            int number = 0;
            // Corners may come in either order: "S1_K3_10_0_5_2_8_9_N7" gives min (2, 0, 5) and
            // max (10, 8, 9). All nine fields must parse.
            int n = std::sscanf(name, "S%d_K%u_%f_%f_%f_%f_%f_%f_N%d", &b.scope, &b.kind, &c[0], &c[1], &c[2], &c[3],
                                &c[4], &c[5], &number);
            if (n != 9 || b.kind < 1 || b.kind > 25) continue;
            for (int a = 0; a < 3; ++a) {
                b.min[a] = std::min(c[a], c[a + 3]);
                b.max[a] = std::max(c[a], c[a + 3]);
            }
            // Keeps the low 14 bits and sets bit 14, so number 7 becomes 0x4007 and tags stay
            // within 0x4000 to 0x7FFF.
            b.tag = static_cast<std::uint16_t>(0x4000 | (number & 0x3FFF));
            emit_boxes.push_back(b);
        } else if (r.bank == "EMIT") {
            EmitRule e;
            int n = std::sscanf(name, "S%d_K%u_R%f_F%f_V%u_M%u_P%f_W%f_N%d", &e.scope, &e.kind, &e.ref, &e.far,
                                &e.voices, &e.mod, &e.pitch, &e.width, &e.number);
            // The negated comparison also rejects a NaN distance.
            if (n != 9 || e.kind < 1 || e.kind > 25 || !(e.far > e.ref)) continue;
            e.gain = r.gain;
            // Number 5 looks for bed key 0x40005. Without a break the last matching bed that has
            // clips wins; a rule that finds none is dropped.
            for (std::size_t b = 0; b < beds.size(); ++b) {
                if (beds[b].key == (e.number | 0x40000) && !beds[b].clips.empty()) e.bed = static_cast<std::int32_t>(b);
            }
            if (e.bed >= 0) emit_rules.push_back(e);
        } else if (r.bank == "EMITSHOT") {
            // Set before the name is parsed, so a rule whose name is rejected below is still
            // marked ambient.
            r.ambient = true;
            EmitShot s;
            int number = 0;
            int n = std::sscanf(name, "S%d_K%u_%f_%f_F%f_W%u_N%d", &s.scope, &s.kind, &s.min_s, &s.max_s, &s.far,
                                &s.where, &number);
            if (n != 7 || s.kind < 1 || s.kind > 25 || !(s.min_s >= 0.2f) || !(s.max_s >= s.min_s)) continue;
            s.rule = static_cast<std::int32_t>(i);
            emit_shots.push_back(s);
        }
    }
    stats.emitter_rules = static_cast<std::uint32_t>(emit_rules.size() + emit_shots.size());

    std::vector<std::int32_t> seen;
    for (Bed& b : beds) {
        // The first bed with a key gets a depth of 1.5 dB and later beds with the same key get 4
        // dB.
        bool again = std::find(seen.begin(), seen.end(), b.key) != seen.end();
        if (!again) seen.push_back(b.key);
        b.depth_db = again ? 4.0f : 1.5f;
        // Four draws per bed in a fixed order, so the same rng_state and bed list give the same
        // phases and rates. rate_a falls between 0.03 and 0.08, rate_b between 0.011 and 0.041.
        float r1 = next_random(), r2 = next_random(), r3 = next_random(), r4 = next_random();
        constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
        b.phase_a = r1 * kTwoPi;
        b.phase_b = r2 * kTwoPi;
        b.rate_a = 0.03f + 0.05f * r3;
        b.rate_b = 0.011f + 0.03f * r4;
    }
}

void SoundEngine::set_start_delay(double seconds) {
    std::lock_guard lock(impl_->mutex);
    impl_->start_delay = std::clamp(seconds, 0.0, 0.5);
}

SoundEngineStats SoundEngine::stats() const {
    std::lock_guard lock(impl_->mutex);
    SoundEngineStats s = impl_->stats;
    // The voice count and armed flag come from the live state, not from the stored statistics.
    s.voices = static_cast<std::uint32_t>(impl_->voices.size());
    s.armed = impl_->armed;
    return s;
}

std::array<std::uint8_t, 512> SoundEngine::suppression_set() const {
    std::lock_guard lock(impl_->mutex);
    std::array<std::uint8_t, 512> out{};
    for (std::size_t w = 0; w < 64; ++w) {
        // Lowest byte first on any host: bit 70 is bit 6 of word 1 and lands in byte 8, bit 6.
        for (int b = 0; b < 8; ++b) out[w * 8 + b] = static_cast<std::uint8_t>(impl_->suppression[w] >> (8 * b));
    }
    return out;
}

bool SoundEngine::replaces(std::string const& key) const {
    std::lock_guard lock(impl_->mutex);
    // The key is folded to upper case, so lower-case ASCII letters in a stored key would never
    // match.
    auto it = impl_->index.find(upper_ascii(key));
    if (it == impl_->index.end()) return false;
    for (int i : it->second) {
        if (impl_->rules[static_cast<std::size_t>(i)].replace) return true;
    }
    return false;
}

}  // namespace qel
