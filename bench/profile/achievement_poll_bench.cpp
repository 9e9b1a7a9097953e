// The achievement poll on the run thread: a poll of a new game frame over a
// full level (four players, 40 enemy slots, 4,096 breakable objects) read
// from an 8 MiB guest RAM, and the far more frequent poll of a slice that
// finds the frame word unchanged. Both run on every slice, so they must stay
// small beside a slice's guest work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "runtime/profile/achievements.h"

namespace {

using qel::achievements::Tracker;

struct Level {
    Level() : ram(8u << 20, 0) {
        put(0x8021CC00, 0x400F);
        put(0x8021CBE8, 0x0101);
        put(0x8021CC44, 0xF);
        put(0x8021CD28, 40);
        put(0x8021CDA8, 0x80300000);
        put(0x8021CDA0, 4096);
        put(0x80310000, 2);
        for (std::uint32_t p = 0; p < 4; ++p) put(0x8021E3F0 + 0x964 * p + 0x0C8, 1);
        for (std::uint32_t j = 0; j < 40; ++j) put(0x80220BB0 + 0x368 * j + 0x09C, 1);
        for (std::uint32_t n = 0; n < 4096; ++n) put(0x80300000 + 0xD8 * n, 0x80310000);
        // Quiet the tracker's start-up line.
        std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
        tracker.load("", "1.0");
        std::cout.rdbuf(out);
    }
    void put(std::uint32_t address, std::uint32_t v) { std::memcpy(&ram[address & 0x1FFFFFFFu], &v, 4); }
    std::uint32_t word(std::uint32_t address) const {
        const std::uint32_t at = address & 0x1FFFFFFFu;
        if (at + 4 > ram.size()) return 0;
        std::uint32_t v;
        std::memcpy(&v, &ram[at], 4);
        return v;
    }
    std::vector<std::uint8_t> ram;
    std::ostringstream quiet;
    Tracker tracker;
};

void BM_AchievementPollNewFrame(benchmark::State& state) {
    Level level;
    const qel::achievements::GuestReader read = [&level](std::uint32_t a) { return level.word(a); };
    std::uint32_t frame = 0;
    for (auto _ : state) {
        level.put(0x8021CC18, ++frame);
        level.tracker.poll(read);
    }
}
BENCHMARK(BM_AchievementPollNewFrame);

void BM_AchievementPollSameFrame(benchmark::State& state) {
    Level level;
    const qel::achievements::GuestReader read = [&level](std::uint32_t a) { return level.word(a); };
    level.put(0x8021CC18, 1);
    level.tracker.poll(read);
    for (auto _ : state) level.tracker.poll(read);
}
BENCHMARK(BM_AchievementPollSameFrame);

}  // namespace

BENCHMARK_MAIN();
