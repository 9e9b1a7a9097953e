// The classification of draws through the director's per-model tables: the
// names read once per model and classified by the effect map, the one-model
// shortcut, a model whose names fail asked again three more times and then
// stored without names, and the test of texture sets without effect draws.
#include "runtime/renderer/effects/special_fx/bridge/spfx_lookup.h"

#include <gtest/gtest.h>

#include <map>

namespace qel::spfx {
namespace {

struct Reader {
    std::map<std::uint32_t, std::vector<std::string>> models;
    std::map<std::uint32_t, int> calls;
    SpfxNameReader fn() {
        return [this](std::uint32_t model, std::vector<std::string>& names, std::string& folder) {
            ++calls[model];
            const auto found = models.find(model);
            if (found == models.end()) return false;
            names = found->second;
            folder = "fx";
            return true;
        };
    }
};

TEST(SpfxLookup, NamesAreReadOncePerModelAndClassifiedByTheMap) {
    auto core = std::make_unique<spfx::SpfxCore>([] { return 0.0; });
    core->configure(0, true, true, SpfxSwitches{});
    Reader r;
    r.models[3] = {"wall", "EXPLOSION", "SPARKS"};
    r.models[4] = {"floor"};
    const SpfxNameReader reader = r.fn();
    std::uint32_t failed = 0;
    EXPECT_EQ(spfx_lookup(*core, kSpfxTextureClasses, 0x00030000u, reader, failed), nullptr) << "a wall";
    const spfx::ClassResult* boom = spfx_lookup(*core, kSpfxTextureClasses, 0x00030001u, reader, failed);
    ASSERT_NE(boom, nullptr);
    EXPECT_EQ(boom->entry, 0x801E);
    EXPECT_NE(spfx_lookup(*core, kSpfxTextureClasses, 0x00030002u, reader, failed), nullptr);
    EXPECT_EQ(spfx_lookup(*core, kSpfxTextureClasses, 0x00030007u, reader, failed), nullptr) << "past the names";
    EXPECT_EQ(spfx_lookup(*core, kSpfxTextureClasses, 0x00040000u, reader, failed), nullptr);
    EXPECT_EQ(spfx_lookup(*core, kSpfxTextureClasses, 0x00030001u, reader, failed), boom) << "back to set 3";
    EXPECT_EQ(r.calls[3], 1);
    EXPECT_EQ(r.calls[4], 1);
    EXPECT_EQ(failed, 0u);
    // The two pairs keep separate tables.
    EXPECT_NE(spfx_lookup(*core, kSpfxObjectClasses, 0x00030001u, reader, failed), nullptr);
    EXPECT_EQ(r.calls[3], 2);
    // Set 4 is known and has no effect draw; set 3 has; set 9 is not known yet.
    EXPECT_TRUE(spfx_set_without_effects(*core, 4));
    EXPECT_FALSE(spfx_set_without_effects(*core, 3));
    EXPECT_FALSE(spfx_set_without_effects(*core, 9));
}

TEST(SpfxLookup, UnreadableNamesAreAskedAgainThreeTimesThenLeftAlone) {
    auto core = std::make_unique<spfx::SpfxCore>([] { return 0.0; });
    core->configure(0, true, true, SpfxSwitches{});
    Reader r;
    const SpfxNameReader reader = r.fn();
    std::uint32_t failed = 0;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(spfx_lookup(*core, kSpfxTextureClasses, 0x00070002u, reader, failed), nullptr);
    EXPECT_EQ(r.calls[7], 4) << "three retries after the first failure, then an entry without names";
    EXPECT_EQ(failed, 4u);
    // Names that become readable later are not read any more for that model.
    r.models[7] = {"EXPLOSION", "EXPLOSION", "EXPLOSION"};
    EXPECT_EQ(spfx_lookup(*core, kSpfxTextureClasses, 0x00070002u, reader, failed), nullptr);
    EXPECT_EQ(r.calls[7], 4);
    // An empty reader fails like one that cannot read.
    EXPECT_EQ(spfx_lookup(*core, kSpfxTextureClasses, 0x00080000u, SpfxNameReader{}, failed), nullptr);
    EXPECT_EQ(failed, 5u);
}

}  // namespace
}  // namespace qel::spfx
