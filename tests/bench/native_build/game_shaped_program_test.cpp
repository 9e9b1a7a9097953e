// The native-build benchmark's game-shaped program against the lists the
// build always hands the translator with a game program: it must translate
// as the player's first build translates it.
#include "tools/translate/elf_image.h"
#include "tools/translate/translator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace {

using qel::translate::ElfImage;
using qel::translate::FunctionRange;
using qel::translate::Options;
using qel::translate::Translation;

std::string list(const char* name) { return std::string(QEL_GAME_LISTS) + "/" + name; }

// Regression: the program had code of its own at the game's idle-loop heads,
// and the translation refused a head with no branch back to it.
TEST(GameShapedProgram, TranslatesWithTheGamesListsItsIdleLoopsAtTheirHeads) {
    const ElfImage elf = ElfImage::load(QEL_GAME_SHAPED_ELF);
    Options o;
    o.forced_stubs = qel::translate::read_pc_list(list("game_hook_pcs.txt"));
    o.pc_events = qel::translate::read_pc_list(list("game_pc_events.txt"));
    o.idle_heads = qel::translate::read_pc_list(list("game_idle_heads.txt"));
    o.plain_idle_heads = qel::translate::read_pc_list(list("game_plain_idle_heads.txt"));
    ASSERT_FALSE(o.idle_heads.empty());
    ASSERT_FALSE(o.plain_idle_heads.empty());

    Translation tr;
    ASSERT_NO_THROW(tr = qel::translate::translate(elf, o));
    std::string all;
    for (const std::string& u : tr.units) all += u;
    std::set<uint32_t> heads = o.idle_heads;
    heads.insert(o.plain_idle_heads.begin(), o.plain_idle_heads.end());
    for (uint32_t head : heads) {
        SCOPED_TRACE(head);
        bool begins_function = false;
        for (const FunctionRange& f : tr.functions) begins_function |= f.start == head && !f.gap;
        EXPECT_TRUE(begins_function) << "an idle loop of its own begins at the head";
        char runner[96];
        std::snprintf(runner, sizeof runner, "qel_run_accepted_idle_loop(ctx, 0x%08xu + ctx->pc_bias)", head);
        EXPECT_NE(all.find(runner), std::string::npos) << "the head hands its loop to the runner";
    }
}

}  // namespace
