// Captures and frame dumps: the PPM conversion of scRGB and HDR10 pixels,
// the raw and HUD-free file forms, the block average, a 300-frame dump
// with its records and sizes, and the output guard and temporary-file
// handling of every file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "runtime/gpu/presenter/presenter_capture.h"
#include "runtime/platform/files/output_path_guard.h"

namespace qel::gpu {
namespace {

namespace fs = std::filesystem;

// Feeds small hand-made pictures to the capture code and compares the resulting bytes with values
// worked out by hand. The conversion and format tests stay in memory; those that write files use a
// fixture that gives each test an empty directory and removes it afterwards. Half floats for the
// scRGB input are built here, and files are read back as raw bytes. Dumps are written through
// FrameDump and read through read_frame_dump, with file sizes and record marks checked separately
// so that a mistake shared by writer and reader would still show.
std::uint16_t half(float v) {
    // Exact for the values used here (powers of two and small integers).
    if (std::isinf(v)) return v > 0 ? 0x7C00 : 0xFC00;
    // Zero needs its own answer: frexp gives it mantissa 0, and the formula below would turn that
    // into 0xFC00, the half for minus infinity.
    if (v == 0) return 0;
    std::uint16_t sign = v < 0 ? 0x8000 : 0;
    v = std::fabs(v);
    int e;
    const float m = std::frexp(v, &e);  // v = m 2^e, m in [0.5, 1)
    // frexp's mantissa lies in [0.5, 1) while a half stores 1.x with a bias of 15, hence 14 here
    // and the doubling. For 40 = 0.625 x 2^6 the exponent field is 20 and the fraction (1.25 - 1)
    // x 1024 = 256, giving 0x5100.
    return std::uint16_t(sign | std::uint16_t((e + 14) << 10) | std::uint16_t(std::lround((m * 2 - 1) * 1024)));
}

std::string read_file(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, so the comparison fails and nothing
    // is thrown.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CaptureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("qel_capture_test_" + std::to_string(getpid()));
        // Clears what an interrupted run with the same process id may have left; a missing
        // directory is no error.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST(PpmConversion, ScRgbChannelsScaleByPaperWhiteAndClamp) {
    // In scRGB 1.0 is 80 nits, so the value is scaled by 80 / paper and encoded with a 2.2 gamma.
    // At paper white 200, 1.0 becomes 0.4, and 0.4^(1/2.2) x 255 = 168. Likewise 0.5 at 80 gives
    // 186. Results above 1 end at 255 and negative ones at 0.
    struct Case {
        float value, paper;
        std::uint8_t expected;
    } cases[] = {{1.0f, 80, 255},   {1.0f, 200, 168}, {INFINITY, 200, 255}, {40.0f, 80, 255},
                 {-1.0f, 80, 0},    {0.0f, 80, 0},    {0.5f, 80, 186},      {1.0f, 0.5f, 255}};
    for (const Case& c : cases) {
        const std::uint16_t px[4] = {half(c.value), half(c.value), half(c.value), half(1)};
        std::uint8_t rgb[3];
        ppm_pixel(reinterpret_cast<const std::uint8_t*>(px), Format::r16g16b16a16_float, OutputFormat::scrgb, c.paper, rgb);
        EXPECT_EQ(rgb[0], c.expected) << c.value << " at paper white " << c.paper;
        EXPECT_EQ(rgb[2], c.expected);
    }
    EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24)) << "subnormal";
    EXPECT_EQ(half_to_float(0x7E00), 65504.0f) << "not-a-number reads as the largest half";
    EXPECT_EQ(half_to_float(0xFC00), -65504.0f);
}

TEST(PpmConversion, Hdr10CodesDecodeWithTheSt2084Curve) {
    // Packs one pixel with red in the lowest ten bits, then green and blue, and the two alpha bits
    // set at the top.
    auto word = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 10 | b << 20 | 3u << 30; };
    struct Case {
        std::uint32_t code;
        float paper;
        // Code 1023 is 10000 nits, so it reaches full white at any paper white up to 10000; the
        // row with 10000 is the exact limit, a ratio of 1.
        std::uint8_t expected;
    } cases[] = {{0, 200, 0}, {1023, 200, 255}, {1023, 10000, 255}, {1023, 80, 255}};
    for (const Case& c : cases) {
        const std::uint32_t px = word(c.code, c.code, c.code);
        std::uint8_t rgb[3];
        ppm_pixel(reinterpret_cast<const std::uint8_t*>(&px), Format::r10g10b10a2_unorm, OutputFormat::hdr10, c.paper, rgb);
        EXPECT_EQ(rgb[1], c.expected) << c.code << " at paper white " << c.paper;
    }
    EXPECT_NEAR(pq_to_nits(1023), 10000.0, 1e-6);
    EXPECT_NEAR(pq_to_nits(520), 100.0, 3.0) << "code 520 is about 100 nits";
    // A 10-bit RGBA word in sdr output is not decoded as PQ.
    const std::uint8_t sdr[4] = {10, 20, 30, 255};
    std::uint8_t rgb[3];
    // Eight-bit output keeps its bytes and their order; the paper white of 200 has no effect on
    // them.
    ppm_pixel(sdr, Format::r8g8b8a8_unorm, OutputFormat::sdr8, 200, rgb);
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(rgb[2], 30);
}

TEST(CaptureFormat, RawPathsAreThoseOfFiveOrMoreCharactersEndingInLowerCaseRaw) {
    EXPECT_TRUE(is_raw_capture_path("a.raw"));
    EXPECT_TRUE(is_raw_capture_path("/tmp/x/frame.raw"));
    EXPECT_FALSE(is_raw_capture_path(".raw"));
    EXPECT_FALSE(is_raw_capture_path("a.RAW"));
    EXPECT_FALSE(is_raw_capture_path("a.ppm"));
}

TEST(CaptureFormat, ARawScRgbCaptureHasItsHeaderAndUnpaddedRows) {
    // A row holds 1920 x 8 = 15360 bytes of pixels, followed by 256 bytes of padding that must not
    // reach the file.
    const std::uint32_t w = 1920, h = 1080, pitch = 15360 + 256;  // padded rows in the read-back
    std::vector<std::uint8_t> mem(std::size_t(pitch) * h);
    // Marks the first byte of each row with its number, modulo 256, so the file shows where a row
    // begins.
    for (std::uint32_t y = 0; y < h; ++y) mem[std::size_t(y) * pitch] = std::uint8_t(y);
    const auto bytes = capture_file_bytes("shot.raw", {mem.data(), w, h, pitch, Format::r16g16b16a16_float},
                                          OutputFormat::scrgb, 200);
    const std::string header = "QELBB 1920 1080 10 15360\n";
    ASSERT_EQ(bytes.size(), header.size() + std::size_t(15360) * 1080);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(header.size())), header);
    // With the padding kept, row 7 would start 7 x 256 = 1792 bytes later and this byte would be
    // 0.
    EXPECT_EQ(bytes[header.size() + 15360 * 7], 7) << "row 7 starts right after row 6";
}

TEST(CaptureFormat, PpmAndHudFreeFilesCarryTheirHeadersAndRowsTopFirst) {
    // The fourth byte of each pixel is 9, a value that also occurs as a colour. The PPM drops it
    // and has 12 bytes of pixels; the HUD-free file keeps it and has 16.
    const std::uint8_t px[2 * 2 * 4] = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9};
    const auto ppm = capture_file_bytes("shot.ppm", {px, 2, 2, 8, Format::r8g8b8a8_unorm}, OutputFormat::sdr8, 200);
    const std::string want = std::string("P6\n2 2\n255\n") + std::string("\1\2\3\4\5\6\7\x8\x9\xA\xB\xC", 12);
    EXPECT_EQ(std::string(ppm.begin(), ppm.end()), want);
    const auto rgba = rgba_file_bytes({px, 2, 2, 8, Format::r8g8b8a8_unorm});
    EXPECT_EQ(std::string(rgba.begin(), rgba.begin() + 12), "QELRGBA 2 2\n");
    EXPECT_EQ(rgba.size(), 12u + 16u);
    // The frame number and the suffix go after the whole name, extension included.
    EXPECT_EQ(hud_free_file_name("/c/shot.ppm", 121, ".hudless.rgba"), "/c/shot.ppm.121.hudless.rgba");
}

TEST(DumpDownscale, BlockAveragesRoundToNearest) {
    auto mean_of = [](std::array<std::uint8_t, 4> v) {
        std::uint8_t px[2 * 2 * 4] = {};
        // Fills the red byte of each of the four pixels, so the result's first byte is their mean
        // alone.
        for (int i = 0; i < 4; ++i) px[i * 4] = v[std::size_t(i)];
        std::uint32_t w, h;
        const auto out = box_downscale({px, 2, 2, 8, Format::r8g8b8a8_unorm}, 2, w, h);
        EXPECT_EQ(w, 1u);
        EXPECT_EQ(h, 1u);
        return out[0];
    };
    // The sums are 7, 6, 5 and 1020 over four pixels: 1.75 and the exact half 1.5 go up to 2, 1.25
    // goes down to 1, and 1020 shows that the sum is not kept in eight bits.
    EXPECT_EQ(mean_of({1, 2, 2, 2}), 2);
    EXPECT_EQ(mean_of({1, 1, 2, 2}), 2);
    EXPECT_EQ(mean_of({1, 1, 1, 2}), 1);
    EXPECT_EQ(mean_of({255, 255, 255, 255}), 255);
}

TEST_F(CaptureFiles, ADumpOf300FramesHoldsTheRightRecordsAndSizes) {
    const std::uint32_t w = 1920, h = 1080;
    std::vector<std::uint8_t> back(std::size_t(w) * h * 4, 0);
    const fs::path path = dir / "frames.qeldump";
    {
        // The temporary stream closes at the end of the statement, so the older dump is on disk
        // before the new one is opened.
        std::ofstream(path) << "an older dump";
        FrameDump dump(path.string(), 4, nullptr);
        for (std::uint32_t f = 0; f < 300; ++f) {
            // Ten different pictures with the values 1 to 10. Content, identity and the fresh mark
            // change in the same frames, so this test does not show which of them decides whether
            // a record is marked same.
            if (f % 30 == 0) std::memset(back.data(), int(f / 30 + 1), back.size());  // new content every 30 frames
            DumpRecordInfo info;
            info.frame = f;
            info.time = 10.0 + f / 60.0;
            info.state = 0x100 + f;
            info.field = f & 1;
            info.fresh = f % 30 == 0;
            info.identity = f / 30;
            dump.append(info, {back.data(), w, h, w * 4, Format::r8g8b8a8_unorm});
            if (f == 150) {
                EXPECT_EQ(read_file(path), "an older dump") << "the old dump stays whole until the new one is done";
            }
        }
        EXPECT_EQ(dump.records(), 300u);
        ASSERT_TRUE(dump.close());
    }
    const std::size_t pixels = 480 * 270 * 3;
    EXPECT_EQ(pixels, 388800u);
    // Each frame has a header, but just the ten new pictures carry pixels: 300 x 38 + 10 x 388800
    // = 3899400 bytes.
    EXPECT_EQ(fs::file_size(path), 300 * kDumpRecordHeaderBytes + 10 * pixels);
    const auto records = read_frame_dump(path);
    ASSERT_EQ(records.size(), 300u);
    for (std::uint32_t f = 0; f < 300; ++f) {
        const DumpRecord& r = records[f];
        SCOPED_TRACE(f);
        EXPECT_EQ(r.frame, f);
        EXPECT_EQ(r.state, 0x100 + f);
        EXPECT_EQ(r.field, f & 1);
        EXPECT_EQ(r.width, 480);
        EXPECT_EQ(r.height, 270);
        EXPECT_EQ(r.identity, f / 30);
        EXPECT_DOUBLE_EQ(r.time, 10.0 + f / 60.0);
        EXPECT_EQ(r.fresh, f % 30 == 0);
        EXPECT_EQ(r.same, f % 30 != 0);
        if (!r.same) {
            ASSERT_EQ(r.pixels.size(), pixels);
            // Averaging blocks of one value returns that value, so any byte of the picture would
            // do; the middle one is read.
            EXPECT_EQ(r.pixels[pixels / 2], f / 30 + 1);
        }
        // Stops at the first bad record, so one shifted field does not report hundreds of
        // failures.
        if (HasFailure()) break;
    }
    // The file's bytes for frame 1: a header alone, 38 bytes, magic first.
    const std::string raw = read_file(path);
    EXPECT_EQ(raw.substr(0, 4), "QELF");
    EXPECT_EQ(raw.substr(kDumpRecordHeaderBytes + pixels, 4), "QELF");
}

TEST_F(CaptureFiles, AScaleLargerThanThePictureGivesEmptyRecordsMarkedSame) {
    const fs::path path = dir / "tiny.dump";
    std::vector<std::uint8_t> back(8 * 4 * 4, 7);
    // 8 x 4 pixels in blocks of 16 leave 8 / 16 = 0 columns and 0 rows, so the record is a header
    // with no pixels.
    FrameDump dump(path.string(), 16, nullptr);
    dump.append({}, {back.data(), 8, 4, 32, Format::r8g8b8a8_unorm});
    ASSERT_TRUE(dump.close());
    const auto records = read_frame_dump(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].width, 0);
    EXPECT_EQ(records[0].height, 0);
    EXPECT_TRUE(records[0].same);
    EXPECT_EQ(fs::file_size(path), kDumpRecordHeaderBytes);
}

TEST_F(CaptureFiles, TheOutputGuardRefusesAnInputAndTheTargetIsLeftAsItWas) {
    const fs::path input = dir / "game.chd";
    std::ofstream(input) << "disk";
    OutputPathGuard guard;
    guard.add_input(input.string(), "disk image", false);
    std::string error;
    EXPECT_FALSE(write_guarded_file(input.string(), kCaptureRole, &guard, {1, 2, 3}, &error));
    EXPECT_NE(error.find("would overwrite immutable input: disk image"), std::string::npos) << error;
    EXPECT_EQ(read_file(input), "disk");
    // The refusal comes from the constructor, before a frame is appended, and the input must still
    // be whole afterwards.
    EXPECT_THROW(FrameDump(input.string(), 4, &guard), std::runtime_error);
    EXPECT_EQ(read_file(input), "disk");

    const fs::path shot = dir / "shot.ppm";
    EXPECT_TRUE(write_guarded_file(shot.string(), kCaptureRole, &guard, {1, 2, 3}));
    EXPECT_EQ(read_file(shot), std::string("\1\2\3", 3));
    // The directory does not exist, so the write fails with a false result and no exception.
    EXPECT_FALSE(write_guarded_file((dir / "missing" / "shot.ppm").string(), kCaptureRole, &guard, {1}, &error));
    // Runs after a refused, a successful and a failed write, so it covers the clean-up of all
    // three.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file is left behind";
}

TEST_F(CaptureFiles, WithoutTheRunsGuardALinkedTargetIsStillRefused) {
    const fs::path elsewhere = dir / "precious.txt";
    std::ofstream(elsewhere) << "keep";
    const fs::path link = dir / "shot.ppm";
    fs::create_symlink(elsewhere, link);
    std::string error;
    // With no guard given the link itself is the reason to refuse: writing through it would change
    // a file somewhere else.
    EXPECT_FALSE(write_guarded_file(link.string(), kCaptureRole, nullptr, {1, 2, 3}, &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_THROW(FrameDump(link.string(), 4, nullptr), std::runtime_error);
    EXPECT_EQ(read_file(elsewhere), "keep");
}

TEST_F(CaptureFiles, ATruncatedOrForeignDumpIsReportedNotMisread) {
    const fs::path path = dir / "bad.dump";
    // The right mark but 14 bytes in all, fewer than one header's 38.
    std::ofstream(path, std::ios::binary) << "QELF" << std::string(10, '\0');
    EXPECT_THROW(read_frame_dump(path), std::runtime_error);
    // Opening the file again empties it. Now the length fits one header exactly and the mark is
    // wrong, so the length check alone cannot catch it.
    std::ofstream(path, std::ios::binary) << std::string(38, 'x');
    EXPECT_THROW(read_frame_dump(path), std::runtime_error);
}

}  // namespace
}  // namespace qel::gpu
