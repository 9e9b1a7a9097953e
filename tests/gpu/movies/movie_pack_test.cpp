// Movie packs: the manifest, the pack checks, WebP and AV1 decoding with the
// colour conversion, and key-frame seeks.
#include "runtime/gpu/movies/movie_pack.h"

#include <gtest/gtest.h>

#include "runtime/gpu/movies/movie_env.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::movies {
namespace {

namespace fs = std::filesystem;
namespace fx = fixture;
using test::ScratchDir;

// Builds small packs and manifests in scratch folders and checks how the movie code reads, refuses
// and decodes them. The usual path runs from synthetic pictures through the fixture's encoders and
// pack_bytes to a file, which PackReader opens; read hands back raw payloads and decode_rgba
// pixels. Pictures go into version 1 packs as WebP, which stand alone, and into version 2 packs as
// AV1, where a frame may need earlier ones, so the seek test also counts what goes to the decoder.
// The colour tests skip packs and feed the converter hand-made planes.
fx::Frames webp_frames(int w, int h, int count) {
    fx::Frames f;
    for (int i = 0; i < count; ++i) f.payloads.push_back(fx::webp_lossless(fx::pattern_rgba(w, h, i), w, h));
    return f;
}

// Gray AV1 frames: frame i has luma 20 + 25 i, neutral chroma.
std::vector<fx::YuvFrame> gray_sequence(int w, int h, int count) {
    std::vector<fx::YuvFrame> out;
    // At 8 bits a count of 10 is the most that fits: frame 9 has luma 245, while frame 10 would be
    // 270 and wrap when narrowed to a byte. Neutral chroma makes R, G and B equal the luma.
    for (int i = 0; i < count; ++i) out.push_back(fx::flat_yuv(w, h, 20 + 25 * i, 128, 128));
    return out;
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, int w, int x, int y) {
    const std::uint8_t* p = &rgba[4ull * (y * w + x)];
    return {p[0], p[1], p[2], p[3]};
}

// ---- manifest --------------------------------------------------------------

TEST(MovieManifest, ReadsMoviesAndOtherValues) {
    ScratchDir dir;
    // The packs are filler bytes: loading a manifest needs the file size to match the number after
    // the comma, but does not demand a valid pack header.
    fx::write_bytes(dir.path() / "intro.qelmv", std::vector<std::uint8_t>(100, 1));
    fx::write_bytes(dir.path() / "end.qelmv", std::vector<std::uint8_t>(7, 1));
    // Mixes CRLF and LF endings, a comment, a blank line and a line without an equals sign, none
    // of which may fail the load. movie.intro comes twice to show that the later line wins, so 9
    // replaces 5.
    fx::write_text(dir.path() / "enhanced.ini",
                   "# made by hand\r\n\r\nformat=1\r\nmovie.intro=5,100\nmovie.end=3,7\nmovie.intro=9,100\n"
                   "title=A = B\nno equals sign\n");
    EnhancedSet set;
    std::string error;
    ASSERT_TRUE(load_enhanced(dir.path(), set, &error)) << error;
    EXPECT_EQ(set.folder, dir.path());
    EXPECT_EQ(set.movies, (std::map<std::string, std::uint32_t>{{"end", 3}, {"intro", 9}}));
    // Only the first equals sign splits a line; the second belongs to the value.
    EXPECT_EQ(set.other_values.at("title"), "A = B");
    EXPECT_EQ(set.other_values.at("format"), "1");
}

// Each case starts with one 10-byte intro pack and expects an exact message. The set passed in
// must keep its former entry, so a caller can go on using it after a failed load.
TEST(MovieManifest, RefusalsNameTheReasonAndLeaveTheSetAlone) {
    struct Case {
        const char* what;
        std::string manifest;  // empty: no manifest at all
        std::string message;   // "@" stands for the pack path of "intro"
    };
    // A malformed movie line is final: in the no comma case the valid line after it does not
    // rescue the manifest. The size case names 11 bytes for the 10-byte pack.
    const std::vector<Case> cases = {
        {"no manifest", "", "no Enhanced movies in "},
        {"no movie line", "format=1\n", "the Enhanced movies manifest lists no movies"},
        {"blank before =", "format =1\nmovie.intro=5,10\n", "the Enhanced movies manifest has an unknown format"},
        {"format 2", "format=2\nmovie.intro=5,10\n", "the Enhanced movies manifest has an unknown format"},
        {"no format", "movie.intro=5,10\n", "the Enhanced movies manifest has an unknown format"},
        {"no comma, later lines valid", "format=1\nmovie.intro=5\nmovie.intro=5,10\n",
         "the Enhanced movies manifest is damaged"},
        {"size one byte off", "format=1\nmovie.intro=5,11\n", "an Enhanced movie pack is missing or changed: @"},
        {"pack missing", "format=1\nmovie.outro=5,10\n", "an Enhanced movie pack is missing or changed: @outro"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        fx::write_bytes(dir.path() / "intro.qelmv", std::vector<std::uint8_t>(10, 1));
        if (!c.manifest.empty()) fx::write_text(dir.path() / "enhanced.ini", c.manifest);
        EnhancedSet set;
        set.movies["kept"] = 1;
        std::string error;
        EXPECT_FALSE(load_enhanced(dir.path(), set, &error)) << c.what;
        std::string expected = c.message;
        if (expected == "no Enhanced movies in ") expected += dir.path().string();
        // The longer marker goes first, because the plain one also matches its first character and
        // would leave the word outro behind the intro path.
        if (auto at = expected.find("@outro"); at != std::string::npos)
            expected.replace(at, 6, (dir.path() / "outro.qelmv").string());
        if (auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, (dir.path() / "intro.qelmv").string());
        EXPECT_EQ(error, expected) << c.what;
        EXPECT_EQ(set.movies.count("kept"), 1u) << c.what;
        EXPECT_FALSE(load_enhanced(dir.path(), set, nullptr)) << c.what;
    }

    // Regression: a sparse manifest of 512 MiB without a line break was read
    // into one line of that size.
    ScratchDir dir;
    const fs::path manifest = dir.path() / "enhanced.ini";
    fx::write_text(manifest, "format=1\n");
    // Growing the file appends zero bytes without a line break. 512 << 20 is 536870912, the size
    // quoted in the message.
    fs::resize_file(manifest, std::uintmax_t{512} << 20);
    EnhancedSet set;
    std::string error;
    EXPECT_FALSE(load_enhanced(dir.path(), set, &error));
    EXPECT_EQ(error, manifest.string() + " is larger than 1048576 bytes (536870912 bytes)");
}

// A folder set in the environment wins; with an empty one the path starts from the running
// program, found through the Linux /proc link.
TEST(MovieFolder, EnvironmentFolderElseBesideTheProgram) {
    MovieEnv env;
    env.movie_dir = "/data/movies";
    EXPECT_EQ(enhanced_folder(env), std::filesystem::path("/data/movies"));
    env.movie_dir.clear();
    EXPECT_EQ(enhanced_folder(env), std::filesystem::read_symlink("/proc/self/exe").parent_path() / "hd_movies");
}

// ---- pack checks -----------------------------------------------------------

struct HeaderCase {
    const char* what;
    const char* magic;
    std::uint32_t version, frames, width, height, codec;
    bool opens;
    const char* message;  // prefix before the path
};

TEST(MoviePack, HeaderChecks) {
    // The codec field counts only for version 2: a version 1 pack opens with arbitrary bytes
    // there, while a version 2 pack with another codec gets a message of its own.
    const std::vector<HeaderCase> cases = {
        {"v1", "QELMOVP1", 1, 2, 16, 8, 0, true, ""},
        {"v1 with any codec bytes", "QELMOVP1", 1, 2, 16, 8, 0xDEADBEEF, true, ""},
        {"v1 magic, version 2", "QELMOVP1", 2, 2, 16, 8, kCodecAv1, false, "not an Enhanced movie pack: "},
        {"v2 magic, version 1", "QELMOVP2", 1, 2, 16, 8, kCodecAv1, false, "not an Enhanced movie pack: "},
        {"bad magic", "QELMOVP3", 1, 2, 16, 8, 0, false, "not an Enhanced movie pack: "},
        {"no frames", "QELMOVP1", 1, 0, 16, 8, 0, false, "not an Enhanced movie pack: "},
        {"100001 frames", "QELMOVP1", 1, 100001, 16, 8, 0, false, "not an Enhanced movie pack: "},
        {"100000 frames", "QELMOVP1", 1, 100000, 16, 8, 0, true, ""},
        {"width 8193", "QELMOVP1", 1, 2, 8193, 8, 0, false, "not an Enhanced movie pack: "},
        {"height 0", "QELMOVP1", 1, 2, 16, 0, 0, false, "not an Enhanced movie pack: "},
        {"8192 x 8192", "QELMOVP1", 1, 2, 8192, 8192, 0, true, ""},
        {"v2 other codec", "QELMOVP2", 2, 2, 16, 8, 0x39505641, false, "unknown codec in movie pack: "},
        {"v2", "QELMOVP2", 2, 2, 16, 8, kCodecAv1, true, ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::vector<std::uint8_t> bytes(64, 0);
        std::memcpy(bytes.data(), c.magic, 8);
        fx::put32(bytes, 8, c.version);
        fx::put32(bytes, 12, c.frames);
        fx::put32(bytes, 16, c.width);
        fx::put32(bytes, 20, c.height);
        fx::put32(bytes, 44, c.codec);
        // A count outside 1 to 100000 is refused, so one frame's tables are enough for it. An
        // accepted count needs full tables, or open would fail for a reason the case does not
        // mean.
        const std::uint32_t n = c.frames > 0 && c.frames <= 100000 ? c.frames : 1;
        for (std::uint32_t i = 0; i <= n; ++i) fx::push64(bytes, 0);  // all frames empty
        for (std::uint32_t i = 0; i < n; ++i) fx::push32(bytes, 1);
        const auto path = dir.path() / "m.qelmv";
        fx::write_bytes(path, bytes);
        PackReader reader;
        std::string error;
        EXPECT_EQ(reader.open(path, &error), c.opens) << c.what << ": " << error;
        EXPECT_EQ(reader.is_open(), c.opens) << c.what;
        if (!c.opens) {
            EXPECT_EQ(error, c.message + path.string()) << c.what;
        } else {
            EXPECT_EQ(reader.frame_count(), c.frames) << c.what;
        }
    }
}

TEST(MoviePack, TableChecks) {
    ScratchDir dir;
    const auto path = dir.path() / "m.qelmv";
    // Payloads of 3 and 2 bytes behind 64 header, 24 offset and 8 flag bytes give the offsets 96,
    // 99 and 101. The first flag sits at 64 + 24.
    const fx::Frames two{{{1, 2, 3}, {4, 5}}, {1, 0}};
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* message;
    };
    // Replacing 99 by 10 puts the second offset below the first, and 100000 lies beyond the
    // 101-byte file. A first flag of 2 shows that nonzero is not enough. A cut at 84 bytes ends
    // inside the third offset; a cut at 40 ends inside the header, which gives the other message.
    const std::vector<Case> cases = {
        {"decreasing offset", [](auto& b) { fx::put32(b, 64 + 8, 10); }, "damaged Enhanced movie pack: "},
        {"offset past the file", [](auto& b) { fx::put32(b, 64 + 16, 100000); }, "damaged Enhanced movie pack: "},
        {"frame 0 not a key frame", [](auto& b) { fx::put32(b, 64 + 24, 2); }, "damaged Enhanced movie pack: "},
        {"tables cut short", [](auto& b) { b.resize(64 + 20); }, "damaged Enhanced movie pack: "},
        {"header cut short", [](auto& b) { b.resize(40); }, "not an Enhanced movie pack: "},
    };
    for (const auto& c : cases) {
        auto bytes = fx::pack_bytes(2, 16, 8, two);
        c.damage(bytes);
        fx::write_bytes(path, bytes);
        PackReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(path, &error)) << c.what;
        EXPECT_EQ(error, c.message + path.string()) << c.what;
        std::vector<std::uint8_t> out;
        EXPECT_FALSE(reader.read(0, out)) << c.what;
    }
    PackReader reader;
    std::string error;
    EXPECT_FALSE(reader.open(dir.path() / "absent.qelmv", &error));
    EXPECT_EQ(error, "cannot open " + (dir.path() / "absent.qelmv").string());
}

TEST(MoviePack, ReadsPayloadsAndEmptyFrames) {
    ScratchDir dir;
    const auto path = dir.path() / "m.qelmv";
    // The offsets are 96, 99, 99 and 100. Opening does not decode payloads, so these bytes need
    // not be pictures.
    fx::write_bytes(path, fx::pack_bytes(1, 4, 4, fx::Frames{{{1, 2, 3}, {}, {9}}, {}}));
    PackReader reader;
    ASSERT_TRUE(reader.open(path, nullptr));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(reader.read(0, out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_TRUE(reader.read(1, out));  // equal neighbouring offsets
    EXPECT_TRUE(out.empty());
    std::vector<std::uint8_t> rgba(4 * 4 * 4);
    // An empty frame can be read but holds no picture, so the index that succeeds in read fails
    // here.
    EXPECT_FALSE(reader.decode_rgba(1, rgba.data(), 16));
    ASSERT_TRUE(reader.read(2, out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9}));
    // The offset table does have an entry 3, the end mark 100, but it must not count as a frame.
    EXPECT_FALSE(reader.read(3, out));
}

TEST(MoviePack, FailedReopenClosesTheReader) {
    ScratchDir dir;
    const auto good = dir.path() / "good.qelmv", bad = dir.path() / "bad.qelmv";
    fx::write_bytes(good, fx::pack_bytes(1, 4, 4, fx::Frames{{{1}}, {}}));
    fx::write_bytes(bad, std::vector<std::uint8_t>(80, 0));
    PackReader reader;
    ASSERT_TRUE(reader.open(good, nullptr));
    EXPECT_FALSE(reader.open(bad, nullptr));
    std::vector<std::uint8_t> out;
    // Keeping the first pack open would let this read succeed with a payload from the wrong file.
    EXPECT_FALSE(reader.read(0, out));
    EXPECT_EQ(reader.frame_count(), 0u);
}

TEST(MoviePack, PictureBeyondTheMemoryBudgetIsRefused) {
    ScratchDir dir;
    const auto path = dir.path() / "m.qelmv";
    fx::write_bytes(path, fx::pack_bytes(1, 1024, 768, fx::Frames{{{1}}, {}}));
    PackReader reader;
    // A 1024 x 768 RGBA picture takes 3145728 bytes, so this budget is one byte short. It is set
    // before open, where the check happens.
    reader.set_memory_budget(1024 * 768 * 4 - 1);
    std::string error;
    EXPECT_FALSE(reader.open(path, &error));
    EXPECT_NE(error.find(path.string()), std::string::npos);
    reader.set_memory_budget(2 * 1024 * 768 * 4);
    EXPECT_TRUE(reader.open(path, &error));
}

// ---- WebP ------------------------------------------------------------------

TEST(MoviePackWebp, DecodesEveryFrameExactly) {
    ScratchDir dir;
    const int w = 24, h = 10;
    const auto path = dir.path() / "m.qelmv";
    fx::write_bytes(path, fx::pack_bytes(1, w, h, webp_frames(w, h, 3)));
    PackReader reader;
    ASSERT_TRUE(reader.open(path, nullptr));
    for (int i : {2, 0, 1}) {
        // A wider stride leaves the padding alone.
        const std::uint64_t stride = 4 * w + 8;
        // A row is 96 bytes of picture plus 8 of padding. The 0xAB fill lets a write past the
        // pixels show up.
        std::vector<std::uint8_t> out(stride * h, 0xAB);
        ASSERT_TRUE(reader.decode_rgba(static_cast<std::uint32_t>(i), out.data(), stride)) << i;
        const auto want = fx::pattern_rgba(w, h, i);
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(0, std::memcmp(&out[y * stride], &want[4 * w * y], 4 * w)) << "frame " << i << " row " << y;
            EXPECT_EQ(out[y * stride + 4 * w], 0xAB);
        }
    }
}

TEST(MoviePackWebp, APictureOfAnotherSizeIsRefused) {
    ScratchDir dir;
    const auto path = dir.path() / "m.qelmv";
    fx::Frames f;
    f.payloads.push_back(fx::webp_lossless(fx::pattern_rgba(8, 6, 1), 8, 6));
    // The header promises 16 x 6 but the picture is 8 x 6. Opening succeeds and the mismatch comes
    // out at the decode, which must refuse rather than leave rows half filled.
    fx::write_bytes(path, fx::pack_bytes(1, 16, 6, f));
    PackReader reader;
    ASSERT_TRUE(reader.open(path, nullptr));
    std::vector<std::uint8_t> rgba(16 * 6 * 4);
    EXPECT_FALSE(reader.decode_rgba(0, rgba.data(), 16 * 4));
}

// ---- AV1 -------------------------------------------------------------------

TEST(MoviePackAv1, LosslessGrayFramesDecodeToTheirLuma) {
    ScratchDir dir;
    const int w = 32, h = 16;
    const auto path = dir.path() / "m.qelmv";
    // The empty braces take the fixture's defaults: 8-bit, 4:2:0, lossless, and a forced key frame
    // at 0 only. Frames 1 to 3 therefore need the decoder's state from earlier frames.
    auto frames = fx::encode_av1(gray_sequence(w, h, 4), w, h, {});
    fx::write_bytes(path, fx::pack_bytes(2, w, h, frames));
    PackReader reader;
    ASSERT_TRUE(reader.open(path, nullptr));
    std::vector<std::uint8_t> out(4 * w * h);
    for (std::uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(reader.decode_rgba(i, out.data(), 4 * w)) << i;
        // The luma runs 20, 45, 70, 95 and must come out unchanged, which holds only for a
        // full-range conversion.
        const std::uint8_t v = static_cast<std::uint8_t>(20 + 25 * i);
        EXPECT_EQ(pixel(out, w, 0, 0), (std::array<std::uint8_t, 4>{v, v, v, 255})) << i;
        EXPECT_EQ(pixel(out, w, w - 1, h - 1), (std::array<std::uint8_t, 4>{v, v, v, 255})) << i;
    }
}

TEST(MoviePackAv1, BlackAndWhiteAndTenBit) {
    struct Case {
        int depth;
        unsigned y, chroma;
        std::uint8_t expect;
    };
    // Neutral chroma is 128 at 8 bits and 512 at 10. Ten-bit luma is scaled by 255 / 1023, so 1023
    // gives 255 and 512 gives 127.6, which rounds to 128.
    const std::vector<Case> cases = {
        {8, 0, 128, 0}, {8, 255, 128, 255}, {10, 1023, 512, 255}, {10, 512, 512, 128}};
    for (const auto& c : cases) {
        ScratchDir dir;
        const int w = 16, h = 16;
        const auto path = dir.path() / "m.qelmv";
        fx::Av1Options o;
        o.bit_depth = c.depth;
        auto frames = fx::encode_av1({fx::flat_yuv(w, h, c.y, c.chroma, c.chroma)}, w, h, o);
        fx::write_bytes(path, fx::pack_bytes(2, w, h, frames));
        PackReader reader;
        ASSERT_TRUE(reader.open(path, nullptr));
        std::vector<std::uint8_t> out(4 * w * h);
        ASSERT_TRUE(reader.decode_rgba(0, out.data(), 4 * w)) << c.depth << " " << c.y;
        EXPECT_EQ(pixel(out, w, 5, 7), (std::array<std::uint8_t, 4>{c.expect, c.expect, c.expect, 255}))
            << c.depth << "-bit luma " << c.y;
    }
}

// Ten frames form three groups, starting at key frames 0, 4 and 8. The gray level tells which
// frame came out, and frames_sent tells how much decoding it took.
TEST(MoviePackAv1, KeyFrameSeeksLandOnTheWantedFrame) {
    ScratchDir dir;
    const int w = 16, h = 16, n = 10;
    const auto path = dir.path() / "m.qelmv";
    fx::Av1Options o;
    o.key_frames = {0, 4, 8};
    auto frames = fx::encode_av1(gray_sequence(w, h, n), w, h, o);
    // The counts below hold only if the encoder placed its key frames exactly here, so the test
    // stops if it did not.
    ASSERT_EQ(frames.key_flags, (std::vector<std::uint32_t>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
    fx::write_bytes(path, fx::pack_bytes(2, w, h, frames));
    PackReader reader;
    ASSERT_TRUE(reader.open(path, nullptr));
    std::vector<std::uint8_t> out(4 * w * h);
    // EXPECT is used because ASSERT cannot return from a lambda that yields an int. The first byte
    // is red, which equals the luma for gray.
    auto luma_of = [&](std::uint32_t i) {
        EXPECT_TRUE(reader.decode_rgba(i, out.data(), 4 * w)) << i;
        return static_cast<int>(out[0]);
    };
    // Forward play sends every frame once.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(luma_of(static_cast<std::uint32_t>(i)), 20 + 25 * i);
    // Up to four extra sends are allowed. Restarting at the key frame for each request would take
    // 1 + 2 + 3 + 4 + 1 + 2 = 13 and break the limit.
    EXPECT_LE(reader.frames_sent(), 6u + 4u);
    const auto sent_forward = reader.frames_sent();
    // Back to 1 restarts from key frame 0: frames 0 and 1 go again.
    EXPECT_EQ(luma_of(1), 45);
    EXPECT_GE(reader.frames_sent(), sent_forward + 2);
    // A jump ahead past key frame 8 starts there, not at frame 2.
    const auto before_jump = reader.frames_sent();
    EXPECT_EQ(luma_of(9), 20 + 25 * 9);
    // The two sends are frames 8 and 9; going on from frame 2 would take eight.
    EXPECT_LE(reader.frames_sent() - before_jump, 2u);
    // Back within a group: frame 6 from key frame 4.
    EXPECT_EQ(luma_of(6), 170);
    EXPECT_EQ(luma_of(7), 195);
    // Reopening starts over at a key frame.
    ASSERT_TRUE(reader.open(path, nullptr));
    EXPECT_EQ(luma_of(5), 145);
}

TEST(MoviePackAv1, WrongLayoutOrSizeFailsAndTheNextDecodeRecovers) {
    ScratchDir dir;
    const int w = 16, h = 16;
    {
        fx::Av1Options o;
        // This option and the last argument of flat_yuv must agree, because the encoder then reads
        // full-size chroma planes.
        o.i444 = true;
        auto frames = fx::encode_av1({fx::flat_yuv(w, h, 90, 128, 128, true)}, w, h, o);
        fx::write_bytes(dir.path() / "444.qelmv", fx::pack_bytes(2, w, h, frames));
        PackReader reader;
        // The chroma layout comes out only when a frame is decoded, so open succeeds and
        // decode_rgba fails.
        ASSERT_TRUE(reader.open(dir.path() / "444.qelmv", nullptr));
        std::vector<std::uint8_t> out(4 * w * h);
        EXPECT_FALSE(reader.decode_rgba(0, out.data(), 4 * w));
    }
    // Frame 1 is coded at another size than the header's; frames 0 and 2
    // decode around it.
    auto a = fx::encode_av1(gray_sequence(w, h, 1), w, h, {});
    auto b = fx::encode_av1({fx::flat_yuv(32, 16, 77, 128, 128)}, 32, 16, {});
    auto c = fx::encode_av1({fx::flat_yuv(w, h, 200, 128, 128)}, w, h, {});
    // Each picture comes from an encoder run of its own and so is a key frame, which lets the
    // three payloads share one pack with their flags set.
    fx::Frames mixed{{a.payloads[0], b.payloads[0], c.payloads[0]}, {1, 1, 1}};
    fx::write_bytes(dir.path() / "mixed.qelmv", fx::pack_bytes(2, w, h, mixed));
    PackReader reader;
    ASSERT_TRUE(reader.open(dir.path() / "mixed.qelmv", nullptr));
    std::vector<std::uint8_t> out(4 * w * h);
    ASSERT_TRUE(reader.decode_rgba(0, out.data(), 4 * w));
    EXPECT_EQ(out[0], 20);
    // The 32 x 16 picture does not match the 16 x 16 header. The failure must not leave the
    // decoder stuck, going forwards or back to the start.
    EXPECT_FALSE(reader.decode_rgba(1, out.data(), 4 * w));
    ASSERT_TRUE(reader.decode_rgba(2, out.data(), 4 * w));
    EXPECT_EQ(out[0], 200);
    ASSERT_TRUE(reader.decode_rgba(0, out.data(), 4 * w));
    EXPECT_EQ(out[0], 20);
}

TEST(MoviePackAv1, GarbagePayloadFailsWithoutCrashing) {
    ScratchDir dir;
    // Frame 0 holds 300 filler bytes, and frame 1 is empty and not a key frame, so it has neither
    // data of its own nor a decodable frame before it.
    fx::Frames f{{std::vector<std::uint8_t>(300, 0x5A), {}}, {1, 0}};
    fx::write_bytes(dir.path() / "m.qelmv", fx::pack_bytes(2, 16, 16, f));
    PackReader reader;
    ASSERT_TRUE(reader.open(dir.path() / "m.qelmv", nullptr));
    std::vector<std::uint8_t> out(4 * 16 * 16);
    EXPECT_FALSE(reader.decode_rgba(0, out.data(), 64));
    EXPECT_FALSE(reader.decode_rgba(1, out.data(), 64));
}

// ---- colour conversion -----------------------------------------------------

TEST(MovieColour, ChromaIsSitedBetweenLumaColumns) {
    // 4 x 2 picture, one chroma row: Cr 128 then 228 (offsets 0 and 100).
    const std::uint8_t y[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    const std::uint8_t u[2] = {128, 128};
    // The chroma samples lie midway between columns, at x = 0.5 and x = 2.5. Column 1 is a quarter
    // of the way from the first to the second, hence 25; columns 0 and 3 lie outside and take the
    // nearest sample.
    const std::uint8_t v[2] = {128, 228};
    // After the planes come the luma and chroma strides in bytes, then width, height and bit
    // depth.
    YuvPlanes p{y, u, v, 4, 2, 4, 2, 8};
    std::vector<std::uint8_t> out(4 * 4 * 2);
    convert_yuv420_to_rgba(p, out.data(), 16);
    // Cr at x = 0..3 is 0, 25, 75, 100: R = 100 + 1.5748 Cr, G = 100 - 0.468124 Cr.
    const std::uint8_t r[4] = {100, 139, 218, 255}, g[4] = {100, 88, 65, 53};
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x) {
            // At x = 1 red is 100 + 39.37, so 139; at x = 3 it is 257.48 and clamps to 255.
            EXPECT_EQ(out[row * 16 + 4 * x + 0], r[x]) << x;
            EXPECT_EQ(out[row * 16 + 4 * x + 1], g[x]) << x;
            EXPECT_EQ(out[row * 16 + 4 * x + 2], 100) << x;
            EXPECT_EQ(out[row * 16 + 4 * x + 3], 255) << x;
        }
}

TEST(MovieColour, RowsBlendTheirTwoChromaRows) {
    // 1 x 4 picture, chroma rows Cb 128 and 228: Cb at y = 0..3 is 0, 25, 75, 100.
    const std::uint16_t y[4] = {400, 400, 400, 400};  // 10-bit samples
    const std::uint16_t u[2] = {512, 912};
    const std::uint16_t v[2] = {512, 512};
    YuvPlanes p{y, u, v, 2, 2, 1, 4, 10};
    std::vector<std::uint8_t> out(16);
    convert_yuv420_to_rgba(p, out.data(), 4);
    const float s = 255.0f / 1023.0f;
    // Offsets from 512 in 10-bit units, four times the 8-bit ones: 912 - 512 = 400, and a quarter
    // of that is 100.
    const float cb[4] = {0, 100, 300, 400};
    for (int row = 0; row < 4; ++row) {
        // The sum is made in 10-bit units, then scaled and rounded by adding 0.5 before
        // truncation. Row 1 gives 585.56 * 0.24927 + 0.5 = 146.46, so 146; row 3 would be about
        // 285 and clamps to 255.
        const int b = static_cast<int>(std::min((400 + 1.8556f * cb[row]) * s + 0.5f, 255.0f));
        const int g = static_cast<int>((400 - 0.187324f * cb[row]) * s + 0.5f);
        EXPECT_EQ(out[4 * row + 2], b) << row;
        EXPECT_EQ(out[4 * row + 1], g) << row;
        EXPECT_EQ(out[4 * row + 0], static_cast<int>(400 * s + 0.5f)) << row;
    }
}

}  // namespace
}  // namespace qel::movies
