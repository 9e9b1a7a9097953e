// Fog source kinds: what a texture name says about the fog or smoke that
// belongs where the texture is drawn (fire, lava, water, crypt, vent, swamp,
// smoke and the effect bursts), with the two option masks that switch groups
// of sources and smoke events on and off, and the per-renderer classifier
// that caches the answer per texture file and per texture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel::atmosphere {

// The values are compared as numbers throughout the fog and never change.
enum class FogSourceKind : std::uint8_t {
    None = 0,
    Fire = 1,
    Lava = 2,
    Water = 3,
    Crypt = 4,
    Vent = 5,
    Explosion = 6,
    Swamp = 7,
    Smoke = 8,
    BlackSmoke = 9,
    GreenSmoke = 10,
    FlameJet = 11,
    Acid = 12,
    AcidSpit = 13,
    BlueFlameBurst = 14,
    BlueFlameBig = 15,
    Splash = 16,
    FireRing = 17,
    LightPotionBurst = 18,
    Lightning = 19,
    MagicLight = 20,
    DeathBurst = 21,
    TeleportFog = 22,
    HeroLanding = 23,
    HeroWake = 24,
    Ice = 25,
    BigExplosion = 26,
    AcidBurst = 27,
    BigExplosionCore = 28,
    AcidBurstCore = 29,
    Death = 30,
    DeathSmoke = 31,
    BloodMist = 32,
};

constexpr unsigned kind_number(FogSourceKind k) { return static_cast<unsigned>(k); }

// Kinds for which the source list also queues a smoke event.
bool is_event_kind(FogSourceKind kind);

// A hexadecimal mask option: `fallback` when the text is null or empty.
std::uint32_t parse_fog_mask(const char* text, std::uint32_t fallback);

// QEL_SCENE_FOG_SOURCES (default 0x7F) and QEL_SCENE_FOG_EVENTS (default
// 0x2F), read once per process.
std::uint32_t fog_effects();
std::uint32_t fog_events();

// The kind of a texture name under the given masks; the one-argument form
// uses the process masks.
FogSourceKind fog_source_kind(std::string_view name, std::uint32_t effects, std::uint32_t events);
FogSourceKind fog_source_kind(std::string_view name);

// What the classifier asks of the renderer's textures.
struct FogTextureFacts {
    bool decoded = false;
    std::uint64_t content_hash = 0;
    float mean[3] = {0.5f, 0.5f, 0.5f};
};

class FogTextureSource {
public:
    virtual ~FogTextureSource() = default;
    // The names of one texture file's textures in index order (empty when
    // the file is unknown).
    virtual std::vector<std::string> texture_names(std::uint32_t file) = 0;
    // The texture's record, prepared when needed.
    virtual FogTextureFacts texture(std::uint32_t id) = 0;
};

// The cached classification of one renderer. `source` may be null (no
// texture names: everything is None, nothing is cached).
class FogClassifier {
public:
    explicit FogClassifier(FogTextureSource* source, std::uint32_t effects = fog_effects(),
                           std::uint32_t events = fog_events(), std::string log_path = default_log_path());

    // The kind by name, cached per texture file.
    FogSourceKind name_kind(std::uint32_t id);
    // The name kind, or else the content test (Swamp or None), cached per texture.
    FogSourceKind swamp_or_name_kind(std::uint32_t id);
    // The content test alone through the per-texture cache.
    FogSourceKind content_kind(std::uint32_t id);
    // Empties both caches (the renderer's cache flush).
    void forget();

    std::size_t files_named() const { return file_kinds_.size(); }
    std::size_t textures_tested() const { return texture_kinds_.size(); }

    // QEL_SCENE_FOG_NAMES, read once; empty when unset.
    static std::string default_log_path();

private:
    FogTextureSource* source_;
    std::uint32_t effects_, events_;
    std::string log_path_;
    std::unordered_map<std::uint32_t, std::vector<FogSourceKind>> file_kinds_;
    std::unordered_map<std::uint32_t, FogSourceKind> texture_kinds_;
};

}  // namespace qel::atmosphere
