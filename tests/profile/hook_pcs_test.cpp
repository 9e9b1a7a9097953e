// The translated game keeps every pc where the profile and console hooks act
// on the slow step path: a pc missing from its list would leave that hook
// silent in a translated run.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "runtime/profile/profile_hooks.h"
#include "tools/translate/translator.h"

namespace qel {
namespace {

TEST(HookPcs, TheTranslatedGameKeepsEveryHookedPcSlow) {
    const std::set<std::uint32_t> slow = translate::read_pc_list(QEL_GAME_HOOK_PCS);
    for (std::uint32_t pc : kProfileHookPcs) EXPECT_EQ(slow.count(pc), 1u) << std::hex << pc;
    for (std::uint32_t pc : kConsoleHookPcs) EXPECT_EQ(slow.count(pc), 1u) << std::hex << pc;
}

}  // namespace
}  // namespace qel
