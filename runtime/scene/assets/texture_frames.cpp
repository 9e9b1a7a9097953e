// The texture source's lazy indexes: the primary records of each set's file
// (for following texture animation) and the table of identical textures
// across sets (for sets whose own file lacks a texture's texels).
#include <algorithm>
#include <cstring>

#include "runtime/scene/assets/model_sets.h"
#include "runtime/scene/assets/texels.h"
#include "runtime/scene/assets/texture_source.h"

namespace qel::scene {
namespace {

// Answers two questions about texture ids: which record owns the texels a record shows now, and
// which set holds a copy of a texture. frame_id compares the live RAM record with the one in
// objects.rom, which index_model reads once per set, and looks up a changed texel offset in
// primaries_. alias searches a table that build_aliases fills on first use from the records whose
// texels fit in their own set's file. Both indexes last until reset.
constexpr uint32_t kMaxSets = 1792;
constexpr uint32_t kMaxIndexedRecords = 0x10000;
constexpr uint32_t kMaxAliasedRecords = 4096;
constexpr uint32_t kHeaderBytes = 104;
constexpr uint32_t kLeadingRecordBytes = 140;
constexpr uint32_t kRecordBytes = 80;

uint32_t loaded_sets(const GuestRam& ram) {
    // A negative count becomes 0, so the loops over sets do nothing.
    return uint32_t(std::clamp<int64_t>(model_sets::count(ram), 0, kMaxSets));
}

// The RAM texture record of an id when it lies inside RAM.
bool ram_record(const GuestRam& ram, uint32_t id, uint32_t& record) {
    uint32_t table = 0;
    if (!model_sets::table_word(ram, ram_layout::kTextureRecordTable, 4, id >> 16, table)) return false;
    const uint64_t at = uint64_t{table} + uint64_t{kRecordBytes} * (id & 0xFFFF);
    if (!model_sets::usable(at, kRecordBytes)) return false;
    record = uint32_t(at);
    return true;
}

// Two records show the same texture when their content word, first three
// bytes, size and texel offset, and table words agree.
bool same_texture(const GuestRam& ram, uint32_t a, uint32_t b) {
    // Reads 80 bytes from each address, so both records must have passed ram_record. Byte 3 and
    // bytes 0x0C to 0x1B are not compared, and records that differ only there still match.
    const uint8_t* base = ram.base;
    const uint8_t* x = base + GuestRam::offset(a);
    const uint8_t* y = base + GuestRam::offset(b);
    return std::memcmp(x + 0x1C, y + 0x1C, 4) == 0 && std::memcmp(x, y, 3) == 0 && std::memcmp(x + 4, y + 4, 8) == 0 &&
           std::memcmp(x + 0x20, y + 0x20, 48) == 0;
}

}  // namespace

void TextureSource::index_model(const GuestRam& ram, uint32_t set) {
    if (files_ == nullptr || originals_.count(set)) return;
    const uint32_t base = model_sets::base_word(ram, set);
    if (!GuestRam::valid(base, 0x68)) return;  // not loaded yet: tried again later
    const uint32_t n = ram.u32(base + 0x64);
    const uint32_t c = ram.u32(base + 0x60);
    // Creating the entry marks the set as indexed. If the count or the read then fails, the list
    // stays empty and the set is not tried again before reset.
    std::vector<Original>& list = originals_[set];
    if (n == 0 || n > kMaxIndexedRecords) return;
    std::vector<uint8_t> raw(uint64_t{n} * kRecordBytes);
    // The records follow the header and c leading records: with c = 2 they start at 104 + 280 =
    // 384.
    const uint64_t at = kHeaderBytes + uint64_t{kLeadingRecordBytes} * c;
    if (files_->pread(model_dir(ram, set) + "/objects.rom", at, raw.data(), raw.size()) != raw.size()) return;
    list.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = &raw[uint64_t{i} * kRecordBytes];
        std::memcpy(&list[i].data_offset, r + 0x08, 4);
        std::memcpy(&list[i].alias, r + 0x18, 2);
        // Only records with a zero alias field can own texels. Several may share an offset, within
        // a set or across sets, so each offset keeps a list of ids.
        if (list[i].alias == 0) primaries_[list[i].data_offset].push_back(set << 16 | i);
    }
}

uint32_t TextureSource::frame_id(const GuestRam& ram, uint32_t id) {
    const uint32_t sets = loaded_sets(ram);
    const uint32_t set = id >> 16;
    const uint32_t index = id & 0xFFFF;
    if (set >= sets) return id;
    index_model(ram, set);
    auto found = originals_.find(set);
    uint32_t record = 0;
    if (found == originals_.end() || index >= found->second.size() || !ram_record(ram, id, record)) return id;
    // Copied, because the index_model calls below add to originals_ and the copy does not depend
    // on the iterator staying valid.
    const Original original = found->second[index];
    const uint32_t offset = ram.u32(record + 0x08);
    // The common case ends here, before the other sets' files are read.
    if (original.alias == 0 && offset == original.data_offset) return id;
    // The record shows other texels: the primary record that owns them.
    for (uint32_t s = 0; s < sets; ++s) index_model(ram, s);
    auto owners = primaries_.find(offset);
    if (owners == primaries_.end()) return id;
    for (uint32_t candidate : owners->second) {
        uint32_t other = 0;
        // An equal offset is not enough, as offsets are relative to each set's own file; the live
        // records must match too.
        if (ram_record(ram, candidate, other) && same_texture(ram, other, record)) return candidate;
    }
    return id;
}

void TextureSource::build_aliases(const GuestRam& ram) {
    // Set before the scan, so the table is built once and sets loaded later are not added until
    // reset.
    aliases_built_ = true;
    const uint32_t sets = loaded_sets(ram);
    for (uint32_t s = 0; s < sets; ++s) {
        const uint32_t base = model_sets::base_word(ram, s);
        if (!GuestRam::valid(base, 0x68)) continue;
        const int64_t size = files_->file_size(model_dir(ram, s) + "/textures.rom");
        if (size < 0) continue;
        const uint32_t n = std::min(ram.u32(base + 0x64), kMaxAliasedRecords);
        for (uint32_t i = 0; i < n; ++i) {
            TextureDesc d;
            if (!describe(ram, s << 16 | i, d)) continue;
            if (uint64_t(size) < uint64_t{d.width} * d.height * texel_bytes(d.format) + d.data_offset) continue;
            // emplace keeps the first entry for a key, so among duplicates the lowest set, then
            // the lowest index, wins.
            aliases_.emplace(AliasKey{d.content_word, d.content_bit, d.format, d.width, d.height}, s << 16 | i);
        }
    }
}

int TextureSource::alias(const GuestRam& ram, const TextureDesc& desc) {
    if (files_ == nullptr) return -1;
    if (!aliases_built_) build_aliases(ram);
    auto it = aliases_.find(AliasKey{desc.content_word, desc.content_bit, desc.format, desc.width, desc.height});
    // Ids in the table come from describe and are at most 0x6FFFFFF, so they fit an int and cannot
    // be mistaken for -1.
    return it == aliases_.end() ? -1 : int(it->second);
}

}  // namespace qel::scene
