// The texture cache: installs, tables, first uses and adoptions.
#include "runtime/renderer/resources/texture_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::scene_render {

namespace {

// Passes requests on to a texture source it holds by reference, so the source must outlive it.
class DiskTextures final : public TextureSupply {
public:
    explicit DiskTextures(scene::TextureSource& s) : source_(s) {}
    bool describe(const scene::GuestRam& ram, std::uint32_t id, scene::TextureDesc& desc) override {
        return source_.describe(ram, id, desc);
    }
    std::uint32_t frame_id(const scene::GuestRam& ram, std::uint32_t id) override { return source_.frame_id(ram, id); }
    // Succeeds when the texture can be described, resolved and read. The upper 16 bits of the id
    // choose the set and the lower 16 the name within it: 0x00030005 is name 5 of set 3. An index
    // past the set's names gives an empty name, not a failure.
    bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string& name) override {
        scene::TextureDesc desc;
        scene::TextureKey key;
        if (!source_.describe(ram, id, desc) || !source_.resolve(ram, id, key) || !source_.read(key, image))
            return false;
        const auto names = source_.texture_names(ram, id >> 16);
        name = (id & 0xFFFF) < names.size() ? names[id & 0xFFFF] : std::string();
        return true;
    }
    bool load(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image) override {
        return source_.load(ram, id, image);
    }
    bool load_lightmap(const scene::GuestRam& ram, const scene::LightMapDesc& desc, scene::Image& image) override {
        return source_.load_lightmap(ram, desc, image);
    }
    std::vector<std::string> texture_names(const scene::GuestRam& ram, std::uint32_t set) override {
        return source_.texture_names(ram, set);
    }
    std::string model_dir(const scene::GuestRam& ram, std::uint32_t set) override { return source_.model_dir(ram, set); }

private:
    scene::TextureSource& source_;
};

// The record's flags word (byte 16) and second word (byte 20).
std::uint32_t flags_word(const scene::TextureDesc& d) { return d.words[1]; }
std::uint32_t second_word(const scene::TextureDesc& d) { return d.words[2]; }

}  // namespace

std::unique_ptr<TextureSupply> disk_textures(scene::TextureSource& source) {
    return std::make_unique<DiskTextures>(source);
}

// Computes a 32 x 32 RGBA picture from the id and the texel position alone, so the same id gives
// the same texels each time.
std::vector<std::uint8_t> procedural_texels(std::uint32_t id) {
    std::vector<std::uint8_t> out(32 * 32 * 4);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            // Maps texel centres into -1..1: x = 0 gives -0.96875 and x = 31 gives 0.96875.
            const float u = (float(x) + 0.5f) * 0.0625f - 1.0f, v = (float(y) + 0.5f) * 0.0625f - 1.0f;
            // Unsigned wrap-around is intended here: it mixes x and y into a repeatable noise
            // byte, which the next line scales to 0..1.
            const std::uint32_t h = (0x538453D7u + x * 0x9E3779B1u) ^ (y * 0x85EBCA77u - 856078325u);
            const float o = float(((h >> 15) ^ h) & 0xFF) / 255.0f;
            const float r = std::sqrt(u * u + v * v);
            // A five-armed spiral: the angle term repeats five times per turn, the radius twists
            // it and the noise shifts its phase. The result lies in 0..1.
            const float s = 0.5f * std::sin(5.0f * std::atan2(v, u) + 14.0f * r + 1.4f * o) + 0.5f;
            float c[3];
            if (id == scene::kWoundTexture) {
                c[0] = 0.18f * s + 0.14f;
                c[1] = 0.28f * s + 0.44f + 0.1f * o;
                c[2] = 0.05f * o + 0.04f;
            } else {
                // Weight of the pale centre: 1 up to radius 0.16, 0 from 0.30 on, and 0.5 at 0.23.
                // The streaked colour fades out by the same weight.
                const float w = std::clamp(1.0f - (r - 0.16f) / 0.14f, 0.0f, 1.0f);
                c[0] = (1 - w) * (0.22f * s + 0.34f + 0.08f * o) + 0.78f * w;
                c[1] = (1 - w) * (0.025f * s + 0.025f) + 0.68f * w;
                c[2] = (1 - w) * (0.02f * s + 0.025f) + 0.54f * w;
            }
            std::uint8_t* p = &out[(std::size_t(y) * 32 + x) * 4];
            for (int i = 0; i < 3; ++i) p[i] = std::uint8_t(std::clamp(c[i], 0.0f, 1.0f) * 255.0f);
            p[3] = 255;
        }
    }
    return out;
}

const char* procedural_texture_name(std::uint32_t id) {
    if (id == scene::kWoundTexture) return "wound";
    if (id == scene::kWoundBoneTexture) return "bone_wound";
    return nullptr;
}

// Each branch changes just what differs from 128 x 32, so 50 gives 64 x 32 and 70 gives 128 x 16.
// Numbers outside the listed ranges keep the default.
void staged_art_size(std::uint32_t n, std::uint32_t& width, std::uint32_t& height) {
    width = 128;
    height = 32;
    if (n == 12) height = 18;
    else if (n == 35 || n == 36) height = 128;
    else if (n >= 37 && n <= 42) width = height = 32;
    else if (n == 43) height = 64;
    else if (n >= 44 && n <= 63) width = 64;
    else if (n == 64) width = 64, height = 8;
    else if (n >= 65 && n <= 90) height = 16;
}

// An empty `clock` falls back to the steady clock, so the first-use timing can call clock_ without
// a check.
TextureCache::TextureCache(CacheHost host, std::shared_ptr<TexturePreparer> preparer, TextureCacheOptions options,
                           TextureSupply* supply, Clock clock)
    : host_(std::move(host)),
      preparer_(std::move(preparer)),
      options_(options),
      supply_(supply),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

TextureCache::~TextureCache() = default;

// World textures have a table of their own; the others are split by hud_table. The same id can
// therefore be installed once in each table, with different preparation.
std::unordered_map<std::uint32_t, Tex>& TextureCache::table(bool world) {
    if (world) return world_;
    return hud_table(world) ? hud_ : exact2d_;
}

// The slot counts when bit 0x20 of flags3 is set and aux lies in 0..19; otherwise it is 0xFFFF.
// The mode is bits 20 to 22 of the second word, so 0x00500000 gives 5.
void TextureCache::set_flow(const scene::TextureDesc& desc, Tex& tex) const {
    tex.flow_slot = (desc.flags3 & 0x20) != 0 && desc.aux >= 0 && desc.aux < 20 ? std::uint16_t(desc.aux) : 0xFFFF;
    tex.flow_mode = std::uint8_t((second_word(desc) >> 20) & 7);
}

// Expects the texture in the copy-destination state and leaves it readable by pixel shaders, once
// the barrier is recorded.
void TextureCache::record_copies(PreparedTexture& prepared) {
    // Every mip level from its footprint in upload memory.
    gpu::CommandList& list = host_.list();
    std::lock_guard hold(preparer_->gate()->lock);
    for (std::size_t level = 0; level < prepared.footprints.size(); ++level) {
        const Footprint& f = prepared.footprints[level];
        list.copy_buffer_to_texture_level(prepared.texture->resource, std::uint32_t(level),
                                          prepared.upload->resource, f.offset, f.row_pitch);
    }
    const gpu::Barrier b{prepared.texture->resource, gpu::state::copy_dest, gpu::state::pixel_shader_resource};
    // While adoptions are installed the barriers are collected, and install_adopted records them
    // in one call after the last copy.
    if (batching_) batched_.push_back(b);
    else list.barrier(std::span<const gpu::Barrier>(&b, 1));
}

// Gives a prepared texture a descriptor slot and returns its record. When the slots have run out
// or there is no texture, the record returned is a default one, whose `valid` callers check.
Tex TextureCache::install(PreparedTexture& prepared, std::uint32_t flags) {
    Tex t;
    if (next_slot_ >= kCacheSlotEnd || !prepared.texture) return t;
    // Copies are recorded once per prepared texture. A further install of the same one skips them
    // and just writes a descriptor in a new slot, as the upload memory is gone by then.
    if (!prepared.recorded) {
        record_copies(prepared);
        // The GPU reads the upload memory when the list runs, after this method has returned, so
        // it is retired rather than simply dropped.
        if (host_.retire) host_.retire(std::move(prepared.upload));
        prepared.upload.reset();
        prepared.recorded = true;
    }
    t.srv = next_slot_++;
    {
        std::lock_guard hold(preparer_->gate()->lock);
        preparer_->gate()->device.write_descriptor(host_.srv, t.srv, prepared.texture->resource);
    }
    t.width = prepared.width;
    t.height = prepared.height;
    // Bits 6 and 7 of the flags clamp s and t: 0xC0 clamps both, 0 neither.
    t.clamp_s = (flags >> 6) & 1;
    t.clamp_t = (flags >> 7) & 1;
    t.valid = 1;
    t.has_cutout = prepared.has_cutout;
    t.opaque = prepared.opaque;
    t.max_alpha = prepared.max_alpha;
    t.partial_alpha = prepared.partial_alpha;
    t.hud_replaced = prepared.hud_replaced;
    t.audit_hash = prepared.audit_hash;
    t.content_key = prepared.content_key;
    t.hud_key = prepared.hud_key;
    // The material maps in the four slots after the texture's own (map i,
    // or neutral map i where the material has none), made once per prepared
    // texture; the de-lit copy's slot follows them.
    if (prepared.material_entry && host_.material_maps && next_slot_ + 4 < kCacheSlotEnd) {
        if (!prepared.material) {
            prepared.material = host_.material_maps(prepared.material_entry);
            // Keeps the maps alive until the flush, as descriptors hold no reference to their
            // resources.
            if (prepared.material) kept_materials_.push_back(prepared.material);
        }
        if (prepared.material) {
            t.material_srv = next_slot_;
            next_slot_ += 4;
            std::lock_guard hold(preparer_->gate()->lock);
            for (std::uint32_t i = 0; i < 4; ++i) {
                const gpu::Resource map = prepared.material->maps[i] ? prepared.material->maps[i] : host_.neutral_maps[i];
                if (map) preparer_->gate()->device.write_descriptor(host_.srv, t.material_srv + i, map);
            }
            std::memcpy(t.material, prepared.material->words, sizeof t.material);
        }
    }
    if (prepared.delit) {
        // The de-lit copy goes through this same method and gets its own slot. If that fails, the
        // main texture stays valid and delit_srv keeps its default.
        const Tex d = install(*prepared.delit, flags);
        if (d.valid) t.delit_srv = d.srv;
    }
    t.cpu_texels = prepared.cpu_texels;
    t.cpu_width = prepared.cpu_width;
    t.cpu_height = prepared.cpu_height;
    t.cpu_key = prepared.cpu_key;
    std::memcpy(t.weighted_color, prepared.weighted_color, sizeof t.weighted_color);
    std::memcpy(t.mean_color, prepared.mean_color, sizeof t.mean_color);
    std::memcpy(t.palette, prepared.palette, sizeof t.palette);
    // The tables hold plain slot numbers, so this list is what keeps the texture alive while they
    // are in use.
    kept_.push_back(prepared.texture);
    return t;
}

Tex TextureCache::upload(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t flags,
                         bool world, bool hud, const std::string& name) {
    // Checked before the preparation too, to spare that work when install would refuse the result
    // anyway.
    if (next_slot_ >= kCacheSlotEnd) return {};
    const auto prepared = preparer_->prepare(rgba, width, height, flags, world, hud, nullptr, name);
    return install(*prepared, flags);
}

// Installs the queued textures in order; of two with the same key, the later one wins.
void TextureCache::install_adopted() {
    batching_ = true;
    for (AdoptTex& a : adoptions_) {
        Tex t;
        // A null hand-over or a failed install still stores its empty record below. Lookups then
        // find an entry and do not try to load it again.
        if (a.prepared) t = install(*a.prepared, a.flags);
        t.flow_slot = a.flow_slot;
        t.flow_mode = a.flow_mode;
        bool replaced = false;
        if (a.kind == 1) {
            // Joins the two keys into one of 64 bits: 1 and 2 give 0x0000000100000002.
            const std::uint64_t key = (std::uint64_t(a.lightmap_key[0]) << 32) | a.lightmap_key[1];
            // insert_or_assign returns true for a new key, so the negation marks an overwritten
            // one. That raises epoch_ below, because records copied earlier are now out of date.
            replaced = !lightmaps_.insert_or_assign(key, t).second;
            if (t.valid) ++stats_.lightmaps_installed;
        } else {
            replaced = !world_.insert_or_assign(a.id, t).second;
            if (t.valid) ++stats_.textures;
        }
        if (!t.valid) ++stats_.missing;
        if (replaced) ++epoch_;
    }
    batching_ = false;
    if (!batched_.empty()) {
        gpu::CommandList& list = host_.list();
        std::lock_guard hold(preparer_->gate()->lock);
        list.barrier(batched_);
    }
    batched_.clear();
    adoptions_.clear();
}

// Returns the entry of one id, loading it on first use. A failed load is stored as well, so the
// source is asked once per table until the flush. The reference points into an unordered_map,
// whose elements stay in place when others are added.
const Tex& TextureCache::cached_texture(const scene::GuestRam& ram, std::uint32_t id, bool world) {
    auto& tab = table(world);
    auto it = tab.find(id);
    if (it == tab.end()) {
        const auto start = clock_();
        // Its destructor adds the elapsed time when the block ends, so preparation, upload and
        // failed loads are counted too.
        struct Timed {
            TextureCache& cache;
            std::chrono::steady_clock::time_point start;
            ~Timed() {
                cache.stats_.texture_first_use_ms +=
                    std::chrono::duration<double, std::milli>(cache.clock_() - start).count();
                ++cache.stats_.texture_first_uses;
            }
        } timed{*this, start};
        Tex t;
        if (id < texture_id::kFirstProp) {
            scene::TextureDesc desc;
            scene::Image image;
            std::string name;
            if (supply_ && supply_->describe(ram, id, desc) && supply_->read(ram, id, image, name)) {
                t = upload(image.rgba.data(), image.width, image.height, flags_word(desc), world, hud_table(world),
                           name);
                // Done after the upload because the content key that names the dump comes from the
                // preparation.
                if (world && !options_.dump_folder.empty() && t.valid) dump_texture(id, image, name, t.content_key);
                set_flow(desc, t);
                ++stats_.textures;
            } else {
                ++stats_.missing;
            }
        }
        // Prop-library textures (ids from kFirstProp) come from the prop
        // models; an id that names none stays an empty entry.
        const std::uint8_t* rgba = nullptr;
        std::uint32_t w = 0, h = 0;
        if (id >= texture_id::kFirstProp && options_.prop_texels && options_.prop_texels(id, rgba, w, h) && rgba != nullptr &&
            w > 0 && h > 0) {
            // Prop texels come with no record, hence flags 0: neither axis is clamped.
            t = upload(rgba, w, h, 0, world, false, {});
            ++stats_.textures;
        }
        it = tab.emplace(id, t).first;
    }
    // The alias is looked up on each call, not stored in the entry, so the picture follows
    // whatever hud_alias currently returns.
    if (hud_table(world) && it->second.hud_key != 0) {
        if (const Tex* alias = hud_alias_texture(ram, id, it->second)) return *alias;
    }
    return it->second;
}

// Resolves animation and returns a copy, because the changes made below belong to this id while
// the table entry belongs to the frame and may be shared.
Tex TextureCache::texture(const scene::GuestRam& ram, std::uint32_t id, bool world) {
    if (procedural_texture(id)) {
        auto it = world_.find(id);
        if (it == world_.end()) {
            const auto texels = procedural_texels(id);
            // Procedural textures live in the world table whatever `world` says, and 0xC0 clamps
            // them on both axes.
            it = world_.emplace(id, upload(texels.data(), 32, 32, 0xC0, false, false, {})).first;
        }
        return it->second;
    }
    if (id >= texture_id::kFirstProp) return cached_texture(ram, id, world);
    // The id of the frame to show now; it equals `id` when the texture is not animated or there is
    // no source.
    const std::uint32_t f = supply_ ? supply_->frame_id(ram, id) : id;
    Tex result = cached_texture(ram, f, world);
    if (f != id && world && options_.arrows && options_.arrow_texture && result.valid && result.has_cutout &&
        options_.arrow_texture(ram, id))
        result = guide_arrow(ram, f, result);
    // The flow slot is taken from the record of the requested id, not from that of the frame. The
    // flow mode stays the frame's.
    if (f != id) {
        scene::TextureDesc desc;
        if (supply_ && supply_->describe(ram, id, desc))
            result.flow_slot = (desc.flags3 & 0x20) != 0 && desc.aux >= 0 && desc.aux < 20 ? std::uint16_t(desc.aux)
                                                                                            : 0xFFFF;
        animated_.insert(id);
    }
    // An id once seen with another frame stays in animated_ until the flush, so this method also
    // strips the material maps when its frame is the id itself again.
    if (result.material_srv != 0 && animated_.count(id) != 0) {
        const Tex empty;
        result.material_srv = 0;
        std::memcpy(result.material, empty.material, sizeof result.material);
    }
    return result;
}

// Makes a more opaque version of an arrow frame, stored under the frame's id with an extra bit so
// that the plain frame keeps its own entry. If it cannot be made, the plain record is stored under
// that key and returned.
const Tex& TextureCache::guide_arrow(const scene::GuestRam& ram, std::uint32_t frame, const Tex& shown) {
    const std::uint32_t key = frame | texture_id::kGuideArrowBit;
    auto it = world_.find(key);
    if (it != world_.end()) return it->second;
    Tex t = shown;
    scene::TextureDesc desc;
    scene::Image image;
    if (supply_ && supply_->describe(ram, frame, desc) && supply_->load(ram, frame, image) && image.width != 0 &&
        image.height != 0) {
        // Raises each alpha to at least 223: 0 becomes 223, while 240 stays.
        for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = std::max<std::uint8_t>(image.rgba[i], 223);
        const Tex opaque = upload(image.rgba.data(), image.width, image.height, flags_word(desc), true, false, {});
        if (opaque.valid) t = opaque;
    }
    return world_.emplace(key, t).first->second;
}

void TextureCache::dump_texture(std::uint32_t id, const scene::Image& image, const std::string& name,
                                std::uint64_t key) {
    // The insert comes last, so a key is marked just when a dump is due. It is marked before the
    // files are opened, and flush leaves the set alone, so a key is tried once in the cache's
    // life.
    if (key == 0 || options_.dump_folder.empty() || !dumped_.insert(key).second) return;
    char file[32];
    std::snprintf(file, sizeof file, "/%016llx.rgba", static_cast<unsigned long long>(key));
    if (std::FILE* f = open_diagnostic_output(options_.dump_folder + file, "texture dump", OutputMode::replace)) {
        // Width and height as 32-bit little-endian numbers ahead of the texels: a width of 256 is
        // written as 00 01 00 00.
        std::uint8_t size[8];
        for (int i = 0; i < 4; ++i) {
            size[i] = std::uint8_t(std::uint32_t(image.width) >> (8 * i));
            size[4 + i] = std::uint8_t(std::uint32_t(image.height) >> (8 * i));
        }
        std::fwrite(size, 1, 8, f);
        std::fwrite(image.rgba.data(), 1, image.rgba.size(), f);
        std::fclose(f);
    }
    if (std::FILE* f = open_diagnostic_output(options_.dump_folder + "/index.tsv", "texture dump index", OutputMode::append)) {
        std::fprintf(f, "%016llx\t%s\t%u\t%u\t%u\n", static_cast<unsigned long long>(key),
                     name.empty() ? "?" : name.c_str(), id >> 16, unsigned(image.width), unsigned(image.height));
        std::fclose(f);
    }
}

// Avoids copying a record where it can. Where texture() may alter it, the result is put in
// `scratch`, which must live as long as the returned pointer is used.
const Tex* TextureCache::texture_ref(const scene::GuestRam& ram, std::uint32_t id, Tex& scratch, bool world) {
    if (procedural_texture(id) || (id < texture_id::kFirstProp && supply_ && supply_->frame_id(ram, id) != id)) {
        scratch = texture(ram, id, world);
        return &scratch;
    }
    return &cached_texture(ram, id, world);
}

// Null means that the base texture is to be drawn. Entries are keyed by alias name, so ids with
// the same alias share one texture, made from the first one's image.
const Tex* TextureCache::hud_alias_texture(const scene::GuestRam& ram, std::uint32_t id, const Tex& base) {
    const std::string alias = textures::hud_alias(base.hud_key);
    if (alias.empty()) return nullptr;
    auto it = aliases_.find(alias);
    if (it == aliases_.end()) {
        Tex t;
        scene::TextureDesc desc;
        scene::Image image;
        if (next_slot_ < kCacheSlotEnd && supply_ && supply_->describe(ram, id, desc) && supply_->load(ram, id, image)) {
            const auto prepared = preparer_->prepare(image.rgba.data(), image.width, image.height, flags_word(desc),
                                                     false, true, &alias, {});
            t = install(*prepared, flags_word(desc));
            t.flow_slot = base.flow_slot;
            t.flow_mode = base.flow_mode;
        }
        it = aliases_.emplace(alias, t).first;
    }
    // Without a replacement from the packs, the alias would just show the base picture again, so
    // it is not used.
    return it->second.valid && it->second.hud_replaced ? &it->second : nullptr;
}

const Tex* TextureCache::stage_hud_art(std::uint32_t n) {
    char key[24];
    // The number becomes the key's last two hex digits: 12 gives 0c.
    std::snprintf(key, sizeof key, "a31e5e1ec70000%02x", n);
    std::uint32_t w = 0, h = 0;
    staged_art_size(n, w, h);
    return hud_pack_art(texture_id::kStagedArt | n, key, w, h);
}

// Asks the packs for art that has no original texture. A miss is stored as an invalid entry, so
// the packs are asked once per id until the flush.
const Tex* TextureCache::hud_pack_art(std::uint32_t id, const std::string& key, std::uint32_t width,
                                      std::uint32_t height) {
    auto it = hud_.find(id);
    if (it == hud_.end()) {
        std::vector<std::uint8_t> texels;
        std::uint32_t scale = 4;
        Tex t;
        const Replacements& packs = preparer_->replacements();
        if (packs.hud_key && packs.hud_key(key, width, height, texels, &scale)) {
            // The size passed in is the unscaled one: 128 x 32 at scale 4 uploads 512 x 128
            // texels.
            t = upload(texels.data(), width * scale, height * scale, 0, false, false, {});
            t.hud_replaced = t.valid;
        }
        it = hud_.emplace(id, t).first;
    }
    return it->second.valid ? &it->second : nullptr;
}

// Reads the flow slots again from guest RAM without reloading textures, and returns how many
// changed. Entries whose record cannot be described keep their slot.
int TextureCache::refresh_texture_state(const scene::GuestRam& ram) {
    if (!supply_) return 0;
    int changed = 0;
    for (auto* tab : {&world_, &exact2d_, &hud_}) {
        for (auto& [id, tex] : *tab) {
            if (!tex.valid || id == texture_id::kNone) continue;
            scene::TextureDesc desc;
            if (!supply_->describe(ram, id, desc)) continue;
            const std::uint16_t slot =
                (desc.flags3 & 0x20) != 0 && desc.aux >= 0 && desc.aux < 20 ? std::uint16_t(desc.aux) : 0xFFFF;
            if (slot != tex.flow_slot) {
                tex.flow_slot = slot;
                ++changed;
            }
        }
    }
    return changed;
}

// Textures and maps are handed to the retire callback first, as recorded GPU work may still use
// them; without a callback, clearing the lists drops the cache's hold at once.
void TextureCache::flush() {
    if (host_.retire)
        for (auto& r : kept_) host_.retire(std::move(r));
    kept_.clear();
    if (host_.retire)
        for (auto& m : kept_materials_) host_.retire(std::move(m));
    kept_materials_.clear();
    world_.clear();
    exact2d_.clear();
    hud_.clear();
    aliases_.clear();
    lightmaps_.clear();
    animated_.clear();
    // Slot numbers are handed out again from the first one, so a Tex copied before the flush may
    // name another texture's descriptor. The raised epoch_ marks such copies as stale.
    next_slot_ = kFirstCacheSlot;
    ++epoch_;
}

}  // namespace qel::scene_render
