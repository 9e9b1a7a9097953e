// Voodoo2 register-stream recorder: the QELVDMP1 file read back record by
// record, batching and runs, the live feed, and the file's error paths.
#include "runtime/graphics/voodoo/voodoo_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/platform/files/output_path_guard.h"
#include "tests/graphics/voodoo/fake_live_renderer.h"
#include "tests/support/text_file.h"

namespace qel::graphics {
namespace {

namespace fs = std::filesystem;
using gpu::testing::FakeLiveLog;
using gpu::testing::FakeLiveRenderer;

// One record as parse() splits it: the kind from the low byte of the record header, and the
// payload. The header's length is not kept, since words.size() holds it.
struct Record {
    unsigned kind;
    std::vector<uint32_t> words;
};

// Reads the whole file as 32-bit words in the host's byte order. A size that is not a multiple of
// 4 fails the expectation, and the division then drops the odd bytes. A file that cannot be opened
// gives an empty vector without a failure here; parse() reports that case as "no header".
std::vector<uint32_t> file_words(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size() % 4, 0u);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Checks the header and splits the rest into records; the stream must end on
// a record boundary.
std::vector<Record> parse(const std::vector<uint32_t>& words) {
    std::vector<Record> records;
    // ADD_FAILURE with a return stands in for ASSERT here, because gtest's fatal assertions need a
    // function that returns void.
    if (words.size() < 4) {
        ADD_FAILURE() << "no header";
        return records;
    }
    // The eight magic bytes fill words 0 and 1, so the first record header is at word 4.
    EXPECT_EQ(std::memcmp(words.data(), "QELVDMP1", 8), 0);
    EXPECT_EQ(words[2], 1u);
    EXPECT_EQ(words[3], 0u);
    size_t i = 4;
    while (i < words.size()) {
        // A record header keeps the kind in its low 8 bits and the payload length, in words, in
        // the upper 24. For example 0x00000D08 is kind 8 with 13 words.
        const uint32_t header = words[i++];
        const size_t count = header >> 8;
        // The index is at most words.size() here, so the subtraction cannot wrap. A count equal to
        // the rest is accepted, which lets the last record end exactly at the end of the file. A
        // longer one stops the loop, and the records read so far are still returned.
        if (count > words.size() - i) {
            ADD_FAILURE() << "record cut short at word " << i;
            break;
        }
        records.push_back({header & 0xFF, std::vector<uint32_t>(words.begin() + i, words.begin() + i + count)});
        i += count;
    }
    return records;
}

// The file's records after the header, as one header-and-payload stream.
std::vector<uint32_t> stream_of(const std::vector<uint32_t>& words) {
    // Needs at least the four header words, since the iterator would otherwise start past the end.
    // The header itself is not checked here; parse() does that.
    return std::vector<uint32_t>(words.begin() + 4, words.end());
}

// Gives each test its own directory and an output path in it. gtest makes a new fixture object per
// test, so inputs that one test adds to the guard do not reach the next one.
struct DumpTest : ::testing::Test {
    fs::path dir;
    fs::path path;
    OutputPathGuard guard;

    void SetUp() override {
        // The process id and the test name together keep test processes running side by side out
        // of each other's directories.
        dir = fs::temp_directory_path() /
              ("qel_voodoo_dump_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // Only the directory is made; the stream file does not exist until a test or a recorder
        // creates it.
        path = dir / "stream.vdmp";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Meant for after the recorder's scope has closed: words still gathered in a batch reach the
    // file at the latest when the recorder is destroyed.
    std::vector<Record> records() { return parse(file_words(path)); }
};

TEST_F(DumpTest, FileStartsWithHeaderResetAndLayoutRecords) {
    {
        // The inner scope destroys the recorder, so its last batch is written before the file is
        // read below.
        VoodooDump dump(path.string(), guard);
        // Carries what has been sent so far between calls; layout() and gamma() compare against it
        // to leave out repeats.
        VoodooDumpSent sent;
        dump.device_created();
        VoodooRaster::DeviceLayout layout;
        layout.row_pixels = 1024;
        layout.color_offsets[0] = 0;
        layout.color_offsets[1] = 0x100000;
        layout.color_offsets[2] = 0xFFFFFFFF;
        layout.aux_offset = 0x200000;
        layout.front_buffer = 1;
        layout.back_buffer = 0;
        layout.lfb_stride_shift = 10;
        layout.y_origin = 383;
        const DumpLayout words = dump_layout_words(layout, 512, 384, 40, 20);
        // The order is row pixels, the three colour offsets, the auxiliary offset, front and back
        // buffer, stride shift and y origin, then the four plain arguments. The offset 0xFFFFFFFF
        // goes through unchanged.
        EXPECT_EQ(words, (DumpLayout{1024, 0, 0x100000, 0xFFFFFFFF, 0x200000, 1, 0, 10, 383, 512, 384, 40, 20}));
        EXPECT_TRUE(dump.layout(sent, words));
        // The same words a second time return false and write nothing, which the file size below
        // confirms: there is room for one layout record only.
        EXPECT_FALSE(dump.layout(sent, words));
    }
    const std::vector<uint32_t> words = file_words(path);
    // Four header words, one word for the reset record, which has no payload, and 14 for the
    // layout: its header and 13 words.
    ASSERT_EQ(words.size(), 4u + 1 + 14);
    // Kind 13 with length 0, then kind 8 with length 13 (0x0D in the upper bits).
    EXPECT_EQ(words[4], 0x0000000Du);
    EXPECT_EQ(words[5], 0x00000D08u);
}

TEST_F(DumpTest, EveryRecordKindIsWrittenAndReadBack) {
    std::vector<uint32_t> checkpoint = {0xC0, 0xC1, 0xC2};
    {
        VoodooDump dump(path.string(), guard);
        VoodooDumpSent sent;
        // Pairs of one kind that follow each other share a record, so these two become a single
        // kind 1 record with four payload words.
        dump.pair(dump_kind::register_write, 0x108, 0x11);
        dump.pair(dump_kind::register_write, 0x220, 0x22);
        dump.swap(0x201, 2);                                       // closes the batch
        dump.pair(dump_kind::register_write, 0x108, 0x33);
        const uint32_t packet[3] = {0x3, 0x1234, 0x5678};
        dump.record(dump_kind::vertex_packet, packet, 3);
        // A run stores its first address once and then only the values, as long as each address is
        // 4 above the last. 0x100, 0x104 and 0x108 become {0x100, 0xA, 0xB, 0xC}; the step to
        // 0x200 breaks the sequence.
        dump.run(dump_kind::texture_run, 0x100, 0xA);
        dump.run(dump_kind::texture_run, 0x104, 0xB);
        dump.run(dump_kind::texture_run, 0x108, 0xC);
        dump.run(dump_kind::texture_run, 0x200, 0xD);              // a new run
        dump.triple(dump_kind::lfb_write, 0x40, 0xFFFF, 0x3);
        dump.triple(dump_kind::lfb_write, 0x44, 0xEEEE, 0xC);
        // The 64-bit arguments are split with the low word first: 0x100000002 is written as 2, 1
        // and 0x300000004 as 4, 3. The flag becomes a word of 1 or 0.
        dump.frame_end(0x100000002ull, 0x300000004ull, 640, 480, true);
        dump.scanout(0, 239, false);
        dump.layout(sent, DumpLayout{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        uint8_t red[32], green[64], blue[32];
        // The three tables start at 0, 0x40 and 0xC0 so that a byte packed from the wrong table or
        // position shows up in the checks.
        for (int i = 0; i < 32; ++i) red[i] = uint8_t(i), blue[i] = uint8_t(0xC0 + i);
        for (int i = 0; i < 64; ++i) green[i] = uint8_t(0x40 + i);
        const DumpGamma gamma = dump_gamma_words(red, green, blue);
        // Four entries go into a word, the lowest index in the low byte. Red takes words 0 to 7,
        // green 8 to 23 and blue 24 to 31, so 128 entries make 32 words.
        EXPECT_EQ(gamma[0], 0x03020100u);
        EXPECT_EQ(gamma[8], 0x43424140u);
        EXPECT_EQ(gamma[31], 0xDFDEDDDCu);
        EXPECT_TRUE(dump.gamma(sent, gamma));
        EXPECT_FALSE(dump.gamma(sent, gamma));                     // unchanged: nothing
        // One changed bit in one entry, 5 to 4, is enough for the whole table to be sent again.
        red[5] ^= 1;
        EXPECT_TRUE(dump.gamma(sent, dump_gamma_words(red, green, blue)));
        dump.run(dump_kind::fifo_run, 0x2000, 0x77);
        dump.run(dump_kind::fifo_run, 0x2004, 0x78);
        dump.init_enable(3);
        dump.pair(dump_kind::lfb_read, 0x80, 0x1234);
        dump.pair(dump_kind::lfb_read, 0x84, 0x5678);
        dump.device_created();
        // A restore writes four records itself: a reset, the layout, the init-enable value and the
        // checkpoint words. The layout is written although the same 13 words were already sent
        // above.
        dump.restored(sent, DumpLayout{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 1, checkpoint);
        EXPECT_TRUE(dump.gamma(sent, gamma));                      // sent again after a restore
    }
    // The records in file order. The gamma records, kind 9, have an empty payload here because the
    // loop below checks only their length.
    const std::vector<Record> expected = {
        {1, {0x108, 0x11, 0x220, 0x22}},
        {5, {0x201, 2}},
        {1, {0x108, 0x33}},
        {2, {0x3, 0x1234, 0x5678}},
        {3, {0x100, 0xA, 0xB, 0xC}},
        {3, {0x200, 0xD}},
        {4, {0x40, 0xFFFF, 0x3, 0x44, 0xEEEE, 0xC}},
        {6, {2, 1, 4, 3, 640, 480, 1}},
        {7, {0, 239, 0}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {9, {}},
        {9, {}},
        {10, {0x2000, 0x77, 0x78}},
        {11, {3}},
        {12, {0x80, 0x1234, 0x84, 0x5678}},
        {13, {}},
        {13, {}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {11, {1}},
        {14, {0xC0, 0xC1, 0xC2}},
        {9, {}},
    };
    const std::vector<Record> got = records();
    // Fatal on purpose: the loop indexes both vectors with one counter, so a difference in length
    // must end the test first.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << "record " << i;
        if (expected[i].kind == 9) {
            EXPECT_EQ(got[i].words.size(), 32u) << "record " << i;
        } else
            EXPECT_EQ(got[i].words, expected[i].words) << "record " << i;
    }
    // Records 10 and 11 are the two gamma tables sent before the restore, which differ by the
    // flipped bit.
    EXPECT_NE(got[10].words, got[11].words);
}

TEST_F(DumpTest, BatchesCloseAfterSixtyFiveThousandWords) {
    {
        VoodooDump dump(path.string(), guard);
        // 32,769 pairs are 65,538 words, one pair more than a batch of 65,536 holds, so the last
        // pair (32768, 32768) has to open a second record.
        for (uint32_t i = 0; i < 32769; ++i) dump.pair(dump_kind::register_write, i, i);
        dump.flush();
        // The address takes one word of the batch, which leaves 65,535 for values. The 65,536th
        // value therefore starts a new run with its own address, 0x100 + 4 * 65535, although the
        // addresses never skip.
        for (uint32_t i = 0; i < 65536; ++i) dump.run(dump_kind::texture_run, 0x100 + 4 * i, i);
    }
    const std::vector<Record> got = records();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].words.size(), 65536u);
    EXPECT_EQ(got[1].words, (std::vector<uint32_t>{32768, 32768}));
    EXPECT_EQ(got[2].words.size(), 65536u);   // address and 65,535 values
    EXPECT_EQ(got[3].words, (std::vector<uint32_t>{0x100 + 4 * 65535, 65535}));
}

TEST_F(DumpTest, OversizedRecordsAreRefusedAndChangeNothing) {
    // The log is shared with the renderer, which the recorder owns, so it can still be read after
    // the recorder has destroyed the renderer.
    auto log = std::make_shared<FakeLiveLog>();
    {
        VoodooDump dump(path.string(), guard, std::make_unique<FakeLiveRenderer>(log));
        dump.pair(dump_kind::register_write, 1, 2);
        // A single word stands behind the huge count given below, so the length has to be refused
        // before any payload is read.
        const uint32_t word = 0;
        try {
            // 1 << 24 is the first length that does not fit the header's 24-bit field; the largest
            // that fits is 0xFFFFFF.
            dump.record(dump_kind::vertex_packet, &word, uint64_t(1) << 24);
            ADD_FAILURE() << "record accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Voodoo2 device: QEL_VOODOO_DUMP record too large");
        }
        // This pair must join the batch opened before the refusal. The file then holds one record
        // {1, 2, 3, 4}, which shows that the refused call neither closed nor altered the batch.
        dump.pair(dump_kind::register_write, 3, 4);
        // The refused record did not reach the live renderer either. The pairs do not count here,
        // as they arrive as append2 calls.
        EXPECT_EQ(log->count("record"), 0u);
    }
    const std::vector<Record> got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].words, (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(DumpTest, LiveFeedWithoutFileGetsEveryItemAndPublishesAtFrameEnd) {
    auto log = std::make_shared<FakeLiveLog>();
    // Built from a renderer alone, the recorder has no file, and each item goes straight to the
    // renderer.
    VoodooDump dump(std::make_unique<FakeLiveRenderer>(log));
    EXPECT_FALSE(dump.has_file());
    dump.pair(dump_kind::register_write, 0x108, 1);
    dump.triple(dump_kind::lfb_write, 4, 5, 6);
    dump.run(dump_kind::fifo_run, 0x40, 7);
    dump.pair(dump_kind::lfb_read, 8, 9);
    dump.swap(1, 0);
    EXPECT_EQ(log->count("publish"), 0u);   // no file batches: the renderer publishes itself
    dump.frame_end(1, 2, 3, 4, false);
    // Four appends, the swap, the frame end and the publish make seven calls. The check allows
    // more, since the fixed positions below cover the first six and the last.
    ASSERT_GE(log->calls.size(), 7u);
    EXPECT_EQ(log->calls[0].op, "append2");
    EXPECT_EQ(log->calls[1].op, "append3");
    EXPECT_EQ(log->calls[2].op, "append_run");
    EXPECT_EQ(log->calls[2].words, (std::vector<uint32_t>{0x40, 7}));
    EXPECT_EQ(log->calls[3].kind, unsigned(dump_kind::lfb_read));
    EXPECT_EQ(log->calls[4].op, "record");
    EXPECT_EQ(log->calls[5].op, "record");
    EXPECT_EQ(log->calls[5].kind, unsigned(dump_kind::frame_end));
    EXPECT_EQ(log->calls.back().op, "publish");
}

TEST_F(DumpTest, LiveFeedSeesTheFileStreamByTheFrameEnd) {
    auto log = std::make_shared<FakeLiveLog>();
    // Declared outside the scope so that the feed's copy outlives the recorder and can be compared
    // with the closed file.
    std::vector<uint32_t> live_stream;
    {
        VoodooDump dump(path.string(), guard, std::make_unique<FakeLiveRenderer>(log));
        VoodooDumpSent sent;
        dump.device_created();
        dump.layout(sent, DumpLayout{});
        // The calls from here on mix pairs, a run with a break, a triple and single records, so
        // the comparison covers the batching of each form.
        for (uint32_t i = 0; i < 10; ++i) dump.pair(dump_kind::register_write, 0x100 + i, i);
        dump.run(dump_kind::texture_run, 0x100, 1);
        dump.run(dump_kind::texture_run, 0x104, 2);
        dump.run(dump_kind::texture_run, 0x300, 3);
        dump.triple(dump_kind::lfb_write, 1, 2, 3);
        dump.swap(0, 1);
        dump.pair(dump_kind::register_write, 1, 1);
        dump.frame_end(7, 8, 320, 240, true);
        // Taken while the recorder still lives, so the feed must be complete at the frame end
        // itself and not only after the destructor's last write.
        live_stream = log->published_stream();
    }
    // The file's four header words are left out, because the live feed carries records only.
    EXPECT_EQ(live_stream, stream_of(file_words(path)));
}

TEST_F(DumpTest, StopLiveEndsTheFeedAndKeepsTheFile) {
    auto log = std::make_shared<FakeLiveLog>();
    log->statistics = "gpu frames 3";
    // With the last argument true, stopping the feed prints the renderer's statistics line on
    // standard error.
    VoodooDump dump(path.string(), guard, std::make_unique<FakeLiveRenderer>(log), true);
    ::testing::internal::CaptureStderr();
    dump.stop_live();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "gpu frames 3\n");
    EXPECT_EQ(dump.live(), nullptr);
    EXPECT_EQ(log->calls.back().op, "destroy");
    // The count is taken after the renderer's destruction was logged. The swap below may go to the
    // file only, and the second stop finds no renderer, so neither may add a call.
    const size_t calls = log->calls.size();
    dump.swap(1, 1);
    dump.stop_live();
    EXPECT_EQ(log->calls.size(), calls);
    EXPECT_TRUE(dump.has_file());
}

TEST_F(DumpTest, RendererFailuresStopTheFeedForTheDeviceButNotTheRecordingOperationOrTheExit) {
    auto log = std::make_shared<FakeLiveLog>();
    {
        VoodooDump dump(std::make_unique<FakeLiveRenderer>(log));
        // Makes the fake renderer fail with this text from the next call on.
        log->failure = "GPU renderer failed: device lost";
        // The failure is kept for the device, which draws in software from
        // then on; the board's operation goes on and the feed stops.
        EXPECT_NO_THROW(dump.pair(dump_kind::register_write, 1, 2));
        // Counted after the failing call, so equality below proves that later operations no longer
        // reach the renderer.
        const size_t calls = log->calls.size();
        EXPECT_NO_THROW(dump.swap(0, 0));
        EXPECT_NO_THROW(dump.flush());
        EXPECT_EQ(log->calls.size(), calls);
        EXPECT_TRUE(dump.live_failed());
        EXPECT_EQ(dump.live_error(), "GPU renderer failed: device lost");
    }
    // Checked after the scope, so the test does not fix when the renderer is destroyed, only that
    // nothing is called on it afterwards.
    EXPECT_EQ(log->calls.back().op, "destroy");
}

TEST_F(DumpTest, GuardRefusalLeavesTheProtectedFileAlone) {
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the recorder is tried.
        std::ofstream(path) << "settings";
    }
    guard.add_input(path.string(), "settings", true);
    try {
        VoodooDump dump(path.string(), guard);
        ADD_FAILURE() << "dump opened over an input";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 tests for a prefix; the guard's own reason follows it and is not
        // fixed here.
        EXPECT_EQ(std::string(e.what()).rfind("Voodoo2 device: QEL_VOODOO_DUMP file refused: ", 0), 0u) << e.what();
    }
    // The contents show that the guard is asked before the file is opened for writing, since
    // opening it first would have emptied it.
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "settings");
}

TEST_F(DumpTest, UnopenablePathIsReported) {
    // The parent folder does not exist. The guard has no inputs in this test, so the failure comes
    // from creating the file, and the recorder does not make folders.
    const std::string bad = (dir / "missing" / "stream.vdmp").string();
    try {
        VoodooDump dump(bad, guard);
        ADD_FAILURE() << "opened " << bad;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Voodoo2 device: cannot create QEL_VOODOO_DUMP file " + bad);
    }
}

TEST_F(DumpTest, WriteErrorsAreReportedAndTheFeedGoesOn) {
    // Regression: write errors were ignored and left a truncated file unnoticed.
    std::FILE* full = std::fopen("/dev/full", "wb");
    // The device exists on Linux, where each write to it fails with "No space left on device";
    // elsewhere the test is skipped.
    if (!full) GTEST_SKIP() << "no /dev/full";
    auto log = std::make_shared<FakeLiveLog>();
    // This constructor takes a stream that is already open, and the name is used in the messages.
    // The test does not close the stream itself.
    VoodooDump dump(full, "/dev/full", std::make_unique<FakeLiveRenderer>(log));
    dump.pair(dump_kind::register_write, 1, 2);
    ::testing::internal::CaptureStderr();
    // The pair above is only gathered in the batch. The frame end pushes it to the file, so the
    // write error appears here and the capture has to start just before it.
    dump.frame_end(1, 1, 1, 1, false);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dump.file_failed());
    // After the error the recorder gives the file up, while file_failed() and file_error() keep
    // the reason.
    EXPECT_FALSE(dump.has_file());
    EXPECT_EQ(dump.file_error(),
              "Voodoo2 device: QEL_VOODOO_DUMP stopped: cannot write /dev/full (No space left on device)");
    EXPECT_EQ(reported, dump.file_error() + "\n");
    dump.swap(3, 4);   // no second report, the feed goes on
    EXPECT_EQ(log->calls.back().op, "record");
}

TEST_F(DumpTest, WriteErrorsAtTheCloseAreReported) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    ::testing::internal::CaptureStderr();
    {
        VoodooDump dump(full, "/dev/full");
        // The swap's words are still unwritten when the scope ends, so the error first appears in
        // the destructor. The capture therefore spans the whole scope. No one can ask a destroyed
        // recorder for its error, which leaves standard error as the place to report it.
        dump.swap(1, 2);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Voodoo2 device: QEL_VOODOO_DUMP incomplete: cannot write /dev/full (No space left on device)\n");
}

// fake_factory is a plain function that carries no state, so the log reaches it through this
// global. It must be set before a renderer is created through the factory.
std::shared_ptr<FakeLiveLog> g_factory_log;
std::unique_ptr<gpu::LiveRenderer> fake_factory(unsigned scale, bool exact, bool depth16) {
    // The settings passed in are copied to the log so that the test can check them after create()
    // returns.
    g_factory_log->scale = scale;
    g_factory_log->exact = exact;
    g_factory_log->depth16 = depth16;
    return std::make_unique<FakeLiveRenderer>(g_factory_log);
}

TEST_F(DumpTest, CreateFollowsTheRendererConfiguration) {
    raster_work::RenderConfig soft;
    // With neither a file path nor the GPU mode there is nothing to record for, and no recorder is
    // made.
    EXPECT_EQ(VoodooDump::create({}, soft, guard), nullptr);

    auto with_file = VoodooDump::create({path.string()}, soft, guard);
    ASSERT_NE(with_file, nullptr);
    EXPECT_TRUE(with_file->has_file());
    EXPECT_EQ(with_file->live(), nullptr);

    raster_work::RenderConfig gpu_only;
    gpu_only.mode = 2;
    gpu_only.scale = 3;
    gpu_only.exact = true;
    gpu_only.depth16 = true;
    // Mode 2 yields a recorder even when it has neither a file nor a renderer.
    auto no_renderer = VoodooDump::create({}, gpu_only, guard);   // no GPU renderer built in
    ASSERT_NE(no_renderer, nullptr);
    EXPECT_FALSE(no_renderer->has_file());
    EXPECT_EQ(no_renderer->live(), nullptr);

    g_factory_log = std::make_shared<FakeLiveLog>();
    gpu::LiveRenderer::set_factory(fake_factory);
    auto both = VoodooDump::create({}, gpu_only, guard);
    // Taken back at once, before the fatal assertion below can leave the test, so that later tests
    // in this process do not get the fake renderer.
    gpu::LiveRenderer::set_factory(nullptr);
    ASSERT_NE(both->live(), nullptr);
    EXPECT_EQ(g_factory_log->scale, 3u);
    EXPECT_TRUE(g_factory_log->exact);
    EXPECT_TRUE(g_factory_log->depth16);
}

// A dump file the guard refuses, or one that cannot be made, is said on
// standard error and the recorder goes on without it (the GPU path keeps
// its recorder), so the run is not ended by a diagnostic; the refused file
// keeps its contents.
TEST_F(DumpTest, CreateGoesOnWithoutADumpFileItCannotWrite) {
    std::ofstream(path) << "settings";
    guard.add_input(path.string(), "settings", true);
    const std::string missing = "/nonexistent-folder/qel/dump.bin";
    // The first configuration keeps its defaults, the software case; only the second is switched
    // to mode 2.
    raster_work::RenderConfig soft, gpu_only;
    gpu_only.mode = 2;
    // The recorder field says whether create() still returns one once the file is dropped: not in
    // software, where the file was its only purpose, but in mode 2 it does.
    struct Case {
        const char* what;
        std::string file;
        const raster_work::RenderConfig* config;
        bool recorder;
        const char* said;  // the start of standard error's line
    } cases[] = {
        {"refused, software", path.string(), &soft, false, "Voodoo2 device: QEL_VOODOO_DUMP file refused: "},
        {"refused, GPU", path.string(), &gpu_only, true, "Voodoo2 device: QEL_VOODOO_DUMP file refused: "},
        {"not made", missing, &soft, false, "Voodoo2 device: cannot create QEL_VOODOO_DUMP file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        const std::unique_ptr<VoodooDump> dump = VoodooDump::create({c.file}, *c.config, guard);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(dump != nullptr, c.recorder);
        if (dump) {
            EXPECT_FALSE(dump->has_file());
        }
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("; the run goes on without the dump\n"), std::string::npos) << said;
        // Repeated after each case, so an attempt that emptied the protected file is reported
        // under its own trace.
        EXPECT_EQ(testing::read_text(path), "settings");
    }
}

// The live renderer's scale follows the scale asked for after it was made
// (a record handed over by the menu's Apply): at the next frame end the
// dump asks the renderer for it once; the scale it draws at already, and
// frames with nothing asked, ask nothing; of two asked before one frame end
// the last counts.
TEST_F(DumpTest, TheLiveScaleFollowsTheScaleAskedFor) {
    auto log = std::make_shared<FakeLiveLog>();
    VoodooDump dump(std::make_unique<FakeLiveRenderer>(log));
    struct Step {
        std::vector<unsigned> asked;  // before the frame end
        std::vector<uint32_t> rescaled;
    };
    // The fourth step asks for 2 while 2 is already drawn, so nothing is sent; in the sixth, 3 is
    // replaced by 4 before the frame end. The last step asks for 40 and gets 16, the upper limit.
    const Step steps[] = {
        {{}, {}}, {{2}, {2}}, {{}, {}}, {{2}, {}}, {{1}, {1}}, {{3, 4}, {4}}, {{40}, {16}},
    };
    std::size_t step = 0;
    for (const Step& s : steps) {
        for (const unsigned scale : s.asked) dump.ask_scale(scale);
        // Cleared after the requests and before the frame end, so a renderer call made directly by
        // ask_scale() would be lost and the step would fail.
        log->calls.clear();
        dump.frame_end(step, 0, 512, 384, false);
        std::vector<uint32_t> rescaled;
        for (const auto& c : log->calls)
            if (c.op == "rescale") rescaled.push_back(c.words.at(0));
        EXPECT_EQ(rescaled, s.rescaled) << "step " << step;
        ++step;
    }
    EXPECT_EQ(log->scale, 16u);
    EXPECT_FALSE(dump.live_failed());
}

TEST_F(DumpTest, ProcessRecorderComesFromTheEnvironmentOnce) {
    ::setenv("QEL_VOODOO_DUMP", path.string().c_str(), 1);
    EXPECT_EQ(read_voodoo_dump_settings().path, path.string());
    // voodoo_dump_made() only looks and does not create. It must be null here, so no earlier test
    // in the same process may have called voodoo_dump().
    EXPECT_EQ(voodoo_dump_made(), nullptr);
    VoodooDump* dump = voodoo_dump(raster_work::RenderConfig{});
    ::unsetenv("QEL_VOODOO_DUMP");
    ASSERT_NE(dump, nullptr);
    EXPECT_TRUE(dump->has_file());
    raster_work::RenderConfig other;
    other.mode = 2;
    // A different configuration is ignored once the recorder exists; the same pointer comes back.
    EXPECT_EQ(voodoo_dump(other), dump) << "made once, with the first state's configuration";
    EXPECT_EQ(voodoo_dump_made(), dump);
    dump->device_created();
    dump->flush();
    dump->frame_end(0, 0, 0, 0, false);
    // The process recorder is still open, so this also shows that a frame end brings the file up
    // to date. The sizes are 4 header words, 1 for the reset, and 8 for the frame end with its 7
    // payload words; the flush with nothing pending adds none.
    EXPECT_EQ(file_words(path).size(), 4u + 1 + 8);
}

}  // namespace
}  // namespace qel::graphics
