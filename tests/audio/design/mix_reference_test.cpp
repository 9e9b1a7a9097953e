// Mix references: what a summary holds, its reference file's text, which
// changes of a mix the comparison lets pass and which it catches, and the
// findings a failure leaves for tools/accept_goldens.sh and a pass clears.
#include "tests/audio/design/mix_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// A parabolic wave of `period` frames, within +-1, in plain float operations.
float wave(std::size_t i, std::size_t period) {
    // The remainder starts each period at u = -1, where the wave is 0. With a period of 4, frames
    // 0 to 3 give u = -1, -0.5, 0, 0.5 and so 0, -1, 0, 1.
    const float u = 2.0f * static_cast<float>(i % period) / static_cast<float>(period) - 1.0f;  // [-1, 1)
    // Basic arithmetic and fabs are enough here, so the samples do not depend on how a libm rounds
    // its sine.
    return 4.0f * u * (1.0f - std::fabs(u));
}

// 4096 frames: left a wave of 97 frames at 0.3, right one of 61 at 0.2 over
// a second of 7 frames at 0.05.
std::vector<float> tones(std::size_t frames = 4096) {
    std::vector<float> v(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // The channels differ in period and level, so that a swap shows up in the comparison; with
        // equal channels the swapped case below would pass.
        v[i * 2] = 0.3f * wave(i, 97);
        v[i * 2 + 1] = 0.2f * wave(i, 61) + 0.05f * wave(i, 7);
    }
    return v;
}

TEST(MixReference, ASummaryHoldsEachWindowsMeanLevelAndPeakAndTheKeptFrames) {
    // Five frames in windows of two, every second frame kept.
    const std::vector<float> stereo = {0.5f, 0.0f, -0.5f, 0.0f, 0.25f, 0.75f, 0.25f, -0.25f, -1.0f, 0.5f};
    const MixSummary s = summarise_mix(stereo, 2, 2, {{"started", 3}});
    EXPECT_EQ(s.frames, 5u);
    ASSERT_EQ(s.windows.size(), 3u);
    // Frames 2 and 3 hold 0.75 and -0.25 on the right: the mean is 0.25, the RMS level
    // sqrt((0.5625 + 0.0625) / 2) = sqrt(0.3125) and the peak 0.75. In the first window the left
    // samples 0.5 and -0.5 cancel in the mean but not in the level.
    const struct {
        std::size_t first, frames;
        double mean[2], rms[2], peak[2];
    } want[] = {
        {0, 2, {0.0, 0.0}, {0.5, 0.0}, {0.5, 0.0}},
        {2, 2, {0.25, 0.25}, {0.25, std::sqrt(0.3125)}, {0.25, 0.75}},
        {4, 1, {-1.0, 0.5}, {1.0, 0.5}, {1.0, 0.5}},  // the last window is short
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.windows[i].first, want[i].first);
        EXPECT_EQ(s.windows[i].frames, want[i].frames);
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_DOUBLE_EQ(s.windows[i].mean[c], want[i].mean[c]) << c;
            EXPECT_DOUBLE_EQ(s.windows[i].rms[c], want[i].rms[c]) << c;
            EXPECT_DOUBLE_EQ(s.windows[i].peak[c], want[i].peak[c]) << c;
        }
    }
    ASSERT_EQ(s.kept.size(), 3u);
    EXPECT_EQ(s.kept[1].at, 2u);
    EXPECT_EQ(s.kept[1].value[0], 0.25);
    EXPECT_EQ(s.kept[1].value[1], 0.75);
    EXPECT_EQ(s.kept[2].at, 4u);
    EXPECT_EQ(s.kept[2].value[0], -1.0);

    // Its text reads back as the same summary.
    MixSummary back;
    std::string error;
    ASSERT_TRUE(parse_mix_summary(mix_summary_text(s), back, error)) << error;
    EXPECT_EQ(back.frames, 5u);
    EXPECT_EQ(back.window, 2u);
    EXPECT_EQ(back.every, 2u);
    EXPECT_EQ(back.counters, s.counters);
    ASSERT_EQ(back.windows.size(), 3u);
    // The text holds no window lengths; the parser works this one out as min(2, 5 - 4) = 1.
    EXPECT_EQ(back.windows[2].frames, 1u);
    // With no relative share, the floor alone has to cover the text's nine significant digits:
    // sqrt(0.3125) is written as 0.559016994, less than 1e-9 off.
    const MixDifference d = compare_mixes(s, back, {0.0, 1e-8});
    EXPECT_TRUE(d.exact.empty());
    EXPECT_EQ(d.measures, 3u * 6u + 3u * 2u);
    EXPECT_EQ(d.failing, 0u) << d.worst_said;
}

TEST(MixReference, ChangesThatCanBeHeardFailAndRoundingPasses) {
    const std::vector<float> base = tones();
    // 4096 frames make 4 windows and 41 kept frames, the last at 4040. The step does not divide
    // the window length, so the kept frames fall at different places in the windows.
    const MixSummary reference = summarise_mix(base, 1024, 101, {{"started", 4}, {"stolen", 1}});
    const auto scaled = [&](float gain) {
        std::vector<float> v = base;
        for (float& x : v) x *= gain;
        return v;
    };
    // Hands the change a frame number and references into a copy. base stays as it was, so the
    // late and swapped cases can read samples from it that the copy has already overwritten.
    const auto each = [&](auto change) {
        std::vector<float> v = base;
        for (std::size_t i = 0; i < v.size() / 2; ++i) change(i, v[i * 2], v[i * 2 + 1]);
        return v;
    };
    // The default tolerance is 0.1 % of the reference window's RMS level plus 2e-5. The left level
    // is about 0.22, which allows about 2.4e-4: a gain 1 % off moves it by 2.2e-3 and fails, one
    // 0.02 % off by 4.4e-5 and passes. An empty furthest matches any text, even the empty one of
    // an unchanged mix.
    const struct {
        const char* what;
        std::vector<float> mix;
        bool passes;
        const char* furthest;  // what the furthest difference is of
    } cases[] = {
        {"the same mix", base, true, ""},
        {"every sample a few ulps off", each([](std::size_t i, float& l, float& r) {
             l = std::nextafter(l, i % 2 ? 1.0f : -1.0f);
             r = std::nextafter(std::nextafter(r, 1.0f), 1.0f);
         }),
         true, ""},
        {"louder by 0.02 %", scaled(1.0002f), true, ""},
        {"louder by 1 %", scaled(1.01f), false, ""},
        {"quieter by 1 %", scaled(0.99f), false, ""},
        {"the right channel alone louder by 1 %", each([](std::size_t, float&, float& r) { r *= 1.01f; }), false,
         "right"},
        {"late by one frame", each([&](std::size_t i, float& l, float& r) {
             l = i > 0 ? base[(i - 1) * 2] : 0.0f;
             r = i > 0 ? base[(i - 1) * 2 + 1] : 0.0f;
         }),
         false, "sample of frame"},
        {"left and right swapped", each([&](std::size_t i, float& l, float& r) {
             l = base[i * 2 + 1];
             r = base[i * 2];
         }),
         false, ""},
        {"an offset of 0.001", each([](std::size_t, float& l, float& r) { l += 0.001f, r += 0.001f; }), false, ""},
        {"one window silent", each([](std::size_t i, float& l, float& r) {
             if (i >= 2048 && i < 3072) l = r = 0.0f;
         }),
         false, "window 2 (frames 2048 to 3071)"},
        {"a NaN in a kept frame", each([](std::size_t i, float& l, float&) {
             if (i == 303) l = std::nanf("");
         }),
         false, "the left mean of window 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference's counters are passed on because a mismatch in them ends the comparison
        // before anything is measured, and the count below would be 0.
        const MixDifference d = compare_mixes(reference, summarise_mix(c.mix, 1024, 101, reference.counters), {});
        EXPECT_TRUE(d.exact.empty());
        EXPECT_EQ(d.measures, 4u * 6u + 41u * 2u);
        EXPECT_EQ(d.failing == 0, c.passes) << d.failing << " failing; the furthest is " << d.worst_said;
        // Only a strictly larger share replaces the furthest one. The NaN at frame 303, a kept
        // frame, makes several shares infinite, so the first one checked, the left mean of window
        // 0, stays. The silent window's peak is likewise checked before its kept samples, and none
        // of those can be further off.
        EXPECT_NE(d.worst_said.find(c.furthest), std::string::npos) << d.worst_said;
    }

    // Each measure is compared: one of them moved by 1 % of its window's level.
    const struct {
        const char* what;
        void (*edit)(MixSummary&);
        const char* furthest;
    } edits[] = {
        {"a mean", [](MixSummary& s) { s.windows[1].mean[0] += 0.01 * s.windows[1].rms[0]; },
         "the left mean of window 1 (frames 1024 to 2047)"},
        {"an RMS level", [](MixSummary& s) { s.windows[2].rms[1] *= 1.01; }, "the right RMS level of window 2"},
        {"a peak", [](MixSummary& s) { s.windows[3].peak[0] -= 0.01 * s.windows[3].rms[0]; },
         "the left peak of window 3 (frames 3072 to 4095)"},
        {"a kept sample", [](MixSummary& s) { s.kept[7].value[1] += 0.01 * s.windows[0].rms[1]; },
         "the right sample of frame 707"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        MixSummary moved = reference;
        e.edit(moved);
        const MixDifference d = compare_mixes(reference, moved, {});
        EXPECT_EQ(d.failing, 1u);
        EXPECT_NE(d.worst_said.find(e.furthest), std::string::npos) << d.worst_said;
    }

    // A quiet mix: differences within the floor pass, even as a large share
    // of its level.
    std::vector<float> quiet = base, quieter = base;
    // Halving a left peak of about 3e-5 leaves a gap of 1.5e-5, inside the default floor of 2e-5
    // though half the level is gone. With a floor of 1e-6 in the second comparison the same gap is
    // far out.
    for (std::size_t i = 0; i < base.size(); ++i) quiet[i] = base[i] * 1e-4f, quieter[i] = base[i] * 0.5e-4f;
    EXPECT_EQ(compare_mixes(summarise_mix(quiet, 1024, 101), summarise_mix(quieter, 1024, 101), {}).failing, 0u);
    EXPECT_GT(compare_mixes(summarise_mix(quiet, 1024, 101), summarise_mix(quieter, 1024, 101), {1e-3, 1e-6}).failing,
              0u);
}

TEST(MixReference, FramesStepsAndCountersMustMatchExactly) {
    const std::vector<float> base = tones();
    const MixSummary reference = summarise_mix(base, 1024, 101, {{"started", 4}, {"stolen", 1}});
    // Each case changes one setting or counter and must give exactly one complaint. Windows of 512
    // also double the number of windows, but that is not reported on its own. Counters are matched
    // by name, so an extra one counts even at 0.
    const struct {
        const char* what;
        MixSummary actual;
        const char* said;
    } cases[] = {
        {"a frame short", summarise_mix(tones(4095), 1024, 101, reference.counters), "frames 4095, the reference 4096"},
        {"other windows", summarise_mix(base, 512, 101, reference.counters), "window 512, the reference 1024"},
        {"other kept frames", summarise_mix(base, 1024, 100, reference.counters),
         "kept-frame step 100, the reference 101"},
        {"a voice more stolen", summarise_mix(base, 1024, 101, {{"started", 4}, {"stolen", 2}}),
         "counter stolen 2, the reference 1"},
        {"a counter missing", summarise_mix(base, 1024, 101, {{"started", 4}}), "no counter stolen"},
        {"a counter more", summarise_mix(base, 1024, 101, {{"started", 4}, {"stolen", 1}, {"shots", 0}}),
         "counter shots 0, not in the reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MixDifference d = compare_mixes(reference, c.actual, {});
        ASSERT_EQ(d.exact.size(), 1u);
        EXPECT_EQ(d.exact[0], c.said);
    }
}

TEST(MixReference, AReferenceThatDoesNotHangTogetherIsRefused) {
    const std::string head = "frames 3\nwindow 2\nevery 2\n";
    const std::string windows = "w 0 0 0 0.5 0.5 1 1\nw 2 0 0 0 0 0 0\n";
    const std::string kept = "f 0 0.5 -0.5\nf 2 0 0\n";
    MixSummary s;
    std::string error;
    ASSERT_TRUE(parse_mix_summary("# a note\n\n" + head + "count started 2\n" + windows + kept, s, error)) << error;
    EXPECT_EQ(s.windows[1].frames, 1u);
    // The window at 4 follows on from 0 and 2 but lies beyond the 3 frames, so the end is checked
    // apart from the order. A missing window shows only in the totals once the whole text is read,
    // as does a missing window length.
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"an unknown entry", head + "gain 2\n" + windows + kept, "line 4: unknown entry \"gain\""},
        {"a word more", head + "w 0 0 0 0.5 0.5 1 1 7\n", "line 4: does not read as a \"w\" entry"},
        {"a number that does not read", head + "w 0 0 0 x 0.5 1 1\n", "line 4: does not read as a \"w\" entry"},
        {"a counter without its value", head + "count started\n", "line 4: does not read as a \"count\" entry"},
        {"a window out of place", head + "w 2 0 0 0 0 0 0\n", "line 4: window at frame 2 out of place"},
        {"a window past the end", head + windows + "w 4 0 0 0 0 0 0\n", "line 6: window at frame 4 out of place"},
        {"a kept frame out of place", head + windows + "f 1 0 0\n", "line 6: kept frame 1 out of place"},
        {"a window missing", head + "w 0 0 0 0.5 0.5 1 1\n" + kept, "1 windows and 2 kept frames for 3 frames"},
        {"no window length", "frames 0\nevery 2\n", "no window length"},
        {"a window of no frames", "window 0\n", "line 1: does not read as a \"window\" entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse_mix_summary(c.text, s, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(MixReference, AFailureLeavesTheRunsSummaryAndTheReferencesFolderAndAPassClearsThem) {
    ScratchDir dir("qel-mix-reference");
    const GoldenFolders folders{dir.path() / "references", dir.path() / "out"};
    const std::vector<float> base = tones();
    const MixSummary summary = summarise_mix(base, 1024, 101, {{"started", 4}});

    // No reference yet: the run's summary and the note are left.
    const ::testing::AssertionResult missing = matches_mix_reference("scene", summary, folders, {});
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("no mix reference"), std::string::npos) << missing.message();
    EXPECT_EQ(golden_findings(folders.output), (std::vector<std::string>{kGoldenSourceNote, "scene.mix"}));
    std::string named;
    std::getline(std::ifstream(folders.output / kGoldenSourceNote), named);
    EXPECT_EQ(named, folders.goldens.string());

    // Accepted as the reference (what the script does), the same mix passes
    // and the findings go.
    fs::create_directories(folders.goldens);
    fs::copy_file(folders.output / "scene.mix", folders.goldens / "scene.mix");
    // The old finding is removed before the comparison and only a failure writes a new one, so a
    // pass leaves just the note. The reference went through nine-digit text and is matched by
    // tolerance, not bit for bit.
    EXPECT_TRUE(matches_mix_reference("scene", summary, folders, {}));
    EXPECT_EQ(golden_findings(folders.output), (std::vector<std::string>{kGoldenSourceNote})) << "a pass clears the findings";

    std::vector<float> louder = base;
    for (float& x : louder) x *= 1.01f;
    const MixSummary changed = summarise_mix(louder, 1024, 101, {{"started", 4}});
    const ::testing::AssertionResult failed = matches_mix_reference("scene", changed, folders, {});
    EXPECT_FALSE(failed);
    const std::string message = failed.message();
    EXPECT_NE(message.find("measures differ from the reference"), std::string::npos) << message;
    EXPECT_NE(message.find("tools/accept_goldens.sh"), std::string::npos) << message;
    EXPECT_EQ(golden_findings(folders.output), (std::vector<std::string>{kGoldenSourceNote, "scene.mix"}));
    std::ifstream left(folders.output / "scene.mix");
    std::ostringstream text;
    text << left.rdbuf();
    MixSummary kept;
    std::string error;
    ASSERT_TRUE(parse_mix_summary(text.str(), kept, error)) << error;
    // Compared with the changed summary, not the reference: a file holding the reference's values
    // would be 1 % off in level and fail this floor of 1e-8.
    EXPECT_EQ(compare_mixes(changed, kept, {0.0, 1e-8}).failing, 0u) << "the run's summary is left as it was";

    // The mix is the accepted one, so the counter alone has to fail the match.
    const ::testing::AssertionResult counted =
        matches_mix_reference("scene", summarise_mix(base, 1024, 101, {{"started", 5}}), folders, {});
    EXPECT_FALSE(counted);
    EXPECT_NE(std::string(counted.message()).find("counter started 5, the reference 4"), std::string::npos)
        << counted.message();

    // Replaces the reference with one that lacks the step of its kept frames. The temporary stream
    // closes at the end of the statement, so the text is in the file before the next call reads
    // it.
    std::ofstream(folders.goldens / "scene.mix") << "frames 4096\nwindow 1024\n";
    const ::testing::AssertionResult unreadable = matches_mix_reference("scene", summary, folders, {});
    EXPECT_FALSE(unreadable);
    EXPECT_NE(std::string(unreadable.message()).find("does not read"), std::string::npos) << unreadable.message();
}

}  // namespace
}  // namespace qel::test
