// Texture names classify into fog source kinds by their stem's exact rules
// (behind the option masks), the always-on fire and explosion names, and the
// keyword groups in their order; the renderer's classifier caches the kinds
// per texture file, falls back to the water-content test, and answers None
// without a texture source.
#include "runtime/renderer/atmosphere/fog_kinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

using K = FogSourceKind;

struct NameCase {
    const char* name;
    std::uint32_t effects;
    K kind;
};

TEST(FogSourceKind, NamesClassifyByStageAndGroupOrder) {
    const std::uint32_t def = 0x7F;
    const NameCase cases[] = {
        {"torch02", def, K::Fire},              // upper-cased, TORCH anywhere
        {"SMOKE2", def, K::Smoke},              // the stem equals SMOKE
        {"SMOKE2", 0x7E, K::None},              // exact smoke names switched off
        {"BLACKSMOKES", def, K::BlackSmoke},
        {"FIREBALL_TORCH", def, K::None},       // the exclusion group comes first
        {"FIRE_HIT", def, K::Explosion},        // the fire stage decides before the exclusions
        {"FBALL_EXP12", def, K::Explosion},
        {"EXPLOSION3", def, K::BigExplosion},
        {"LAVA_WATER", def, K::Lava},
        {"SWAMP_WATER", def, K::Swamp},
        {"ICEWATER", def, K::Ice},
        {"SKULL_CANDLE", def, K::Fire},         // CANDLE right after an underscore
        {"SKULLCANDLE", def, K::Crypt},         // CANDLE not at a token start, SKULL at 0
        {"EVENT", def, K::None},                // VENT not at a token start
        {"SEWER_VENT", def, K::Vent},
        {"RIVERBANK", def, K::Water},           // RIVER at position 0
        {"DRIVER", def, K::None},
        {"SKYBLACKSMOKE_A", def, K::None},      // extra smoke names are off by default
        {"SKYBLACKSMOKE_A", def | 0x80, K::BlackSmoke},
        {"OLD_GREENSMOKE", def | 0x80, K::GreenSmoke},
        {"12345", def, K::None},                // digits only: empty stem
        {"FIRE_WALL", def, K::FlameJet},
        {"FIRE_WALL", def & ~0x02u, K::None},   // switched off, and no keyword group matches
        {"POT_ACID", def, K::AcidBurst},
        {"DTH_ACID", def, K::Acid},
        {"CHAR_SPITBALL_ACID", def, K::AcidSpit},
        {"CFLAMEBLUEXP", def, K::BlueFlameBurst},
        {"CFLAMEBLUEBIG", def, K::BlueFlameBig},
        {"BIGSPLASH", def, K::Splash},
        {"BOSSES_FIRE", def, K::FireRing},
        {"BOSSES_FIRE", def & ~0x40u, K::None}, // then BOSS excludes it
        {"brazier_1", def, K::Fire},
        {"old_lamp", def, K::Fire},
        {"CLAMP", def, K::None},                // LAMP not at a token start
        {"COFFIN_LID", def, K::Crypt},
        {"STEAMPIPE", def, K::Vent},
        {"BOG1", def, K::Swamp},
        {"S1_SEAWEED", def, K::Swamp},          // S1_SEA is a swamp keyword before SEA
        {"CASTLE_MOAT", def, K::Water},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(kind_number(fog_source_kind(c.name, c.effects, 0x2F)), kind_number(c.kind))
            << c.name << " under 0x" << std::hex << c.effects;
}

TEST(FogSourceKind, EventNamesFollowTheEventMask) {
    EXPECT_EQ(fog_source_kind("POT_LIGHT_EFX", 0x7F, 0x2F), K::LightPotionBurst);
    EXPECT_EQ(fog_source_kind("POT_LIGHT_EFX", 0x7F, 0x2E), K::None);  // then POT_ excludes it
    EXPECT_EQ(fog_source_kind("DTH_LIGHT", 0x7F, 0x2F), K::Lightning);
    EXPECT_EQ(fog_source_kind("MAGIC_FX_LIGHT", 0x7F, 0x2F), K::MagicLight);
    EXPECT_EQ(fog_source_kind("DTH_BLOOD", 0x7F, 0x2F), K::DeathBurst);
    EXPECT_EQ(fog_source_kind("DTH_BLOOD", 0x7F, 0x2B), K::None);
}

TEST(FogSourceKind, MasksParseAsHexadecimalWithTheirDefaults) {
    EXPECT_EQ(parse_fog_mask(nullptr, 0x7F), 0x7Fu);
    EXPECT_EQ(parse_fog_mask("", 0x2F), 0x2Fu);
    EXPECT_EQ(parse_fog_mask("ff", 0x7F), 0xFFu);
    EXPECT_EQ(parse_fog_mask("0", 0x7F), 0u);
    EXPECT_TRUE(is_event_kind(K::Explosion));
    EXPECT_TRUE(is_event_kind(K::FlameJet));
    EXPECT_TRUE(is_event_kind(K::AcidBurstCore));
    EXPECT_FALSE(is_event_kind(K::TeleportFog));
    EXPECT_FALSE(is_event_kind(K::Swamp));
}

// A texture source with fixed names and texture facts; counts the lookups.
class FakeTextures : public FogTextureSource {
public:
    std::map<std::uint32_t, std::vector<std::string>> names;
    std::map<std::uint32_t, FogTextureFacts> facts;
    int name_calls = 0, texture_calls = 0;

    std::vector<std::string> texture_names(std::uint32_t file) override {
        ++name_calls;
        auto it = names.find(file);
        return it == names.end() ? std::vector<std::string>{} : it->second;
    }
    FogTextureFacts texture(std::uint32_t id) override {
        ++texture_calls;
        auto it = facts.find(id);
        return it == facts.end() ? FogTextureFacts{} : it->second;
    }
};

FogTextureFacts water(float r, float g, float b) {
    FogTextureFacts f;
    f.decoded = true;
    f.content_hash = 0x6BD52F30BB14AC63ull;  // one of the water textures
    f.mean[0] = r, f.mean[1] = g, f.mean[2] = b;
    return f;
}

TEST(FogClassifier, NamesAreClassifiedOncePerFileAndIndexedByTexture) {
    FakeTextures tex;
    tex.names[3] = {"WALL", "torch02", "SWAMP"};
    FogClassifier c(&tex, 0x7F, 0x2F, "");
    EXPECT_EQ(c.name_kind((3u << 16) | 1), K::Fire);
    EXPECT_EQ(c.name_kind((3u << 16) | 2), K::Swamp);
    EXPECT_EQ(c.name_kind((3u << 16) | 0), K::None);
    EXPECT_EQ(c.name_kind((3u << 16) | 7), K::None);  // past the end of the file's list
    EXPECT_EQ(c.name_kind(0xFFFFFFFFu), K::None);
    EXPECT_EQ(tex.name_calls, 1);
    c.forget();
    EXPECT_EQ(c.name_kind((3u << 16) | 1), K::Fire);
    EXPECT_EQ(tex.name_calls, 2);
}

TEST(FogClassifier, GreenishWaterContentBecomesSwampOnce) {
    FakeTextures tex;
    tex.names[1] = {"PLAIN", "PLAIN2"};
    tex.facts[(1u << 16) | 0] = water(0.3f, 0.5f, 0.4f);
    tex.facts[(1u << 16) | 1] = water(0.5f, 0.5f, 0.4f);
    FogClassifier c(&tex, 0x7F, 0x2F, "");
    EXPECT_EQ(c.swamp_or_name_kind((1u << 16) | 0), K::Swamp);
    EXPECT_EQ(c.swamp_or_name_kind((1u << 16) | 0), K::Swamp);
    EXPECT_EQ(c.swamp_or_name_kind((1u << 16) | 1), K::None);
    EXPECT_EQ(tex.texture_calls, 2);  // each texture's content is tested once

    FogTextureFacts not_water = water(0.3f, 0.5f, 0.4f);
    not_water.content_hash = 0x1234;
    tex.facts[(1u << 16) | 5] = not_water;
    EXPECT_EQ(c.swamp_or_name_kind((1u << 16) | 5), K::None);
    FogTextureFacts undecoded = water(0.3f, 0.5f, 0.4f);
    undecoded.decoded = false;
    tex.facts[(1u << 16) | 6] = undecoded;
    EXPECT_EQ(c.swamp_or_name_kind((1u << 16) | 6), K::None);
}

TEST(FogClassifier, WithoutATextureSourceEverythingIsNoneAndNothingIsCached) {
    FogClassifier c(nullptr, 0x7F, 0x2F, "");
    EXPECT_EQ(c.swamp_or_name_kind(0x00010002u), K::None);
    EXPECT_EQ(c.files_named(), 0u);
    EXPECT_EQ(c.textures_tested(), 0u);
}

TEST(FogClassifier, TheNameListingGetsOneLinePerTexture) {
    test::ScratchDir dir("qel-fog-names");
    const std::string path = dir.file("names.txt");
    FakeTextures tex;
    tex.names[2] = {"TORCH", "RIVER"};
    FogClassifier c(&tex, 0x7F, 0x2F, path);
    c.name_kind(2u << 16);
    c.name_kind((2u << 16) | 1);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "1 TORCH\n3 RIVER\n");
    // An unwritable listing path only loses the listing.
    FogClassifier quiet(&tex, 0x7F, 0x2F, dir.file("missing/dir/names.txt"));
    EXPECT_EQ(quiet.name_kind(2u << 16), K::Fire);
}

}  // namespace
}  // namespace qel::atmosphere
