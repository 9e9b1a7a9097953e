// RAM snapshots of the live hand-over: per-slot page maps fed by the guest
// RAM's written-page tracking, so each slot copies only the pages written
// since its own last copy; and the test of whether a frame refers to data a
// client may not hold yet.
#include <algorithm>
#include <cstring>

#include "runtime/scene/live/scene_live.h"

namespace qel::scene {

namespace {
constexpr uint32_t kPages = kGuestRamSize / 4096;
// Must be a power of two, because the probe wraps with `size - 1` as a mask.
constexpr uint32_t kSeenSlots = 65536;
// The standard 64-bit FNV offset basis and prime.
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
}  // namespace

// Changing the mode forgets each slot's snapshot and all seen keys, even when the same mode is set
// again. The seen set takes up memory only in kNewData mode.
void SceneLive::set_ram_snapshot(uint8_t mode) {
    ram_mode_ = mode;
    for (Published& slot : slots_) {
        if (mode != kNoSnapshots) {
            slot.ram.resize(kGuestRamSize);
        } else {
            slot.ram.clear();
            slot.ram.shrink_to_fit();
        }
        slot.has_ram = false;
    }
    seen_keys_.assign(mode == kNewData ? kSeenSlots : 0, 0);
    seen_count_ = 0;
    texture_hash_ = 0;
    new_data_publish_ = 0;
}

void SceneLive::copy_snapshot(int k, const uint8_t* ram) {
    auto& buffer = slots_[k].ram;
    if (buffer.size() != kGuestRamSize) buffer.resize(kGuestRamSize);
    // Without a written-page source nothing tells which pages changed, so the whole RAM is copied.
    if (!written_pages) {
        std::memcpy(buffer.data(), ram, kGuestRamSize);
        pages_copied.fetch_add(kPages, std::memory_order_relaxed);
    } else {
        if (!page_maps_ready_) {
            // Before the first report every page counts as written for every slot, so each slot's
            // first copy through the maps is a full one.
            for (auto& map : page_maps_) map.fill(1);
            page_scratch_.assign(kPages, 0);
            page_maps_ready_ = true;
        }
        const int64_t n = written_pages(const_cast<uint8_t*>(ram), kGuestRamSize, page_scratch_.data(), kPages);
        // A negative count means no usable list, so every page is marked for every slot.
        if (n < 0) {
            for (auto& map : page_maps_) map.fill(1);
        } else {
            // A written page is marked in every slot's map, but only slot k's mark is cleared
            // below. The other slots keep theirs until their own next copy, however many reports
            // come in between.
            for (int64_t i = 0; i < n; ++i) {
                const int32_t page = page_scratch_[size_t(i)];
                if (page >= 0 && uint32_t(page) < kPages)
                    for (auto& map : page_maps_) map[size_t(page)] = 1;
            }
        }
        auto& map = page_maps_[size_t(k)];
        uint64_t copied = 0;
        for (uint32_t p = 0; p < kPages;) {
            if (!map[p]) {
                ++p;
                continue;
            }
            // Neighbouring marked pages are copied in one go: pages 3, 4 and 5 become a single
            // copy of 12288 bytes.
            uint32_t end = p;
            while (end < kPages && map[end]) map[end++] = 0;
            std::memcpy(buffer.data() + size_t{p} * 4096, ram + size_t{p} * 4096, size_t{end - p} * 4096);
            copied += end - p;
            p = end;
        }
        pages_copied.fetch_add(copied, std::memory_order_relaxed);
    }
    if (verify_snapshots) {
        uint64_t differing = 0;
        for (uint32_t i = 0; i < kGuestRamSize; ++i) differing += buffer[i] != ram[i];
        verify_mismatches.fetch_add(differing, std::memory_order_relaxed);
    }
}

bool SceneLive::refers_to_new_data(const SceneFrame& frame, const uint8_t* ram_bytes) {
    const GuestRam ram{ram_bytes};
    const uint32_t sets = frame.state.model_set_count;
    uint64_t hash = kFnvBasis ^ sets;
    // Only the first 1792 sets are hashed, though the full count still goes into the starting
    // value.
    const uint32_t hashed = std::min<uint32_t>(sets, 1792);
    for (uint32_t i = 0; i < hashed; ++i) {
        const uint32_t b = ram.u32(ram_layout::kModelSetTable + 4 * i);
        const uint32_t c = ram.u32(ram_layout::kTextureRecordTable + 4 * i);
        hash = (hash ^ b) * kFnvPrime;
        hash = (hash ^ c) * kFnvPrime;
        // Guest pointers are checked before they are followed: at the largest allowed offset,
        // 0x7FFF98, the word at +0x64 ends exactly at 0x800000.
        if ((b & 0x80000000u) && (c & 0x80000000u) && (b & 0x7FFFFFFFu) <= 0x7FFF98u) {
            const uint32_t d = ram.u32(b + 0x64);
            // The count is bounded and the end of the 80-byte records is worked out in 64 bits, so
            // bad guest data cannot wrap the sum or start a huge loop.
            if (d >= 1 && d <= 16384 && uint64_t{c & 0x7FFFFFFFu} + 80ull * d <= 0x7FFFB0u) {
                for (uint32_t r = 0; r < d; ++r) {
                    const uint32_t rec = c + 80 * r;
                    // Adding 256 makes a flagged record whose byte is 0 hash differently from an
                    // unflagged one.
                    if (ram.u8(rec + 3) & 0x20u) hash ^= uint64_t{ram.u8(rec + 26)} + 256;
                    hash *= kFnvPrime;
                }
            }
        }
    }
    const bool changed = hash != texture_hash_;
    // Stored before the early return, so in every mode the next call compares with this frame.
    texture_hash_ = hash;
    if (ram_mode_ != kNewData) return changed;

    bool result = false;
    const uint32_t size = static_cast<uint32_t>(seen_keys_.size());
    if (size == 0) return true;
    // A changed table makes the old keys meaningless, and a set over half full (32768 of 65536)
    // probes slowly. Both empty it and report new data, and this frame's keys are then entered
    // afresh.
    if (changed || seen_count_ > size / 2) {
        std::fill(seen_keys_.begin(), seen_keys_.end(), 0);
        seen_count_ = 0;
        result = true;
    }
    auto insert = [&](uint64_t key) {
        // Zero marks an empty slot, so it cannot be stored as a key; `keyed` returns it for a
        // missing reference.
        if (key == 0) return;
        // The set never fills completely, so the probe always ends.
        uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (size - 1);
        while (seen_keys_[slot] != 0) {
            if (seen_keys_[slot] == key) return;
            slot = (slot + 1) & (size - 1);
        }
        // One slot always stays empty to end the probe. A key that no longer fits is still
        // reported as new.
        if (seen_count_ + 1 >= size) {
            result = true;
            return;
        }
        seen_keys_[slot] = key;
        ++seen_count_;
        result = true;
    };
    // The kind sits above the 32-bit value, so equal numbers of different kinds stay apart: part 5
    // is 0x100000005, model 5 is 0x200000005.
    auto keyed = [](uint64_t kind, uint32_t value) { return value ? (kind << 32) | value : 0; };
    // There is no early exit once something new is found: every reference must be entered, or it
    // would be reported as new again next time.
    for (const SceneObject& o : frame.objects) {
        insert(keyed(1, o.part));
        insert(keyed(2, o.model));
        insert(keyed(3, o.extra_texture));
    }
    // Blits, polys and sprites share kind 4, so a texture first met in one is already known in the
    // others.
    for (const BlitRecord& b : frame.blits) insert(keyed(4, b.texture));
    for (const Poly& p : frame.polys) insert(keyed(4, p.texture));
    for (const SpriteNode& s : frame.sprites) insert(keyed(4, s.texture));
    for (const ParticleSystem& p : frame.particle_systems) insert(keyed(5, p.texture));
    return result;
}

}  // namespace qel::scene
