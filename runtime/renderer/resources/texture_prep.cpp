// Texture preparation on any thread: replacement, mips, storage, upload
// memory, statistics and keys.
#include "runtime/renderer/resources/texture_prep.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/device/device_result.h"
#include "runtime/scene/texture_packs/texture_packs.h"

namespace qel::scene_render {

namespace {

// Steady-clock time, so only differences between two calls mean anything; prepare subtracts them
// for its timers.
std::uint64_t now_ns() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Writes 16 lowercase hex digits with leading zeros, so 0x1f becomes "000000000000001f". The
// buffer's 20 bytes hold the digits and the terminator. prepare turns the same text back into a
// number, which needs the plain hex form.
std::string hex16(std::uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// FNV-1a: xor the byte first, then multiply. The running value h goes in and comes out, so a hash
// over several pieces is made by passing one result as the start of the next.
std::uint64_t fnv(const void* bytes, std::size_t size, std::uint64_t h) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * kFnvPrime;
    return h;
}

// Rounds up to a multiple of a, which must not be zero but need not be a power of two:
// align_up(400, 256) is 512. A v close to the 32-bit limit would wrap.
std::uint32_t align_up(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

// A device that refuses to give an object back (a lost one) must not end
// the program from a destructor: the object is left to the device.
OwnedHeap::~OwnedHeap() {
    std::lock_guard hold(gate->lock);
    try {
        gate->device.destroy_texture_heap(heap);
    } catch (const std::exception&) {
    }
}

// Takes the gate like every other device call here, because the last reference can be dropped on a
// worker thread as well as on the rendering thread.
OwnedResource::~OwnedResource() {
    std::lock_guard hold(gate->lock);
    try {
        gate->device.destroy(resource);
    } catch (const std::exception&) {
    }
}

Replacements pack_replacements(std::function<PackSwitches()> switches) {
    // The switches are asked for again at each lookup, so a change takes effect with the next
    // texture prepared. The function must therefore be callable from whatever thread prepares. An
    // empty one stands for default switches.
    const auto in_force = [switches = std::move(switches)] { return switches ? switches() : PackSwitches{}; };
    Replacements r;
    r.world = [in_force](const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out,
                         std::uint32_t* scale, const std::string& name) {
        return textures::replacement(rgba, w, h, out, false, scale, name, in_force());
    };
    r.hud_key = [in_force](const std::string& key, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out,
                           std::uint32_t* scale) {
        return textures::replacement_key(key, w, h, out, true, scale, nullptr, in_force());
    };
    // Lets prepare skip hashing the picture altogether while the HUD pack is off.
    r.hud_on = [in_force] { return in_force().hud; };
    r.hud_listed = [in_force](const std::string& key) {
        return textures::index(true, in_force().revision)->types.count(key) != 0;
    };
    return r;
}

std::uint64_t fnv_scene(const void* bytes, std::size_t size, std::uint64_t h) { return fnv(bytes, size, h); }

// The size is hashed ahead of the texels, as two little-endian 32-bit numbers, so a 2 x 8 and an 8
// x 2 picture with the same bytes get different keys. The byte order is spelled out to keep the
// key the same on any machine.
std::uint64_t hud_hash(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
    std::uint8_t size[8];
    for (int i = 0; i < 4; ++i) {
        size[i] = std::uint8_t(w >> (8 * i));
        size[4 + i] = std::uint8_t(h >> (8 * i));
    }
    return fnv(rgba, std::size_t(w) * h * 4, fnv(size, 8, kFnvBasis));
}

std::uint64_t content_key(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
    constexpr std::uint64_t k = 0x9e3779b97f4a7c15ull;
    const std::uint64_t n = std::uint64_t(w) * h * 4;
    std::uint64_t s = 0, power = 1;
    for (std::uint64_t i = 0; i < n; ++i) {
        // A polynomial hash modulo 2^64: byte i is weighted by k to the power i, so order matters.
        // The added 1 makes zero bytes count too; bytes 0, 0 give 1 + k rather than 0.
        s += (std::uint64_t(rgba[i]) + 1) * power;
        power *= k;
    }
    // Size and length are mixed in with the sum, then the shifts and multiplications spread each
    // input bit over the whole key. Changing any constant changes every key, including those used
    // as file names in a texture dump.
    std::uint64_t x = (std::uint64_t(w) << 40) ^ (std::uint64_t(h) << 20) ^ n ^ s;
    x += k;
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// A 2 x 2 box filter for the next mip level. Sides must be at least 1, since h - 1 would wrap at
// zero. An odd side drops its last row or column: width 5 gives 2 texels made from columns 0 to 3.
std::vector<std::uint8_t> half_level(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
    const std::uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
    std::vector<std::uint8_t> out(std::size_t(nw) * nh * 4);
    for (std::uint32_t y = 0; y < nh; ++y) {
        // The clamp matters only for a side of 1, where both samples fall on the same row; a 4 x 1
        // image still halves to 2 x 1.
        const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        for (std::uint32_t x = 0; x < nw; ++x) {
            const std::uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            for (int c = 0; c < 4; ++c) {
                const unsigned sum = rgba[(std::size_t(y0) * w + x0) * 4 + c] + rgba[(std::size_t(y0) * w + x1) * 4 + c] +
                                     rgba[(std::size_t(y1) * w + x0) * 4 + c] + rgba[(std::size_t(y1) * w + x1) * 4 + c];
                // Adding 2 before the shift rounds to nearest: values 1, 2, 2, 1 sum to 6 and give
                // 2, where plain truncation would give 1.
                out[(std::size_t(y) * nw + x) * 4 + c] = std::uint8_t((sum + 2) >> 2);
            }
        }
    }
    return out;
}

// One pass over the texels. An opaque red texel beside a fully transparent white one gives a
// weighted color of (1, 0, 0), a mean color of (1, 0.5, 0.5), a partial alpha of 0, a cutout and
// no opaque flag.
TexelStats texel_stats(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
    TexelStats s;
    const std::uint64_t n = std::uint64_t(w) * h;
    if (n == 0) return s;
    std::uint64_t partial = 0;
    unsigned max_a = 0;
    bool cutout = false, opaque = true;
    double wsum = 0, wr = 0, wg = 0, wb = 0, sr = 0, sg = 0, sb = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        // Alpha within 8 of either end counts as fully clear or fully solid, so slight noise in
        // the alpha channel does not make a texture look translucent.
        if (a >= 8 && a <= 247) ++partial;
        max_a = std::max(max_a, a);
        cutout |= a < 128;
        opaque &= a == 255;
        // Bright and solid texels dominate the weighted color; black or fully transparent ones add
        // nothing to it.
        const double weight = double(std::max({r, g, b})) * a;
        wsum += weight;
        wr += r * weight;
        wg += g * weight;
        wb += b * weight;
        sr += r;
        sg += g;
        sb += b;
    }
    s.partial_alpha = float(double(partial) / double(n));
    s.max_alpha = std::uint8_t(max_a);
    s.has_cutout = cutout;
    s.opaque = opaque;
    // An image that is all black or all transparent has no weight to divide by and keeps the
    // default weighted color.
    if (wsum != 0) {
        s.weighted_color[0] = float(wr / (wsum * 255));
        s.weighted_color[1] = float(wg / (wsum * 255));
        s.weighted_color[2] = float(wb / (wsum * 255));
    }
    s.mean_color[0] = float(sr / (double(n) * 255));
    s.mean_color[1] = float(sg / (double(n) * 255));
    s.mean_color[2] = float(sb / (double(n) * 255));
    return s;
}

TexturePreparer::TexturePreparer(std::shared_ptr<GpuGate> gate, PrepareOptions options, Replacements replacements)
    : gate_(std::move(gate)), options_(options), replacements_(std::move(replacements)) {}

std::shared_ptr<OwnedResource> TexturePreparer::texture_storage(const gpu::TextureDesc& desc) const {
    // Size and mip count are enough for a key because prepare asks for one format. The fields stay
    // apart for heights below 65536 and mip counts below 256.
    const std::uint64_t key = (std::uint64_t(desc.width) << 24) ^ (std::uint64_t(desc.height) << 8) ^ desc.mip_levels;
    gpu::TextureAllocation info;
    {
        // The gate before the storage lock, always: the rendering thread
        // may hold the gate over a whole frame and take the storage lock in it.
        std::lock_guard device(gate_->lock);
        std::lock_guard hold(storage_lock_);
        auto it = allocations_.find(key);
        if (it == allocations_.end()) {
            std::lock_guard device(gate_->lock);
            try {
                info = gate_->device.texture_allocation_info(desc, 4096);
            } catch (const std::logic_error&) {
                info = {};  // a device without heaps: committed textures
            }
            it = allocations_.emplace(key, info).first;
        }
        info = it->second;
    }
    // A zero alignment marks a device without heaps. Such textures, and those larger than a slab,
    // go straight to the committed texture at the end.
    if (info.alignment != 0 && info.size >= 1 && info.size <= kSlabBytes) {
        std::shared_ptr<OwnedHeap> heap;
        std::uint64_t offset = 0;
        try {
            std::lock_guard device(gate_->lock);
            std::lock_guard hold(storage_lock_);
            // The heap is filled front to back and freed ranges are not reused. With 70000 bytes
            // used and an alignment of 65536, the next texture starts at 131072.
            offset = (heap_used_ + info.alignment - 1) / info.alignment * info.alignment;
            // The rest of a full heap is given up. Textures already placed in it need it alive
            // after heap_ moves on, which is why the heap is passed along with each placed
            // resource.
            if (!heap_ || offset + info.size > kHeapBytes) {
                std::lock_guard device(gate_->lock);
                const gpu::TextureHeap made = gate_->device.create_texture_heap(kHeapBytes);
                heap_ = std::make_shared<OwnedHeap>(gate_, made);
                offset = 0;
            }
            // The range is claimed before the storage lock is released, so two threads cannot
            // place textures over each other. If placing fails afterwards, the range stays
            // claimed.
            heap_used_ = offset + info.size;
            heap = heap_;
        } catch (const std::runtime_error&) {
            heap.reset();
        }
        if (heap) {
            std::lock_guard device(gate_->lock);
            try {
                const gpu::Resource r = gate_->device.create_placed_texture(heap->heap, offset, desc);
                return std::make_shared<OwnedResource>(gate_, r, heap);
            } catch (const std::runtime_error&) {
                // falls back to a committed texture
            }
        }
    }
    gpu::TextureDesc committed = desc;
    committed.name = "texture";
    std::lock_guard device(gate_->lock);
    return std::make_shared<OwnedResource>(gate_, gate_->device.create_texture(committed));
}

std::uint8_t* TexturePreparer::map_buffer(std::shared_ptr<OwnedResource>& buffer, std::uint64_t size,
                                          const std::string& label) const {
    gpu::BufferDesc desc;
    desc.size = size;
    desc.heap = gpu::HeapType::upload;
    desc.initial = gpu::state::generic_read;
    desc.name = label;
    std::lock_guard device(gate_->lock);
    // Owned before it is mapped, so the buffer is destroyed when mapping fails. The caller's
    // pointer is replaced only at the end and keeps its old buffer on a throw.
    auto made = std::make_shared<OwnedResource>(gate_, gate_->device.create_buffer(desc));
    void* p = gate_->device.map(made->resource);
    if (p == nullptr) throw std::runtime_error("Vulkan: Map failed (" + gpu::result_words(gpu::result::memory_map_failed) + ")");
    made->mapped = static_cast<std::uint8_t*>(p);
    buffer = std::move(made);
    return buffer->mapped;
}

std::uint8_t* TexturePreparer::texture_upload(std::shared_ptr<OwnedResource>& buffer, std::uint64_t size,
                                              std::uint64_t& offset) const {
    offset = 0;
    if (size > kSlabBytes) return map_buffer(buffer, size, "large texture upload");
    std::lock_guard device(gate_->lock);  // before the upload lock, as above
    std::lock_guard hold(upload_lock_);
    // Starts on 512-byte boundaries: with 700 bytes used, a request for 1000 gets offset 1024 and
    // leaves 2024 used.
    const std::uint64_t rounded = (slab_used_ + 511) / 512 * 512;
    if (slab_ && rounded + size <= kSlabBytes) {
        offset = rounded;
    } else {
        // A full slab is simply replaced; the prepared textures that took their upload memory from
        // it hold it through their own reference.
        map_buffer(slab_, kSlabBytes, "texture upload slab");
        offset = 0;
    }
    slab_used_ = offset + size;
    buffer = slab_;
    // The caller writes after the locks are released. That works because each caller has a range
    // of its own.
    return slab_->mapped + offset;
}

std::shared_ptr<PreparedTexture> TexturePreparer::prepare(const std::uint8_t* rgba, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t flags, bool world,
                                                          bool hud, const std::string* key,
                                                          const std::string& name) const {
    // 1. Replacement.
    std::vector<std::uint8_t> replaced;
    // Stays at 4 if a replacement is found without its scale being set. The replaced texels must
    // cover width * scale by height * scale.
    std::uint32_t scale = 4;
    bool found = false;
    std::string hud_key_text;
    bool hud_path = false;
    if (world) {
        found = replacements_.world && replacements_.world(rgba, width, height, replaced, &scale, name);
    } else if (hud && width >= 1 && width <= 256 && height >= 1 && height <= 256 && replacements_.hud_on &&
               replacements_.hud_on()) {
        hud_path = true;
        // A caller's key wins over the hash of the picture. An empty key means no lookup, so the
        // original texels are used.
        hud_key_text = key ? *key : hex16(hud_hash(rgba, width, height));
        if (!hud_key_text.empty() && replacements_.hud_key)
            found = replacements_.hud_key(hud_key_text, width, height, replaced, &scale);
    }
    const std::uint8_t* texels = found ? replaced.data() : rgba;
    const std::uint32_t w0 = found ? width * scale : width, h0 = found ? height * scale : height;
    const std::uint64_t after_replacement = now_ns();

    // 2. The record. An image without texels gets no resource, so that it
    // installs as an empty texture (drawn untextured).
    auto p = std::make_shared<PreparedTexture>();
    if (w0 == 0 || h0 == 0 || rgba == nullptr) {
        p->width = width;
        p->height = height;
        p->flags = flags;
        return p;
    }
    p->hud_replaced = found && hud && !world;
    // Recorded only when the key was hashed here; a key given by the caller need not be a hex
    // number.
    if (hud_path && key == nullptr && !hud_key_text.empty()) p->hud_key = std::stoull(hud_key_text, nullptr, 16);
    // 3. Audit hash.
    if (options_.audit) p->audit_hash = hud_hash(rgba, width, height);

    // 4. Mip chain.
    std::vector<std::vector<std::uint8_t>> levels;
    // sizes has one entry more than levels: level 0 lives in texels, and level i in levels[i - 1].
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{w0, h0}};
    if (options_.trilinear) {
        std::uint32_t w = w0, h = h0;
        const std::uint8_t* prev = texels;
        // Runs until both sides are 1, the shorter side staying at 1: 8 x 2 gives 4 x 1, 2 x 1 and
        // 1 x 1, four levels in all.
        while (w > 1 || h > 1) {
            levels.push_back(half_level(prev, w, h));
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
            sizes.emplace_back(w, h);
            // Stays valid when levels grows, because moving the inner vectors does not move their
            // texels.
            prev = levels.back().data();
        }
    }
    const std::uint64_t before_storage = now_ns();
    timers_.mips_ns.fetch_add(before_storage - after_replacement);

    // 5. The texture resource.
    gpu::TextureDesc desc;
    desc.width = w0;
    desc.height = h0;
    desc.format = gpu::Format::r8g8b8a8_unorm;
    desc.initial = gpu::state::copy_dest;
    desc.name = "texture";
    desc.mip_levels = std::uint32_t(sizes.size());
    p->texture = texture_storage(desc);
    const std::uint64_t after_storage = now_ns();
    timers_.storage_ns.fetch_add(after_storage - before_storage);

    // 6. Footprints and the copy into upload memory.
    std::uint64_t total = 0;
    // Levels start on 512-byte and rows on 256-byte boundaries, and the last row is not padded.
    // For 100 x 50 the pitch is 512 and the level ends at 512 * 49 + 400 = 25488, so the 50 x 25
    // level starts at 25600.
    for (const auto& [w, h] : sizes) {
        Footprint f;
        f.offset = (total + 511) / 512 * 512;
        f.width = w;
        f.height = h;
        f.row_pitch = align_up(w * 4, 256);
        total = f.offset + std::uint64_t(f.row_pitch) * (h - 1) + std::uint64_t(w) * 4;
        p->footprints.push_back(f);
    }
    std::uint64_t offset = 0;
    std::uint8_t* address = texture_upload(p->upload, total, offset);
    for (std::size_t level = 0; level < p->footprints.size(); ++level) {
        const Footprint& f = p->footprints[level];
        const std::uint8_t* src = level == 0 ? texels : levels[level - 1].data();
        for (std::uint32_t row = 0; row < f.height; ++row)
            std::memcpy(address + f.offset + std::uint64_t(row) * f.row_pitch, src + std::size_t(row) * f.width * 4,
                        std::size_t(f.width) * 4);
    }
    p->width = width;
    p->height = height;
    p->flags = flags;
    timers_.copy_ns.fetch_add(now_ns() - after_storage);
    timers_.prepared.fetch_add(1);
    // Makes the offsets relative to the whole upload buffer. This has to follow the copy, whose
    // address already includes the slab offset. As slab offsets are multiples of 512, the
    // alignment holds.
    for (Footprint& f : p->footprints) f.offset += offset;

    // 7. Statistics over level 0.
    const TexelStats s = texel_stats(texels, w0, h0);
    p->partial_alpha = s.partial_alpha;
    p->max_alpha = s.max_alpha;
    p->has_cutout = s.has_cutout;
    p->opaque = s.opaque;
    std::memcpy(p->weighted_color, s.weighted_color, sizeof s.weighted_color);
    std::memcpy(p->mean_color, s.mean_color, sizeof s.mean_color);
    // 8. The effect palette (with the special effects engine).
    if (options_.palette) options_.palette(texels, w0, h0, p->palette);

    // 9. World textures: content key and CPU texels.
    if (world) {
        // Keyed by the guest texels even when a replacement was found, so the key does not depend
        // on the installed packs.
        if (options_.content_keys) p->content_key = content_key(rgba, width, height);
        if (width >= 2 && width <= 512 && height >= 2 && height <= 512 && options_.character_shading != 0) {
            const std::uint8_t* kept = rgba;
            std::uint32_t kw = width, kh = height;
            // Mode 2 keeps the replacement's first level with both sides at most 256. A 512 x 128
            // texture at scale 4 starts at 2048 x 512 and reaches 256 x 64 at level 3. Without a
            // mip chain level 0 is kept whatever its size.
            if (options_.character_shading == 2 && found) {
                std::size_t level = 0;
                while (level + 1 < sizes.size() && (sizes[level].first > 256 || sizes[level].second > 256)) ++level;
                kept = level == 0 ? texels : levels[level - 1].data();
                kw = sizes[level].first;
                kh = sizes[level].second;
            }
            // Copied because the mip levels and the replacement end with this call, and rgba
            // belongs to the caller.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(kept, kept + std::size_t(kw) * kh * 4);
            p->cpu_key = fnv_scene(bytes->data(), bytes->size()) ^ (std::uint64_t(kw) << 40) ^ (std::uint64_t(kh) << 48);
            p->cpu_width = kw;
            p->cpu_height = kh;
            p->cpu_texels = std::move(bytes);
        }
    }
    // 10. The authored material maps of a world texture, found by its
    // guest texels; their textures are made when it is installed.
    if (world && options_.material_entry) p->material_entry = options_.material_entry(rgba, width, height);
    // 11. The de-lit copy of a world texture, prepared as a texture of its
    // own with the same size and flags.
    if (world && options_.delit) {
        std::vector<std::uint8_t> delit;
        // Output of another size is dropped and the texture goes without a de-lit copy. Passing
        // false for world and hud keeps the inner call from looking up replacements, keeping CPU
        // texels or making a de-lit copy of the copy.
        if (options_.delit(texels, w0, h0, flags, delit) && delit.size() == std::size_t(w0) * h0 * 4)
            p->delit = prepare(delit.data(), w0, h0, flags, false, false, nullptr, name);
    }
    return p;
}

}  // namespace qel::scene_render
