// Event voices rendered four at a time add to the mix buffers exactly as
// the same voices rendered one after another: bit for bit, whether all four
// read well inside their clips, reach their clips' ends at different frames
// of the block, start before the clip's second frame or mix mono and stereo.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/audio/design/voice_render.h"

namespace qel {
namespace {

// A clip of integer arithmetic only: a sawtooth with a per-clip slope.
Clip make_clip(std::uint32_t channels, std::size_t frames, int slope) {
    // The samples are interleaved and the saw runs over all of them, so left and right of a stereo
    // frame differ by the slope and swapped channels would show. With slope 20 a clip starts
    // -20000, -19980, -19960.
    Clip c;
    c.channels = channels;
    c.pcm.resize(frames * channels);
    for (std::size_t i = 0; i < c.pcm.size(); ++i)
        c.pcm[i] = static_cast<std::int16_t>(static_cast<int>((i * static_cast<std::size_t>(slope)) % 40000) - 20000);
    return c;
}

struct Voice {
    int clip;  // index into the case's clips
    // Both are in clip frames: pos may lie between two frames, and step is the advance for each
    // output frame. From 270 with step 1 a voice reaches the end of a 300-frame clip after 30 of
    // the 64 output frames.
    double pos, step;
};

struct Case {
    const char* name;
    std::vector<std::uint32_t> channels;  // one clip per entry, 300 frames each
    std::vector<Voice> voices;
};

// The dry buffer holds two floats per output frame, the send buffer one.
struct Mix {
    std::vector<float> dry, send;
    std::vector<VoiceJob> jobs;
};

constexpr std::size_t kFrames = 64;

// Builds jobs that differ in gains, filter coefficients, send level and filter state, so that
// mixing up two voices of a group changes the result. The jobs point into clips, which must
// outlive them and must not be resized meanwhile.
std::vector<VoiceJob> jobs_of(const Case& c, const std::vector<Clip>& clips) {
    std::vector<VoiceJob> jobs;
    int n = 0;
    for (const Voice& v : c.voices) {
        VoiceJob j;
        j.serial = static_cast<std::uint64_t>(++n);
        j.clip = &clips[static_cast<std::size_t>(v.clip)];
        j.read_pos = v.pos;
        j.step = v.step;
        // The pcm size counts samples of both channels: 600 values in stereo are 300 frames.
        j.clip_frames = static_cast<double>(j.clip->pcm.size() / j.clip->channels);
        j.from[0] = 0.2f * static_cast<float>(n), j.from[1] = 0.9f - 0.1f * static_cast<float>(n);
        j.to[0] = 0.7f, j.to[1] = 0.3f + 0.05f * static_cast<float>(n);
        j.coef_from = 0.35f + 0.1f * static_cast<float>(n), j.coef_to = 0.9f;
        j.send_level = 0.125f * static_cast<float>(n);
        // The filter state starts away from zero, so losing it at the start of the block would
        // show.
        j.lp[0] = 0.01f * static_cast<float>(n), j.lp[1] = -0.02f;
        jobs.push_back(j);
    }
    return jobs;
}

// Compares the bits because == would accept 0.0 for -0.0 and reject equal NaNs. An ASSERT leaves
// only this function, so the caller goes on to its next check.
void expect_same_bits(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint32_t x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        ASSERT_EQ(x, y) << what << " sample " << i;
    }
}

TEST(VoiceRender, FourVoicesAtOnceAddLikeOneVoiceAfterAnother) {
    const std::vector<Case> cases = {
        {"four mono voices inside their clips", {1}, {{0, 10, 1.0}, {0, 20.5, 0.75}, {0, 30.25, 1.5}, {0, 5, 2.0}}},
        {"four stereo voices inside their clips", {2}, {{0, 10, 1.0}, {0, 20.5, 0.75}, {0, 30.25, 1.5}, {0, 5, 2.0}}},
        {"four mono voices ending at different frames", {1},
         {{0, 270, 1.0}, {0, 250.5, 0.75}, {0, 240.25, 1.5}, {0, 280, 0.5}}},
        {"four stereo voices ending at different frames", {2},
         {{0, 270, 1.0}, {0, 250.5, 0.75}, {0, 240.25, 1.5}, {0, 280, 0.5}}},
        {"voices from the clip's first frame", {1, 2}, {{0, 0, 1.0}, {1, 0.5, 0.5}, {0, 0.25, 1.25}, {1, 0, 2.0}}},
        {"mono and stereo mixed", {1, 2}, {{0, 100, 1.0}, {1, 120.5, 1.25}, {1, 260, 1.0}, {0, 290, 0.25}}},
        {"a group of three and a voice after it", {2},
         {{0, 100, 1.0}, {0, 120.5, 1.25}, {0, 260, 1.0}, {0, 10, 0.5}, {0, 50, 1.0}, {0, 60, 1.0}, {0, 70, 1.0}}},
    };
    std::vector<float> ramp(kFrames);
    // The ramp rises from 1/64 and is exactly 1 in the last frame.
    for (std::size_t i = 0; i < kFrames; ++i) ramp[i] = static_cast<float>(i + 1) / static_cast<float>(kFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Clip> clips;
        int slope = 7;
        // The slope grows before each use, so the first clip gets 20 and the second 33, and
        // reading the wrong clip changes the sum.
        for (std::uint32_t ch : c.channels) clips.push_back(make_clip(ch, 300, slope += 13));

        // The buffers start with nonzero values, so a renderer that overwrites instead of adding
        // fails, and the rounding of each addition counts.
        Mix together{std::vector<float>(kFrames * 2, 0.125f), std::vector<float>(kFrames, -0.0625f), jobs_of(c, clips)};
        render_voice_jobs(together.jobs, kFrames, ramp.data(), together.dry.data(), together.send.data());

        Mix alone{std::vector<float>(kFrames * 2, 0.125f), std::vector<float>(kFrames, -0.0625f), jobs_of(c, clips)};
        // The voices go in the same order as in the group, because float additions in another
        // order may round differently.
        for (VoiceJob& j : alone.jobs) {
            std::vector<VoiceJob> one{j};
            render_voice_jobs(one, kFrames, ramp.data(), alone.dry.data(), alone.send.data());
            // Rendering advances the job inside the vector, so it is copied back for the
            // comparison of positions and filter states below.
            j = one[0];
        }
        expect_same_bits(together.dry, alone.dry, "dry");
        expect_same_bits(together.send, alone.send, "send");
        for (std::size_t v = 0; v < together.jobs.size(); ++v) {
            EXPECT_EQ(together.jobs[v].read_pos, alone.jobs[v].read_pos) << "voice " << v;
            EXPECT_EQ(together.jobs[v].lp[0], alone.jobs[v].lp[0]) << "voice " << v;
            EXPECT_EQ(together.jobs[v].lp[1], alone.jobs[v].lp[1]) << "voice " << v;
        }
        // Two silent renderings would also be equal, so this checks that the first sample has
        // changed.
        EXPECT_NE(together.dry[0], 0.125f) << "the voices sound";
    }
}

}  // namespace
}  // namespace qel
