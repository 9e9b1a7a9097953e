// Damaged tune files: seeded mutations of a small tune file load their
// recipes or are refused with the book's message, within the allocation
// limits.
#include <gtest/gtest.h>

#include "runtime/renderer/effects/special_fx/json.h"
#include "runtime/renderer/effects/special_fx/recipe_book.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::spfx {
namespace {

namespace fz = qel::test::fuzz;

TEST(TuneFileFuzz, DamagedTuneFiles) {
    // The text mixes strings, numbers, booleans, arrays and both forms of "layers", so that edits
    // can reach many branches of the reader and the book.
    const std::string good = R"({"recipes": [
        {"category": "Combo", "class": "wizard", "tier": 2, "part": "Fire_Ball",
         "layers": ["particles", "decal"], "move_decals": 25, "move_rings": 3},
        {"particles": [{"kind": "SPARK", "share": 0.5}, {"kind": "ember", "share": 2}],
         "palette": {"core": [1, 0.5, 0.25], "smoke": [0.1, 0.2, 0.3]}},
        {"category": "hit", "layers": {"echo": false, "l1": 0}}]}
)";
    fz::Plan plan;
    // The fixed seed keeps the mutations the same from run to run, so a failing case can be
    // repeated.
    plan.seed = 1401;
    plan.edits = 300;
    auto cases = fz::text_mutations(good, plan, 80);
    // Small edits would hardly produce such depth. Neither of these two texts is ever closed, and
    // a reader that recursed without a limit would run out of stack.
    cases.push_back(fz::exact("deep nesting", fz::to_bytes("{\"recipes\": " + std::string(200000, '['))));
    cases.push_back(fz::exact("deep objects", fz::to_bytes([] {
                                  std::string t;
                                  for (int i = 0; i < 100000; ++i) t += "{\"a\":";
                                  return t;
                              }())));
    fz::run("tune file", cases, [&](const fz::Bytes& b) {
        // A fresh book for each case keeps entries of an earlier one from making a refused file
        // look accepted.
        RecipeBook book;
        return fz::accepted_if(book.load_text(fz::to_text(b), "fuzz.json") && !book.entries.empty());
    });
}

}  // namespace
}  // namespace qel::spfx
