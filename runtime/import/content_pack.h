// Content data packs: a folder of replacement textures and data blobs named
// by a text manifest (manifest.qelmod, "QEL_DATA_PACK_1"). The whole pack is
// read and checked at load time: every file must lie inside the pack folder,
// reached without symbolic links, with the stated length and SHA-256. Lookups
// never touch the disk afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qel::mods {

inline constexpr const char* kDataPackHeader = "QEL_DATA_PACK_1";
inline constexpr const char* kDataPackManifestName = "manifest.qelmod";
inline constexpr std::uint64_t kDataPackEntryLimit = 536870912;  // 512 MiB per entry
inline constexpr std::uint64_t kDataPackTotalLimit = 1073741824;  // 1 GiB for all entries of a pack
inline constexpr std::uint64_t kDataPackManifestLimit = 16777216;  // 16 MiB of manifest text

struct TextureReplacement {
    std::uint32_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = 0;  // passed through unchanged
    std::uint32_t mip_count = 0;
    std::filesystem::path file;
    std::vector<std::uint8_t> bytes;
};

struct DataReplacement {
    std::string key;
    std::filesystem::path file;
    std::vector<std::uint8_t> bytes;
};

class DataPack {
public:
    // `where` is the manifest or the folder holding manifest.qelmod. On
    // success the pack holds the new contents and `error` is empty; on any
    // failure the pack is empty, `error` reads "data pack " + the reason and
    // the result is false. Never throws.
    bool load(const std::filesystem::path& where, std::string& error);
    void clear() noexcept;

    // Null when the pack has no such entry (keys are case-sensitive).
    const TextureReplacement* texture(std::uint32_t id) const;
    const DataReplacement* data(const std::string& key) const;

    const std::string& name() const { return name_; }
    const std::filesystem::path& manifest() const { return manifest_; }
    const std::map<std::uint32_t, TextureReplacement>& textures() const { return textures_; }
    const std::map<std::string, DataReplacement>& data_entries() const { return data_; }

private:
    std::string name_;
    std::filesystem::path manifest_;
    std::map<std::uint32_t, TextureReplacement> textures_;
    std::map<std::string, DataReplacement> data_;
};

}  // namespace qel::mods
