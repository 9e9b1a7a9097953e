// GPU Voodoo renderer: texture memory of the replayed chip state, the LOD
// layout of each TMU, texel decoding of every texture format, NCC tables,
// and texture preparation under content keys with a per-TMU cache that page
// write stamps keep current.
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "runtime/gpu/voodoo/voodoo_state.h"

namespace qel::gpu {
namespace {

// Texture addresses wrap at 4 MiB, the size of each TMU's memory.
constexpr uint32_t kMemoryMask = 0x3FFFFF;
constexpr uint64_t kHashMul = 0x9FB21C651E98DF25ull;

uint32_t widen5(uint32_t f) { return (f << 3) | (f >> 2); }
uint32_t widen6(uint32_t f) { return (f << 2) | (f >> 4); }
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// Repeats the 3-bit fields to fill 8 bits and multiplies the 2-bit blue by 0x55. For 0xB5 red and
// green are both 5 and give 0xB6, while blue is 1 and gives 0x55.
uint32_t rgb332(uint32_t v) {
    const uint32_t r = (v & 0xE0) | ((v >> 3) & 0x1C) | (v >> 6);
    const uint32_t g3 = (v >> 2) & 7;
    const uint32_t g = (g3 * 36) | (g3 >> 1);
    const uint32_t b = (v & 3) * 0x55;
    return argb(255, r, g, b);
}
// ARGB to the texel layout: bytes red, green, blue, alpha from the low end.
uint32_t to_texel(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16); }

struct FixedTables {
    std::array<uint32_t, 256> rgb332{}, alpha8{}, int8{}, ai44{};
    std::vector<uint32_t> rgb565, argb1555, argb4444;
};

// The tables hold ARGB values; the byte order of the texels is applied later by to_texel.
const FixedTables& fixed_tables() {
    // process-wide: tables made once, then only read
    static FixedTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t v = 0; v < 256; ++v) {
            t.rgb332[v] = rgb332(v);
            t.alpha8[v] = v * 0x01010101u;
            t.int8[v] = argb(255, v, v, v);
            // The high nibble is alpha and the low nibble the grey level, each doubled into a full
            // byte.
            t.ai44[v] = argb((v & 0xF0) | (v >> 4), (v & 0x0F) * 0x11, (v & 0x0F) * 0x11, (v & 0x0F) * 0x11);
        }
        t.rgb565.resize(65536);
        t.argb1555.resize(65536);
        t.argb4444.resize(65536);
        for (uint32_t v = 0; v < 65536; ++v) {
            t.rgb565[v] = argb(255, widen5(v >> 11), widen6((v >> 5) & 0x3F), widen5(v & 0x1F));
            t.argb1555[v] = argb((v & 0x8000) ? 255 : 0, widen5((v >> 10) & 0x1F), widen5((v >> 5) & 0x1F), widen5(v & 0x1F));
            t.argb4444[v] = argb(((v >> 12) & 0xF) * 0x11, ((v >> 8) & 0xF) * 0x11, ((v >> 4) & 0xF) * 0x11, (v & 0xF) * 0x11);
        }
    });
    return t;
}

// The result depends on the order of the calls, because h is shifted and v is not.
uint64_t mix(uint64_t h, uint64_t v) {
    const uint64_t m = (h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2))) * 0xFF51AFD7ED558CCDull;
    return m ^ (m >> 33);
}

// Folds `n` bytes into h: whole 8-byte words, then the tail with the length.
uint64_t fold(uint64_t h, const uint8_t* bytes, uint64_t n) {
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // The copy avoids reading a 64-bit word from an address that may not be aligned.
        std::memcpy(&w, bytes + i, 8);
        h = (std::rotl(h, 27) ^ w) * kHashMul;
    }
    uint64_t t = 0;
    for (uint64_t k = 0; i + k < n; ++k) t |= uint64_t(bytes[i + k]) << (8 * k);
    // At most seven bytes remain, so the top byte of t is free for the length. For n = 13 one word
    // is folded, then five bytes with 13 above them.
    const uint64_t u = (t ^ ((n & 0xFF) << 56) ^ std::rotl(h, 27)) * kHashMul;
    return u ^ (u >> 29);
}

uint64_t fold_table(uint64_t h, const std::array<uint32_t, 256>& table) {
    uint8_t bytes[1024];
    for (size_t i = 0; i < 256; ++i)
        for (size_t k = 0; k < 4; ++k) bytes[4 * i + k] = uint8_t(table[i] >> (8 * k));
    h = fold(h, bytes, sizeof bytes);
    h = std::rotl(h, 27) * kHashMul;
    return h ^ (h >> 29);
}

// True when bit 24 is set and the top four bits are clear; larger levels then have base registers
// of their own.
bool separate_bases(uint32_t tlod) { return (tlod & 0xF1000000u) == 0x01000000u; }

// Each side is halved per level but does not fall below one texel: masks 255 and 63 give 32 * 8 =
// 256 texels at level 3.
uint32_t level_texels(const VoodooState::Tmu& t, unsigned k) {
    return ((t.width_mask >> k) + 1) * ((t.height_mask >> k) + 1);
}

}  // namespace

// Derives the level sizes and start offsets from the registers. write_texture and prepare_texture
// both rely on them, so they call this first whenever regs_dirty is set.
void VoodooState::recompute_texture(Tmu& t) {
    const uint32_t tlod = t.regs[vreg::tLOD];
    // Bit 19 splits the levels between TMUs: bit 18 then picks the odd levels (0xAA) or the even
    // ones (0x155). Otherwise all nine are present.
    t.lod_mask = (tlod & (1u << 19)) ? ((tlod & (1u << 18)) ? 0xAAu : 0x155u) : 0x1FFu;
    t.width_mask = t.height_mask = 255;
    const uint32_t aspect = (tlod >> 21) & 3;
    // Bit 20 says that the width is the longer side. An aspect of 2 cuts the other side's mask
    // from 255 to 63, a ratio of 4 to 1.
    if (tlod & (1u << 20))
        t.height_mask = 255u >> aspect;
    else
        t.width_mask = 255u >> aspect;
    const uint32_t shift = (t.regs[vreg::textureMode] & (1u << 11)) ? 1 : 0;
    uint32_t base = (t.regs[vreg::texBaseAddr] << 3) & 0x7FFFF8u;
    t.lod_offset[0] = base & kMemoryMask;
    if (separate_bases(tlod)) {
        t.lod_offset[1] = (t.regs[vreg::texBaseAddr_1] << 3) & 0x3FFFF8u;
        t.lod_offset[2] = (t.regs[vreg::texBaseAddr_2] << 3) & 0x3FFFF8u;
        t.lod_offset[3] = (t.regs[vreg::texBaseAddr_3_8] << 3) & 0x3FFFF8u;
        // Levels from 4 up follow level 3, so the running base goes on from its register.
        base = (t.regs[vreg::texBaseAddr_3_8] << 3) & 0x7FFFF8u;
    } else {
        for (unsigned k = 0; k < 3; ++k) {
            // A level this TMU does not hold takes no room, so the next offset equals its own. A
            // full 256 by 256 texture of 16-bit texels at base 0 puts level 1 at 0x20000 and level
            // 2 at 0x28000.
            if (t.lod_mask & (1u << k)) base += level_texels(t, k) << shift;
            t.lod_offset[k + 1] = base & kMemoryMask;
        }
    }
    for (unsigned k = 3; k < 8; ++k) {
        // Small levels still occupy at least four texels, which keeps each following offset on a
        // 4-byte boundary.
        if (t.lod_mask & (1u << k)) base += std::max<uint32_t>(level_texels(t, k), 4) << shift;
        t.lod_offset[k + 1] = base & kMemoryMask;
    }
    t.regs_dirty = 0;
}

// The address holds the word column from bit 2, the row from bit 9, the level from bit 17 and the
// TMU from bit 21. Writes to other units or to levels above 8 are ignored.
void VoodooState::write_texture(uint32_t address, uint32_t value) {
    const uint32_t lod = (address >> 17) & 0xF;
    const uint32_t unit = (address >> 21) & 3;
    if (unit > 1 || lod > 8) return;
    Tmu& t = tmus_[unit];
    if (t.regs_dirty) recompute_texture(t);
    const uint32_t tlod = t.regs[vreg::tLOD];
    if (tlod & (1u << 25)) value = __builtin_bswap32(value);
    if (tlod & (1u << 26)) value = (value >> 16) | (value << 16);
    const bool wide = (t.regs[vreg::textureMode] & (1u << 11)) != 0;
    const uint32_t row = (address >> 9) & 0xFF;
    // Bit 31 of TMU 0's textureMode governs both units. With it, an 8-bit level advances four
    // texels per address word. Without it the step is two, so address words 2 and 3 give columns 4
    // and 6, which both round down to offset 4.
    const uint32_t s = (!wide && (tmus_[0].regs[vreg::textureMode] & 0x80000000u)) ? 2 : 1;
    const uint32_t column = ((address >> 2) << s) & 0xFE;
    const uint32_t shift = wide ? 1 : 0;
    const uint32_t offset =
        ((((column + ((t.width_mask >> lod) + 1) * row) << shift) & 0x3FFFFCu) + t.lod_offset[lod]) & kMemoryMask;
    // The 4-byte copies below need offset + 3 to stay inside the memory.
    if (offset > 0x3FFFFCu) return;
    uint32_t old;
    std::memcpy(&old, t.memory.data() + offset, 4);
    // An identical write leaves the stamps alone, so cached textures over this page stay valid.
    if (old == value) return;
    std::memcpy(t.memory.data() + offset, &value, 4);
    // The stamp is the new counter value, which exceeds validated_at of every cache entry checked
    // so far; that is how prepare_texture notices the write.
    ++t.write_counter;
    t.page_stamps[(offset >> 12) & 1023] = t.write_counter;
    t.page_stamps[((offset + 3) >> 12) & 1023] = t.write_counter;
}

void VoodooState::decode_ncc(Tmu& t, unsigned table) {
    const uint32_t* r = &t.regs[vreg::nccTable0 + 12 * table];
    int y[16];
    for (int i = 0; i < 16; ++i) y[i] = int((r[i / 4] >> (8 * (i % 4))) & 0xFF);
    // Shifting the 9-bit field to the top and back extends its sign: 0x1FF becomes -1 and 0x0FF
    // stays 255.
    auto field = [](uint32_t v, int shift) { return int(int32_t((v >> shift) << 23) >> 23); };
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t iv = r[4 + ((i >> 2) & 3)], qv = r[8 + (i & 3)];
        const int yy = y[i >> 4];
        auto channel = [&](int shift) { return uint32_t(std::clamp(yy + field(iv, shift) + field(qv, shift), 0, 255)); };
        t.ncc[table][i] = argb(255, channel(18), channel(9), channel(0));
    }
    t.ncc_dirty[table] = 0;
}

// Works in two stages. An entry found by its register values is reused if nothing it was read from
// has changed; otherwise the texels are hashed, and they are decoded only if the back end lacks
// that content.
TextureBinding VoodooState::prepare_texture(unsigned unit) {
    Tmu& t = tmus_[unit & 1];
    if (t.regs_dirty) recompute_texture(t);
    const uint32_t mode = t.regs[vreg::textureMode];
    const uint32_t tlod = t.regs[vreg::tLOD];
    const uint32_t format = (mode >> 8) & 0xF;
    const bool ncc = (format & 7) == 1;
    const bool palette = format == 5 || format == 6 || format == 7 || format == 14 || format == 15;
    const uint32_t shift = (mode & (1u << 11)) ? 1 : 0;
    auto level_of = [&](uint32_t v) {
        v = std::min<uint32_t>(v, 8);
        // A level this TMU does not hold is replaced by the next smaller one: with mask 0x155,
        // level 1 becomes 2. Level 8 has no successor and stays.
        if ((t.lod_mask & (1u << v)) == 0) v = std::min<uint32_t>(v + 1, 8);
        return v;
    };
    const uint32_t first = level_of((tlod >> 2) & 0xF);
    // last is held at or above first, so the loops below cover at least one level.
    const uint32_t last = std::max(level_of((tlod >> 8) & 0xF), first);

    uint64_t layout = mix(mix(0x1234, t.regs[vreg::texBaseAddr]),
                          uint64_t(unit) + (uint64_t(tlod & 0x1FFFFFFFu) << 32) + format * 16 + ((mode >> 5) & 1) * 2);
    // The extra base registers join the key only while they are in use, so a change to an idle one
    // does not miss the cache.
    if (separate_bases(tlod)) {
        layout = mix(layout, t.regs[vreg::texBaseAddr_1]);
        layout = mix(layout, t.regs[vreg::texBaseAddr_2]);
        layout = mix(layout, t.regs[vreg::texBaseAddr_3_8]);
    }
    // A lookup that finds nothing creates an entry with key 0, which the test below treats as
    // empty.
    Cached& entry = t.cache[layout];
    // A back end that gave the texture up (its slots are reused) gets it again.
    const bool usable = entry.binding.key != 0 && (!(ncc || palette) || entry.table_generation == t.table_generation) &&
                        (backend_ == nullptr || backend_->has_texture(entry.binding.key));
    if (usable) {
        // An equal counter means that no texel of this TMU has changed since the last check, so
        // the pages need no look.
        if (entry.validated_at == t.write_counter) return entry.binding;
        bool changed = false;
        for (uint32_t k = first; k <= last && !changed; ++k) {
            const uint64_t bytes = uint64_t(level_texels(t, k)) << shift;
            const uint32_t start = t.lod_offset[k];
            // The offset inside the first page counts toward the span: 512 bytes starting at 0xF00
            // touch (512 + 3840 + 4095) >> 12 = 2 pages.
            const uint64_t pages = (bytes + (start & 0xFFF) + 4095) >> 12;
            for (uint64_t p = 0; p < pages; ++p)
                if (t.page_stamps[((start >> 12) + p) & 1023] > entry.validated_at) {
                    changed = true;
                    break;
                }
        }
        if (!changed) {
            // Writes elsewhere raised the counter. Recording it lets the next call take the short
            // way out.
            entry.validated_at = t.write_counter;
            return entry.binding;
        }
    }

    // Level bytes, gathered with wrapped addresses when they pass the end.
    auto level_bytes = [&](uint32_t k, std::vector<uint8_t>& out) {
        const uint64_t n = uint64_t(level_texels(t, k)) << shift;
        const uint32_t start = t.lod_offset[k];
        out.resize(n);
        if (start + n <= t.memory.size()) {
            std::memcpy(out.data(), t.memory.data() + start, n);
        } else {
            for (uint64_t i = 0; i < n; ++i) out[i] = t.memory[(start + i) & kMemoryMask];
        }
    };

    // The key covers format, size, level range, texels and colour table, but neither address nor
    // TMU, so equal textures in different places share one definition.
    uint64_t h = (0x9E3779B9AAC326BFull ^ format) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h = mix(h, ((uint64_t(t.width_mask) << 32) | (uint64_t(t.height_mask) << 16)) + (first << 8) + last);
    std::array<std::vector<uint8_t>, 9> raw;
    for (uint32_t k = first; k <= last; ++k) {
        level_bytes(k, raw[k]);
        h = fold(h, raw[k].data(), raw[k].size());
    }
    const std::array<uint32_t, 256>* table = nullptr;
    if (ncc) {
        const unsigned which = (mode >> 5) & 1;
        // The table must be decoded before it is hashed, or the key would describe its old
        // colours.
        if (t.ncc_dirty[which]) decode_ncc(t, which);
        table = &t.ncc[which];
    } else if (palette) {
        table = format == 6 ? &t.palette_argb : &t.palette;
    }
    if (table != nullptr) h = fold_table(h, *table);
    // Zero marks an empty cache entry, so a hash of 0 is moved to 1.
    const uint64_t key = h == 0 ? 1 : h;
    const TextureBinding binding{key, t.width_mask, t.height_mask, first, last};

    if (backend_ != nullptr && !backend_->has_texture(key)) {
        const FixedTables& fixed = fixed_tables();
        DecodedTexture tex;
        tex.width = t.width_mask + 1;
        tex.height = t.height_mask + 1;
        tex.first_level = first;
        tex.last_level = last;
        for (uint32_t k = 0; k < 9; ++k) {
            std::vector<uint32_t>& out = tex.levels[k];
            // All nine levels get their full size; those outside the range stay zero.
            out.assign(level_texels(t, k), 0);
            if (k < first || k > last) continue;
            const std::vector<uint8_t>& in = raw[k];
            for (size_t i = 0; i < out.size(); ++i) {
                uint32_t c = 0;
                // Bit 11 of textureMode is also the top bit of the format, so this branch sees
                // formats 0 to 7 and the other 8 to 15. table is set for each format that reads
                // it.
                if (shift == 0) {
                    const uint8_t v = in[i];
                    switch (format) {
                    case 0: c = fixed.rgb332[v]; break;
                    case 1: c = (*table)[v]; break;
                    case 2: c = fixed.alpha8[v]; break;
                    case 3: c = fixed.int8[v]; break;
                    case 4: c = fixed.ai44[v]; break;
                    case 5: case 6: case 7: c = (*table)[v]; break;
                    default: break;
                    }
                } else {
                    const uint32_t v = uint32_t(in[2 * i]) | (uint32_t(in[2 * i + 1]) << 8);
                    const uint32_t hi = v >> 8, lo = v & 0xFF;
                    switch (format) {
                    // In the formats with separate alpha the high byte replaces the alpha of the
                    // looked-up colour.
                    case 8: c = (hi << 24) | (fixed.rgb332[lo] & 0xFFFFFF); break;
                    case 9: c = (hi << 24) | ((*table)[lo] & 0xFFFFFF); break;
                    case 10: c = fixed.rgb565[v]; break;
                    case 11: c = fixed.argb1555[v]; break;
                    case 12: c = fixed.argb4444[v]; break;
                    case 13: c = argb(hi, lo, lo, lo); break;
                    case 14: case 15: c = (hi << 24) | ((*table)[lo] & 0xFFFFFF); break;
                    default: break;
                    }
                }
                out[i] = to_texel(c);
            }
        }
        backend_->define_texture(key, std::move(tex));
    }
    entry.binding = binding;
    // The entry now vouches for the memory and tables as they were read above; a later write or
    // table change makes it fail its checks.
    entry.validated_at = t.write_counter;
    entry.table_generation = t.table_generation;
    return binding;
}

}  // namespace qel::gpu
