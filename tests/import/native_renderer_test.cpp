// Native renderer interface: argument checks with and without a back end,
// frame numbering per thread, the data pack's reads and texture overrides
// reaching a recording back end, and a back end that reads the pack from
// inside its own upload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/import/digest.h"
#include "runtime/import/native_renderer.h"
#include "tests/import/scratch_dir.h"

namespace qel::render {
namespace {

namespace fs = std::filesystem;
using import_test::ScratchDir;
using import_test::write_bytes;

// Gives the hex digest that make_pack writes into its manifest lines.
std::string sha_of(const std::vector<std::uint8_t>& bytes) { return qel::sha256_hex(bytes.data(), bytes.size()); }

// One upload_texture call as the back end received it. The bytes are a copy, because the tests
// compare them after the call has returned.
struct Upload {
    std::uint32_t id, width, height, format, mips;
    std::vector<std::uint8_t> bytes;
    std::uint64_t pack_size_seen = 0;  // what a data read inside the upload answered
};

// Records what reaches it; its upload reads the pack's "intro.text" entry
// through the C boundary, as a back end that loads its own data would.
class RecordingBackend : public RendererBackend {
public:
    // Both lists belong to the fixture and are held by reference. The adapter owns the back end
    // and destroys it on uninstall, so the records have to live outside it.
    explicit RecordingBackend(std::vector<Upload>& uploads, std::vector<std::uint64_t>& swaps)
        : uploads_(uploads), swaps_(swaps) {}
    // Every call here answers 1, so a 0 at the C boundary must come from the adapter's own checks.
    int set_state(const void*) override { return 1; }
    int upload_texture(std::uint32_t id, std::uint32_t w, std::uint32_t h, std::uint32_t f, std::uint32_t m,
                       const void* bytes, std::uint64_t n) override {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        Upload u{id, w, h, f, m, std::vector<std::uint8_t>(p, p + n)};
        std::uint64_t size = 0;
        // With a null buffer and capacity 0 the read answers the size alone. If it fails,
        // pack_size_seen keeps its 0, which the test tells apart from the entry's real size of 3.
        if (qel_data_pack_read("intro.text", nullptr, 0, &size)) u.pack_size_seen = size;
        uploads_.push_back(std::move(u));
        return 1;
    }
    int bind_texture(std::uint32_t, std::uint32_t) override { return 1; }
    int draw(const qel_native_draw*) override { return 1; }
    int swap(std::uint32_t, std::uint64_t frame) override {
        // Only the frame number is kept, since the numbering is what the swap test compares.
        swaps_.push_back(frame);
        return 1;
    }
    void reset() override {}

private:
    std::vector<Upload>& uploads_;
    std::vector<std::uint64_t>& swaps_;
};

class NativeRenderer : public ::testing::Test {
protected:
    // The installed back end and the loaded pack are process-wide and outlive a test. Without the
    // uninstall, the next test's install would throw, and the back end would keep references to
    // the lists of a destroyed fixture.
    void TearDown() override {
        NativeRendererAdapter::uninstall();
        qel_native_renderer_clear_data_pack();
    }
    // Throws std::logic_error when a back end is already installed, so a test calls it once per
    // uninstall.
    void install() { NativeRendererAdapter::install(std::make_unique<RecordingBackend>(uploads, swaps)); }
    // A pack with texture 7 (4x2, format 9, one mip) and the data entry "intro.text".
    fs::path make_pack() {
        const fs::path pack = scratch.path() / "HiRes";
        fs::create_directories(pack);
        write_bytes((pack / "t.bin").string(), texture);
        write_bytes((pack / "d.bin").string(), data);
        // A texture line holds id, width, height, format, mips, byte count, SHA-256 and file, here
        // "texture 7 4 2 9 1 6 ... t.bin". A data line holds key, byte count, SHA-256 and file.
        // The stream is a temporary, so the manifest is flushed and closed before the path is
        // returned.
        std::ofstream(pack / "manifest.qelmod", std::ios::binary)
            << "QEL_DATA_PACK_1\n"
            << "texture 7 4 2 9 1 " << texture.size() << " " << sha_of(texture) << " t.bin\n"
            << "data intro.text " << data.size() << " " << sha_of(data) << " d.bin\n";
        return pack;
    }

    ScratchDir scratch;
    // Six bytes, unlike the four that the test uploads itself, so a replaced texture shows in both
    // length and content.
    std::vector<std::uint8_t> texture{1, 2, 3, 4, 5, 6};
    std::vector<std::uint8_t> data{'h', 'i', '!'};
    std::vector<Upload> uploads;
    std::vector<std::uint64_t> swaps;
};

// Runs each case twice. Without a back end every call answers 0, and the error text tells which
// check refused: a bad argument names itself, while a good one gets as far as the missing back
// end. Were the back end tested first, all cases would report it missing.
TEST_F(NativeRenderer, ArgumentChecksComeBeforeTheBackendTest) {
    const std::uint8_t px[4] = {};
    const float verts[12] = {};
    struct Case {
        // The calls are plain function pointers, so the lambdas capture nothing and get the pixels
        // and vertices as arguments. In the draw cases the third field is the topology: 0 is a
        // list, which needs a multiple of three vertices, 1 a strip and 2 a fan, which need at
        // least three. Hence 4 vertices fail as a list and pass as a strip. The count 67108866
        // would suit a strip, so it is refused for its size alone.
        const char* what;
        int (*call)(const void*, const void*);
        const char* error;  // without a back end
        int with_backend;
    } cases[] = {
        {"null state", [](const void*, const void*) { return qel_native_renderer_set_state(nullptr); },
         "native renderer state is null", 0},
        {"state", [](const void* p, const void*) { return qel_native_renderer_set_state(p); },
         "QEL native renderer has no installed backend", 1},
        {"zero bytes", [](const void* p, const void*) { return qel_native_renderer_upload_texture(7, 1, 1, 0, 1, p, 0); },
         "native renderer texture upload is empty", 0},
        {"zero mips", [](const void* p, const void*) { return qel_native_renderer_upload_texture(1, 1, 1, 0, 0, p, 4); },
         "native renderer texture upload is empty", 0},
        {"unit 2", [](const void*, const void*) { return qel_native_renderer_bind_texture(2, 1); },
         "native renderer texture unit is out of range", 0},
        {"unit 1", [](const void*, const void*) { return qel_native_renderer_bind_texture(1, 1); },
         "QEL native renderer has no installed backend", 1},
        {"4 in a list", [](const void*, const void* v) { qel_native_draw d{v, 4, 0}; return qel_native_renderer_draw(&d); },
         "native renderer draw is not a complete triangle topology", 0},
        {"4 in a strip", [](const void*, const void* v) { qel_native_draw d{v, 4, 1}; return qel_native_renderer_draw(&d); },
         "QEL native renderer has no installed backend", 1},
        {"2 in a fan", [](const void*, const void* v) { qel_native_draw d{v, 2, 2}; return qel_native_renderer_draw(&d); },
         "native renderer draw is not a complete triangle topology", 0},
        {"topology 3", [](const void*, const void* v) { qel_native_draw d{v, 3, 3}; return qel_native_renderer_draw(&d); },
         "native renderer draw is not a complete triangle topology", 0},
        {"no vertices", [](const void*, const void*) { qel_native_draw d{nullptr, 3, 0}; return qel_native_renderer_draw(&d); },
         "native renderer draw is not a complete triangle topology", 0},
        {"too many", [](const void*, const void* v) { qel_native_draw d{v, 67108866, 1}; return qel_native_renderer_draw(&d); },
         "native renderer draw is not a complete triangle topology", 0},
        {"null draw", [](const void*, const void*) { return qel_native_renderer_draw(nullptr); },
         "native renderer draw is not a complete triangle topology", 0},
        {"empty pack path", [](const void*, const void*) { return qel_native_renderer_load_data_pack(""); },
         "native renderer data pack path is empty", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(px, verts), 0) << c.what;
        EXPECT_STREQ(qel_native_renderer_error(), c.error) << c.what;
    }
    install();
    // The second pass compares results only: bad arguments still answer 0, and the rest now reach
    // the back end and answer 1.
    for (const Case& c : cases) EXPECT_EQ(c.call(px, verts), c.with_backend) << c.what;
}

// Frame 0 asks for the next number of the calling thread; any other value is used as given.
TEST_F(NativeRenderer, SwapNumbersFramesPerThread) {
    qel_native_renderer_swap(0, 0);  // counted even without a back end
    install();
    qel_native_renderer_swap(0, 0);
    // The count goes on from an explicit number, so the next swap is 41 and not 3.
    qel_native_renderer_swap(0, 40);
    qel_native_renderer_swap(0, 0);
    // Reset starts this thread's count again, so the following swap is 1.
    qel_native_renderer_reset();
    qel_native_renderer_swap(0, 0);
    std::thread([] { qel_native_renderer_swap(0, 0); }).join();  // a fresh thread starts at 1
    // The very first swap took number 1 but had no back end to record it, so the list begins at 2.
    // The join above makes it fine to read the list here, as the other thread has finished writing
    // to it.
    EXPECT_EQ(swaps, (std::vector<std::uint64_t>{2, 40, 41, 1, 1}));
}

TEST_F(NativeRenderer, InstallRules) {
    EXPECT_THROW(NativeRendererAdapter(nullptr), std::invalid_argument);
    EXPECT_THROW(NativeRendererAdapter::install(nullptr), std::invalid_argument);
    install();
    // A second install is refused and does not replace the first; only an uninstall makes room.
    EXPECT_THROW(install(), std::logic_error);
    NativeRendererAdapter::uninstall();
    EXPECT_NO_THROW(install());
}

// Uninstalls itself in the middle of a draw; it must live until the draw returns.
class SelfRemovingBackend : public RecordingBackend {
public:
    // The flags are references to the test's variables, because the test reads them after this
    // object is gone.
    SelfRemovingBackend(std::vector<Upload>& u, std::vector<std::uint64_t>& s, bool& destroyed, bool& alive_after)
        : RecordingBackend(u, s), destroyed_(destroyed), alive_after_(alive_after) {}
    ~SelfRemovingBackend() override { destroyed_ = true; }
    int draw(const qel_native_draw*) override {
        NativeRendererAdapter::uninstall();
        // Sampled straight after the uninstall, while draw is still running. A destructor that had
        // already run would have set destroyed_, and this would become false.
        alive_after_ = !destroyed_;
        return 1;
    }

private:
    bool& destroyed_;
    bool& alive_after_;
};

TEST_F(NativeRenderer, UninstallDuringACallWaitsForItsEnd) {
    bool destroyed = false, alive_after = false;
    NativeRendererAdapter::install(std::make_unique<SelfRemovingBackend>(uploads, swaps, destroyed, alive_after));
    const float verts[9] = {};
    const qel_native_draw d{verts, 3, 0};
    EXPECT_EQ(qel_native_renderer_draw(&d), 1);
    EXPECT_TRUE(alive_after);
    // The object is released by the time the draw returns, not at some later install or uninstall.
    EXPECT_TRUE(destroyed);
    // The uninstall took effect although it came from inside a call, so the next draw finds no
    // back end.
    EXPECT_EQ(qel_native_renderer_draw(&d), 0);
    EXPECT_STREQ(qel_native_renderer_error(), "QEL native renderer has no installed backend");
}

TEST_F(NativeRenderer, PackOverridesReachTheBackendWhichMayReadThePack) {
    install();
    const std::uint8_t own[4] = {9, 9, 9, 9};
    ASSERT_EQ(qel_native_renderer_load_data_pack(make_pack().string().c_str()), 1) << qel_native_renderer_error();

    // Texture 7 is replaced; the back end's own pack read inside the upload
    // does not wait on the pack (it would hang if the upload kept it locked).
    EXPECT_EQ(qel_native_renderer_upload_texture(7, 1, 1, 0, 1, own, 4), 1);
    // The pack has no texture 8, so this upload passes through with the caller's own format and
    // bytes.
    EXPECT_EQ(qel_native_renderer_upload_texture(8, 1, 1, 3, 1, own, 4), 1);
    // An assertion that stops the test, as the lines below index both uploads.
    ASSERT_EQ(uploads.size(), 2u);
    // Size and format come from the manifest line, not from the 1x1, format 0 upload that the
    // caller passed.
    EXPECT_EQ(uploads[0].width, 4u);
    EXPECT_EQ(uploads[0].height, 2u);
    EXPECT_EQ(uploads[0].format, 9u);
    EXPECT_EQ(uploads[0].bytes, texture);
    EXPECT_EQ(uploads[0].pack_size_seen, 3u);
    EXPECT_EQ(uploads[1].format, 3u);
    EXPECT_EQ(uploads[1].bytes, std::vector<std::uint8_t>(own, own + 4));

    // Data reads: the size alone, a short buffer, a full copy, unknown keys.
    std::uint64_t size = 0;
    EXPECT_EQ(qel_data_pack_read("intro.text", nullptr, 0, &size), 1);
    EXPECT_EQ(size, 3u);
    // The dashes are markers that show whether a read wrote to the buffer.
    char buf[8] = {'-', '-', '-', '-'};
    // Two bytes cannot hold the three-byte entry. The call still answers 1 but copies nothing, not
    // even a part, so a caller has to compare the size with its buffer and not rely on the result
    // alone.
    EXPECT_EQ(qel_data_pack_read("intro.text", buf, 2, &size), 1);
    EXPECT_EQ(buf[0], '-');
    EXPECT_EQ(qel_data_pack_read("intro.text", buf, sizeof buf, &size), 1);
    EXPECT_EQ(std::string(buf, 3), "hi!");
    // Keys are compared with their case, so a capital letter makes this one unknown.
    EXPECT_EQ(qel_data_pack_read("Intro.text", buf, sizeof buf, &size), 0);
    EXPECT_STREQ(qel_native_renderer_error(), "data pack key was not found");
    // A null key counts as an incomplete call, with a text of its own, and not as a key that was
    // not found.
    EXPECT_EQ(qel_data_pack_read(nullptr, buf, sizeof buf, &size), 0);
    EXPECT_STREQ(qel_native_renderer_error(), "data pack read arguments are incomplete");

    // A failed load keeps the pack that was there; a clear empties it.
    EXPECT_EQ(qel_native_renderer_load_data_pack((scratch.path() / "missing").string().c_str()), 0);
    // rfind from position 0 finds the prefix only at the very start. The rest of the text is left
    // open, so the test does not depend on the exact reason.
    EXPECT_EQ(std::string(qel_native_renderer_error()).rfind("data pack ", 0), 0u) << qel_native_renderer_error();
    EXPECT_EQ(qel_data_pack_read("intro.text", nullptr, 0, &size), 1);
    qel_native_renderer_clear_data_pack();
    EXPECT_EQ(qel_data_pack_read("intro.text", nullptr, 0, &size), 0);
}

// The mode is what the run said from its own record.
TEST_F(NativeRenderer, ModeIsWhatTheRunSaid) {
    // The mode is process-wide and TearDown does not reset it, so this holds only while nothing
    // earlier in the process has set it. The test ends with the mode off, which lets it be
    // repeated in one run.
    EXPECT_EQ(qel_renderer_mode_read(), 0) << "before the run said";
    set_native_renderer_mode(true);
    EXPECT_EQ(qel_renderer_mode_read(), 1);
    // No back end is installed in this test, so the answer follows the mode that was set and not
    // the presence of a back end.
    EXPECT_EQ(qel_native_renderer_enabled(), 1);
    set_native_renderer_mode(false);
    EXPECT_EQ(qel_renderer_mode_read(), 0);
    EXPECT_EQ(qel_native_renderer_enabled(), 0);
}

}  // namespace
}  // namespace qel::render
