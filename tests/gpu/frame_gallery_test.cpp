// Frame gallery: the budget bounds, which scan-outs are kept, the checks of
// the target folder, the saved files and the rollback of a failed publish.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/gpu/frame_gallery.h"
#include "runtime/graphics/voodoo/live_renderer.h"
#include "tests/support/error_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::error_of;

// Feeds synthetic frames to FrameGallery and checks what it keeps, what it counts and what it
// writes. make_frame derives bus_ticks from the sequence number, so one small integer identifies a
// frame both in memory and in the saved timing file. The tests that touch the disk share a
// fixture, which gives each its own empty folder and puts the gallery's process-wide hooks back
// afterwards. The request counter cpu_frame_requests is process-wide too, so it is compared with a
// value read at the start.
std::shared_ptr<const VideoFrame> make_frame(std::uint32_t width, std::uint32_t height, std::uint64_t sequence) {
    auto f = std::make_shared<VideoFrame>();
    f->width = width;
    f->height = height;
    f->sequence = sequence;
    f->bus_ticks = sequence * 1000;
    f->pixels.assign(std::size_t{width} * height, 0x00336699u);
    return f;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FrameGallery, BudgetBoundsAndFrameRequest) {
    const int before = cpu_frame_requests.load();
    // Each value is one step outside the accepted range: 2111 is just under 2112 and 134217729
    // just over 134217728.
    for (std::uint64_t bad : {std::uint64_t{2111}, std::uint64_t{134217729}}) {
        EXPECT_EQ(error_of([&] { FrameGallery g(bad); }), "frame gallery retention limit is outside its bounded range");
        // A constructor that throws gets no destructor call, so a request raised before the range
        // check would stay raised for good.
        EXPECT_EQ(cpu_frame_requests.load(), before);
    }
    {
        // Both limits themselves are accepted. The two live galleries hold one request each, and
        // leaving the scope must give both back.
        FrameGallery low(2112);
        FrameGallery high(134217728);
        EXPECT_EQ(cpu_frame_requests.load(), before + 2);
    }
    EXPECT_EQ(cpu_frame_requests.load(), before);
}

TEST(FrameGallery, KeepsFirstAndEveryThreeHundredth) {
    FrameGallery g;
    // A null frame is ignored and not counted: observed() below is exactly the 1000 real frames.
    g.observe(nullptr);
    // Observation 1 is kept, then 300, 600 and 900, which makes four.
    for (int i = 1; i <= 1000; ++i) g.observe(make_frame(2, 2, i));
    ASSERT_EQ(g.retained_count(), 4u);
    EXPECT_EQ(g.observed(), 1000u);
    EXPECT_EQ(g.frame(0)->sequence, 1u);
    EXPECT_EQ(g.frame(1)->sequence, 300u);
    EXPECT_EQ(g.frame(3)->sequence, 900u);
    // Indexes start at 0, so 4 is the first one past the end.
    EXPECT_EQ(error_of([&] { g.frame(4); }), "frame gallery index");
    // The charge is a fixed 2112 bytes plus, per frame, 56 bytes and the pixel storage. It goes by
    // capacity, not size, because a vector may hold more than it uses. With a capacity of 4 pixels
    // this is 2112 + 4 * (56 + 16) = 2400.
    EXPECT_EQ(g.retained_bytes(), 2112u + 4 * (56u + g.frame(0)->pixels.capacity() * 4));
}

// The interface the video route offers frames through, as a stand-in.
struct RouteObserver {
    virtual ~RouteObserver() = default;
    virtual void observe(std::shared_ptr<const VideoFrame> frame) = 0;
};

TEST(FrameGallery, ObservesThroughAnObserverInterface) {
    FrameGallery g;
    GalleryObserver<RouteObserver> adapter(g);
    // Calling through the base reference proves that the adapter really overrides observe and
    // passes the frame on to g.
    RouteObserver& route = adapter;
    route.observe(make_frame(2, 2, 9));
    ASSERT_EQ(g.retained_count(), 1u);
    EXPECT_EQ(g.frame(0)->sequence, 9u);
}

TEST(FrameGallery, LimitsOmitFrames) {
    FrameGallery g;
    // Selection goes by the count of observations, not by the sequence, which starts at 0 here.
    // 19200 observations select the first and 19200 / 300 = 64 multiples; the 65th selected frame
    // finds the gallery full.
    for (int i = 0; i < 64 * 300; ++i) g.observe(make_frame(1, 1, i));  // 65 selected
    EXPECT_EQ(g.retained_count(), 64u);
    EXPECT_EQ(g.omitted(), 1u);

    // Room for the bookkeeping and one 1x1 frame (56 + 4 bytes) only.
    FrameGallery tight(2112 + 60);
    // The first frame uses up the budget of 2172 bytes, so observation 300 is selected but
    // omitted. Frames that were never selected do not count as omitted.
    for (int i = 0; i < 301; ++i) tight.observe(make_frame(1, 1, i));
    EXPECT_EQ(tight.retained_count(), 1u);
    EXPECT_EQ(tight.omitted(), 1u);
}

TEST(FrameGallery, LargeFramesRaiseTheDefaultBudgetOnce) {
    FrameGallery exact;
    // 1024x1024 is the largest square that leaves the default limit alone; one more column below
    // raises it to 2147483648.
    exact.observe(make_frame(1024, 1024, 1));
    EXPECT_EQ(exact.byte_limit(), 134217728u);
    FrameGallery larger;
    larger.observe(make_frame(1025, 1024, 1));
    EXPECT_EQ(larger.byte_limit(), 2147483648u);
    // A limit given by the caller is kept even when a large frame arrives.
    FrameGallery custom(134217727);
    custom.observe(make_frame(1025, 1024, 1));
    EXPECT_EQ(custom.byte_limit(), 134217727u);
}

class FrameGalleryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs running side by side, and tests
        // within one program, out of each other's folders.
        root = fs::temp_directory_path() / ("qel_frame_gallery_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // The hooks outlive the test, so a failing move left in place would break later saves.
        reset_frame_gallery_hooks();
        fs::remove_all(root);
    }
    std::vector<std::string> entries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Directory iteration has no defined order; sorting lets the result be compared with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path root;
};

TEST_F(FrameGalleryFiles, SavesNumberedCapturesAndTimings) {
    FrameGallery g;
    for (int i = 1; i <= 301; ++i) g.observe(make_frame(3, 2, i));
    const fs::path dir = root / "new" / "gallery";
    const std::vector<std::string> paths = g.save(dir.string(), nullptr);
    // Only the images are returned, so two paths stand for the five files in the folder.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1], (dir / "frame_002.ppm").string());
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"frame_001.ppm", "frame_001.ppm.json", "frame_002.ppm",
                                                      "frame_002.ppm.json", "timing.json"}));
    EXPECT_EQ(read_file(dir / "frame_001.ppm").substr(0, 2), "P6");

    const std::string timing = read_file(dir / "timing.json");
    // The expected text stops before the second host time, which depends on the real clock. The
    // first is exactly 0 because time is counted from the first retained frame.
    const std::string head =
        "{\n  \"schema\": \"QEL_FRAME_GALLERY_TIMING_V1\",\n"
        "  \"clock\": \"steady_clock nanoseconds since first retained scanout; includes host pauses; never used "
        "for guest timing\",\n  \"observed_scanouts\": 301,\n  \"samples\": [\n"
        "    {\"image\": \"frame_001.ppm\", \"observation\": 1, \"sequence\": 1, \"bus_ticks\": 1000, "
        "\"host_nanoseconds\": 0},\n"
        "    {\"image\": \"frame_002.ppm\", \"observation\": 300, \"sequence\": 300, \"bus_ticks\": 300000, "
        "\"host_nanoseconds\": ";
    ASSERT_EQ(timing.substr(0, head.size()), head);
    EXPECT_EQ(timing.substr(timing.size() - 8), "}\n  ]\n}\n");

    // The outputs exist now, so a second save is refused before writing.
    EXPECT_EQ(error_of([&] { g.save(dir.string(), nullptr); }),
              "frame gallery output already exists: " + (dir / "timing.json").string());
}

TEST_F(FrameGalleryFiles, NothingRetainedCreatesNothing) {
    FrameGallery g;
    EXPECT_TRUE(g.save((root / "absent").string(), nullptr).empty());
    EXPECT_FALSE(fs::exists(root / "absent"));
}

TEST_F(FrameGalleryFiles, PlanRefusesEarlierGalleryFilesAndBadTargets) {
    FrameGallery g;
    // The gallery is empty, yet frame_064.ppm.json is refused: planning looks at all names a full
    // gallery could use, not just those needed so far.
    for (const char* name : {"timing.json", "frame_064.ppm.json"}) {
        const fs::path dir = root / (std::string("d_") + name);
        fs::create_directories(dir);
        std::ofstream(dir / name) << "x";
        OutputPathGuard guard;
        EXPECT_EQ(error_of([&] { g.plan_outputs(dir.string(), guard); }),
                  "frame gallery output already exists: " + (dir / name).string());
    }
    std::ofstream(root / "file") << "x";
    fs::create_directories(root / "real");
    // The link leads to a real directory and is still refused, so the target is judged without
    // following it.
    fs::create_directory_symlink(root / "real", root / "link");
    struct Case {
        fs::path dir;
        std::string error;
    } cases[] = {
        {root / "file", "frame gallery target must be a real directory"},
        {root / "link", "frame gallery target must be a real directory"},
        {root / "file" / "below", "frame gallery parent must be a directory"},
    };
    for (const Case& c : cases) {
        OutputPathGuard guard;
        EXPECT_EQ(error_of([&] { g.plan_outputs(c.dir.string(), guard); }), c.error) << c.dir;
    }
    OutputPathGuard guard;
    EXPECT_EQ(error_of([&] { g.plan_outputs("", guard); }), "empty frame gallery directory");
}

TEST_F(FrameGalleryFiles, PlannedFolderCannotBeAnotherOutput) {
    FrameGallery g;
    OutputPathGuard guard;
    const fs::path dir = root / "made" / "here";
    // Neither "made" nor "here" exists yet, so the plan has to register the folders the save would
    // create as well as its files.
    g.plan_outputs(dir.string(), guard);
    // A later output of the run may not take the place of a folder the save creates.
    EXPECT_NE(error_of([&] { guard.validate_output((root / "made").string(), "frame capture"); }), "(no error)");
}

// The hook is a plain function pointer and cannot carry state, so the call count is a static and a
// null source path resets it.
int failing_third_move(const char* from, const char* to) {
    static int calls = 0;
    if (from == nullptr) {
        calls = 0;
        return 0;
    }
    if (++calls == 3) {
        // errno is set because the expected message is built from it.
        errno = EIO;
        return -1;
    }
    // RENAME_NOREPLACE makes the kernel refuse an existing target instead of overwriting it.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

TEST_F(FrameGalleryFiles, FailedPublishRollsBack) {
    FrameGallery g;
    for (int i = 1; i <= 301; ++i) g.observe(make_frame(2, 2, i));
    const fs::path dir = root / "g";
    // The folder exists beforehand, so the rollback leaves it standing and entries() can list it.
    fs::create_directories(dir);
    failing_third_move(nullptr, nullptr);
    // Two images with their metadata are due. The third move is frame_002.ppm, so frame_001.ppm
    // and its metadata are already in place and must be removed again.
    frame_gallery_hooks().move_noreplace = &failing_third_move;
    EXPECT_EQ(error_of([&] { g.save(dir.string(), nullptr); }),
              "cannot publish frame gallery output: " + (dir / "frame_002.ppm").string() + " (" +
                  std::generic_category().message(EIO) + ")");
    EXPECT_TRUE(entries(dir).empty());
}

}  // namespace
}  // namespace qel
