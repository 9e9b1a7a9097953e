// The director's start-up files: map candidates, the tune folder beside the
// loaded map or named by the environment, and the description line.
#include "runtime/renderer/effects/special_fx/director/spfx_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace qel::spfx {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder tree with two set-ups whose sizes differ: "prog" has 1 map entry and 2
// recipes, "mod" has 2 entries and 1 recipe. The counts thus tell which files were loaded. Tests
// change vars_ and call env() again to get switches for the new values.
class SpfxSetup : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("spfx_setup_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "prog" / "fx" / "tune");
        fs::create_directories(dir_ / "mod" / "tune");
        std::ofstream(dir_ / "prog" / "fx" / "effect_map.json") << R"({"entries": [{"name": "A"}]})";
        std::ofstream(dir_ / "prog" / "fx" / "tune" / "t.json") << R"({"recipes": [{}, {}]})";
        std::ofstream(dir_ / "mod" / "effect_map.json") << R"({"entries": [{"name": "A"}, {"name": "B"}]})";
        std::ofstream(dir_ / "mod" / "tune" / "t.json") << R"({"recipes": [{}]})";
    }
    void TearDown() override { fs::remove_all(dir_); }
    SpfxSwitches env() const {
        // A name that is not in the map gives a null pointer, as getenv does for an unset
        // variable. Other pointers lead into vars_ and hold only until that entry is changed.
        return read_spfx_switches([this](const char* name) -> const char* {
            auto it = vars_.find(name);
            return it == vars_.end() ? nullptr : it->second.c_str();
        });
    }
    fs::path dir_;
    std::map<std::string, std::string> vars_;
};

TEST_F(SpfxSetup, CandidatesInOrder) {
    vars_["QEL_SPFX_MAP"] = "";
    EXPECT_EQ(effect_map_candidates(env(), "/p"),
              (std::vector<fs::path>{"/p/fx/effect_map.json", "assets/fx/effect_map.json"}));
    vars_["QEL_SPFX_MAP"] = "/m/x.json";
    vars_["QEL_SPFX_TUNE"] = "/t";
    EXPECT_EQ(effect_map_candidates(env(), "/p").front(), fs::path("/m/x.json"));
    // The order is the folder named by the environment, the one beside the loaded map, the
    // program's own and last the one relative to the working directory.
    EXPECT_EQ(tune_folder_candidates(env(), "/m/x.json", "/p"),
              (std::vector<fs::path>{"/t", "/m/tune", "/p/fx/tune", "assets/fx/tune"}));
    EXPECT_EQ(tune_folder_candidates(env(), "", "/p").size(), 3u);
}

TEST_F(SpfxSetup, TheTuneFolderBesideTheLoadedMap) {
    SpfxCore core;
    const fs::path prog = dir_ / "prog";
    EXPECT_EQ(load_effect_config(core, env(), prog),
              "effect map " + (prog / "fx" / "effect_map.json").string() +
                  " (1 entries, 0 overlay files, 1 in all), tune " + (prog / "fx" / "tune").string() +
                  " (2 recipes)");

    vars_["QEL_SPFX_MAP"] = (dir_ / "missing.json").string();  // a missing file: the next candidate
    // The eleventh character decides: a loaded map gives "effect map " with a space, while the
    // text for no map has a colon there.
    EXPECT_EQ(load_effect_config(core, env(), prog).substr(0, 11), "effect map ");
    // The same core is loaded again and still has 1 entry, so a load replaces the map and does not
    // add to it.
    EXPECT_EQ(core.effect_map().entries.size(), 1u);

    vars_["QEL_SPFX_MAP"] = (dir_ / "mod" / "effect_map.json").string();
    const std::string mod = load_effect_config(core, env(), prog);
    EXPECT_NE(mod.find(", tune " + (dir_ / "mod" / "tune").string() + " (1 recipes)"), std::string::npos) << mod;
    // Down from 2 recipes to 1, so the book is replaced as well.
    EXPECT_EQ(core.recipe_book().entries.size(), 1u);

    // The map still comes from "mod", whose own folder has 1 recipe. Getting 2 shows that the
    // named folder goes first.
    vars_["QEL_SPFX_TUNE"] = (prog / "fx" / "tune").string();
    EXPECT_NE(load_effect_config(core, env(), prog).find("(2 recipes)"), std::string::npos);
}

TEST_F(SpfxSetup, NothingFoundLeavesTheSeedRulesAndNoRecipes) {
    SpfxCore core;
    // A missing map is not an error: the call reports it and the core goes on with its built-in
    // rules.
    EXPECT_EQ(load_effect_config(core, env(), dir_ / "nowhere"), "effect map: not found, built-in seed rules");
    EXPECT_TRUE(core.recipe_book().entries.empty());
}

}  // namespace
}  // namespace qel::spfx
