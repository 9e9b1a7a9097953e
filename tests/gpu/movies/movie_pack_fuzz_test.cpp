// Damaged movie packs: seeded mutations of a valid pack's header and tables
// never crash the reader, and it never asks for more memory than its budget.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "runtime/gpu/movies/movie_pack.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

// The largest single request to operator new while tracking is on.
std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largest{0};

void note(std::size_t size) {
    if (!g_tracking.load(std::memory_order_relaxed)) return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}

}  // namespace

// The replacement operators pair malloc with free, which GCC cannot tell from
// a mismatched new and free when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    note(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qel::movies {
namespace {

namespace fx = fixture;

TEST(MoviePackFuzz, MutatedHeadersAndTablesStayWithinTheBudget) {
    test::ScratchDir dir;
    const int w = 16, h = 16;
    fx::Frames webp;
    for (int i = 0; i < 3; ++i) webp.payloads.push_back(fx::webp_lossless(fx::pattern_rgba(w, h, i), w, h));
    fx::Av1Options o;
    o.key_frames = {0, 2};
    std::vector<fx::YuvFrame> pics;
    for (int i = 0; i < 3; ++i) pics.push_back(fx::flat_yuv(w, h, 50 + 40 * i, 128, 128));
    const fx::Frames av1 = fx::encode_av1(pics, w, h, o);
    const std::vector<std::vector<std::uint8_t>> seeds = {fx::pack_bytes(1, w, h, webp), fx::pack_bytes(2, w, h, av1)};

    const std::uint64_t budget = 256 * 1024;  // far below a wild header's asks
    const auto path = dir.path() / "fuzz.qelmv";
    std::mt19937 rng(20261219);
    std::vector<std::uint8_t> out(budget);
    int opened = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> bytes = seeds[round % 2];
        const std::size_t tables = 64 + 8 * 4 + (round % 2 ? 12 : 0);
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % tables;
            switch (rng() % 4) {
            case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
            case 1: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 2: bytes[at] = 0xFF; break;
            default: fx::put32(bytes, std::min(at & ~std::size_t(3), tables - 4), static_cast<std::uint32_t>(rng())); break;
            }
        }
        if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
        fx::write_bytes(path, bytes);

        PackReader reader;
        reader.set_memory_budget(budget);
        g_largest = 0;
        g_tracking = true;
        const bool ok = reader.open(path, nullptr);
        if (ok) {
            ++opened;
            const auto& hd = reader.header();
            ASSERT_LE(4ull * hd.width * hd.height, budget);
            std::vector<std::uint8_t> payload;
            for (std::uint32_t i = 0; i < reader.frame_count() && i < 4; ++i) {
                reader.read(i, payload);
                reader.decode_rgba(i, out.data(), 4ull * hd.width);
            }
        }
        g_tracking = false;
        EXPECT_LE(g_largest.load(), budget) << "round " << round;
    }
    EXPECT_GT(opened, 10);  // the mutations also leave packs that open
}

}  // namespace
}  // namespace qel::movies
