// GPU Voodoo renderer: texture placement in shared heaps.
#include "runtime/gpu/voodoo/texture_placement.h"

#include <algorithm>

namespace qel::gpu {
namespace {

// Textures are laid one after another in the newest heap, after any freed place of the same size
// has been tried. create() goes through place(), which takes size and alignment from the answers
// cached by allocation_of(), and falls back to a committed texture. release() returns the place,
// or drops all places of a heap that has become empty. Textures and free places name their heap by
// index, so heaps_ never shrinks.
constexpr uint64_t kHeapBytes = 16u << 20;
constexpr uint64_t kSmallAlignment = 4096;
constexpr uint64_t kMaxPlacedBytes = 8u << 20;

}  // namespace

TexturePlacement::TexturePlacement(Device& device, bool placed) : device_(device), placed_(placed) {}

TexturePlacement::~TexturePlacement() {
    for (const Heap& h : heaps_)
        if (h.heap) device_.destroy_texture_heap(h.heap);
}

PlacedTexture TexturePlacement::create(uint32_t w, uint32_t h) {
    const TextureDesc desc{w, h, Format::r8g8b8a8_unorm, false, state::common, "voodoo texture"};
    PlacedTexture t;
    if (placed_) {
        // The fields stay apart while the height is below 65536: 256 x 256 gives 0x100010001.
        t.size_key = (uint64_t(w) << 24) ^ (uint64_t(h) << 8) ^ 1u;  // one level: the levels are stacked
        try {
            if (place(desc, t)) return t;
        } catch (const std::exception&) {
        }
    }
    t.heap = -1;
    t.resource = device_.create_texture(desc);
    return t;
}

TexturePlacement::Allocation TexturePlacement::allocation_of(const TextureDesc& desc, uint64_t size_key) {
    const auto found = allocations_.find(size_key);
    if (found != allocations_.end()) return found->second;
    auto ask = [&](uint64_t alignment) {
        try {
            return device_.texture_allocation_info(desc, alignment);
        } catch (const std::logic_error&) {
            return TextureAllocation{};  // a device without heaps
        }
    };
    Allocation e;
    const TextureAllocation small = ask(kSmallAlignment);
    // A zero size or another alignment in the answer counts as a refusal, and the default
    // alignment is asked for instead.
    if (small.size != 0 && small.alignment == kSmallAlignment) {
        e = {small.size, small.alignment, true};
    } else {
        const TextureAllocation normal = ask(0);
        e = {normal.size, normal.alignment, false};
    }
    // Refusals are cached too, so a device without heaps is asked once per size.
    allocations_.emplace(size_key, e);
    return e;
}

bool TexturePlacement::place(const TextureDesc& desc, PlacedTexture& t) {
    const Allocation e = allocation_of(desc, t.size_key);
    if (e.alignment == 0 || e.size == 0 || e.size > kMaxPlacedBytes) return false;
    // The place of a released texture of the same size comes first.
    std::vector<Spot>& spots = free_spots_[t.size_key];
    if (!spots.empty()) {
        const Spot spot = spots.back();
        t.resource = device_.create_placed_texture(heaps_[spot.heap].heap, spot.offset, desc);
        // The place leaves the free list only once the texture exists; if creation throws, it
        // stays available.
        spots.pop_back();
        t.heap = spot.heap;
        t.offset = spot.offset;
        ++heaps_[spot.heap].live;
        ++placed_count_;
        return true;
    }
    // Rounds up to the alignment: offset 5000 at 4096 becomes 8192.
    uint64_t offset = (heap_offset_ + e.alignment - 1) / e.alignment * e.alignment;
    if (heaps_.empty() || offset + e.size > kHeapBytes) {
        heaps_.push_back({device_.create_texture_heap(kHeapBytes), 0});
        heap_offset_ = 0;
        offset = 0;
    }
    const int heap = int(heaps_.size() - 1);
    t.resource = device_.create_placed_texture(heaps_[heap].heap, offset, desc);
    // The offset moves on only after creation succeeded, so a throw uses up no space.
    heap_offset_ = offset + e.size;
    t.heap = heap;
    t.offset = offset;
    ++heaps_[heap].live;
    ++placed_count_;
    return true;
}

void TexturePlacement::release(const PlacedTexture& t) {
    // The texture goes before the heap beneath it may be destroyed below.
    device_.destroy(t.resource);
    if (t.heap < 0) return;
    Heap& h = heaps_[t.heap];
    if (--h.live != 0) {
        free_spots_[t.size_key].push_back({t.heap, t.offset});
        return;
    }
    // These places must go: a recycled heap fills from offset 0 again and would overlap them, and
    // a destroyed one has no memory behind them.
    for (auto& [size_key, spots] : free_spots_)
        std::erase_if(spots, [&](const Spot& spot) { return spot.heap == t.heap; });
    if (size_t(t.heap) + 1 == heaps_.size()) {
        heap_offset_ = 0;
    } else {
        // The entry stays with a null handle so that the indices of later heaps remain valid.
        device_.destroy_texture_heap(h.heap);
        h.heap = {};
    }
}

size_t TexturePlacement::live_heaps() const {
    size_t n = 0;
    for (const Heap& h : heaps_) n += h.heap ? 1 : 0;
    return n;
}

}  // namespace qel::gpu
