// Damaged effect maps: seeded mutations of a small map with entries,
// classifications and triggers load or are refused with the one report
// line, within the allocation limits.
#include <gtest/gtest.h>

#include "runtime/renderer/effects/special_fx/map/effect_map.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel::spfx {
namespace {

namespace fz = qel::test::fuzz;

TEST(EffectMapFuzz, DamagedMaps) {
    const std::string good = R"({"entries": [
        {"name": "fireball", "category": "magic", "weight": 2},
        {"name": "spark", "dir": "*/players/*", "category": "impact"},
        {"name": "glow", "match": "prefix", "category": "powerup"},
        {"name": "chest", "trigger": {"power_rise": "0x20"}},
        {"name": "potion", "trigger": {"counter_rise": "Potions"}},
        {"name": "gate", "trigger": {"flag_rise": {"word": "f8", "mask": 1}}}]}
)";
    test::ScratchDir dir;
    const auto path = dir.path() / "effect_map.json";
    fz::Plan plan;
    plan.seed = 1301;
    plan.edits = 300;
    auto cases = fz::text_mutations(good, plan, 80);
    cases.push_back(fz::exact("deep nesting", fz::to_bytes("{\"entries\": " + std::string(200000, '['))));
    fz::run("effect map", cases, [&](const fz::Bytes& b) {
        fz::write_file(path, b);
        EffectMap map;
        std::string log;
        const std::size_t n = map.load({path}, &log);
        EXPECT_FALSE(log.empty()) << "a load always reports";
        EXPECT_EQ(n, map.entries.size());
        return fz::accepted_if(n > 0);
    });
}

}  // namespace
}  // namespace qel::spfx
