// Compressed clips: the raw Opus container index, parallel decoding of event
// clips with its failure messages, and bed streams that loop exactly.
#include "runtime/audio/design/clips/clip_codec.h"

#include <gtest/gtest.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "tests/audio/design/audio_fixtures.h"

namespace qel {
namespace {

using test::Bytes;

TEST(OpusIndexParse, AcceptsOnlyWholeValidContainers) {
    std::string good = test::opus_container(2, 312, 3);
    std::vector<int> mixed = {480, 960};
    std::string bad_length = good;
    // Bytes 8 and 9 follow the eight-byte header and hold the first packet's length.
    bad_length[8] = 0, bad_length[9] = 0;  // first packet of length 0
    std::string three = good;
    // Byte 2 is the low byte of the channel count; the high byte is already 0, so the container
    // now claims three channels.
    three[2] = 3;
    std::string none = good;
    // Bytes 4 to 7 are the packet count. The packets themselves stay, but none is declared.
    none[4] = none[5] = none[6] = none[7] = 0;
    struct Case {
        char const* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"good", good, true},
        {"trailing byte", good + "x", false},
        {"packet of length 0", bad_length, false},
        {"10 ms and 20 ms packets", test::opus_container(1, 0, 2, 960, &mixed), false},
        {"three channels", three, false},
        {"no packets", none, false},
        {"cut short", good.substr(0, good.size() - 1), false},
        {"header only", good.substr(0, 7), false},
    };
    for (Case const& c : cases) {
        OpusIndex index;
        EXPECT_EQ(index.parse(c.bytes), c.ok) << c.what;
    }
    OpusIndex index;
    ASSERT_TRUE(index.parse(good));
    EXPECT_EQ(index.pre_skip, 312u);
    EXPECT_EQ(index.channels, 2u);
    EXPECT_EQ(index.frame_size, 960u);
    EXPECT_EQ(index.offsets.size(), 3u);
    // 8 header bytes plus the 2 length bytes: offsets point at a packet's data, not at its length
    // field.
    EXPECT_EQ(index.offsets[0], 10u);
}

TEST(DecodeJobs, DecodeOnAnyNumberOfThreadsAndFreeTheirBytes) {
    test::ScratchDir dir;
    // Zero threads is a valid request too, and must decode all the jobs.
    for (unsigned threads : {0u, 1u, 4u}) {
        std::vector<std::vector<std::int16_t>> targets(6);
        std::vector<VorbisJob> jobs;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            bool opus = i % 2 == 0;
            // The target's size tells the decoder how much to deliver. Opus gives 4 * 960 frames
            // less the 100 of pre-skip, 3740 in all; the Vorbis target takes 3000 of the 3200
            // encoded, so a clip may hold more than is asked for.
            targets[i].assign(opus ? 960 * 4 - 100 : 3000, 0);
            VorbisJob job;
            // Jobs point into `targets`, which got its full size beforehand; growing it now would
            // leave these pointers dangling.
            job.pcm = &targets[i];
            job.channels = 1;
            job.opus = opus;
            job.data = opus ? test::opus_container(1, 100, 4)
                            : test::ogg_vorbis_bytes(dir.file("j.ogg"), 48000, 1, test::tone(3200, 1, 48000));
            jobs.push_back(std::move(job));
        }
        std::string error;
        ASSERT_TRUE(decode_vorbis_jobs(jobs, error, threads)) << error;
        for (VorbisJob const& j : jobs) EXPECT_TRUE(j.data.empty());
        for (auto const& t : targets) {
            // The targets started as zeros, so a clear peak shows that each job wrote to its own
            // buffer.
            int peak = 0;
            for (auto v : t) peak = std::max(peak, std::abs(int(v)));
            EXPECT_GT(peak, 1000);
        }
    }
}

TEST(DecodeJobs, FailuresGiveOneMessage) {
    test::ScratchDir dir;
    std::vector<std::int16_t> target(2000);
    // Runs a single job against the 2000-sample target, expects it to fail and returns its
    // message.
    auto one = [&](bool opus, std::uint32_t channels, std::string data) {
        std::vector<VorbisJob> jobs(1);
        jobs[0].pcm = &target;
        jobs[0].channels = channels;
        jobs[0].opus = opus;
        jobs[0].data = std::move(data);
        std::string error;
        EXPECT_FALSE(decode_vorbis_jobs(jobs, error, 1));
        return error;
    };
    EXPECT_EQ(one(false, 2, test::ogg_vorbis_bytes(dir.file("m.ogg"), 48000, 1, test::tone(4000, 1, 48000))),
              "Ogg Vorbis clip has the wrong channel count or rate");
    EXPECT_EQ(one(false, 1, test::ogg_vorbis_bytes(dir.file("r.ogg"), 44100, 1, test::tone(4000, 1, 44100))),
              "Ogg Vorbis clip has the wrong channel count or rate");
    EXPECT_EQ(one(false, 1, test::ogg_vorbis_bytes(dir.file("s.ogg"), 48000, 1, test::tone(1000, 1, 48000))),
              "Ogg Vorbis clip decodes short (1000 of 2000 samples)");
    EXPECT_EQ(one(false, 1, "not an ogg stream"), "bad Ogg Vorbis clip (stb_vorbis error 30)");
    // Four packets would hold enough audio; it is the job's two channels against the container's
    // one that fail.
    EXPECT_EQ(one(true, 2, test::opus_container(1, 0, 4)), "bad Opus clip");
    // Two packets give 2 * 960 = 1920 samples, 80 short of the target.
    EXPECT_EQ(one(true, 1, test::opus_container(1, 0, 2)), "Opus clip decodes short");
    // Two failing jobs: one message survives.
    std::vector<std::int16_t> t2(2000);
    // One job is too short (960 of 2000 samples) and the other is not a container. With several
    // threads either may report first, so both messages are accepted, but not a mixture of them.
    std::vector<VorbisJob> jobs(2);
    jobs[0].pcm = &target, jobs[0].opus = true, jobs[0].data = test::opus_container(1, 0, 1);
    jobs[1].pcm = &t2, jobs[1].opus = true, jobs[1].data = "junk";
    std::string error;
    EXPECT_FALSE(decode_vorbis_jobs(jobs, error, 8));
    EXPECT_TRUE(error == "bad Opus clip" || error == "Opus clip decodes short") << error;
}

// The stereo samples of a whole raw Opus container decoded in one go.
std::vector<std::int16_t> decode_all(std::string const& container) {
    OpusIndex index;
    EXPECT_TRUE(index.parse(container));
    int err = 0;
    // The decoder always puts out two channels, whatever the container declares.
    OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
    std::vector<std::int16_t> out;
    // 5760 frames are 120 ms at 48 kHz, the longest an Opus packet can be.
    std::vector<opus_int16> buf(5760 * 2);
    for (std::size_t k = 0; k < index.offsets.size(); ++k) {
        // Packets go through one decoder in order, because each depends on the state left by the
        // one before. The result counts frames per channel, hence `g * 2` samples below. The
        // pre-skip stays in the output, so callers have to add it.
        int g = opus_decode(dec, reinterpret_cast<unsigned char const*>(container.data()) + index.offsets[k],
                            index.sizes[k], buf.data(), 5760, 0);
        out.insert(out.end(), buf.begin(), buf.begin() + g * 2);
    }
    opus_decoder_destroy(dec);
    return out;
}

TEST(BedStreams, OpusLoopsStartAfterThePreSkipEveryTime) {
    // Six packets decode to 5760 frames; less 312 of pre-skip that leaves 5448, enough for the
    // 5000-frame loop.
    std::string c = test::opus_container(2, 312, 6);
    BedClip clip;
    clip.data = std::make_shared<std::string>(c);
    clip.opus = std::make_shared<OpusIndex>();
    ASSERT_TRUE(clip.opus->parse(c));
    clip.frames = 5000;
    auto all = decode_all(c);
    BedStream s(clip, 0);
    for (std::uint64_t n = 0; n < 5000 * 3; ++n) {
        std::int16_t const* f = s.frame(n);
        // At n = 5000 the source is frame 312 again, element 624, and not frame 0. The match has
        // to be exact on all three passes, so decoder state carried over the loop point would
        // show.
        std::size_t src = (312 + n % 5000) * 2;
        ASSERT_EQ(f[0], all[src]) << n;
        ASSERT_EQ(f[1], all[src + 1]) << n;
    }
}

TEST(BedStreams, VorbisLoopsRepeatExactlyAndStartModuloTheLength) {
    test::ScratchDir dir;
    auto bytes = test::ogg_vorbis_bytes(dir.file("b.ogg"), 48000, 2, test::tone(6000, 2, 48000, 300));
    int ch = 0, rate = 0;
    short* ref = nullptr;
    int frames = stb_vorbis_decode_memory(reinterpret_cast<unsigned char const*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &ch, &rate, &ref);
    // The comparisons below read `ref` up to frame 4999, so the reference must be long enough
    // before they start.
    ASSERT_GE(frames, 6000);
    BedClip clip;
    clip.data = std::make_shared<std::string>(bytes);
    // A loop of three frames makes the stream wrap several times in only nine reads.
    clip.frames = 3;
    BedStream tiny(clip, 0);
    for (std::uint64_t n = 0; n < 9; ++n) EXPECT_EQ(tiny.frame(n)[0], ref[(n % 3) * 2]) << n;
    clip.frames = 5000;
    // Starting at 5005 in a loop of 5000 lands on frame 5. frame(0) counts from that start, so it
    // is compared with the reference's frame 5.
    BedStream late(clip, 5000 + 5);
    EXPECT_EQ(late.position(), 5u);
    EXPECT_NEAR(late.frame(0)[0], ref[5 * 2], 2);
    // Decoding a streamed clip fills its PCM with exactly one loop.
    clip.decoded();
    ASSERT_EQ(clip.pcm.size(), 10000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(clip.pcm[i * 2 + 1], ref[i * 2 + 1]) << i;
    // stb_vorbis allocated this buffer with malloc, and the caller has to free it.
    std::free(ref);
    // decoded() leaves a clip alone that holds PCM or has no compressed data.
    BedClip plain;
    plain.pcm = {1, 2, 3, 4};
    EXPECT_EQ(plain.decoded().pcm, (std::vector<std::int16_t>{1, 2, 3, 4}));
}

TEST(BedFrames, PcmInterpolatesBetweenNeighboursAndWrapsAtTheEnd) {
    // Three stereo frames: left 0, 3000, 6000; right the negatives.
    const std::int16_t pcm[6] = {0, 0, 3000, -3000, 6000, -6000};
    struct Case {
        double position;
        float left;  // in units of 1/32767
    };
    // Halfway between 0 and 3000 is 1500, and 1.25 gives 3000 + 0.25 * 3000 = 3750. At 2.5 the
    // neighbours are 6000 and, past the end, 0, so the result is 3000; 3.5 wraps to 0.5.
    const Case cases[] = {
        {0.0, 0.0f}, {0.5, 1500.0f}, {1.25, 3750.0f}, {2.0, 6000.0f},
        {2.5, 3000.0f},  // between the last frame and the first
        {3.5, 1500.0f},  // one length on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Starting at 1 makes the row that expects 0 fail if the outputs are left unwritten.
        float l = 1, r = 1;
        // The null stream makes the call read from the PCM array, whose length is given in frames.
        bed_frame_at(nullptr, pcm, 3, c.position, l, r);
        EXPECT_NEAR(l * 32767.0f, c.left, 0.01f);
        EXPECT_NEAR(r * 32767.0f, -c.left, 0.01f);
    }
}

}  // namespace
}  // namespace qel
