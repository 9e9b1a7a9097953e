// Vulkan GPU device: the folder of Mesa's shader cache, one per CPU and
// lavapipe code-generation setting, and what is read from the environment.
#include "runtime/gpu/device/vulkan/mesa_shader_cache.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <set>
#include <string>

namespace qel::gpu {
namespace {

// Tests the choice of folder and the reading of the environment apart. mesa_cache_folder is fed
// hand-built MesaCacheEnvironment values, so its tests depend on no real variable or CPU, while
// read_mesa_cache_environment is run against variables set in this process. base_environment
// supplies a fixed home and CPU text, and each case changes fields in its own copy. The last part
// of the folder is a key that follows the CPU text and the settings; the path above it follows the
// cache folder, XDG and home values.
MesaCacheEnvironment base_environment() {
    MesaCacheEnvironment env;
    env.home.home = "/home/player";
    env.cpu = "0:0000000d.68747541 1:00a10f11.00000000";
    return env;
}

std::string folder_of(const MesaCacheEnvironment& env) {
    const auto folder = mesa_cache_folder(env);
    return folder ? folder->string() : "(none)";
}

// Gives the key without the path above it. "(none)" stands for no folder, and it fails the prefix
// and length checks of the first test instead of dereferencing an empty optional.
std::string name_of(const MesaCacheEnvironment& env) {
    const auto folder = mesa_cache_folder(env);
    return folder ? folder->filename().string() : "(none)";
}

TEST(MesaShaderCache, EachCpuAndCodeSettingHasAFolderOfItsOwn) {
    struct Case {
        const char* what;
        // Entries must stay separate in the key: the "two settings" row and the "run together" row
        // hold the same characters, so joining them without a separator would give both one
        // folder.
        std::vector<std::string> settings;
        std::string cpu;
    } cases[] = {
        {"the default setting", {}, base_environment().cpu},
        {"128-bit vectors", {"LP_NATIVE_VECTOR_WIDTH=128"}, base_environment().cpu},
        {"256-bit vectors", {"LP_NATIVE_VECTOR_WIDTH=256"}, base_environment().cpu},
        {"CPU features taken away", {"GALLIUM_OVERRIDE_CPU_CAPS=sse4.1"}, base_environment().cpu},
        {"two settings", {"GALLIVM_PERF=nopt", "LP_NATIVE_VECTOR_WIDTH=128"}, base_environment().cpu},
        {"the same text run together", {"GALLIVM_PERF=noptLP_NATIVE_VECTOR_WIDTH=128"}, base_environment().cpu},
        {"another CPU", {}, "0:0000001b.756e6547 1:000806f8.00000000"},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        MesaCacheEnvironment env = base_environment();
        env.settings = c.settings;
        env.cpu = c.cpu;
        const std::string name = name_of(env);
        EXPECT_EQ(name.rfind("lavapipe-", 0), 0u) << c.what << ": " << name;
        // "lavapipe-" is 9 characters, which leaves 16 for the key's own digits.
        EXPECT_EQ(name.size(), 25u) << c.what << ": " << name;
        EXPECT_EQ(name_of(env), name) << c.what << ": the same setting gives the same folder";
        // insert reports false for a name an earlier row already produced, so two differing setups
        // that share a folder fail here.
        EXPECT_TRUE(names.insert(name).second) << c.what << " shares " << name;
    }
}

TEST(MesaShaderCache, TheFolderLiesInTheUsersChoiceOrTheProjectsCache) {
    // The rows below change where the folder lies but neither the CPU nor the settings, so this
    // one key must end each expected path.
    const std::string key = name_of(base_environment());
    struct Case {
        const char* what;
        std::string cache_dir, xdg, home;
        bool disabled;
        // cache_dir wins over XDG_CACHE_HOME, which wins over HOME. An inherited last part of
        // "lavapipe-" and sixteen hex digits is replaced by the key, so child processes don't nest
        // folders ever deeper; "lavapipe-mine" lacks that shape and stays as the parent.
        std::string folder;
    } cases[] = {
        {"the project's cache under HOME", "", "", "/home/player", false, "/home/player/.cache/TolvaneAK/" + key},
        {"XDG_CACHE_HOME first", "", "/xdg", "/home/player", false, "/xdg/TolvaneAK/" + key},
        {"a relative XDG_CACHE_HOME is passed over", "", "xdg", "/home/player", false,
         "/home/player/.cache/TolvaneAK/" + key},
        {"the user's folder", "/scratch/mesa", "/xdg", "/home/player", false, "/scratch/mesa/" + key},
        {"the user's folder with a trailing slash", "/scratch/mesa/", "", "", false, "/scratch/mesa/" + key},
        {"a folder inherited from a parent process", "/scratch/mesa/lavapipe-0123456789abcdef", "", "", false,
         "/scratch/mesa/" + key},
        {"a folder of that name that this code did not make", "/scratch/lavapipe-mine", "", "", false,
         "/scratch/lavapipe-mine/" + key},
        {"the cache turned off", "/scratch/mesa", "/xdg", "/home/player", true, "(none)"},
        {"no absolute folder known", "", "", "player", false, "(none)"},
    };
    for (const Case& c : cases) {
        MesaCacheEnvironment env = base_environment();
        env.cache_dir = c.cache_dir;
        env.home.xdg_cache_home = c.xdg;
        env.home.home = c.home;
        env.disabled = c.disabled;
        EXPECT_EQ(folder_of(env), c.folder) << c.what;
    }
}

TEST(MesaShaderCache, ReadsTheCodeSettingsTheSwitchAndTheCpu) {
    ::setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
    ::setenv("GALLIVM_PERF", "nopt", 1);
    ::setenv("QEL_LP_LOOKALIKE", "1", 1);
    ::setenv("MESA_SHADER_CACHE_DIR", "/scratch/mesa", 1);
    const MesaCacheEnvironment env = read_mesa_cache_environment();
    EXPECT_EQ(env.cache_dir, "/scratch/mesa");
    EXPECT_TRUE(std::is_sorted(env.settings.begin(), env.settings.end()));
    // Looks for single entries rather than comparing the whole list, since the machine running the
    // test may have other variables with these prefixes set.
    const auto has = [&](const char* s) { return std::count(env.settings.begin(), env.settings.end(), s) == 1; };
    EXPECT_TRUE(has("LP_NATIVE_VECTOR_WIDTH=128"));
    EXPECT_TRUE(has("GALLIVM_PERF=nopt"));
    // QEL_LP_LOOKALIKE has "LP_" inside its name but not at the start, so a search anywhere in the
    // name would let it through and fail here.
    for (const std::string& s : env.settings)
        EXPECT_TRUE(s.rfind("LP_", 0) == 0 || s.rfind("GALLIVM_", 0) == 0 || s.rfind("GALLIUM_", 0) == 0) << s;
#if defined(__x86_64__)
    EXPECT_FALSE(env.cpu.empty());
    EXPECT_EQ(read_mesa_cache_environment().cpu, env.cpu) << "the same on every read";
#endif

    // Mesa's own reading of its switch.
    const struct {
        const char* value;
        bool disabled;
    } switches[] = {{"1", true}, {"true", true}, {"TRUE", true}, {"y", true}, {"yes", true},
                    {"0", false}, {"false", false}, {"no", false}, {"", false}};
    for (const auto& s : switches) {
        ::setenv("MESA_SHADER_CACHE_DISABLE", s.value, 1);
        EXPECT_EQ(read_mesa_cache_environment().disabled, s.disabled) << "'" << s.value << "'";
    }
    ::unsetenv("MESA_SHADER_CACHE_DISABLE");
    // Unset counts as not disabled, the same as the empty value in the last row.
    EXPECT_FALSE(read_mesa_cache_environment().disabled);
    // setenv changes the whole process, so these would otherwise reach tests that run later in it.
    for (const char* v : {"LP_NATIVE_VECTOR_WIDTH", "GALLIVM_PERF", "QEL_LP_LOOKALIKE", "MESA_SHADER_CACHE_DIR"})
        ::unsetenv(v);
}

}  // namespace
}  // namespace qel::gpu
