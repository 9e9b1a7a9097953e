// Stem routes: classifies the sound calls of the game's sound directory by
// the names of their sounds and groups, skipping the work while a signature
// of the directory stays the same.
#include "runtime/sound/qsn_stem_routes.h"

#include <array>
#include <string>
#include <string_view>

namespace qel {

// process-wide: the stem routes of the process's one sound board, polled from the guest's RAM
QsnStemRoutes qsn_stem_routes;

namespace {

constexpr size_t kBusyWord = 0x21CDD0;          // image offset; non-zero while the game edits the directory
constexpr size_t kDirectoryPointer = 0x21CDDC;  // image offset of the directory's guest address
constexpr size_t kMinimumImage = kDirectoryPointer + 4;
constexpr uint32_t kGroupRowBytes = 44;
constexpr uint32_t kSoundRowBytes = 28;
constexpr size_t kNameLimit = 16;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kSignatureSeed = 0x14650FB0739D0383ull;

// Bounded view of the guest RAM image. Guest addresses are kernel-segment
// addresses (bit 31 set); anything else, and anything past the image, reads
// as absent. Addresses are carried in 64 bits so that sums never wrap.
class Ram {
public:
    Ram(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Image offset of `bytes` bytes at `address`, when they all lie inside.
    bool span(uint64_t address, size_t bytes, size_t& offset) const {
        if (address > 0xFFFFFFFFull || (address & 0x80000000ull) == 0) return false;
        const size_t off = (size_t)(address & 0x1FFFFFFF);
        if (off > size_ || bytes > size_ - off) return false;
        offset = off;
        return true;
    }
    bool inside(uint64_t address, size_t bytes) const {
        size_t off;
        return span(address, bytes, off);
    }

    uint32_t word_at_offset(size_t off) const {
        if (off > size_ || size_ - off < 4) return 0;
        return (uint32_t)data_[off] | (uint32_t)data_[off + 1] << 8 | (uint32_t)data_[off + 2] << 16 |
               (uint32_t)data_[off + 3] << 24;
    }
    uint32_t word(uint64_t address) const {
        size_t off;
        return span(address, 4, off) ? word_at_offset(off) : 0;
    }
    bool half(uint64_t address, uint16_t& value) const {
        size_t off;
        if (!span(address, 2, off)) return false;
        value = (uint16_t)(data_[off] | data_[off + 1] << 8);
        return true;
    }
    uint16_t half_or_zero(uint64_t address) const {
        uint16_t v = 0;
        half(address, v);
        return v;
    }

    // At most 16 characters, ending before a NUL, before a byte outside the
    // image and before the address would pass 2^32.
    std::string name(uint64_t address) const {
        std::string out;
        if (address > 0xFFFFFFFFull || (address & 0x80000000ull) == 0) return out;
        for (size_t i = 0; i < kNameLimit; ++i) {
            const uint64_t a = address + i;
            if (a > 0xFFFFFFFFull) break;
            const size_t off = (size_t)(a & 0x1FFFFFFF);
            if (off >= size_ || data_[off] == 0) break;
            out.push_back((char)data_[off]);
        }
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// 1 music, 2 narrator, 3 player voice, 0 none; the first matching rule decides.
int classify(std::string_view s, std::string_view g) {
    if (starts_with(s, "S_MAP_") || starts_with(s, "S_SHOP_") || s == "S_ORGANIST" || s == "S_SELECTMUS" ||
        s == "S_SELECTWORLDMU" || ends_with(s, "MUS"))
        return 1;
    if (g == "VOICE" || ends_with(s, "NAME") || starts_with(s, "S_ENTERING") || ends_with(s, "VOX")) return 2;
    if (starts_with(s, "S_PLYRDMG") || s == "S_PLAYERDIES" || s == "S_SUICIDE_YELL" || starts_with(s, "S_MIGHTYHERO") ||
        (starts_with(s, "S_") && s.find("PAIN") != std::string_view::npos))
        return 3;
    return 0;
}

using Bits = std::array<uint64_t, 64>;

struct PollState {
    uint64_t signature = 0;
    bool published = false;
};

}  // namespace

bool qsn_route_has(const std::atomic<uint64_t> (&set)[64], unsigned n) {
    if (n >= 4096) return false;
    return (set[n / 64].load(std::memory_order_relaxed) >> (n % 64)) & 1;
}

void stems_poll(const uint8_t* ram, size_t size) {
    // process-wide: the stem routes of the process's one sound board, polled from the guest's RAM
    static PollState state;
    QsnStemRoutes& routes = qsn_stem_routes;
    if (ram == nullptr || size < kMinimumImage) {
        routes.valid.store(false, std::memory_order_relaxed);
        return;
    }
    const Ram mem(ram, size);
    const uint32_t directory = mem.word_at_offset(kDirectoryPointer);
    const uint32_t busy = mem.word_at_offset(kBusyWord);
    const uint32_t count = mem.word((uint64_t)directory + 4);
    const uint32_t groups = mem.word((uint64_t)directory + 16);
    const uint32_t sounds = mem.word((uint64_t)directory + 20);
    const bool usable = count >= 1 && count <= 255 && (directory & 0x80000000u) && busy == 0 &&
                        (groups & 0x80000000u) && mem.inside(groups, (size_t)kGroupRowBytes * count) &&
                        (sounds & 0x80000000u) && mem.inside(sounds, kSoundRowBytes);
    if (!usable) {
        routes.valid.store(false, std::memory_order_relaxed);
        return;
    }

    // The signature covers each group's first call number and sound count.
    uint64_t h = (((uint64_t)count << 32) | directory) ^ kSignatureSeed;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t row = (uint64_t)groups + (uint64_t)kGroupRowBytes * i;
        uint16_t v;
        if (mem.half(row + 42, v)) h ^= v;
        h *= kFnvPrime;
        if (mem.half(row + 36, v)) h ^= v;
        h *= kFnvPrime;
    }
    if (state.published && h == state.signature) {
        routes.valid.store(true, std::memory_order_relaxed);
        return;
    }

    Bits music{}, narrator{}, player_voice{};
    Bits* const sets[4] = {nullptr, &music, &narrator, &player_voice};
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t row = (uint64_t)groups + (uint64_t)kGroupRowBytes * i;
        const uint32_t first = mem.half_or_zero(row + 42);
        const int32_t sound_count = (int16_t)mem.half_or_zero(row + 36);
        const int32_t first_row = (int16_t)mem.half_or_zero(row + 38);
        if (first < 1 || first > 0xFFFE || sound_count <= 0 || first_row < 0) continue;
        const std::string group = mem.name(row + 16);
        for (uint32_t u = 0; u < (uint32_t)sound_count && first + u < 4096; ++u) {
            const uint64_t sound_row = (uint64_t)sounds + (uint64_t)kSoundRowBytes * ((uint32_t)first_row + u);
            if (!mem.inside(sound_row, kSoundRowBytes)) break;
            const int cls = classify(mem.name(sound_row), group);
            if (cls == 0) continue;
            const uint32_t n = first + u;
            (*sets[cls])[n / 64] |= 1ull << (n % 64);
        }
    }
    for (size_t w = 0; w < 64; ++w) {
        routes.music[w].store(music[w], std::memory_order_relaxed);
        routes.narrator[w].store(narrator[w], std::memory_order_relaxed);
        routes.player_voice[w].store(player_voice[w], std::memory_order_relaxed);
    }
    state.signature = h;
    state.published = true;
    routes.valid.store(true, std::memory_order_relaxed);
}

}  // namespace qel
