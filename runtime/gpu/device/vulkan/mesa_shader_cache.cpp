// Vulkan GPU device: Mesa's shader cache, one folder per CPU and
// code-generation setting.
#include "runtime/gpu/device/vulkan/mesa_shader_cache.h"

#include <strings.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/platform/process/shared_environment.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::gpu {

namespace {

constexpr std::uint64_t kMesaCacheSeed = 0x6c61766170697065ull;
constexpr const char kFolderPrefix[] = "lavapipe-";
constexpr std::size_t kPrefixLength = sizeof kFolderPrefix - 1;

// Mesa reads a switch as true for 1, true, y and yes.
bool mesa_true(const char* value) {
    return value != nullptr && (std::strcmp(value, "1") == 0 || ::strcasecmp(value, "true") == 0 ||
                                ::strcasecmp(value, "y") == 0 || ::strcasecmp(value, "yes") == 0);
}

// The words LLVM's choice of target CPU and features comes from: the
// vendor, the signature and the feature words, and the brand text. Leaf 1's
// EBX is left out (it holds the APIC id of the core the thread runs on).
std::string cpu_identity() {
    std::string out;
#if defined(__x86_64__) || defined(__i386__)
    auto add = [&](unsigned leaf, bool with_ebx) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(leaf, 0, &a, &b, &c, &d)) return;
        char text[64];
        std::snprintf(text, sizeof text, "%x:%08x.%08x.%08x.%08x ", leaf, a, with_ebx ? b : 0u, c, d);
        out += text;
    };
    add(0, true);
    add(1, false);
    add(7, true);
    for (unsigned leaf = 0x80000001u; leaf <= 0x80000004u; ++leaf) add(leaf, true);
#endif
    return out;
}

// A folder this code named: the prefix and 16 hex digits.
bool keyed_folder(const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    return name.size() == kPrefixLength + 16 && name.compare(0, kPrefixLength, kFolderPrefix) == 0 &&
           std::all_of(name.begin() + kPrefixLength, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

MesaCacheEnvironment read_mesa_cache_environment() {
    MesaCacheEnvironment env;
    if (const char* v = qel::start_value("MESA_SHADER_CACHE_DIR")) env.cache_dir = v;
    env.disabled = mesa_true(qel::start_value("MESA_SHADER_CACHE_DISABLE"));
    env.home = read_shader_cache_environment();
    // The variables that steer lavapipe's code generation (LLVM's target, the
    // vector width, the CPU features it may use) and its debugging options.
    env.settings = start_entries_with_prefix({"LP_", "GALLIVM_", "GALLIUM_"});
    std::sort(env.settings.begin(), env.settings.end());
    env.cpu = cpu_identity();
    return env;
}

std::optional<std::filesystem::path> mesa_cache_folder(const MesaCacheEnvironment& env) {
    if (env.disabled) return std::nullopt;
    std::uint64_t digest = kMesaCacheSeed;
    for (const std::string& s : env.settings) digest = fnv1a64(digest, s.c_str(), s.size() + 1);
    digest = fnv1a64(digest, env.cpu.data(), env.cpu.size());
    char name[32];
    std::snprintf(name, sizeof name, "%s%016llx", kFolderPrefix, static_cast<unsigned long long>(digest));
    std::filesystem::path base;
    if (!env.cache_dir.empty()) {
        base = std::filesystem::path(env.cache_dir);
        if (base.filename().empty()) base = base.parent_path();  // a trailing slash
        if (keyed_folder(base)) base = base.parent_path();
    } else {
        const std::optional<std::filesystem::path> own = shader_cache_folder(env.home);
        if (!own) return std::nullopt;
        base = own->parent_path();
    }
    return base / name;
}

void keep_mesa_cache_per_code_setting() {
    // process-wide: the driver's shader cache is set once per process, before its first device
    static std::once_flag once;
    std::call_once(once, [] {
        const MesaCacheEnvironment env = read_mesa_cache_environment();
        if (env.disabled) return;
        const std::optional<std::filesystem::path> folder = mesa_cache_folder(env);
        if (folder && prepare_private_folder(*folder)) {
            if (env.cache_dir != folder->string()) set_shared_environment("MESA_SHADER_CACHE_DIR", folder->string());
        } else {
            // Without a folder of its own a shared cache could hand over
            // code of another setting: compile every time instead.
            set_shared_environment("MESA_SHADER_CACHE_DISABLE", "true");
        }
    });
}

}  // namespace qel::gpu
