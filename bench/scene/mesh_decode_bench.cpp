// Mesh decoding speed in triangles per second for the game's three mesh
// encodings, on synthetic meshes of the sizes the game's characters and
// levels use (a few thousand triangles each), and a geometry-cache hit.
// To be weighed against the renderer's frame budget: a level's first frame
// decodes every mesh once, later frames only hit the cache.
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/scene/assets/geometry_cache.h"
#include "runtime/scene/assets/mesh.h"
#include "tests/scene/assets/mesh_builder.h"

namespace {

using namespace qel::scene;
using namespace qel::scene::test;

constexpr uint32_t kSet = 1;

// Fixed-point: 3,000 full vertices with normals, 6,000 triangles.
uint32_t fixed_mesh(SceneBuilder& b) {
    const uint32_t base = kseg0(0x280000);
    set_base(b, kSet, base);
    Bytes v, n, t;
    for (uint32_t i = 0; i < 3000; ++i) {
        v.f3(float(i), float(i % 17), float(i % 5)).f2(0.5f, 0.25f).i16(0).u8(0).u8(0);
        n.f3(0, 1, 0);
    }
    for (uint32_t j = 0; j < 6000; ++j) t.u16(j % 2998).u16(j % 2998 + 1).u16(j % 2998 + 2).u16(j % 64);
    return fixed_header(b, base, 2, 3000, place(b, v), 6000, place(b, t), place(b, n));
}

// Float stream of type 2: strips of 32 vertices with normals, 6,000 vertices.
uint32_t float_mesh(SceneBuilder& b) {
    Bytes s;
    for (uint32_t i = 0; i < 6000; ++i) {
        const uint8_t slot = uint8_t(i & 0xFF);
        if (i % 32 == 0) {
            s.u8(0xA0).u8(uint8_t(i)).u8(0).u8(0);  // texture
            s.u8(0x20).u8(slot).u8(slot).u8(slot).u32(0).u32(3 | 0x08);
        } else {
            s.u8(0).u8(slot).u8(slot).u8(slot);
        }
        s.f3(float(i), 1, 2).f3(0, 0, 1).f2(0.5f, 0.5f);
    }
    s.u8(0xE0).u8(0).u8(0).u8(0);
    return stream_header(b, 2, s);
}

// Indexed stream of type 10: strips of 32 vertices with normals, 6,000 vertices.
uint32_t indexed_mesh(SceneBuilder& b) {
    Bytes c, j, x;
    for (uint32_t i = 0; i < 6000; ++i) {
        if (i % 32 == 0) {
            c.u16(0xFFFF).u16(0);
            j.u16(i & 0xFF);
            c.u16(0xFFFF).u16(0x8000 | 0x08);
        }
        c.u16(uint16_t((i & 0x7F) | (i & 0x3F) << 10)).i16(int(i)).i16(3);
        j.i16(int(i & 0x7FFF)).i16(256).i16(-256);
        x.u8(i & 0xFF).u8(0).u8(127).u8(0).u8(0);
    }
    c.u16(0xFFFF).u16(0xC000);
    return stream_header(b, 10, c, j, x);
}

void decode(benchmark::State& state, uint32_t (*make)(SceneBuilder&)) {
    auto b = std::make_unique<SceneBuilder>();
    const uint32_t h = make(*b);
    const GuestRam ram{b->bytes()};
    Mesh mesh;
    uint64_t triangles = 0;
    for (auto _ : state) {
        decode_lod(ram, kSet, h, mesh);
        triangles += mesh.tris.size();
        benchmark::DoNotOptimize(mesh.tris.data());
    }
    if (mesh.status != 0 || !mesh.complete) state.SkipWithError("the benchmark mesh did not decode cleanly");
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
    state.counters["triangles"] = double(mesh.tris.size());
}

void BM_DecodeFixedPoint(benchmark::State& state) { decode(state, fixed_mesh); }
void BM_DecodeFloatStream(benchmark::State& state) { decode(state, float_mesh); }
void BM_DecodeIndexedStream(benchmark::State& state) { decode(state, indexed_mesh); }

void BM_GeometryCacheHit(benchmark::State& state) {
    auto b = std::make_unique<SceneBuilder>();
    const uint32_t h = fixed_mesh(*b);
    const GuestRam ram{b->bytes()};
    GeometryCache cache;
    cache.get(ram, kSet, h);
    for (auto _ : state) benchmark::DoNotOptimize(cache.get(ram, kSet, h));
}

BENCHMARK(BM_DecodeFixedPoint);
BENCHMARK(BM_DecodeFloatStream);
BENCHMARK(BM_DecodeIndexedStream);
BENCHMARK(BM_GeometryCacheHit);

}  // namespace

BENCHMARK_MAIN();
