// Guest memory instructions beyond one plain load or store: the little-endian
// partial-word stores SWL/SWR/SDL/SDR, the linked pair LL/LLD and SC/SCD, and
// CACHE, PREF and SYNC. All are built on the ordinary memory operations, so
// their faults, bus accesses and trace rows are those of a plain access.
#include <atomic>
#include <cstdint>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"

namespace qel {
namespace {

// Stores `count` bytes of v, from register byte `first` upwards, at a and up;
// each byte is its own store with its own translation and faults.
void store_register_bytes(recomp_context* ctx, uint8_t* ram, uint32_t a, uint64_t v, unsigned first,
                          unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        qel_store8(ctx, ram, static_cast<uint32_t>(a + i), (v >> (8 * (first + i))) & 0xFF);
}

void set_link(recomp_context* ctx, uint32_t p, uint8_t size) {
    ctx->ll_address = p;
    ctx->cp0[kCp0LLAddr] = p >> 4;
    ctx->ll_size = size;
    ctx->ll_bit = 1;
}

// The store's translation fault comes first, even when the SC fails.
template <unsigned W>
uint32_t store_conditional(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value) {
    const uint32_t p = machine_of(ctx).translate(static_cast<uint32_t>(address), W, true);
    const bool linked = ctx->ll_bit && ctx->ll_address == p;
    const bool same_width = ctx->ll_size == W;
    ctx->ll_bit = 0;
    if (!linked || !same_width) return 0;
    if constexpr (W == 4)
        qel_store32(ctx, ram, address, value);
    else
        qel_store64(ctx, ram, address, value);
    return 1;
}

}  // namespace
}  // namespace qel

extern "C" {

void qel_swl(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value) {
    const uint32_t a = static_cast<uint32_t>(address);
    const unsigned k = a & 3;
    qel::store_register_bytes(ctx, ram, a & ~3u, value, 3 - k, k + 1);
}

void qel_swr(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value) {
    const uint32_t a = static_cast<uint32_t>(address);
    const unsigned k = a & 3;
    qel::store_register_bytes(ctx, ram, a, value, 0, 4 - k);
}

void qel_sdl(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value) {
    const uint32_t a = static_cast<uint32_t>(address);
    const unsigned k = a & 7;
    qel::store_register_bytes(ctx, ram, a & ~7u, value, 7 - k, k + 1);
}

void qel_sdr(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value) {
    const uint32_t a = static_cast<uint32_t>(address);
    const unsigned k = a & 7;
    qel::store_register_bytes(ctx, ram, a, value, 0, 8 - k);
}

uint64_t qel_ll32(recomp_context* ctx, uint8_t* ram, uint64_t address) {
    const uint64_t v = qel_load32(ctx, ram, address);
    const uint32_t p = qel::machine_of(ctx).translate(static_cast<uint32_t>(address), 4, false);
    qel::set_link(ctx, p, 4);
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

uint64_t qel_ll64(recomp_context* ctx, uint8_t* ram, uint64_t address) {
    const uint64_t v = qel_load64(ctx, ram, address);
    const uint32_t p = qel::machine_of(ctx).translate(static_cast<uint32_t>(address), 8, false);
    qel::set_link(ctx, p, 8);
    return v;
}

uint32_t qel_sc32(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value) {
    return qel::store_conditional<4>(ctx, ram, address, value);
}

uint32_t qel_sc64(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value) {
    return qel::store_conditional<8>(ctx, ram, address, value);
}

// No caches are modelled: CACHE is a fence and, in a trace run, a row.
void qel_cache(recomp_context* ctx, uint32_t op, uint64_t address, uint32_t pc) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    qel::GuestCpu& m = qel::machine_of(ctx);
    m.trace_event("cache", pc, static_cast<uint32_t>(address), op);
}

void qel_pref(void) {}

void qel_sync(void) { std::atomic_thread_fence(std::memory_order_seq_cst); }

}  // extern "C"
