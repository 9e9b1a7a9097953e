/*
 * Turns the maps of a material entry into RGBA8 textures, and fills four 1x1 textures with fixed
 * texels. A block-compressed map is decoded level by level and then takes the same path as a plain
 * one: rows in an upload buffer, one recorded copy per level, a barrier to the shader-readable
 * state. The copies read their upload buffers when the list executes, not when it is recorded, so
 * those buffers are kept and destroyed together with the textures they fill.
 */
#include "runtime/renderer/surfaces/gpu/material_maps.h"

#include <algorithm>
#include <cstring>

namespace qel::scene_render::surfaces {
namespace {

// One BC4 block (8 bytes) into 16 values.
void bc4_block(const std::uint8_t* b, std::uint8_t out[16]) {
    // The order of the two endpoints selects the palette: r0 > r1 gives six steps between them,
    // anything else, equal endpoints included, gives four steps plus the fixed values 0 and 255.
    const unsigned r0 = b[0], r1 = b[1];
    std::uint8_t palette[8];
    palette[0] = static_cast<std::uint8_t>(r0), palette[1] = static_cast<std::uint8_t>(r1);
    if (r0 > r1) {
        // Adding 3 before dividing by 7 rounds to the nearest value: with r0 = 70 and r1 = 0,
        // palette[2] is (6 * 70 + 3) / 7 = 60 and palette[7] is (70 + 3) / 7 = 10.
        for (unsigned i = 1; i < 7; ++i) palette[i + 1] = static_cast<std::uint8_t>(((7 - i) * r0 + i * r1 + 3) / 7);
    } else {
        // Fifths here, rounded by adding 2: with r0 = 0 and r1 = 50, entries 2 to 5 are 10, 20, 30
        // and 40.
        for (unsigned i = 1; i < 5; ++i) palette[i + 1] = static_cast<std::uint8_t>(((5 - i) * r0 + i * r1 + 2) / 5);
        palette[6] = 0, palette[7] = 255;
    }
    // The 16 three-bit indices fill 48 bits, low byte first, and may straddle bytes: texel 5 takes
    // bits 15 to 17, from b[3] and b[4]. Joining the six bytes first lets one shift reach every
    // index.
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= std::uint64_t{b[2 + i]} << (8 * i);
    for (int t = 0; t < 16; ++t) out[t] = palette[(bits >> (3 * t)) & 7];
}

gpu::BufferDesc upload_desc(std::uint64_t size, const char* name) {
    gpu::BufferDesc d;
    // Never below 4 bytes, so that an empty payload still asks for a buffer of non-zero size.
    d.size = std::max<std::uint64_t>(size, 4);
    d.heap = gpu::HeapType::upload;
    d.initial = gpu::state::generic_read;
    d.name = name;
    return d;
}

}  // namespace

std::vector<std::uint8_t> decode_bc5(const std::uint8_t* blocks, std::size_t size, unsigned w, unsigned h) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0);
    // Partial blocks count as whole ones: a 5 x 5 level has 2 x 2 blocks and needs 64 bytes. With
    // fewer bytes than that nothing is decoded, and the result is all zeros, alpha included.
    const unsigned bw = (w + 3) / 4, bh = (h + 3) / 4;
    if (size < std::size_t{bw} * bh * 16) return out;
    for (unsigned by = 0; by < bh; ++by)
        for (unsigned bx = 0; bx < bw; ++bx) {
            const std::uint8_t* b = blocks + (std::size_t{by} * bw + bx) * 16;
            std::uint8_t red[16], green[16];
            bc4_block(b, red);
            bc4_block(b + 8, green);
            for (unsigned t = 0; t < 16; ++t) {
                const unsigned x = bx * 4 + t % 4, y = by * 4 + t / 4;
                // Blocks on the right and bottom edges reach past the level; their surplus texels
                // are dropped, since writing them would spill into the next row or past the end.
                if (x >= w || y >= h) continue;
                std::uint8_t* p = &out[(std::size_t{y} * w + x) * 4];
                p[0] = red[t], p[1] = green[t], p[2] = 0, p[3] = 255;
            }
        }
    return out;
}

PreparedMaterial::PreparedMaterial(gpu::Device& device, std::unique_ptr<MaterialBudget::Charge> charge)
    : device_(device), charge_(std::move(charge)) {}

PreparedMaterial::~PreparedMaterial() {
    // Maps that were left out have empty entries in `textures`, hence the test. `charge_` is a
    // member and so is destroyed after this body: the budget gets its bytes back once the textures
    // have been given up.
    for (gpu::Resource t : textures)
        if (t) device_.destroy(t);
    for (gpu::Resource u : uploads_) device_.destroy(u);
}

std::shared_ptr<PreparedMaterial> prepare_material(gpu::Device& device, gpu::CommandList& list,
                                                   MaterialBudget& budget, const MaterialEntry& entry) {
    // The maps that can be uploaded; nothing is made unless one of the
    // first three is among them (a material dropped after its copies were
    // recorded would leave the list naming released textures).
    std::array<gpu::TextureDesc, 4> descs{};
    unsigned usable = 0;
    for (unsigned bit = 0; bit < 4; ++bit) {
        const MaterialMapData& map = entry.maps[bit];
        // A map takes part only if it has a format, has levels and is named in the entry's mask;
        // its data alone is not enough.
        if (map.format == 0 || map.levels.empty() || (entry.map_mask & (1u << bit)) == 0) continue;
        gpu::TextureDesc& desc = descs[bit];
        desc.width = map.levels[0].width;
        desc.height = map.levels[0].height;
        desc.format = gpu::Format::r8g8b8a8_unorm;
        desc.initial = gpu::state::copy_dest;
        desc.mip_levels = static_cast<std::uint32_t>(map.levels.size());
        desc.name = "material map";
        // The chain may stop early but must not skip or repeat a size: 8 x 8, 4 x 4, 2 x 2 passes,
        // while 8 x 8, 4 x 4, 4 x 4 is left out. Zero sizes are ruled out before the chain length
        // is computed.
        bool chain = desc.width > 0 && desc.height > 0 && desc.mip_levels <= gpu::full_mip_chain(desc.width, desc.height);
        for (std::uint32_t l = 0; chain && l < desc.mip_levels; ++l)
            chain = map.levels[l].width == gpu::mip_width(desc, l) && map.levels[l].height == gpu::mip_height(desc, l);
        if (chain) usable |= 1u << bit;  // levels that do not halve: the map is left out
    }
    // Bits 0 to 2 are the first three maps, so an entry whose only usable map is the fourth yields
    // null.
    if ((usable & 0x7u) == 0) return nullptr;
    // The budget pays for what the GPU holds: every kept map's levels as
    // RGBA8, block maps at their decoded size.
    std::uint64_t resident = 0;
    for (unsigned bit = 0; bit < 4; ++bit) {
        if ((usable & (1u << bit)) == 0) continue;
        // A 4 x 4 BC5 level is stored in 16 bytes but counts 64 here. The product is widened to 64
        // bits before it can overflow.
        for (const MaterialLevel& level : entry.maps[bit].levels) resident += std::uint64_t{level.width} * level.height * 4;
    }
    // Charged before any resource is created or copy recorded, so a refusal leaves nothing to
    // undo.
    auto charge = budget.charge(resident);
    if (!charge) return nullptr;
    auto m = std::make_shared<PreparedMaterial>(device, std::move(charge));
    m->header = entry;
    m->header.bytes.clear();
    // The levels hold pointers to texel data, so the header drops them along with the bytes. The
    // code below reads its levels from `entry`, not from this header.
    for (auto& map : m->header.maps) map.levels.clear();
    for (unsigned bit = 0; bit < 4; ++bit) {
        if ((usable & (1u << bit)) == 0) continue;
        const MaterialMapData& map = entry.maps[bit];
        const gpu::TextureDesc& desc = descs[bit];

        // Every level as RGBA8 rows, one after another in one upload buffer.
        std::vector<std::vector<std::uint8_t>> texels;
        std::uint64_t total = 0;
        for (const MaterialLevel& level : map.levels) {
            if (map.format == material_map::bc5) {
                texels.push_back(decode_bc5(level.data, level.size, level.width, level.height));
            } else {
                const std::size_t bytes = std::size_t{level.width} * level.height * 4;
                // Surplus bytes are ignored and a short level is padded with zeros, so each level
                // has exactly the size its copy reads.
                texels.emplace_back(level.data, level.data + std::min(bytes, level.size));
                texels.back().resize(bytes, 0);
            }
            total += texels.back().size();
        }
        const gpu::Resource upload = device.create_buffer(upload_desc(total, "material map upload"));
        m->uploads_.push_back(upload);
        auto* mapped = static_cast<std::uint8_t*>(device.map(upload));
        const gpu::Resource texture = device.create_texture(desc);
        // Levels are packed without gaps: for 4 x 4, 2 x 2 and 1 x 1 the offsets are 0, 64 and 80,
        // in a buffer of 84 bytes.
        std::uint64_t at = 0;
        for (std::uint32_t l = 0; l < desc.mip_levels; ++l) {
            std::memcpy(mapped + at, texels[l].data(), texels[l].size());
            list.copy_buffer_to_texture_level(texture, l, upload, at, map.levels[l].width * 4);
            at += texels[l].size();
        }
        list.barrier(texture, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        m->textures[bit] = texture;
        m->levels[bit] = desc.mip_levels;
        m->map_mask = static_cast<std::uint8_t>(m->map_mask | 1u << bit);
    }
    // Replaces the entry's own mask, so the header names just the maps that have a texture.
    m->header.map_mask = m->map_mask;
    return m;
}

void NeutralMaterials::ensure(gpu::Device& device, gpu::CommandList& list, gpu::DescriptorHeap heap) {
    if (made_) return;
    for (std::uint32_t i = 0; i < 4; ++i) {
        gpu::TextureDesc desc;
        desc.width = desc.height = 1;
        desc.initial = gpu::state::copy_dest;
        desc.name = "neutral material map";
        textures_[i] = device.create_texture(desc);
        uploads_[i] = device.create_buffer(upload_desc(4, "neutral material upload"));
        std::memcpy(device.map(uploads_[i]), kNeutralMaterialTexels[i], 4);
        list.copy_buffer_to_texture(textures_[i], uploads_[i], 0, 4);
        list.barrier(textures_[i], gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        device.write_descriptor(heap, kFirstSlot + i, textures_[i]);
        // `kSecondSlot` lies one below the second range, so texture 1 lands on that range's first
        // slot. Texture 0 is skipped because it would write the slot before the range.
        if (i >= 1) device.write_descriptor(heap, kSecondSlot + i, textures_[i]);
    }
    made_ = true;
}

// Clearing the handles makes a repeated call harmless, and clearing `made_` lets `ensure` build
// the set again.
void NeutralMaterials::release(gpu::Device& device) {
    for (auto* set : {&textures_, &uploads_})
        for (gpu::Resource& r : *set)
            if (r) {
                device.destroy(r);
                r = {};
            }
    made_ = false;
}

}  // namespace qel::scene_render::surfaces
