/*
 * Reads a model's part names from a table of fixed-size records in guest memory and returns them
 * ordered by part index. Header words and table bounds are checked before any record is read, and
 * the caller's list is replaced only on success.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_part_names.h"

#include "runtime/scene/assets/model_sets.h"

namespace qel::spfx {

namespace {

constexpr std::uint32_t kModels = 256;
constexpr std::uint32_t kRecordBytes = 24, kNameBytes = 15, kIndexAt = 0x14;
// The two limits agree: 0x30000 bytes hold exactly 8192 records of 24 bytes.
constexpr std::uint32_t kMostTableBytes = 0x30000, kMostParts = 8192;

}  // namespace

bool read_part_names(const scene::GuestRam& ram, std::uint32_t model, std::vector<std::string>& names) {
    if (model >= kModels || ram.base == nullptr) return false;
    const std::uint32_t h = scene::model_sets::base_word(ram, model);
    // The upper bound keeps the header words up to +0x60 below 0x80800000.
    if (h < 0x80000000u || h >= 0x807FFF99u) return false;
    const std::uint32_t a = ram.u32(h + 0x58), b = ram.u32(h + 0x5C), c = ram.u32(h + 0x60);
    if (a == 0 || a >= b || b - a > kMostTableBytes || c > kMostParts) return false;
    const std::uint64_t start = std::uint64_t{h} + a, end = std::uint64_t{h} + b;
    if (!scene::model_sets::usable(start, b - a) || end > 0x80000000ull + scene::kGuestRamSize) return false;
    std::vector<std::string> out(c);
    // Only whole records are read; a shorter remainder at the end is ignored.
    for (std::uint64_t r = start; r + kRecordBytes <= end; r += kRecordBytes) {
        const std::uint32_t record = std::uint32_t(r);
        const std::uint32_t index = ram.u32(record + kIndexAt);
        if (index >= c) continue;
        std::string name;
        for (std::uint32_t k = 0; k < kNameBytes; ++k) {
            const char ch = char(ram.u8(record + k));
            if (ch == '\0') break;
            name += ch;
        }
        // If two records carry the same index, the later one wins.
        out[index] = std::move(name);
    }
    // Parts without a name get their index, such as "#3", so no entry stays empty.
    for (std::uint32_t i = 0; i < c; ++i)
        if (out[i].empty()) out[i] = "#" + std::to_string(i);
    names = std::move(out);
    return true;
}

}  // namespace qel::spfx
