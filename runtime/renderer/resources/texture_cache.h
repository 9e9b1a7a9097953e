// The texture cache: guest texture ids to shader-resource views in the scene
// heap with what the passes want to know about each texture. Textures are
// read from the game disk, prepared and installed on first use and kept
// until the caches are flushed; failures are remembered too. Textures that
// the scene source prepared on its workers arrive through the adoption
// queue, installed at the start of a frame. Rendering thread only, except
// `preparer()`, whose prepare runs on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/frame/heap_slots.h"
#include "runtime/renderer/resources/texture_prep.h"
#include "runtime/scene/assets/limb_submesh.h"
#include "runtime/scene/assets/texture_source.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene_render {

// Reserved texture ids.
namespace texture_id {
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kFirstProp = 0xFFF00000u;
constexpr std::uint32_t kGuideArrowBit = 0x40000000u;
constexpr std::uint32_t kStagedArt = 0xFFFE0000u;
constexpr std::uint32_t kNeutralWhite = 0xFFFFFFFEu;
}  // namespace texture_id

// The scene heap's texture slots.
constexpr std::uint32_t kFirstCacheSlot = heap_slot::kTextures;
constexpr std::uint32_t kCacheSlotEnd = heap_slot::kTextureEnd;

struct Tex {
    std::uint32_t srv = 0;
    std::uint32_t width = 1, height = 1;
    std::uint8_t clamp_s = 0, clamp_t = 0;
    std::uint8_t valid = 0;
    std::uint8_t has_cutout = 0, opaque = 0, max_alpha = 255;
    float partial_alpha = 0;
    std::uint8_t hud_replaced = 0;
    std::uint64_t audit_hash = 0;
    float weighted_color[3] = {0, 0, 0};
    float mean_color[3] = {0.5f, 0.5f, 0.5f};
    float palette[27] = {1, 1, 1, 1, 1, 1, 0.3f, 0.3f, 0.3f, 1};
    std::uint16_t flow_slot = 0xFFFF;
    std::uint8_t flow_mode = 0;
    std::uint64_t content_key = 0;
    std::uint64_t hud_key = 0;
    std::uint32_t material_srv = 0;
    float material[15] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, -1, -1, 0, 0};
    std::uint32_t delit_srv = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> cpu_texels;
    std::uint32_t cpu_width = 0, cpu_height = 0;
    std::uint64_t cpu_key = 0;

    // A copy without the CPU texels (their size and key are kept).
    Tex shallow_copy() const {
        Tex t = *this;
        t.cpu_texels.reset();
        return t;
    }
};

// Where the cache reads guest textures; the default reads the game's disk
// through scene::TextureSource. Tests give their own.
class TextureSupply {
public:
    virtual ~TextureSupply() = default;
    virtual bool describe(const scene::GuestRam& ram, std::uint32_t id, scene::TextureDesc& desc) = 0;
    virtual std::uint32_t frame_id(const scene::GuestRam& ram, std::uint32_t id) = 0;
    // describe, resolve and read in one: the texels of id and its name.
    virtual bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string& name) = 0;
    virtual bool load(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image) = 0;
    // The texels of a light map; false when it cannot be read (the default:
    // a supply without light maps).
    virtual bool load_lightmap(const scene::GuestRam&, const scene::LightMapDesc&, scene::Image&) { return false; }
    // The texture names of a texture set in index order; empty when they
    // cannot be read (the default: a supply without names).
    virtual std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t /*set*/) { return {}; }
    // The folder of a texture set on the game disk ("/levels/levelF1");
    // empty when unknown (the default).
    virtual std::string model_dir(const scene::GuestRam&, std::uint32_t /*set*/) { return {}; }
};
std::unique_ptr<TextureSupply> disk_textures(scene::TextureSource& source);

// What the cache needs of the renderer around it.
struct CacheHost {
    // The current frame's command list (open for recording).
    std::function<gpu::CommandList&()> list;
    // The scene's shader-resource heap.
    gpu::DescriptorHeap srv;
    // Keeps a GPU object until the current frame's GPU work is done.
    std::function<void(std::shared_ptr<void>)> retire;
    // The material maps of a prepared texture's material entry, made (their
    // copies recorded into the current list) when it is first installed;
    // null when they cannot be made. Empty: no material maps.
    std::function<std::shared_ptr<MaterialMaps>(const std::shared_ptr<const void>& entry)> material_maps;
    // The four neutral maps a material without one of its maps reads.
    std::array<gpu::Resource, 4> neutral_maps{};
};

// Counters that go into the renderer's statistics.
struct TextureCacheStats {
    std::uint32_t textures = 0;
    std::uint32_t lightmaps_installed = 0;
    std::uint32_t missing = 0;
    std::uint32_t texture_first_uses = 0;
    double texture_first_use_ms = 0.0;
};

// Table switches, fixed for a renderer's life.
struct TextureCacheOptions {
    bool exact565 = false;
    bool arcade_grid = false;
    // Guide arrows drawn more opaque: `arrows` on and `arrow_texture` saying
    // which animated ids are the game's guide arrows.
    bool arrows = false;
    std::function<bool(const scene::GuestRam&, std::uint32_t id)> arrow_texture;
    // The texture dump folder (empty: no dump). Dumped textures need content
    // keys (PrepareOptions::content_keys).
    std::string dump_folder;
    // The RGBA texels (rows top to bottom) of a prop model's texture, for ids
    // from texture_id::kFirstProp; false: the id names no prop.
    std::function<bool(std::uint32_t id, const std::uint8_t*& rgba, std::uint32_t& width, std::uint32_t& height)>
        prop_texels;
};

// One queued adoption.
struct AdoptTex {
    std::uint8_t kind = 0;  // 0 texture, 1 light map
    std::uint32_t id = 0;
    std::uint32_t lightmap_key[2] = {0, 0};
    std::shared_ptr<PreparedTexture> prepared;
    std::uint16_t flow_slot = 0xFFFF;
    std::uint8_t flow_mode = 0;
    std::uint32_t flags = 0;
};

// The 32 x 32 procedural wound textures of limb caps (scene::kWoundTexture,
// green for ichor and slime, and scene::kWoundBoneTexture, flesh with a pale
// disc of bone), RGBA rows from row 0.
std::vector<std::uint8_t> procedural_texels(std::uint32_t id);
// Whether an id names one of them.
constexpr bool procedural_texture(std::uint32_t id) {
    return id == scene::kWoundTexture || id == scene::kWoundBoneTexture;
}
// Their names in audit lines; null for any other id.
const char* procedural_texture_name(std::uint32_t id);
// The logical size of staged HUD art n.
void staged_art_size(std::uint32_t n, std::uint32_t& width, std::uint32_t& height);

class TextureCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    TextureCache(CacheHost host, std::shared_ptr<TexturePreparer> preparer, TextureCacheOptions options,
                 TextureSupply* supply, Clock clock = {});
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    const std::shared_ptr<TexturePreparer>& preparer() const { return preparer_; }

    // Installs a prepared texture: copies (once per prepared texture), the
    // state change, a view in the next slot. Empty when slots ran out.
    Tex install(PreparedTexture& prepared, std::uint32_t flags);
    // prepare then install; an empty Tex once the slots ran out.
    Tex upload(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t flags, bool world,
               bool hud, const std::string& name);
    // The adoption queue, filled by the facade and installed at frame begin
    // with the barriers of all its textures in one call.
    void adopt(AdoptTex adoption) { adoptions_.push_back(std::move(adoption)); }
    void install_adopted();
    std::size_t adoptions_waiting() const { return adoptions_.size(); }

    Tex texture(const scene::GuestRam& ram, std::uint32_t id, bool world);
    const Tex& cached_texture(const scene::GuestRam& ram, std::uint32_t id, bool world);
    const Tex* texture_ref(const scene::GuestRam& ram, std::uint32_t id, Tex& scratch, bool world);
    const Tex* hud_alias_texture(const scene::GuestRam& ram, std::uint32_t id, const Tex& base);
    const Tex* stage_hud_art(std::uint32_t n);
    // An entry of the HD HUD pack by its key, for a width x height picture,
    // uploaded at the pack's scale and kept under `id` (a failure too); null
    // when the pack lacks it.
    const Tex* hud_pack_art(std::uint32_t id, const std::string& key, std::uint32_t width, std::uint32_t height);
    int refresh_texture_state(const scene::GuestRam& ram);
    // The light maps adopted or loaded by the surface draws.
    std::unordered_map<std::uint64_t, Tex>& lightmaps() { return lightmaps_; }
    // Puts a Tex into the world table (the frame's neutral white texture).
    void set_world(std::uint32_t id, const Tex& tex) { world_[id] = tex; }
    bool has_world(std::uint32_t id) const { return world_.count(id) != 0; }
    // Whether an id has been seen showing another frame (an animated texture).
    bool animated(std::uint32_t id) const { return animated_.count(id) != 0; }

    // Empties every table, hands the textures to the retire path, resets
    // the slots and raises the epoch.
    void flush();

    std::uint32_t next_slot() const { return next_slot_; }
    // The next free slot for a texture kept outside the tables (0 when the
    // slots ran out); a flush hands it out again.
    std::uint32_t take_slot() { return next_slot_ < kCacheSlotEnd ? next_slot_++ : 0; }
    const CacheHost& host() const { return host_; }
    std::uint32_t texture_epoch() const { return epoch_; }
    TextureCacheStats& stats() { return stats_; }
    // Installed textures kept until the flush.
    std::size_t kept_textures() const { return kept_.size(); }

private:
    std::unordered_map<std::uint32_t, Tex>& table(bool world);
    bool hud_table(bool world) const { return !world && !options_.exact565 && !options_.arcade_grid; }
    void set_flow(const scene::TextureDesc& desc, Tex& tex) const;
    void record_copies(PreparedTexture& prepared);
    // The more opaque copy of a guide-arrow frame (alpha at least 223).
    const Tex& guide_arrow(const scene::GuestRam& ram, std::uint32_t frame, const Tex& shown);
    // Writes a world texture's guest texels once per content key into the
    // dump folder as "<key>.rgba" (width, height as little-endian u32, then
    // RGBA) with a line in "index.tsv"; files that cannot be opened are skipped.
    void dump_texture(std::uint32_t id, const scene::Image& image, const std::string& name, std::uint64_t key);

    CacheHost host_;
    std::shared_ptr<TexturePreparer> preparer_;
    TextureCacheOptions options_;
    TextureSupply* supply_;
    Clock clock_;
    std::unordered_map<std::uint32_t, Tex> world_, exact2d_, hud_;
    std::unordered_map<std::string, Tex> aliases_;
    std::unordered_map<std::uint64_t, Tex> lightmaps_;
    std::unordered_set<std::uint32_t> animated_;
    std::vector<std::shared_ptr<OwnedResource>> kept_;
    std::vector<std::shared_ptr<MaterialMaps>> kept_materials_;
    std::vector<AdoptTex> adoptions_;
    bool batching_ = false;
    std::vector<gpu::Barrier> batched_;
    std::unordered_set<std::uint64_t> dumped_;  // kept across flushes
    std::uint32_t next_slot_ = kFirstCacheSlot;
    std::uint32_t epoch_ = 1;
    TextureCacheStats stats_;
};

}  // namespace qel::scene_render
