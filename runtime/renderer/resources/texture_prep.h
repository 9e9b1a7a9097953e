// Texture preparation: everything about a texture that needs no command
// list, done on any thread. A prepared texture holds its GPU texture (placed
// in a shared 16 MiB heap, or committed when large), its texels in upload
// memory (a shared 4 MiB slab, or a buffer of its own when large), their
// copy footprints, its keys and its texel statistics. Installing it (the
// texture cache) records the copies on the frame's command list.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/platform/options/pack_switches.h"

namespace qel::scene_render {

// The device shared by the preparing threads and the rendering thread. The
// GPU objects of this library are made and destroyed under `lock`, so that
// a device whose calls are not free-threaded (the recording device) can be
// used from the workers too; the rendering thread's copies and views take
// the same lock. It is recursive so that the rendering thread may hold it
// over a whole frame (as it does on a device that is not free-threaded)
// while the caches it calls take it again. It is taken before the
// preparer's storage and upload locks, never after.
struct GpuGate {
    explicit GpuGate(gpu::Device& d) : device(d) {}
    gpu::Device& device;
    std::recursive_mutex lock;
};

// A texture heap that lives as long as the last texture placed in it.
struct OwnedHeap {
    OwnedHeap(std::shared_ptr<GpuGate> g, gpu::TextureHeap h) : gate(std::move(g)), heap(h) {}
    ~OwnedHeap();
    OwnedHeap(const OwnedHeap&) = delete;
    OwnedHeap& operator=(const OwnedHeap&) = delete;
    std::shared_ptr<GpuGate> gate;
    gpu::TextureHeap heap;
};

// A texture (placed or committed) or an upload buffer, destroyed with its
// last holder. A placed texture holds its heap.
struct OwnedResource {
    OwnedResource(std::shared_ptr<GpuGate> g, gpu::Resource r, std::shared_ptr<OwnedHeap> h = {})
        : gate(std::move(g)), resource(r), heap(std::move(h)) {}
    ~OwnedResource();
    OwnedResource(const OwnedResource&) = delete;
    OwnedResource& operator=(const OwnedResource&) = delete;
    std::shared_ptr<GpuGate> gate;
    gpu::Resource resource;
    std::shared_ptr<OwnedHeap> heap;  // null for committed resources
    std::uint8_t* mapped = nullptr;   // upload buffers: their CPU address
};

// One mip level's texels in upload memory: byte offset in the upload buffer
// and row pitch (a multiple of 256, as copy footprints are laid out).
struct Footprint {
    std::uint64_t offset = 0;
    std::uint32_t width = 0, height = 0, row_pitch = 0;
};

// The effect palette of an empty texture.
inline constexpr float kEmptyPalette[27] = {1, 1, 1, 1, 1, 1, 0.3f, 0.3f, 0.3f, 1};

// The authored material maps of a texture as the renderer made them: the
// four map textures (normal, roughness/metal, height/emission, albedo; a
// null one reads the neutral map), the material's 15 parameter words, and
// what keeps the maps alive (released when the last holder goes).
struct MaterialMaps {
    std::array<gpu::Resource, 4> maps{};
    float words[15] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, -1, -1, 0, 0};
    std::shared_ptr<void> keep;
};

struct PreparedTexture {
    std::shared_ptr<OwnedResource> texture;  // created in COPY_DEST
    std::shared_ptr<OwnedResource> upload;   // holds the texels until the first install
    std::vector<Footprint> footprints;       // one per mip level
    std::uint32_t width = 0, height = 0;     // guest size, before HD scaling
    std::uint32_t flags = 0;
    std::uint64_t content_key = 0;
    std::uint64_t hud_key = 0;
    std::shared_ptr<PreparedTexture> delit;  // the de-lit copy of a world texture, when it has one
    // The authored material entry of a world texture (the renderer's, found
    // by its texels while preparing), and its maps once installed.
    std::shared_ptr<const void> material_entry;
    std::shared_ptr<MaterialMaps> material;
    std::shared_ptr<const std::vector<std::uint8_t>> cpu_texels;
    std::uint32_t cpu_width = 0, cpu_height = 0;
    std::uint64_t cpu_key = 0;
    bool recorded = false;  // rendering thread only
    bool hud_replaced = false;
    std::uint64_t audit_hash = 0;
    bool has_cutout = false, opaque = false;
    std::uint8_t max_alpha = 255;
    float partial_alpha = 0;
    float weighted_color[3] = {0, 0, 0};
    float mean_color[3] = {0.5f, 0.5f, 0.5f};
    float palette[27] = {1, 1, 1, 1, 1, 1, 0.3f, 0.3f, 0.3f, 1};
};

// HD replacement look-ups; pack_replacements asks the texture packs.
struct Replacements {
    // A world texture's replacement by its texels (and name).
    std::function<bool(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out,
                       std::uint32_t* scale, const std::string& name)>
        world;
    // A HUD picture by its key string.
    std::function<bool(const std::string& key, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out,
                       std::uint32_t* scale)>
        hud_key;
    // Whether HD HUD pictures are on.
    std::function<bool()> hud_on;
    // Whether the HUD pack's index lists a key.
    std::function<bool(const std::string& key)> hud_listed;
};
// The texture packs under the switches `switches` gives at each look-up
// (any thread; empty: both packs on).
Replacements pack_replacements(std::function<PackSwitches()> switches);

// The settings preparation reads; fixed for a renderer's life.
struct PrepareOptions {
    bool trilinear = false;  // a full mip chain
    bool audit = false;      // the audit log is on: keep audit hashes
    bool content_keys = false;  // material maps, texture dump or water need content keys
    int character_shading = 0;  // 0 off, 1 enhanced, 2 ultra: keep CPU texels
    // The de-lit copy of a world texture: its w x h RGBA8 texels and flags
    // (64 clamp S, 128 clamp T) in, the copy out; false when the texture
    // gets none. Empty: no copies. Called on the preparing threads.
    std::function<bool(const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&)>
        delit;
    // The authored material entry of a world texture from its w x h RGBA8
    // guest texels (before any replacement); null for none. Called on the
    // preparing threads; empty: no material maps.
    std::function<std::shared_ptr<const void>(const std::uint8_t*, std::uint32_t, std::uint32_t)> material_entry;
    // The effect palette of a texture from its w x h RGBA8 texels (level 0
    // as uploaded): core, rim and smoke colours, luma, the valid flag and
    // the 16 histogram bands. Called on the preparing threads; empty: every
    // texture keeps the empty palette.
    std::function<void(const std::uint8_t*, std::uint32_t, std::uint32_t, float (&)[27])> palette;
};

// Texel facts.
struct TexelStats {
    bool has_cutout = false, opaque = false;
    std::uint8_t max_alpha = 255;
    float partial_alpha = 0;
    float weighted_color[3] = {0, 0, 0};
    float mean_color[3] = {0.5f, 0.5f, 0.5f};
};
TexelStats texel_stats(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h);
// FNV-1a 64 over the width and height (4 little-endian bytes each) and the
// texels: the HUD key and the audit hash.
std::uint64_t hud_hash(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h);
// The content key of guest texels (a power sum folded with a 64-bit mixer).
std::uint64_t content_key(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h);
// The next mip level: each texel the rounded mean of a 2 x 2 block, edges
// clamped.
std::vector<std::uint8_t> half_level(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h);
// FNV-1a 64 with the renderer's own offset basis 0x14650fb0739d0383.
std::uint64_t fnv_scene(const void* bytes, std::size_t size, std::uint64_t h = 0x14650fb0739d0383ull);

// Counters of preparation, atomically added from any thread.
struct PrepareTimers {
    std::atomic<std::uint64_t> mips_ns{0}, storage_ns{0}, copy_ns{0}, prepared{0};
};

class TexturePreparer {
public:
    static constexpr std::uint64_t kHeapBytes = 16ull << 20;
    static constexpr std::uint64_t kSlabBytes = 4ull << 20;

    TexturePreparer(std::shared_ptr<GpuGate> gate, PrepareOptions options, Replacements replacements);

    // Any thread. `key`: a HUD key string to look up instead of the texels'
    // own; `name`: the texture's name for name-based world replacement.
    std::shared_ptr<PreparedTexture> prepare(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t flags, bool world, bool hud, const std::string* key,
                                             const std::string& name) const;
    // A texture in the shared heap when it fits 4 MiB, else committed.
    std::shared_ptr<OwnedResource> texture_storage(const gpu::TextureDesc& desc) const;
    // Upload memory for `size` bytes: a slab share or a buffer of its own.
    std::uint8_t* texture_upload(std::shared_ptr<OwnedResource>& buffer, std::uint64_t size,
                                 std::uint64_t& offset) const;
    // A mapped upload buffer of `size` bytes.
    std::uint8_t* map_buffer(std::shared_ptr<OwnedResource>& buffer, std::uint64_t size, const std::string& label) const;

    const PrepareOptions& options() const { return options_; }
    const Replacements& replacements() const { return replacements_; }
    const std::shared_ptr<GpuGate>& gate() const { return gate_; }
    PrepareTimers& timers() const { return timers_; }

private:
    std::shared_ptr<GpuGate> gate_;
    PrepareOptions options_;
    Replacements replacements_;
    mutable PrepareTimers timers_;
    // Storage lock: allocation information and the current heap.
    mutable std::mutex storage_lock_;
    mutable std::map<std::uint64_t, gpu::TextureAllocation> allocations_;
    mutable std::shared_ptr<OwnedHeap> heap_;
    mutable std::uint64_t heap_used_ = 0;
    // Upload lock: the current slab.
    mutable std::mutex upload_lock_;
    mutable std::shared_ptr<OwnedResource> slab_;
    mutable std::uint64_t slab_used_ = 0;
};

}  // namespace qel::scene_render
