// Authored material packs ("QELMAT01" files): hand-made material maps
// (normal, roughness/metal, height/emissive, albedo override) for single
// arcade textures, found by a key of the texture's decoded texels. A pack is
// outside input: its header, index and every entry are checked against the
// file's size before anything is allocated for them, and a pack that fails
// any check is left closed, so the renderer stays on its neutral maps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/platform/files/unique_fd.h"

namespace qel::scene_render::surfaces {

// One row of a pack's index.
struct MaterialIndexRecord {
    std::uint64_t key = 0;
    std::uint64_t offset = 0;      // of the entry in the file
    std::uint32_t size = 0;        // of the entry in bytes
    std::uint32_t mesh_mask = 0;   // 0 any draw; else the stream types n with bit n set
};

namespace material_map {
constexpr unsigned normal = 0, rough_metal = 1, height_emissive = 2, albedo = 3;
constexpr std::uint32_t bc5 = 1, rgba8 = 2;
}  // namespace material_map

// One mip level of a map; `data` points into the entry's own bytes.
struct MaterialLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

struct MaterialMapData {
    std::uint32_t format = 0;  // 0 when the map is absent
    std::uint32_t width = 0;   // of the first kept level
    std::uint32_t height = 0;
    std::vector<MaterialLevel> levels;  // the kept levels, largest first
};

// One decoded, checked entry.
struct MaterialEntry {
    std::uint16_t width = 0;  // of map level 0
    std::uint16_t height = 0;
    std::uint8_t level_count = 0;
    std::uint8_t map_mask = 0;
    std::uint8_t class_override = 0;
    std::uint8_t surface_code = 0;
    float normal_strength = 1.0f;
    float height_scale = 0.0f;
    float emissive_gain = 0.0f;
    float roughness_bias = 0.0f;
    float albedo_tint[3] = {1.0f, 1.0f, 1.0f};
    float carried_float = 0.0f;
    float metallic_override = -1.0f;
    float roughness_override = -1.0f;
    std::uint32_t carried_value = 0;
    std::uint32_t mesh_mask = 0;
    std::array<MaterialMapData, 4> maps;
    std::vector<std::uint8_t> bytes;  // the raw entry; owns all level data
    std::size_t total_bytes = 0;      // of the kept levels
};

class MaterialPack {
public:
    static constexpr std::size_t kHeaderSize = 32;
    static constexpr std::size_t kRecordSize = 24;
    static constexpr std::size_t kEntryHeaderSize = 144;

    // Opens a pack file, or the "materials.qelmat" inside a folder ("" is the
    // working folder). On failure `*error` says why and the pack is closed.
    bool open(const std::string& path, std::string* error);
    // The checked entry of a key with its levels trimmed to `max_size`
    // texels on the larger side (0 keeps every level); null when the key is
    // not indexed or the entry is damaged (`*why`, when given, says how).
    std::unique_ptr<MaterialEntry> read(std::uint64_t key, unsigned max_size, std::string* why = nullptr) const;

    bool is_open() const;
    bool contains(std::uint64_t key) const;
    std::size_t entries() const;
    std::string path() const;
    std::uint64_t file_size() const;

private:
    void close_locked();

    mutable std::mutex mutex_;
    UniqueFd fd_;
    std::unordered_map<std::uint64_t, MaterialIndexRecord> index_;
    std::string path_;
    std::uint64_t size_ = 0;
};


// What a level keeps: the largest map side (0 unlimited) and the budget of
// live map memory in bytes.
struct MaterialMapLimits {
    unsigned max_size = 0;
    std::uint64_t budget = 0;
};
MaterialMapLimits material_map_limits(int level);

// The 64-bit content key of a width x height RGBA8 texture.
std::uint64_t material_key(const std::uint8_t* rgba, unsigned width, unsigned height);

// The places searched for the pack, in order: the renderer's material
// folder, the pack option's value, the program's folder + "/materials",
// then "materials".
std::vector<std::string> material_pack_candidates(const std::string& folder_option, const char* pack_option,
                                                  const std::string& program_folder);
// Opens the first candidate that is a usable pack and returns the status
// text: "material pack <path>" or "material pack: <last error>".
std::string open_first_material_pack(MaterialPack& pack, const std::vector<std::string>& candidates);

// What the renderer's start-up knows when it loads the pack.
struct MaterialPackOptions {
    bool pbr = true;              // the PBR material model is on
    bool exact565 = false;
    int maps_option = -1;         // the renderer's material-maps level; negative: standard
    std::string folder_option;        // the renderer's material folder
    const char* pack_text = nullptr;  // QEL_SCENE_MATERIAL_PACK
    std::string program_folder;
    bool log = false;  // the verbose switch or QEL_SCENE_MATERIAL_LOG
};
struct MaterialPackState {
    int level = 0;
    MaterialMapLimits limits;
    std::string status;
    std::string line;  // the status line for standard error, when logging
};
// Resolves the level and opens the first usable pack (nothing at level 0,
// with the PBR model off or in exact 5-6-5 mode); a failure leaves the
// pack closed and the renderer on its neutral maps.
MaterialPackState load_material_pack(MaterialPack& pack, const MaterialPackOptions& options);

// The bytes of live material maps against a budget, shared by every
// preparation thread. A charge is given back when its holder goes; the test
// and the charge are separate steps, so preparations running at once may
// overshoot by the entries in flight.
class MaterialBudget {
public:
    class Charge {
    public:
        Charge(const Charge&) = delete;
        Charge& operator=(const Charge&) = delete;
        ~Charge();
        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class MaterialBudget;
        struct Counters;
        Charge(std::shared_ptr<Counters> counters, std::uint64_t bytes);
        std::shared_ptr<Counters> counters_;
        std::uint64_t bytes_;
    };

    explicit MaterialBudget(std::uint64_t limit);
    // A charge of `bytes`, or null when it would pass the budget.
    std::unique_ptr<Charge> charge(std::uint64_t bytes);
    std::uint64_t in_use() const;
    std::uint64_t live() const;
    std::uint64_t limit() const { return limit_; }

private:
    std::shared_ptr<Charge::Counters> counters_;
    std::uint64_t limit_;
};

// The texels (red, green, blue, alpha) of the four neutral 1x1 maps that
// draws without authored maps use: flat normal, roughness 1 metal 0, mid
// height without emission, albedo override of weight 0.
constexpr std::uint8_t kNeutralMaterialTexels[4][4] = {
    {128, 128, 0, 255}, {255, 0, 0, 255}, {128, 0, 0, 255}, {0, 0, 0, 0}};

}  // namespace qel::scene_render::surfaces
