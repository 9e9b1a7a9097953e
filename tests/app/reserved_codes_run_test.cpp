// A whole window run, in process, under a private X server, of the title
// probe whose data holds the game's code-character table at its place in
// guest RAM. The save folder is set up as the program's start sets it up,
// with a profile.txt in which every passport key of the initials ADA is
// retired but the 26 codes of the game's code characters and one more. The
// run reads the game's table once the game runs; a player then takes New
// Profile on the title and types ADA, and the hero made gets the one code
// that is free, never a code character's, and is saved to profile.txt.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "runtime/profile/profile_store.h"
#include "tests/app/window_game_run.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The codes of the probe's code-character table (fixtures/code_table.S).
std::set<unsigned> game_codes() {
    std::set<unsigned> codes;
    for (unsigned i = 0; i < 26; ++i) codes.insert(100 + 29 * i);
    return codes;
}

TEST(ReservedCodesRun, ANewHeroNeverGetsACodeOfTheGamesCodeCharacters) {
    QEL_REQUIRE_DISPLAY();
    test::WindowGameRun run(QEL_TEST_CODE_TABLE_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    const fs::path saves = run.scratch.path() / "saves";

    // The one code the player can get: none of the built-in stand-ins either.
    const unsigned free_code = 417;
    ASSERT_FALSE(profile::reserved_code("417"));
    const std::set<unsigned> reserved = game_codes();
    ASSERT_EQ(reserved.size(), 26u);
    for (unsigned c : reserved) {
        char code[8];
        std::snprintf(code, sizeof code, "%03u", c);
        ASSERT_FALSE(profile::reserved_code(code)) << code << ": held back before the game ran";
    }
    fs::create_directories(saves);
    {
        std::ofstream out(saves / "profile.txt", std::ios::binary);
        out << "qel-profile 1\n";
        char code[8];
        for (unsigned v = 0; v < 900; ++v) {
            if (v == free_code || reserved.count(v) != 0) continue;
            std::snprintf(code, sizeof code, "%03u", v);
            out << "retired\tADA " << code << "\n";
        }
    }

    run.use_save_folder(saves);
    test::NewProfileOnTitle new_profile("ADA");
    run.run([&](Platform& platform) {
        const bool typed = new_profile(platform);
        run.where = new_profile.where();
        if (typed && run.output.contains("Front end: ADA made for player 1\n")) run.close();
    });
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string& out = run.out;

    const std::size_t read_at = out.find("Profiles: 26 passport codes are held back for the game's code characters\n");
    const std::size_t made_at = out.find("Front end: ADA made for player 1\n");
    ASSERT_NE(read_at, std::string::npos) << out;
    ASSERT_NE(made_at, std::string::npos) << out;
    EXPECT_LT(read_at, made_at) << "the game's table was read before the hero was made";
    const std::optional<profile::Hero> ada = profile::find("ADA");
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->code, "417") << "the only code that is free and no code character's";
    const std::string saved = testing::read_text(saves / "profile.txt");
    EXPECT_NE(saved.find("\nhero\tADA\tADA\t417\t"), std::string::npos) << saved.substr(0, 300);
    EXPECT_NE(saved.find("\nretired\tADA 899\n"), std::string::npos) << "the retired keys are kept";
    profile::open({});
    profile::reset_reserved_codes();
}

}  // namespace
}  // namespace qel
