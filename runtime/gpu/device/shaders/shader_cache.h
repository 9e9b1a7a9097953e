// On-disk cache of compiled shaders. Files live in a per-user folder that
// only the user can enter ($XDG_CACHE_HOME/TolvaneAK/shaders, else
// ~/.cache/TolvaneAK/shaders). Every file carries a header with its key,
// the digest of the compile options and the size and digest of the code,
// and is used only when all of them match; a bad file is compiled again and
// replaced through a durable write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/fnv1a.h"

namespace qel::gpu {

// Shader cache keys are 64-bit FNV-1a digests started from this seed.
constexpr std::uint64_t kShaderKeySeed = 0x14650fb0739d0383ull;
using qel::fnv1a64;
using qel::kFnvPrime;

// The environment the cache folder comes from, read once.
struct ShaderCacheEnvironment {
    std::string xdg_cache_home;  // $XDG_CACHE_HOME; used only when absolute
    std::string home;            // $HOME; used only when absolute
};
ShaderCacheEnvironment read_shader_cache_environment();

// The cache folder for `env`, or none when neither variable is absolute.
std::optional<std::filesystem::path> shader_cache_folder(const ShaderCacheEnvironment& env);

// Creates `folder` (mode 0700, its missing parents likewise) and makes sure
// it is a real folder of this user that no one else can enter; false when
// it cannot be made so.
bool prepare_private_folder(const std::filesystem::path& folder);

// The folder of one program part's compiled shaders: DATA_ROOT/cache/`part`
// when `data_root` is not empty, else `part` in the user's cache folder for
// `env`; empty (nothing is cached) when neither is known. Never a folder
// every user shares: compiled code is not taken from where others write.
std::filesystem::path data_cache_folder(const std::string& data_root, const char* part,
                                        const ShaderCacheEnvironment& env = read_shader_cache_environment());

constexpr std::uint64_t kMaxShaderBytes = 16ull << 20;
constexpr std::size_t kShaderHeaderBytes = 40;

class ShaderCache {
public:
    // No folder: a cache that never hits and stores nothing.
    explicit ShaderCache(std::optional<std::filesystem::path> folder);
    // The per-user folder, prepared; disabled when it cannot be made private.
    static ShaderCache from_environment(const ShaderCacheEnvironment& env);

    bool enabled() const { return folder_.has_value(); }
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

    // The code stored under `file_name` when the file is whole and was
    // stored for `key` and `options`.
    std::optional<std::vector<std::uint8_t>> load(const std::string& file_name, std::uint64_t key,
                                                  std::uint64_t options) const;
    // Stores `code` durably; false when the write failed (the old file stays).
    bool store(const std::string& file_name, std::uint64_t key, std::uint64_t options,
               const std::vector<std::uint8_t>& code) const;

private:
    std::optional<std::filesystem::path> folder_;
};

}  // namespace qel::gpu
