// The GPU's layout of a top-level structure's instance descriptions, and
// the defaults of the compute commands.
#include "runtime/gpu/device/ray_tracing.h"

#include <cstring>
#include <stdexcept>

namespace qel::gpu {

// Each packed word holds a 24-bit value below an 8-bit one, so the upper byte of id and
// contribution is masked off before the shift; otherwise it would leak into mask or flags. Id
// 0x01000005 with mask 0xFF packs to 0xFF000005.
void pack_instance(const InstanceDesc& d, std::uint8_t out[kInstanceBytes]) {
    std::memcpy(out, d.transform.data(), 48);
    const std::uint32_t id_mask = (d.id & 0xFFFFFFu) | std::uint32_t(d.mask) << 24;
    const std::uint32_t contribution_flags = (d.contribution & 0xFFFFFFu) | std::uint32_t(d.flags) << 24;
    std::memcpy(out + 48, &id_mask, 4);
    std::memcpy(out + 52, &contribution_flags, 4);
    std::memcpy(out + 56, &d.structure, 8);
}

// Compares each pair once, in list order. Ranges are half-open, so 0 to 256 and 256 to 512 of one
// buffer do not clash; a null buffer or a size of 0 clashes with nothing.
std::string overlapping_build_ranges(const char* op, std::initializer_list<BuildRange> ranges) {
    for (auto a = ranges.begin(); a != ranges.end(); ++a)
        for (auto b = a + 1; b != ranges.end(); ++b)
            if (a->buffer && a->buffer == b->buffer && a->size != 0 && b->size != 0 &&
                a->offset < b->offset + b->size && b->offset < a->offset + a->size)
                return std::string(op) + ": the " + a->what + " and the " + b->what + " share bytes of one buffer";
    return {};
}

// Reverses pack_instance field by field. An id or contribution above 24 bits comes back cut to its
// low 24 bits.
InstanceDesc unpack_instance(const std::uint8_t in[kInstanceBytes]) {
    InstanceDesc d;
    std::memcpy(d.transform.data(), in, 48);
    std::uint32_t id_mask = 0, contribution_flags = 0;
    std::memcpy(&id_mask, in + 48, 4);
    std::memcpy(&contribution_flags, in + 52, 4);
    std::memcpy(&d.structure, in + 56, 8);
    d.id = id_mask & 0xFFFFFFu;
    d.mask = std::uint8_t(id_mask >> 24);
    d.contribution = contribution_flags & 0xFFFFFFu;
    d.flags = std::uint8_t(contribution_flags >> 24);
    return d;
}

void RayTracingList::set_compute_table(std::uint32_t, std::uint32_t) {
    throw std::logic_error("set_compute_table: this command list binds no compute tables");
}

}  // namespace qel::gpu
