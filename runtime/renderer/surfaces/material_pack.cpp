/*
 * Finds an authored material entry by texture key, reads it from the pack file and slices its maps
 * into mip levels that point into the entry's own bytes. Loading resolves a level, tries the
 * candidate paths in turn and keeps the checked index in memory; entry contents are read and
 * checked later, one per request. One mutex guards the descriptor, index, path and size, so a pack
 * can be queried while another thread opens it. The memory budget is separate from the pack: its
 * charges add to shared counters and take their bytes back when destroyed.
 */
#include "runtime/renderer/surfaces/material_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qel::scene_render::surfaces {
namespace {

// The helpers build little-endian values byte by byte, so neither the alignment of the pointer nor
// the host's byte order matters.
std::uint32_t u16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32; }
float f32(const std::uint8_t* p) {
    const std::uint32_t bits = u32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        // pread takes its own offset and leaves the descriptor's position alone; a partial read
        // goes on at offset + got.
        const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before `size` bytes arrived. A size of 0 never enters the loop
        // and succeeds, as for an empty index.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t level_bytes(std::uint32_t format, std::uint32_t w, std::uint32_t h) {
    // BC5 stores each 4 x 4 block in 16 bytes and partial blocks count whole: 8 x 4 takes 32
    // bytes, 2 x 1 still takes 16.
    if (format == material_map::bc5) return std::size_t{(w + 3) / 4} * ((h + 3) / 4) * 16;
    return std::size_t{w} * h * 4;
}

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

std::unique_ptr<MaterialEntry> refused(std::string* why, const char* text) {
    fail(why, text);
    return nullptr;
}

// Checks one map of an entry and appends its kept levels; false when any
// part of the map lies outside its data or the entry.
bool take_map(MaterialEntry& e, unsigned bit, unsigned max_size, std::string* why) {
    const std::uint8_t* h = e.bytes.data();
    // The entry header keeps offset, size and format as three arrays of four, indexed by map bit:
    // bit 2 reads bytes 64, 80 and 96. These reads need no length check here because open() drops
    // records smaller than kEntryHeaderSize.
    const std::uint32_t offset = u32(h + 56 + 4 * bit);
    const std::uint32_t size = u32(h + 72 + 4 * bit);
    const std::uint32_t format = u32(h + 88 + 4 * bit);
    if (format != material_map::bc5 && format != material_map::rgba8) return fail(why, "unknown map format");
    if (format == material_map::bc5 && (e.width % 4 != 0 || e.height % 4 != 0))
        return fail(why, "block map whose size is not a multiple of 4");
    // The offset counts from the start of the entry. The sum is made in 64 bits, so two large
    // 32-bit values cannot wrap past the test.
    if (std::uint64_t{offset} + size > e.bytes.size()) return fail(why, "map data outside the entry");

    struct Level {
        std::uint32_t w, h;
        std::size_t at, size;
    };
    std::vector<Level> chain;
    std::size_t at = 0;
    // Each level halves both sides down to 1, and the levels lie back to back: 16 x 4 is followed
    // by 8 x 2, 4 x 1 and 2 x 1. Bytes left after the last level are accepted.
    for (unsigned n = 0; n < e.level_count; ++n) {
        const std::uint32_t w = std::max(1u, std::uint32_t{e.width} >> n);
        const std::uint32_t hh = std::max(1u, std::uint32_t{e.height} >> n);
        const std::size_t bytes = level_bytes(format, w, hh);
        if (at + bytes > size) return fail(why, "map level outside the map data");
        chain.push_back({w, hh, at, bytes});
        at += bytes;
    }

    // Picks the first level to keep. With max_size 128, an rgba8 map of 512 x 256 starts at 128 x
    // 64, while a bc5 map of 512 x 8 stops at 256 x 4 because the next level is only 2 high. If no
    // level is small enough, the last one permitted is kept although it exceeds the limit.
    std::size_t first = 0;
    if (max_size != 0 && chain.size() >= 2) {
        const auto larger = [&](std::size_t i) { return std::max(chain[i].w, chain[i].h); };
        if (format == material_map::rgba8) {
            while (larger(first) > max_size && first + 1 < chain.size()) ++first;
        } else {
            // A block level below 4 x 4 is never the first one kept.
            while (larger(first) > max_size && first + 1 < chain.size() && chain[first + 1].w >= 4 &&
                   chain[first + 1].h >= 4)
                ++first;
        }
    }
    MaterialMapData& map = e.maps[bit];
    map.format = format;
    map.width = chain[first].w;
    map.height = chain[first].h;
    for (std::size_t i = first; i < chain.size(); ++i) {
        // The pointer refers to e.bytes, so that vector must not be resized or reallocated once
        // levels have been added.
        map.levels.push_back({chain[i].w, chain[i].h, h + offset + chain[i].at, chain[i].size});
        e.total_bytes += chain[i].size;
    }
    return true;
}

}  // namespace

// The caller must hold mutex_; locking it here would deadlock, since open() already holds it.
void MaterialPack::close_locked() {
    fd_ = UniqueFd();
    index_.clear();
    path_.clear();
    size_ = 0;
}

bool MaterialPack::open(const std::string& path, std::string* error) {
    const auto refuse = [&](std::string text) {
        close_locked();
        if (error) *error = std::move(text);
        return false;
    };
    const auto open_file = [](const std::string& name) {
        // Non-blocking, so that a pipe named as the pack cannot hold the caller.
        return UniqueFd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    };
    // Tests the opened descriptor rather than the path, so the file checked is the file read. A
    // folder can be opened read-only too, and fails here as not regular.
    const auto regular = [](const UniqueFd& fd, struct stat& st) {
        return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    };

    std::lock_guard lock(mutex_);
    // The previous pack is given up before the new path is tried, so a failed open does not fall
    // back to it.
    close_locked();
    std::string name = path;
    struct stat st {};
    UniqueFd fd;
    // A path without a trailing separator is tried as a file first, then as a folder: "packs"
    // becomes "packs/materials.qelmat".
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        fd = open_file(name);
        if (!regular(fd, st)) {
            name += "/materials.qelmat";
            fd = open_file(name);
        }
    } else {
        name += "materials.qelmat";
        fd = open_file(name);
    }
    if (!regular(fd, st)) return refuse("cannot open " + name);
    const std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);

    std::uint8_t header[kHeaderSize];
    if (file_size < kHeaderSize || !read_at(fd.get(), 0, header, kHeaderSize) ||
        std::memcmp(header, "QELMAT01", 8) != 0 || u32(header + 8) != 1)
        return refuse("not a QELMAT01 pack");
    const std::uint32_t count = u32(header + 12);
    const std::uint64_t index_at = u64(header + 16);
    const std::uint64_t index_bytes = std::uint64_t{count} * kRecordSize;
    // Checked before the index is allocated, without overflow.
    if (index_at < kHeaderSize || index_at > file_size || index_bytes > file_size - index_at)
        return refuse("index outside the file");

    std::vector<std::uint8_t> raw(static_cast<std::size_t>(index_bytes));
    if (!read_at(fd.get(), index_at, raw.data(), raw.size())) return refuse("index unreadable");
    // A record out of range is skipped without failing the open, so entries() can be lower than
    // the count in the header, as it also is with duplicate keys.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = raw.data() + std::size_t{i} * kRecordSize;
        MaterialIndexRecord r{u64(p), u64(p + 8), u32(p + 16), u32(p + 20)};
        // Only entries that lie wholly before the index are used.
        if (r.offset < kHeaderSize || r.size < kEntryHeaderSize || r.offset > index_at ||
            r.size > index_at - r.offset)
            continue;
        index_.emplace(r.key, r);  // the first record of a key counts
    }
    fd_ = std::move(fd);
    path_ = name;
    size_ = file_size;
    return true;
}

std::unique_ptr<MaterialEntry> MaterialPack::read(std::uint64_t key, unsigned max_size, std::string* why) const {
    auto e = std::make_unique<MaterialEntry>();
    {
        // Held through the file read, so that open() cannot replace the descriptor or free the
        // record `r` refers to. Parsing afterwards touches only this call's own buffer and needs
        // no lock.
        std::lock_guard lock(mutex_);
        const auto found = index_.find(key);
        if (!fd_ || found == index_.end()) {
            return refused(why, "not in the pack");
        }
        const MaterialIndexRecord& r = found->second;
        // The record was checked against the file at open; a file that
        // shrank since then gives a short read.
        e->bytes.resize(r.size);
        if (!read_at(fd_.get(), r.offset, e->bytes.data(), r.size)) {
            return refused(why, "entry unreadable");
        }
        e->mesh_mask = r.mesh_mask;
    }
    const std::uint8_t* h = e->bytes.data();
    if (std::memcmp(h, "MENT", 4) != 0) return refused(why, "not an entry");
    e->width = static_cast<std::uint16_t>(u16(h + 4));
    e->height = static_cast<std::uint16_t>(u16(h + 6));
    e->level_count = h[8];
    // Sixteen levels are enough for the largest 16-bit side: 65535 reaches 1 after 15 halvings.
    if (e->width == 0 || e->height == 0 || e->level_count < 1 || e->level_count > 16)
        return refused(why, "bad entry size or level count");
    e->map_mask = h[9] & 0x0F;
    e->class_override = h[10];
    e->surface_code = h[11];
    e->normal_strength = f32(h + 12);
    e->height_scale = f32(h + 16);
    e->emissive_gain = f32(h + 20);
    e->roughness_bias = f32(h + 24);
    for (int c = 0; c < 3; ++c) e->albedo_tint[c] = f32(h + 28 + 4 * c);
    e->carried_float = f32(h + 40);
    e->metallic_override = f32(h + 44);
    e->roughness_override = f32(h + 48);
    e->carried_value = u32(h + 52);
    // One bad map refuses the whole entry; take_map has already set the reason.
    for (unsigned bit = 0; bit < 4; ++bit)
        if ((e->map_mask >> bit & 1u) && !take_map(*e, bit, max_size, why)) return nullptr;
    // Bits 0 to 2 are normal, rough_metal and height_emissive, so an entry with albedo alone (mask
    // 0x8) is refused.
    if ((e->map_mask & 0x7) == 0) return refused(why, "no normal, roughness or height map");
    return e;
}

bool MaterialPack::is_open() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(fd_);
}
// Tells only that the key is indexed; read() may still return null, because the entry's contents
// are first checked there.
bool MaterialPack::contains(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    return index_.count(key) != 0;
}
std::size_t MaterialPack::entries() const {
    std::lock_guard lock(mutex_);
    return index_.size();
}
std::string MaterialPack::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}
std::uint64_t MaterialPack::file_size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

// Level 1 gives 96 MiB and sides up to 128, level 2 and above 256 MiB and every size. At level 0
// or below the budget is 0, which admits no charge above zero bytes.
MaterialMapLimits material_map_limits(int level) {
    if (level <= 0) return {};
    if (level == 1) return {128, 0x6000000ull};
    return {0, 0x10000000ull};
}

// Pack files store these keys, so a change to the constants, the byte order or the mixing would
// stop existing packs from matching. `rgba` must hold width * height * 4 bytes.
std::uint64_t material_key(const std::uint8_t* rgba, unsigned width, unsigned height) {
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
    const std::uint64_t n = std::uint64_t{width} * height * 4;
    std::uint64_t sum = 0, power = 1;
    for (std::uint64_t i = 0; i < n; ++i) {
        // A polynomial sum modulo 2^64: the power ties each byte to its position, and the + 1 lets
        // zero bytes count as well.
        sum += (std::uint64_t{rgba[i]} + 1) * power;
        power *= K;
    }
    // The sides are mixed in so that the same bytes seen as 8 x 4 and as 4 x 8 get different keys.
    std::uint64_t z = K + ((std::uint64_t{width} << 40) ^ (std::uint64_t{height} << 20) ^ n ^ sum);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<std::string> material_pack_candidates(const std::string& folder_option, const char* pack_option,
                                                  const std::string& program_folder) {
    std::vector<std::string> out;
    if (!folder_option.empty()) out.push_back(folder_option);
    if (pack_option != nullptr && *pack_option != '\0') out.emplace_back(pack_option);
    // The last two places are added unconditionally, so the list is never empty.
    out.push_back(program_folder + "/materials");
    out.emplace_back("materials");
    return out;
}

std::string open_first_material_pack(MaterialPack& pack, const std::vector<std::string>& candidates) {
    std::string error = "no candidates";
    for (const std::string& candidate : candidates)
        if (pack.open(candidate, &error)) return "material pack " + pack.path();
    return "material pack: " + error;
}

// Held by shared pointer from the budget and from each charge, so a charge may outlive its
// MaterialBudget and still subtract from valid counters.
struct MaterialBudget::Charge::Counters {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> live{0};
};

MaterialBudget::Charge::Charge(std::shared_ptr<Counters> counters, std::uint64_t bytes)
    : counters_(std::move(counters)), bytes_(bytes) {
    counters_->bytes.fetch_add(bytes_);
    counters_->live.fetch_add(1);
}

MaterialBudget::Charge::~Charge() {
    counters_->bytes.fetch_sub(bytes_);
    counters_->live.fetch_sub(1);
}

MaterialBudget::MaterialBudget(std::uint64_t limit) : counters_(std::make_shared<Charge::Counters>()), limit_(limit) {}

std::unique_ptr<MaterialBudget::Charge> MaterialBudget::charge(std::uint64_t bytes) {
    const std::uint64_t used = counters_->bytes.load();
    // Compared by subtraction so that used + bytes cannot wrap; the first test keeps limit_ -
    // bytes from going below zero. With a limit of 100 and 70 in use, 30 is granted and 31 is not.
    if (bytes > limit_ || used > limit_ - bytes) return nullptr;
    // The constructor is private and open to this class as a friend, which std::make_unique is
    // not.
    return std::unique_ptr<Charge>(new Charge(counters_, bytes));
}

std::uint64_t MaterialBudget::in_use() const { return counters_->bytes.load(); }
std::uint64_t MaterialBudget::live() const { return counters_->live.load(); }

MaterialPackState load_material_pack(MaterialPack& pack, const MaterialPackOptions& o) {
    MaterialPackState state;
    if (!o.pbr || o.exact565) return state;
    // A negative option means level 1 and values above 2 are cut to 2; 0 returns before a file is
    // touched, with an empty status.
    state.level = o.maps_option >= 0 ? std::min(o.maps_option, 2) : 1;
    if (state.level == 0) return state;
    state.limits = material_map_limits(state.level);
    state.status = open_first_material_pack(pack, material_pack_candidates(o.folder_option, o.pack_text, o.program_folder));
    if (o.log) {
        char line[1024];
        // The line is returned for the caller to print, and snprintf cuts it to the buffer if the
        // path is very long. The shift by 20 turns bytes into MB, so level 1 shows 96.
        std::snprintf(line, sizeof line, "scene renderer: %s (%zu entries, level %u, budget %llu MB)\n",
                      state.status.c_str(), pack.entries(), static_cast<unsigned>(state.level),
                      static_cast<unsigned long long>(state.limits.budget >> 20));
        state.line = line;
    }
    return state;
}

}  // namespace qel::scene_render::surfaces
