// The block registry: translated functions register their block tables before
// main; indirect transfers find blocks by pc through a cache, a memo and a
// sorted table; the dispatcher finds whole functions through qel_functions.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/registry.h"
#include "runtime/cpu/stop.h"

extern "C" {

// process-wide: the block cache and the fast path's counters, which the generated code uses without a run
qel_block_entry qel_block_cache[4096];
uint64_t qel_fast_stat_refusals[7];
uint64_t qel_fast_stat_chain_lookups;

// process-wide: the block tables of the one translated program, which the generated code reads without a run
const qel_block_entry** qel_block_tables = nullptr;
uint64_t* qel_block_table_sizes = nullptr;
uint64_t qel_block_table_count = 0;
uint64_t qel_block_table_room = 0;
uint64_t qel_block_total = 0;
qel_block_entry* qel_block_sorted = nullptr;
qel_block_entry qel_block_memo[8192];

void qel_register_blocks(const qel_block_entry* table, uint64_t count) {
    if (qel_block_table_count == qel_block_table_room) {
        uint64_t room = qel_block_table_room == 0 ? 4096 : qel_block_table_room * 2;
        auto* tables = static_cast<const qel_block_entry**>(std::realloc(qel_block_tables, room * sizeof(void*)));
        if (!tables) std::abort();
        qel_block_tables = tables;
        auto* sizes = static_cast<uint64_t*>(std::realloc(qel_block_table_sizes, room * sizeof(uint64_t)));
        if (!sizes) std::abort();
        qel_block_table_sizes = sizes;
        qel_block_table_room = room;
    }
    qel_block_tables[qel_block_table_count] = table;
    qel_block_table_sizes[qel_block_table_count] = count;
    ++qel_block_table_count;
    qel_block_total += count;
}

int qel_block_compare(const void* a, const void* b) {
    uint32_t x = static_cast<const qel_block_entry*>(a)->pc;
    uint32_t y = static_cast<const qel_block_entry*>(b)->pc;
    return x < y ? -1 : (x > y ? 1 : 0);
}

qel_block_fn qel_block_lookup(qel_block_entry* slot, uint32_t pc) {
    ++qel_fast_stat_chain_lookups;
    uint32_t m = ((pc >> 2) ^ (pc >> 15)) & 0x1FFF;
    if (qel_block_memo[m].pc == pc && qel_block_memo[m].code) {
        *slot = qel_block_memo[m];
        return slot->code;
    }
    if (!qel_block_sorted) {
        if (qel_block_total == 0) return nullptr;
        auto* sorted = static_cast<qel_block_entry*>(std::malloc(qel_block_total * sizeof(qel_block_entry)));
        if (!sorted) std::abort();
        uint64_t n = 0;
        for (uint64_t t = 0; t < qel_block_table_count; ++t)
            for (uint64_t i = 0; i < qel_block_table_sizes[t]; ++i) sorted[n++] = qel_block_tables[t][i];
        std::qsort(sorted, n, sizeof(qel_block_entry), qel_block_compare);
        qel_block_sorted = sorted;
    }
    uint32_t key = (pc & 0xE0000000u) == 0xA0000000u ? pc - 0x20000000u : pc;
    if ((key & 0xFFFFFFF8u) == 0x80000180u) return nullptr;
    qel_block_entry* end = qel_block_sorted + qel_block_total;
    qel_block_entry* it = std::lower_bound(qel_block_sorted, end, key,
                                           [](const qel_block_entry& e, uint32_t k) { return e.pc < k; });
    if (it == end || it->pc != key) return nullptr;
    qel_block_entry hit{pc, 0, it->code};
    *slot = hit;
    qel_block_memo[m] = hit;
    return hit.code;
}

void qel_invalid_entry(recomp_context* ctx, uint32_t start, uint32_t end) {
    throw qel::Stop("invalid_entry", "PC outside chunk " + qel::hex32(start) + ".." + qel::hex32(end),
                    ctx ? ctx->pc : 0, ctx ? ctx->pc : 0);
}

void qel_run_chain(uint8_t* ram, recomp_context* ctx, qel_block_fn first) {
    qel_block_fn f = first;
    while (f) f = reinterpret_cast<qel_block_fn>(f(ram, ctx));
}

}  // extern "C"

// The function table belongs to the program that links translated code; the
// runtime refers to it weakly, so a program without one has no functions.
extern "C" {
extern const qel_function_entry qel_functions[] __attribute__((weak));
extern const uint32_t qel_function_count __attribute__((weak));
extern const char* qel_translated_program_sha256() __attribute__((weak));
}

namespace qel {
namespace {

uint32_t function_count() { return &qel_function_count ? qel_function_count : 0; }

// Off when the translation belongs to another program than the one running.
// process-wide: whether the process's one translated program runs the guest
std::atomic<bool> translated_enabled{true};

// One 16-bit function number per guest word from 0x80000000 up; empty when the
// table has a function below kseg0 (then a binary search serves).
struct ChunkIndex {
    std::vector<uint16_t> index;
    ChunkIndex() {
        const uint32_t count = function_count();
        for (uint32_t i = 0; i < count; ++i)
            if (qel_functions[i].start < 0x80000000u) return;
        uint64_t end = 0x80000000u;
        for (uint32_t i = 0; i < count; ++i)
            end = std::max<uint64_t>(end, uint64_t{qel_functions[i].start} + qel_functions[i].size);
        if (count == 0) return;
        index.assign((end - 0x80000000u + 3) / 4, 0);
        for (uint32_t i = 0; i < count; ++i) {
            const qel_function_entry& f = qel_functions[i];
            uint64_t first = (f.start - 0x80000000u) / 4;
            uint64_t last = (uint64_t{f.start} + f.size - 1 - 0x80000000u) / 4;
            for (uint64_t w = first; w <= last; ++w) index[w] = static_cast<uint16_t>(i + 1);
        }
    }
};

}  // namespace

const qel_function_entry* GuestCpu::find_function(uint32_t pc) const { return function_at(pc); }

std::uint32_t translated_function_count() { return function_count(); }

std::string translated_program_sha256() {
    const char* digest = &qel_translated_program_sha256 ? qel_translated_program_sha256() : nullptr;
    return digest ? digest : "";
}

void set_translated_code_enabled(bool enabled) { translated_enabled.store(enabled, std::memory_order_relaxed); }

bool translated_code_enabled() { return translated_enabled.load(std::memory_order_relaxed); }

const qel_function_entry* function_at(uint32_t pc) {
    uint32_t p = (pc & 0xE0000000u) == 0xA0000000u ? pc - 0x20000000u : pc;
    if (exception_entry_pc(p)) return &installed_irq_entry;
    if (!translated_enabled.load(std::memory_order_relaxed)) return nullptr;
    static const ChunkIndex chunks;
    static const uint32_t count = function_count();
    if (count == 0) return nullptr;
    if (!chunks.index.empty()) {
        uint32_t i = (p >> 2) ^ 0x20000000u;
        if (i < chunks.index.size() && chunks.index[i] != 0) return &qel_functions[chunks.index[i] - 1];
        return nullptr;
    }
    const qel_function_entry* begin = qel_functions;
    const qel_function_entry* end = qel_functions + count;
    auto it = std::upper_bound(begin, end, p, [](uint32_t v, const qel_function_entry& f) { return v < f.start; });
    if (it == begin) return nullptr;
    --it;
    return p - it->start < it->size ? it : nullptr;
}

bool function_free_page(uint32_t pc) {
    // Pages (kseg0 view) already classified: 1 = holds no function, 2 = holds
    // some. The function table is fixed for the life of the process; each
    // setting of the translated-code switch keeps its own classification.
    // The installed exception entry does not count (see exception_entry_pc).
    // process-wide: the classification of the process's fixed function table
    static uint32_t known[2][256];
    const uint32_t page = ((pc & 0xE0000000u) == 0xA0000000u ? pc - 0x20000000u : pc) & ~0xFFFu;
    uint32_t& slot = known[translated_enabled.load(std::memory_order_relaxed)][(page >> 12) & 255];
    if (slot == (page | 1)) return true;
    if (slot == (page | 2)) return false;
    for (uint32_t a = page; a - page < 0x1000; a += 4) {
        if (!exception_entry_pc(a) && function_at(a)) {
            slot = page | 2;
            return false;
        }
    }
    slot = page | 1;
    return true;
}

}  // namespace qel
