// The engine's host: off without a path, background load and swap-in, game
// requests through the sink, suppression publishing, path changes, the
// ambience volume and the statistics file.
#include "runtime/audio/design/sound_engine_facade.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "runtime/audio/design/world/scene_audio_hints.h"
#include "runtime/audio/design/world/world_sound_sources.h"
#include "tests/audio/design/audio_fixtures.h"
#include "tests/audio/design/engine_fixture.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

test::ScratchDir* g_dir = nullptr;

// The statistics file is chosen once per process, before any thread starts.
class FacadeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_dir = new test::ScratchDir;
        ::setenv("QEL_SOUND_ENGINE_STATS", g_dir->file("stats.txt").c_str(), 1);
        ::unsetenv("QEL_SOUND_MAP");
    }
    void TearDown() override {
        sound_engine_shutdown();
        delete g_dir;
    }
};
auto* const g_env = ::testing::AddGlobalTestEnvironment(new FacadeEnvironment);

struct Published {
    int calls = 0;
    bool armed = false;
    std::array<std::uint64_t, 64> words{};
};

class Facade : public ::testing::Test {
protected:
    void SetUp() override {
        set_suppression_publisher([this](bool armed, std::array<std::uint64_t, 64> const& w) {
            ++published.calls;
            published.armed = armed;
            published.words = w;
        });
    }
    void TearDown() override {
        sound_engine_shutdown();
        set_suppression_publisher({});
    }
    // Polls until the engine is in (the load runs on a thread of its own).
    bool poll_until_active() {
        return test::eventually([&] {
            ram.update_poll();
            return sound_engine_active();
        });
    }
    struct Ram : test::FakeRam {
        void update_poll() const { sound_engine_poll(bytes.data(), bytes.size()); }
    } ram;
    Published published;
};

TEST_F(Facade, WithoutAPathNothingRuns) {
    ram.update_poll();
    EXPECT_FALSE(sound_engine_active());
    std::vector<float> out(8, 0.25f);
    sound_engine_mix(out.data(), 4, 48000.0);
    for (float v : out) EXPECT_EQ(v, 0.25f);
    hd_gore_audio_active = true;
    push_gore_cue("BLOOD_BURST", nullptr, 1.0f);
    ram.update_poll();
    EXPECT_FALSE(hd_gore_audio_active.load());
    EXPECT_TRUE(take_gore_cues().empty());
    SoundEngineStats s = host_sound_engine_stats();
    EXPECT_EQ(s.ambience_realm, -1);
    EXPECT_EQ(s.rules, 0u);
}

TEST_F(Facade, LoadsInTheBackgroundThenPlaysAndPublishes) {
    test::write_audio(g_dir->file("hit.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, test::tone(4800, 1, 48000));
    std::string map = g_dir->write("sfx.txt", "orc/s_grunt replace 0 0 hit.wav\ngore/blood_burst layer 0 0 hit.wav\n");
    sound_engine_configure(map);
    ASSERT_TRUE(poll_until_active());
    EXPECT_TRUE(hd_gore_audio_active.load());
    SoundEvent ev;
    ev.bank = "ORC";
    ev.name = "S_GRUNT";
    ev.t = 1.0f;
    deliver_sound_event(ev);
    push_gore_cue("BLOOD_BURST", nullptr, 2.0f);
    // In play with a sound-bank directory: the replaced sound is published armed.
    ram.u32(0x8021CC00u, 0x400F);
    std::uint32_t dir = 0x80300000u;
    ram.u32(0x8021CDDCu, dir);
    ram.u32(dir + 4, 1);
    ram.u32(dir + 16, dir + 0x100);
    ram.u32(dir + 20, dir + 0x1000);
    ram.str(dir + 0x100 + 16, "ORC");
    ram.i16(dir + 0x100 + 36, 1);
    ram.u16(dir + 0x100 + 42, 70);
    ram.str(dir + 0x1000, "S_GRUNT");
    ram.update_poll();
    SoundEngineStats s = host_sound_engine_stats();
    EXPECT_EQ(s.matched, 1u);
    EXPECT_EQ(s.gore_cues, 1u);
    EXPECT_EQ(s.voices, 2u);
    EXPECT_TRUE(published.armed);
    EXPECT_EQ(published.words[1], 1ull << 6);  // board sound 70
    std::vector<float> out(2 * 480, 0.0f);
    sound_engine_mix(out.data(), 480, 48000.0);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f);
    // Turning it off drops the engine and clears the board's set in the same poll.
    sound_engine_configure("");
    ram.update_poll();
    EXPECT_FALSE(sound_engine_active());
    EXPECT_FALSE(published.armed);
    EXPECT_EQ(published.words[1], 0u);
    deliver_sound_event(ev);  // no sink any more
}

TEST_F(Facade, AFailedLoadLeavesTheEngineOff) {
    sound_engine_configure(g_dir->write("bad.txt", "nonsense\n"));
    for (int i = 0; i < 50; ++i) {
        ram.update_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(sound_engine_active());
}

TEST_F(Facade, StatisticsFileGetsALineEvery1000Polls) {
    std::string map = g_dir->write("empty.txt", "# nothing\n");
    sound_engine_configure(map);
    ASSERT_TRUE(poll_until_active());
    // Polls with an engine count over the process (earlier tests made a few):
    // nothing is written until the 1000th.
    std::string stats = g_dir->file("stats.txt");
    EXPECT_EQ(test::read_bytes(stats), "");
    int polls = 0;
    while (test::read_bytes(stats).empty() && polls < 2000) ram.update_poll(), ++polls;
    EXPECT_LT(polls, 1000);
    EXPECT_GT(polls, 900);
    std::string line = test::read_bytes(stats);
    EXPECT_EQ(line.rfind("polls 1000 rules 0 clips 0 clip_mb 0.0 events 0 ", 0), 0u) << line;
    EXPECT_NE(line.find(" ambience_realm -1 ambience_level 0xFFFFFFFF "), std::string::npos) << line;
}

TEST(FacadeVolume, AmbienceVolumeCurve) {
    EXPECT_FLOAT_EQ(sound_engine_set_ambience_volume(150.0f), 1.0f);
    EXPECT_NEAR(sound_engine_set_ambience_volume(50.0f), std::pow(0.5f, 1.45f), 1e-6);
    EXPECT_NEAR(g_ambience_gain.load(), 0.366f, 0.001f);
    EXPECT_FLOAT_EQ(sound_engine_set_ambience_volume(-5.0f), 0.0f);
    sound_engine_set_ambience_volume(100.0f);
}

}  // namespace
}  // namespace qel
