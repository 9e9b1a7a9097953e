/*
 * Appends a run of unbounded descriptor tables to a root signature and later binds them all with 0
 * as the table argument. The index returned when they are added must reach the bind functions,
 * which count up from it.
 */
#include "runtime/rt/passes/heap_tables.h"

namespace qel::rt {

std::uint32_t add_heap_tables(gpu::RootSignatureDesc& root) {
    const auto first = std::uint32_t(root.parameters.size());
    struct Range {
        std::uint32_t reg, space;
        bool unordered;
    };
    // Unbounded ranges starting at 16 and 17 would overlap within one register space, so each gets
    // its own.
    constexpr Range kRanges[kHeapTables] = {{16, 1, false}, {17, 2, false}, {16, 3, true},
                                            {17, 4, true},  {18, 5, true},  {19, 6, true}};
    for (const Range& r : kRanges) {
        gpu::RootParameter p{gpu::RootParameter::Kind::table, r.reg, gpu::kUnboundedCount, gpu::Visibility::all};
        p.space = r.space;
        p.unordered = r.unordered;
        root.parameters.push_back(p);
    }
    return first;
}

void bind_heap_tables(gpu::RayTracingList& rt, std::uint32_t first) {
    for (std::uint32_t i = 0; i < kHeapTables; ++i) rt.set_compute_table(first + i, 0);
}

void bind_heap_tables(gpu::CommandList& list, std::uint32_t first) {
    for (std::uint32_t i = 0; i < kHeapTables; ++i) list.set_table(first + i, 0);
}

}  // namespace qel::rt
