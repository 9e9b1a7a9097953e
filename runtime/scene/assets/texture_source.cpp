// The texture source's record copies, set directories, name tables, texel
// placement and reads, and light maps.
#include "runtime/scene/assets/texture_source.h"

#include <cstring>

#include "runtime/scene/assets/model_sets.h"
#include "runtime/scene/assets/texels.h"

namespace qel::scene {
namespace {

// Finds and reads the texels behind a texture id or a light map. For a texture, resolve follows
// animation with frame_id, copies the RAM record with describe and lets place turn it into a key
// of file path, offset, size, format and NCC table; if the set's file is too short, it tries an
// identical texture from another set. read then needs only the key, not guest RAM. Light maps take
// their offset from objects.rom instead, and both paths meet in read_texels.
constexpr uint32_t kMaxTextureId = 0x6FFFFFF;
constexpr uint32_t kRecordBytes = 80;
constexpr uint32_t kNameEntryBytes = 36;
constexpr uint32_t kNameBytes = 30;
constexpr uint64_t kMaxNameTableBytes = 0x240000;
constexpr uint32_t kMaxNames = 0x10000;
constexpr uint32_t kMaxTexelSide = 256;

bool texture_format_accepted(uint32_t format) { return format <= 13 && (format < 5 || format > 7); }

// The accepted texture formats without 1 and 9: those need an NCC table, and read_lightmap passes
// none.
bool lightmap_format_accepted(uint32_t format) {
    switch (format) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
        return true;
    default:
        return false;
    }
}

uint64_t texel_span(uint32_t width, uint32_t height, uint32_t format) {
    return uint64_t{width} * height * texel_bytes(format);
}

uint32_t le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// Gives the directory with one leading slash and no trailing one. The result is empty only when
// the name entry lies outside RAM; a blank name gives "/".
std::string TextureSource::model_dir(const GuestRam& ram, uint32_t set) const {
    const uint64_t at = uint64_t{model_sets::kNameTable} + uint64_t{model_sets::kNameBytes} * set;
    if (at + model_sets::kNameBytes > kGuestRamSize) return {};
    char raw[model_sets::kNameBytes];
    ram.copy(raw, uint32_t(at), model_sets::kNameBytes);
    // A name may fill all 48 bytes without a terminator, so the length is bounded by the buffer.
    std::string_view name(raw, strnlen(raw, sizeof raw));
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    return "/" + std::string(name);
}

bool TextureSource::describe(const GuestRam& ram, uint32_t id, TextureDesc& desc) const {
    // The largest id has set 0x6FF, or 1791.
    if (id > kMaxTextureId) return false;
    const uint32_t set = id >> 16;
    const uint32_t index = id & 0xFFFF;
    // Set 0 is let through even when the count is zero or negative; the base and record checks
    // below still apply to it.
    if (int64_t{set} >= std::max<int64_t>(1, model_sets::count(ram))) return false;
    const uint32_t base = model_sets::base_word(ram, set);
    if (!GuestRam::valid(base, 0x68)) return false;  // the header words up to +0x67
    // Compared as signed values in 64 bits, so a zero or negative record count rejects each index
    // instead of passing as a huge number.
    if (int64_t{index} >= int64_t{ram.i32(base + 0x64)}) return false;
    uint32_t table = 0;
    if (!model_sets::table_word(ram, ram_layout::kTextureRecordTable, 4, set, table)) return false;
    const uint64_t record = uint64_t{table} + uint64_t{kRecordBytes} * index;
    if (!model_sets::usable(record, kRecordBytes)) return false;
    const uint32_t r = uint32_t(record);
    // All checks come before this point, so on failure desc is left as it was.
    desc.id = id;
    desc.record = r;
    desc.flags0 = ram.u8(r);
    desc.flags1 = ram.u8(r + 1);
    desc.format = ram.u8(r + 2);
    desc.flags3 = ram.u8(r + 3);
    desc.width = ram.u16(r + 4);
    desc.height = ram.u16(r + 6);
    desc.data_offset = ram.u32(r + 8);
    for (uint32_t k = 0; k < 3; ++k) desc.words[k] = ram.u32(r + 0x0C + 4 * k);
    const uint32_t content = ram.u32(r + 0x1C);
    // The low bit of the content word is a separate flag. The two parts are kept apart here and
    // are both used in the alias key.
    desc.content_word = content & ~1u;
    desc.content_bit = uint8_t(content & 1);
    desc.aux = ram.i16(r + 0x1A);
    for (uint32_t k = 0; k < 12; ++k) desc.table[k] = ram.u32(r + 0x20 + 4 * k);
    return true;
}

std::vector<std::string> TextureSource::texture_names(const GuestRam& ram, uint32_t set) const {
    if (files_ == nullptr) return {};
    const std::string dir = model_dir(ram, set);
    if (dir.empty()) return {};
    const std::string path = dir + "/objects.rom";
    const int64_t size = files_->file_size(path);
    if (size < 104) return {};
    uint8_t head[12];
    // The 12 bytes from 0x5C hold the table offset first and the record count at 0x64 last; the
    // word between them is not used.
    if (files_->pread(path, 0x5C, head, sizeof head) != sizeof head) return {};
    const uint32_t table = le32(head);
    const uint32_t count = le32(head + 8);
    if (int64_t{table} >= size) return {};
    // The name table runs from its offset to the end of the file, so its length must be a whole
    // number of 36-byte entries. The limits are checked before anything is allocated.
    const uint64_t bytes = uint64_t(size) - table;
    if (bytes % kNameEntryBytes != 0 || bytes > kMaxNameTableBytes || count > kMaxNames) return {};
    std::vector<uint8_t> raw(bytes);
    if (files_->pread(path, table, raw.data(), bytes) != bytes) return {};
    std::vector<std::string> names(count);
    for (uint64_t at = 0; at < bytes; at += kNameEntryBytes) {
        const char* name = reinterpret_cast<const char*>(&raw[at]);
        // Each entry has a 30-byte name and then a 16-bit texture index, low byte first. Entries
        // may come in any order: an index past the count is dropped, a repeated one overwrites the
        // earlier name, and a texture without an entry keeps an empty string.
        const uint32_t index = uint32_t(raw[at + 30]) | uint32_t(raw[at + 31]) << 8;
        if (index < count) names[index].assign(name, strnlen(name, kNameBytes));
    }
    return names;
}

// Steps 3 to 5 of resolving: the texels of one record in its set's file.
TextureSource::Placed TextureSource::place(const GuestRam& ram, const TextureDesc& desc, TextureKey& key) const {
    const std::string path = model_dir(ram, desc.id >> 16) + "/textures.rom";
    const int64_t size = files_->file_size(path);
    // no ends the search, while elsewhere lets resolve try another set. A missing file or a format
    // that can't be decoded is final; a bad size or a file too short for the texels is not.
    if (size < 0 || !texture_format_accepted(desc.format)) return Placed::no;
    if (desc.width < 1 || desc.width > kMaxTexelSide || desc.height < 1 || desc.height > kMaxTexelSide ||
        uint64_t(size) < texel_span(desc.width, desc.height, desc.format) + desc.data_offset)
        return Placed::elsewhere;
    key.path = path;
    key.offset = desc.data_offset;
    key.width = desc.width;
    key.height = desc.height;
    key.format = desc.format;
    // Matches formats 1 and 9. The others ignore the table, so it is cleared and records that
    // differ only there give the same key contents.
    if ((desc.format & 7) == 1)
        std::memcpy(key.ncc.data(), desc.table, sizeof desc.table);
    else
        key.ncc.fill(0);
    return Placed::yes;
}

bool TextureSource::resolve(const GuestRam& ram, uint32_t id, TextureKey& key) {
    // Everything below uses the id that owns the texels now, including the player folder, which
    // may therefore belong to another set than the one asked for.
    const uint32_t t = frame_id(ram, id);
    TextureDesc desc;
    if (files_ == nullptr || !describe(ram, t, desc)) return false;
    const std::string dir = model_dir(ram, t >> 16);
    // "/players/abc" gives "players/abc"; other directories give an empty string. place never
    // writes this field, so it survives the second call below.
    key.player_dir = dir.starts_with("/players/") ? dir.substr(1) : std::string();
    const Placed placed = place(ram, desc, key);
    if (placed != Placed::elsewhere) return placed == Placed::yes;
    // The set's own file lacks the texels: an identical texture of another
    // set stands in, keeping the first set's player folder.
    const int a = alias(ram, desc);
    TextureDesc other;
    if (a == -1 || !describe(ram, uint32_t(a), other)) return false;
    return place(ram, other, key) == Placed::yes;
}

bool TextureSource::read_texels(const std::string& path, uint32_t offset, uint16_t width, uint16_t height,
                                uint32_t format, const uint32_t* ncc, Image& image) const {
    const uint64_t bytes = texel_span(width, height, format);
    // A size check first, so a key naming more texels than the file holds
    // allocates nothing.
    const int64_t size = files_->file_size(path);
    // Summed in 64 bits, so a large offset cannot wrap and pass the test. A 256 by 256 texture in
    // a two-byte format needs 131072 bytes past its offset.
    if (size < 0 || uint64_t(size) < bytes + offset) return false;
    std::vector<uint8_t> raw(bytes);
    if (files_->pread(path, offset, raw.data(), bytes) != bytes) return false;
    // The size is set before decoding, so after a false result the image must not be used.
    image.width = width;
    image.height = height;
    return decode_texels(raw.data(), uint64_t{width} * height, format, ncc, image.rgba);
}

bool TextureSource::read(const TextureKey& key, Image& image) const {
    if (files_ == nullptr) return false;
    return read_texels(key.path, key.offset, key.width, key.height, key.format, key.ncc.data(), image);
}

bool TextureSource::load(const GuestRam& ram, uint32_t id, Image& image) {
    TextureKey key;
    return resolve(ram, id, key) && read(key, image);
}

bool TextureSource::lightmap_file_offset(const GuestRam& ram, const LightMapDesc& desc, uint32_t& offset) const {
    if (files_ == nullptr) return false;
    const std::string dir = model_dir(ram, desc.model_set);
    if (dir.empty()) return false;
    const std::string path = dir + "/objects.rom";
    const int64_t size = files_->file_size(path);
    if (size < 0) return false;
    const uint32_t base = model_sets::base_word(ram, desc.model_set);
    // Keeps the unsigned subtraction below from wrapping.
    if (desc.record < base) return false;
    // objects.rom is loaded at the base word, so a RAM address minus the base is an offset in the
    // file. Base 0x80200000 and record 0x80201230 give 0x1230.
    const uint64_t at = desc.record - base;
    if (uint64_t(size) < at + 12) return false;
    uint8_t words[8];
    if (files_->pread(path, at, words, sizeof words) != sizeof words) return false;
    // The second word of the file's record must equal the texture mode seen when the mesh was
    // decoded. If it differs, the file does not hold the same light map there, and the offset is
    // not used.
    if (le32(words + 4) != desc.texture_mode) return false;
    offset = le32(words);
    return true;
}

bool TextureSource::read_lightmap(const std::string& set_dir, const LightMapDesc& desc, uint32_t offset,
                                  Image& image) const {
    if (files_ == nullptr || !lightmap_format_accepted(desc.format)) return false;
    if (desc.width < 1 || desc.width > kMaxTexelSide || desc.height < 1 || desc.height > kMaxTexelSide) return false;
    return read_texels(set_dir + "/textures.rom", offset, desc.width, desc.height, desc.format, nullptr, image);
}

bool TextureSource::load_lightmap(const GuestRam& ram, const LightMapDesc& desc, Image& image) const {
    uint32_t offset = 0;
    // lightmap_file_offset must run first, as it sets offset; && keeps that order and skips the
    // read on failure.
    return lightmap_file_offset(ram, desc, offset) && read_lightmap(model_dir(ram, desc.model_set), desc, offset, image);
}

void TextureSource::reset() {
    // originals_ and primaries_ must be cleared together: index_model appends to primaries_ for
    // each set missing from originals_, so clearing only the first would list the same ids twice.
    originals_.clear();
    primaries_.clear();
    aliases_.clear();
    aliases_built_ = false;
}

}  // namespace qel::scene
