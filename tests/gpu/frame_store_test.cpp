// Frame store: size bounds, the copy and hand-over paths with their buffer
// recycling, readers on another thread, and frame capture files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/gpu/frame_store.h"
#include "runtime/graphics/voodoo/live_renderer.h"
#include "tests/board/support/temp_dir.h"
#include "tests/support/error_text.h"

// Counts the allocations of the thread that turned counting on. The global
// allocation functions are replaced for the whole test program; the compiler
// cannot see that the malloc and free below pair with each other.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
thread_local bool g_counting = false;
thread_local std::size_t g_allocations = 0;

// The default array form of new calls this one, so vector storage and new[] are both counted.
// Over-aligned requests go through a different function and are not.
void* operator new(std::size_t bytes) {
    if (g_counting) ++g_allocations;
    // malloc(0) may return null, while operator new must return a usable pointer or throw, so a
    // request for nothing asks for one byte.
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced together with the plain one, so that memory from malloc
// reaches free whichever form the compiler picks.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::error_of;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FrameStoreFiles : public ::testing::Test {
protected:
    // The drain hook is process-wide. Clearing it here, even after a failed assertion, keeps a
    // later capture from running this test's drain.
    void TearDown() override { pending_frame_drain.store(nullptr); }
    test::TempDir scratch;
    // Members are initialised in declaration order, so scratch must stay above dir.
    fs::path dir = scratch.path();
};

TEST(FrameStore, AcceptsFramesUpToTheHandOffBoundsAndRefusesLarger) {
    struct Case {
        uint32_t width, height;
        bool accepted;
    };
    // Two limits apply: a side of at most 16384 and an area of at most 4096 * 4096 = 16777216
    // pixels. 16384x1024 meets both exactly, 16384x1025 breaks only the area and 16385x1 only the
    // side. A zero side is refused too.
    const Case cases[] = {{4096, 4096, true}, {16384, 1024, true}, {1, 16384, true},  {4097, 4096, false},
                          {16384, 1025, false}, {0, 480, false},   {640, 0, false},    {16385, 1, false}};
    for (const Case& c : cases) {
        FrameStore store;
        // Frame 1 is there so that a refusal has something to leave in place.
        store.publish(nullptr, 8, 8, 1, 0, 0);
        const std::string copy = error_of([&] { store.publish(nullptr, c.width, c.height, 2, 0, 0); });
        // An empty vector is accepted as a frame without pixels, so this case tests the dimensions
        // alone and needs no large buffers.
        std::vector<uint32_t> pixels;
        const std::string swap = error_of([&] { store.publish_swap(pixels, c.width, c.height, 3, 0, 0); });
        const std::string expected = c.accepted ? "(no error)" : "GPU frame exceeds bounded host handoff dimensions";
        EXPECT_EQ(copy, expected) << c.width << "x" << c.height;
        EXPECT_EQ(swap, expected) << c.width << "x" << c.height;
        // Accepted sizes go through both paths and end at sequence 3; refused ones must leave
        // sequence 1 after both.
        EXPECT_EQ(store.latest()->sequence, c.accepted ? 3u : 1u) << "a refused frame leaves the latest one";
    }
}

TEST(FrameStore, CopiesFramesWithTheirTimesAndKeepsSizedFramesWithoutPixels) {
    FrameStore store;
    EXPECT_EQ(store.latest(), nullptr);
    const std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
    store.publish(pixels.data(), 3, 2, 7, 1234, 16666);
    // This reader reference is kept across the next publication, which may therefore not reuse the
    // frame's buffer.
    auto frame = store.latest();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 3u);
    EXPECT_EQ(frame->height, 2u);
    EXPECT_EQ(frame->sequence, 7u);
    EXPECT_EQ(frame->bus_ticks, 1234u);
    EXPECT_EQ(frame->refresh_attoseconds, 16666u);
    EXPECT_EQ(frame->pixels, pixels);

    // A null pointer publishes the size alone: the dimensions are set and the pixels stay empty.
    store.publish(nullptr, 640, 480, 8, 0, 0);
    EXPECT_EQ(store.latest()->width, 640u);
    EXPECT_TRUE(store.latest()->pixels.empty());
    EXPECT_EQ(frame->pixels, pixels) << "a frame a reader holds never changes";
}

TEST(FrameStore, HandOverTakesTheVectorAndChecksItsLength) {
    FrameStore store;
    // Five words more than the 12 that a 4x3 frame needs.
    std::vector<uint32_t> pixels(4 * 3 + 5, 9);
    // The address is noted before the hand-over, since comparing it later is what tells a taken
    // buffer from a copied one.
    const uint32_t* storage = pixels.data();
    store.publish_swap(pixels, 4, 3, 1, 0, 0);
    EXPECT_EQ(store.latest()->pixels.size(), 12u) << "a longer vector is cut to width * height";
    EXPECT_EQ(store.latest()->pixels.data(), storage) << "the storage is taken, not copied";
    EXPECT_TRUE(pixels.empty());

    // Empty is a valid hand-over and differs from too short: it publishes a frame without pixels.
    std::vector<uint32_t> empty;
    store.publish_swap(empty, 4, 3, 2, 0, 0);
    EXPECT_EQ(store.latest()->sequence, 2u);
    EXPECT_TRUE(store.latest()->pixels.empty());

    // Eleven words for twelve pixels. The length has to be checked before anything is swapped, or
    // the caller would lose its vector and readers would see a bad frame.
    std::vector<uint32_t> short_vector(4 * 3 - 1, 5);
    EXPECT_EQ(error_of([&] { store.publish_swap(short_vector, 4, 3, 3, 0, 0); }),
              "GPU frame handoff holds fewer pixels than its dimensions");
    EXPECT_EQ(store.latest()->sequence, 2u);
    EXPECT_EQ(short_vector.size(), 11u) << "the caller's vector stays as it was";
}

TEST(FrameStore, HandOverGivesBackTheSpareOrAPooledBuffer) {
    FrameStore store;
    std::vector<uint32_t> a(100, 1);
    store.publish_swap(a, 10, 10, 1, 0, 0);
    EXPECT_EQ(a.capacity(), 0u) << "nothing to give back yet";

    std::vector<uint32_t> b(100, 2);
    const uint32_t* b_storage = b.data();
    // Nobody holds frame 1, so it becomes the spare when frame 2 replaces it, and its storage is
    // returned in b.
    store.publish_swap(b, 10, 10, 2, 0, 0);
    EXPECT_TRUE(b.empty());
    EXPECT_GE(b.capacity(), 100u) << "the first frame's storage came back through the spare";

    // A reader holds the latest frame over the next hand-over: its storage
    // reaches the pool only when the reader lets go.
    auto held = store.latest();
    ASSERT_EQ(held->pixels.data(), b_storage);
    std::vector<uint32_t> c(100, 3);
    // Frame 2 is still held by a reader and cannot become the spare, so c comes back without any
    // storage.
    store.publish_swap(c, 10, 10, 3, 0, 0);
    EXPECT_EQ(c.capacity(), 0u) << "no spare and an empty pool";
    EXPECT_EQ(store.pool().size(), 0u);
    // Dropping the last reference is what sends the buffer to the pool.
    held.reset();
    EXPECT_EQ(store.pool().size(), 1u);

    // Holding frame 3 keeps it from becoming the spare, which forces the next hand-over to fall
    // back on the pool.
    auto held_again = store.latest();
    std::vector<uint32_t> d(100, 4);
    store.publish_swap(d, 10, 10, 4, 0, 0);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.data(), b_storage) << "with no spare the pooled buffer is handed back";
    EXPECT_EQ(store.pool().size(), 0u);
}

TEST(FrameStore, SteadyCopiesPingPongBetweenTwoBuffers) {
    FrameStore store;
    const std::vector<uint32_t> pixels(320 * 240, 0x00112233);
    std::vector<const uint32_t*> storage;
    for (int i = 0; i < 6; ++i) {
        store.publish(pixels.data(), 320, 240, i, 0, 0);
        // The reference from latest() is gone at the end of the statement, so no reader keeps a
        // buffer out of use.
        storage.push_back(store.latest()->pixels.data());
    }
    EXPECT_NE(storage[0], storage[1]);
    // Even publications must reuse the first buffer and odd ones the second: 2 and 4 match 0,
    // while 3 and 5 match 1.
    for (int i = 2; i < 6; ++i) EXPECT_EQ(storage[i], storage[i % 2]) << "publication " << i << " allocated";
}

// A thousand publications, each read and released by the main thread's side
// before the next, after a short warm-up: no allocation on either path.
TEST(FrameStore, SteadyPublishingAllocatesNothing) {
    FrameStore store;
    const std::vector<uint32_t> pixels(512 * 384, 0x00445566);
    std::vector<uint32_t> handed(512 * 384, 0x00778899);
    // One round uses both paths. The copied frame is still held by shown while the hand-over runs,
    // so the pool is exercised along with the spare.
    auto round = [&](uint64_t i) {
        store.publish(pixels.data(), 512, 384, i, i, 0);
        std::shared_ptr<const VideoFrame> shown = store.latest();
        // The vector comes back empty but with capacity, so growing it to full size again needs no
        // allocation.
        handed.resize(512 * 384, 1);
        store.publish_swap(handed, 512, 384, i, i, 0);
        shown = store.latest();
        EXPECT_EQ(shown->sequence, i);
    };
    // The first rounds may allocate while the buffers come into circulation, so they run before
    // counting starts.
    for (uint64_t i = 0; i < 8; ++i) round(i);
    g_allocations = 0;
    g_counting = true;
    // Rounds 8 to 1007 make 1000 rounds with two publications each.
    for (uint64_t i = 8; i < 1008; ++i) round(i);
    // Counting stops before the result is checked, so only the rounds are measured.
    g_counting = false;
    EXPECT_EQ(g_allocations, 0u);
}

TEST(FrameStore, PoolKeepsAtMostFourBuffers) {
    FrameStore::BufferPool pool;
    pool.recycle(std::vector<uint32_t>());
    EXPECT_EQ(pool.size(), 0u) << "a buffer without capacity is not kept";
    // Five buffers are offered and the fifth is dropped rather than kept.
    for (int i = 0; i < 5; ++i) pool.recycle(std::vector<uint32_t>(16, 1));
    EXPECT_EQ(pool.size(), 4u);
    std::vector<uint32_t> out;
    ASSERT_TRUE(pool.take(out));
    // A buffer from the pool has its old contents cleared and keeps only its capacity.
    EXPECT_TRUE(out.empty());
    EXPECT_GE(out.capacity(), 16u);
}

TEST(FrameStore, FramesOutliveTheStore) {
    auto store = std::make_unique<FrameStore>();
    const std::vector<uint32_t> pixels(64, 0xABCDEF);
    store->publish(pixels.data(), 8, 8, 5, 0, 0);
    std::shared_ptr<const VideoFrame> frame = store->latest();
    // From here on the frame must not depend on the store, neither for its pixels nor for its
    // release.
    store.reset();
    EXPECT_EQ(frame->pixels, pixels);
    frame.reset();  // hands its storage to the pool the frame kept alive
}

// Every frame's pixels hold its own sequence number; a reader that ever sees
// another value saw a torn or reused frame.
TEST(FrameStore, ReadersOnAnotherThreadSeeWholeFrames) {
    FrameStore store;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> bad{0}, seen{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::shared_ptr<const VideoFrame> frame = store.latest();
            // The reader may start before the first publication, when there is no frame yet.
            if (!frame) continue;
            for (uint32_t word : frame->pixels)
                if (word != static_cast<uint32_t>(frame->sequence)) {
                    bad.fetch_add(1);
                    // One wrong word condemns the frame, so bad counts frames and not words.
                    break;
                }
            seen.fetch_add(1);
        }
    });
    std::vector<uint32_t> source(64 * 64);
    std::vector<uint32_t> handed;
    for (uint32_t seq = 1; seq <= 3000; ++seq) {
        // Odd numbers go through the copy and even ones through the hand-over, so buffers of both
        // paths mix while the reader is running.
        if (seq % 2) {
            std::fill(source.begin(), source.end(), seq);
            store.publish(source.data(), 64, 64, seq, 0, 0);
        } else {
            // assign sets all 4096 words, whatever size or contents the returned vector has.
            handed.assign(64 * 64, seq);
            store.publish_swap(handed, 64, 64, seq, 0, 0);
        }
    }
    while (seen.load() == 0) std::this_thread::yield();
    // The wait above ensures that at least one frame was examined; otherwise a reader that never
    // got to run would pass the test.
    done.store(true);
    // Joining first means that bad is final when it is read.
    reader.join();
    EXPECT_EQ(bad.load(), 0u);
}

TEST_F(FrameStoreFiles, CaptureWritesPpmAndMetadata) {
    FrameStore store;
    // The low byte is red, then green, then blue: 0x00332211 is written as 11 22 33. The top byte,
    // 00 here and FF in the second pixel, does not reach the image.
    const uint32_t pixels[2] = {0x00332211, 0xFF665544};
    store.publish(pixels, 2, 1, 42, 777, 16683350);
    const fs::path path = dir / "shot.ppm";
    ASSERT_TRUE(store.save_last(path.string(), nullptr));
    EXPECT_EQ(read_file(path), std::string("P6\n2 1\n255\n\x11\x22\x33\x44\x55\x66"));
    EXPECT_EQ(read_file(dir / "shot.ppm.json"),
              "{\n"
              "  \"format\": \"PPM P6 RGB, actual Voodoo scanout\",\n"
              "  \"width\": 2,\n"
              "  \"height\": 1,\n"
              "  \"sequence\": 42,\n"
              "  \"bus_ticks\": 777,\n"
              "  \"refresh_attoseconds\": 16683350,\n"
              "  \"source_alpha\": 255\n"
              "}\n");
}

// A frame whose pixels do not fill its size is refused before a file is
// opened: the old capture at the path is kept.
TEST_F(FrameStoreFiles, FrameShortOfPixelsKeepsTheOldCapture) {
    const fs::path path = dir / "short.ppm";
    std::ofstream(path) << "old capture";
    // One pixel too few and one too many for 2x2, so the count must match exactly.
    for (const std::size_t count : {std::size_t{3}, std::size_t{5}}) {
        VideoFrame frame;
        frame.width = 2;
        frame.height = 2;
        frame.pixels.assign(count, 0x00FFFFFF);
        // write_frame is called directly because the store would not let such a frame through: a
        // hand-over refuses a short vector and cuts a long one.
        EXPECT_EQ(error_of([&] { write_frame(frame, path); }), "frame capture holds the wrong number of pixels");
    }
    EXPECT_EQ(read_file(path), "old capture");
    EXPECT_FALSE(fs::exists(path.string() + ".json"));
}

TEST_F(FrameStoreFiles, NoFrameOrNoPixelsWritesNothing) {
    FrameStore store;
    const fs::path path = dir / "none.ppm";
    EXPECT_FALSE(store.save_last(path.string(), nullptr));
    // A frame with a size but no pixels counts as nothing to save, which is reported as false and
    // not as an error.
    store.publish(nullptr, 640, 480, 1, 0, 0);
    EXPECT_FALSE(store.save_last(path.string(), nullptr));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + ".json"));
}

int drains = 0;
int requests_during_drain = 0;
void counting_drain() {
    ++drains;
    // Recorded from inside the drain, because the request has been lowered again by the time
    // save_last returns.
    requests_during_drain = cpu_frame_requests.load();
}
void failing_drain() { throw std::runtime_error("drain failed"); }

TEST_F(FrameStoreFiles, CaptureDrainsPendingFramesFirst) {
    FrameStore store;
    // Reset here so that the test also holds when it is repeated in one process.
    drains = 0;
    pending_frame_drain.store(&counting_drain);
    // The empty path makes the save fail after the drain, which shows both the order and that the
    // request is lowered on an error.
    EXPECT_EQ(error_of([&] { store.save_last("", nullptr); }), "empty frame capture path");
    EXPECT_EQ(drains, 1) << "the drain runs before the path is checked";
    EXPECT_EQ(requests_during_drain, 1) << "CPU frames are requested while it drains";
    EXPECT_EQ(cpu_frame_requests.load(), 0);

    pending_frame_drain.store(&failing_drain);
    EXPECT_EQ(error_of([&] { store.save_last((dir / "x.ppm").string(), nullptr); }), "drain failed");
    EXPECT_EQ(cpu_frame_requests.load(), 0) << "the request is lowered when the drain throws";
}

TEST_F(FrameStoreFiles, GuardRefusesAnInputBeforeAnyFileIsOpened) {
    FrameStore store;
    const uint32_t pixel = 0x00FFFFFF;
    store.publish(&pixel, 1, 1, 1, 0, 0);
    const fs::path input = dir / "disk.img";
    std::ofstream(input) << "game data";
    OutputPathGuard guard;
    guard.add_input(input.string(), "original disk image", false);
    // The guard knows this path as an input, so saving over it must fail with the contents
    // untouched.
    EXPECT_NE(error_of([&] { store.save_last(input.string(), &guard); }), "(no error)");
    EXPECT_EQ(read_file(input), "game data");
    EXPECT_FALSE(fs::exists(input.string() + ".json"));

    // The image path itself is free here; only the metadata path derived from it collides with an
    // input.
    const fs::path metadata_input = dir / "shot.ppm.json";
    std::ofstream(metadata_input) << "kept";
    guard.add_input(metadata_input.string(), "settings file", false);
    EXPECT_NE(error_of([&] { store.save_last((dir / "shot.ppm").string(), &guard); }), "(no error)");
    EXPECT_FALSE(fs::exists(dir / "shot.ppm")) << "the metadata path is checked before the image is written";

    const fs::path fine = dir / "fine.ppm";
    EXPECT_TRUE(store.save_last(fine.string(), &guard));
    // Saving must not register fine.ppm in the guard that was passed in, or this second check of
    // the same path would throw.
    EXPECT_NO_THROW(guard.validate_output(fine.string(), "other output")) << "the caller's guard is not changed";
}

}  // namespace
}  // namespace qel
