/*
 * Builds the 64-bit keys of the scan and bounds the two containers that use them. Both containers
 * empty themselves completely at their limit instead of evicting single entries.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_scan_keys.h"

namespace qel::spfx {

std::uint64_t spfx_plain_key(std::uint32_t model, std::uint32_t guest_mesh, std::uint32_t texture_override,
                             std::int16_t override_target) {
    // The target passes through 16 unsigned bits, so -1 enters as 0xFFFF and does not sign-extend
    // over the model bits.
    return (std::uint64_t{model} << 32) ^ (std::uint64_t{guest_mesh} * 0x9E3779B1ull) ^
           (std::uint64_t{texture_override} << 7) ^ std::uint64_t{static_cast<std::uint16_t>(override_target)};
}

std::uint64_t spfx_sample_key(const void* mesh, std::uint32_t texture) {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(mesh));
    return (address << 8) ^ (std::uint64_t{texture} * 0x9E3779B97F4A7C15ull);
}

const std::vector<unsigned>* SpfxSampleCache::find(std::uint64_t key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

const std::vector<unsigned>& SpfxSampleCache::insert(std::uint64_t key, std::vector<unsigned> indices) {
    // Replacing a held key never clears. A clear ends every pointer and reference handed out
    // earlier by find() or insert().
    if (map_.size() > kLimit && map_.count(key) == 0) map_.clear();
    return map_.insert_or_assign(key, std::move(indices)).first->second;
}

bool SpfxPlainSet::insert(std::uint64_t key) {
    bool flushed = false;
    if (keys_.count >= kLimit) {
        keys_ = spfx::SpfxFlatSet{};
        flushed = true;
    }
    if (!keys_.contains(key)) keys_.insert(key);
    return flushed;
}

}  // namespace qel::spfx
