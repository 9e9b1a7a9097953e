// The renderer record's options as the post stage's settings (an option
// the record leaves unset at its default), and the preset folder's search.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/gpu/stage_glue/post_settings.h"

namespace qel::gpu {
namespace {

namespace fs = std::filesystem;

// Sets (or, with null, removes) an environment variable for one test.
class EnvVar {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may stop being valid once the variable changes.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Nested instances for the same name undo each other in reverse order, so an inner one puts
    // back the state the outer one set, not the state from before the test.
    ~EnvVar() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; a string literal does.
    const char* name_;
    std::string old_;
    // Tells a variable that was set to an empty text from one that was not set at all; old_ is
    // empty in both cases.
    bool had_ = false;
};

// The record a settings file or a start variable with these words gives.
RendererRecord record_of(const std::vector<std::pair<std::string, std::string>>& words) {
    // The words are laid over an empty record, so an option they do not name stays unset and the
    // settings fall back to its default.
    return renderer_record_with({}, words);
}

TEST(PostGlue, SettingsFromTheRecordAndDefaults) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> words;
        bool grid;
        post::Look look;
        std::uint32_t source;
        float paper, peak, decode;
        bool needed;
    };
    // Values that cannot be used give the default instead of an error: a peak of "-5" or "bright"
    // ends as 1000, a paper white of "nan" as 200 and a decode of "linear" as 2.2, while "srgb" is
    // carried as 0. The last row changes the peak to 1500 and still expects needed to be false,
    // since HDR values alone do not ask for the stage.
    const Case cases[] = {
        {{}, false, 0, 0, 200, 1000, 2.2f, false},
        {{{"QEL_CRT", "royale"}}, false, 4, 0, 200, 1000, 2.2f, true},
        {{{"QEL_CRT", ""}}, false, 0, 0, 200, 1000, 2.2f, false},
        {{{"QEL_CRT", "none"}}, true, 0, 0, 200, 1000, 2.2f, true},  // the native grid alone asks for the stage
        {{{"QEL_CRT", "sparkle"}}, false, 0, 0, 200, 1000, 2.2f, false},
        {{{"QEL_CRT", "arcade_medium_res"}, {"QEL_CRT_SOURCE", "high_res"}}, false, 2, 1, 200, 1000, 2.2f, true},
        {{{"QEL_CRT", "clean"}, {"QEL_CRT_SOURCE", "as_is"}, {"QEL_HDR_SDR_DECODE", "srgb"}}, false, 1, 2, 200, 1000,
         0.0f, true},
        {{{"QEL_CRT", "royale"}, {"QEL_HDR_PAPER_WHITE", "250"}, {"QEL_HDR_PEAK", "-5"}}, false, 4, 0, 250, 1000, 2.2f,
         true},
        {{{"QEL_HDR_PAPER_WHITE", "nan"}, {"QEL_HDR_PEAK", "bright"}, {"QEL_HDR_SDR_DECODE", "linear"}}, false, 0, 0,
         200, 1000, 2.2f, false},
        {{{"QEL_HDR_PEAK", "1500"}, {"QEL_CRT_SOURCE", "Native"}}, false, 0, 0, 200, 1500, 2.2f, false},
    };
    for (const Case& c : cases) {
        const PostGlueSettings g = post_glue_settings(record_of(c.words), c.grid);
        // The label shows just the first pair of words, so two rows that begin with the same
        // QEL_CRT value look alike in a failure message.
        const std::string what = c.words.empty() ? "(none)" : c.words[0].first + "=" + c.words[0].second;
        EXPECT_EQ(g.settings.look, c.look) << what;
        EXPECT_EQ(g.settings.source, c.source) << what;
        EXPECT_FLOAT_EQ(g.settings.chain.paper_white_nits, c.paper) << what;
        EXPECT_FLOAT_EQ(g.settings.chain.peak_nits, c.peak) << what;
        EXPECT_FLOAT_EQ(g.settings.chain.decode_gamma, c.decode) << what;
        EXPECT_EQ(g.settings.native_grid, c.grid) << what;
        EXPECT_EQ(g.needed, c.needed) << what;
        // No row sets QEL_CRT_WATCH, and none may turn on these three switches as a side effect of
        // a look or an HDR value.
        EXPECT_FALSE(g.settings.watch);
        EXPECT_FALSE(g.settings.chain.preset_geometry);
        EXPECT_FALSE(g.settings.chain.beam_simulation);
    }
    EXPECT_EQ(post_glue_settings(record_of({{"QEL_CRT", "custom"}, {"QEL_CRT_PRESET", "/looks/mine.slangp"}}), false)
                  .settings.preset,
              "/looks/mine.slangp");
}

TEST(PostGlue, TheUsersParameterValuesAndReloadingComeFromTheRecord) {
    // Of the seven entries three survive. "bad" has no equals sign, "=1" has no name, "nan_value"
    // is not a finite number and "word" has no number at all; each is dropped without losing the
    // entries after it, as bias at the end shows.
    const RendererRecord r =
        record_of({{"QEL_CRT", "custom"},
                   {"QEL_CRT_PARAMS", "gain=2;mask_dark=0.25;bad;=1;nan_value=nan;word=high;bias=-1e-2"},
                   {"QEL_CRT_WATCH", "1"}});
    const PostGlueSettings g = post_glue_settings(r, false);
    EXPECT_TRUE(g.settings.watch);
    // The vectors are compared exactly, so the order of the entries counts and -1e-2 must parse to
    // the same float as -0.01f.
    const std::vector<std::pair<std::string, float>> want = {{"gain", 2.0f}, {"mask_dark", 0.25f}, {"bias", -0.01f}};
    EXPECT_EQ(g.settings.parameters, want);
    // Read once into the record: the list is its value, the words stay as given.
    EXPECT_EQ(r.crt_params.value->values, want);
    EXPECT_EQ(r.crt_params.words, "gain=2;mask_dark=0.25;bad;=1;nan_value=nan;word=high;bias=-1e-2");
    EXPECT_TRUE(crt_parameters_of("").values.empty());
    EXPECT_TRUE(post_glue_settings(record_of({{"QEL_CRT", "custom"}}), false).settings.parameters.empty());
}

TEST(PostGlue, PresetFolderComesFromTheProgramOrTheDataFolderOnly) {
    // The process id keeps test processes running at the same time out of each other's folders,
    // and the removal below clears what an earlier run with the same id left behind.
    const fs::path root = fs::temp_directory_path() / ("qel_post_glue_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path program = root / "program", data = root / "data";
    fs::create_directories(program / "presets");
    fs::create_directories(data / "presets");
    // Removing QEL_CRT_PRESET_DIR keeps a value from the caller's environment from deciding the
    // search; both variables are put back when the test ends.
    EnvVar dir("QEL_CRT_PRESET_DIR", nullptr), data_root("QEL_DATA_ROOT", data.c_str());
    // A presets folder in the current folder is never taken.
    const fs::path cwd = fs::current_path();
    fs::create_directories(root / "cwd" / "presets");
    std::ofstream(root / "cwd" / "presets" / "consumer_tv.slangp") << "x";
    fs::current_path(root / "cwd");

    // Both presets folders exist but hold no preset file, so a folder's mere existence does not
    // decide; the three checks add files step by step to show the order: program as the fallback,
    // data when only it has a preset, program again when both have one.
    EXPECT_EQ(post_preset_folder(program), (program / "presets").string());  // nothing anywhere: the program's
    std::ofstream(data / "presets" / "consumer_tv.slangp") << "x";
    EXPECT_EQ(post_preset_folder(program), (data / "presets").string());
    std::ofstream(program / "presets" / "consumer_tv.slangp") << "x";
    EXPECT_EQ(post_preset_folder(program), (program / "presets").string());
    {
        // A folder named by the variable wins even though the program's folder now holds a preset,
        // and it is returned as written, with its trailing slash.
        EnvVar chosen("QEL_CRT_PRESET_DIR", "/somewhere/else/");
        EXPECT_EQ(post_preset_folder(program), "/somewhere/else/");
    }
    // The working folder lies inside root, so it has to be left before root is deleted; otherwise
    // later code in this process would run from a folder that no longer exists. The checks above
    // are EXPECTs, so a failed one still reaches this cleanup.
    fs::current_path(cwd);
    fs::remove_all(root);
}

}  // namespace
}  // namespace qel::gpu
