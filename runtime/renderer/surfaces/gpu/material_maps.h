// Material maps on the GPU: the textures of a material-pack entry (its
// kept levels uploaded into one texture per map, charged to the budget of
// live map memory) and the four neutral 1x1 maps that draws without
// authored maps read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/frame/heap_slots.h"
#include "runtime/renderer/surfaces/material_pack.h"

namespace qel::scene_render::surfaces {

// The GPU-ready maps of one entry; its textures go and its bytes return to
// the budget when the last holder lets go.
class PreparedMaterial {
public:
    PreparedMaterial(gpu::Device& device, std::unique_ptr<MaterialBudget::Charge> charge);
    ~PreparedMaterial();
    PreparedMaterial(const PreparedMaterial&) = delete;
    PreparedMaterial& operator=(const PreparedMaterial&) = delete;

    MaterialEntry header;  // the entry's values (no map bytes)
    std::array<gpu::Resource, 4> textures{};
    std::array<std::uint32_t, 4> levels{};
    std::uint8_t map_mask = 0;  // maps that were uploaded

    std::uint64_t charged() const { return charge_ ? charge_->bytes() : 0; }

private:
    friend std::shared_ptr<PreparedMaterial> prepare_material(gpu::Device&, gpu::CommandList&, MaterialBudget&,
                                                              const MaterialEntry&);
    gpu::Device& device_;
    std::unique_ptr<MaterialBudget::Charge> charge_;
    std::vector<gpu::Resource> uploads_;
};

// Uploads the entry's kept levels (copies recorded into `list`, textures
// left in the pixel-shader-resource state). Null when the budget would be
// passed or no normal, roughness/metal or height/emission map remains.
// Block-compressed (BC5) maps are decoded to RGBA8 (red and green from the
// two blocks, blue 0, alpha 255): the GPU layer has no block formats.
std::shared_ptr<PreparedMaterial> prepare_material(gpu::Device& device, gpu::CommandList& list,
                                                   MaterialBudget& budget, const MaterialEntry& entry);

// Decodes one BC5 level (w x h texels, 16 bytes per 4x4 block) to RGBA8.
std::vector<std::uint8_t> decode_bc5(const std::uint8_t* blocks, std::size_t size, unsigned w, unsigned h);

// The four neutral maps, made once: texture i at shader-resource slot
// 16 + i, and textures 1 to 3 also at 28 + i.
class NeutralMaterials {
public:
    static constexpr std::uint32_t kFirstSlot = heap_slot::kNeutralMaps, kSecondSlot = heap_slot::kSecondNeutralMaps - 1;

    // Creates and uploads them the first time; later calls do nothing.
    void ensure(gpu::Device& device, gpu::CommandList& list, gpu::DescriptorHeap heap);
    // Releases the textures and upload buffers.
    void release(gpu::Device& device);
    bool made() const { return made_; }
    const std::array<gpu::Resource, 4>& textures() const { return textures_; }

private:
    bool made_ = false;
    std::array<gpu::Resource, 4> textures_{};
    std::array<gpu::Resource, 4> uploads_{};
};

}  // namespace qel::scene_render::surfaces
