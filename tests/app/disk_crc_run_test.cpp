// A player's first start on a disk whose CRC-64 no cache holds (a fresh cache
// folder, the game files not imported by this program): the disk's CRC, which
// the play saves' overlay is tied to, is read on a thread of its own while the
// game plays, kept in the per-user cache, and the overlay is written once it
// is known; a second start loads that overlay with the CRC taken from the
// cache. The run thread never reads the whole disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/disk/disk_identity.h"
#include "tests/app/child_process.h"
#include "tests/app/headless_play_run.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/support/scoped_env.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(DiskCrcRun, AnUncachedDiskIsFingerprintedBesideThePlayAndKeptForTheNextStart) {
    const testing::HeadlessPlayRun run;
    ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(run.disk, run.zip));
    const fs::path cache = run.scratch.path() / "cache";
    fs::remove_all(cache);
    const fs::path overlay = run.saves / "disk.qelovl";

    testing::StartedChild child = run.start(QEL_PORT_BINARY);
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    testing::RunBound bound(child.pid);
    // The overlay file comes once the CRC is known (an empty overlay is not
    // worth a wait before then).
    const bool saved = testing::until_child(child.pid, bound, [&] { return fs::exists(overlay); }, 60);
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child, bound);
    ASSERT_TRUE(saved) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Play saves: "), std::string::npos) << r.out;

    // The value kept is the disk's CRC, under the disk's own key.
    const std::uint64_t bytes = fs::file_size(run.disk);
    std::uint64_t crc = 0;
    {
        const int fd = ::open(run.disk.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(disk_identity::compute_full(fd, bytes, crc));
        ::close(fd);
    }
    {
        const test::ScopedEnv home("XDG_CACHE_HOME", cache.c_str());
        const auto key = disk_identity::cache_key(fs::absolute(run.disk).string(), bytes);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(disk_identity::read_cached(disk_identity::kCrcCacheFile, *key), crc);
    }

    // The next start finds the overlay and the CRC it is tied to.
    testing::StartedChild again = run.start(QEL_PORT_BINARY);
    ASSERT_TRUE(again.spawn_error.empty()) << again.spawn_error;
    testing::RunBound again_bound(again.pid);
    testing::until_child(again.pid, again_bound, [&] {
        return testing::read_child_file(again.out_file).find("Loaded persistent disk overlay: ") != std::string::npos;
    });
    if (testing::child_running(again.pid)) ::kill(again.pid, SIGTERM);
    const testing::ChildResult second = testing::finish_child(again, again_bound);
    EXPECT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("Loaded persistent disk overlay: " + overlay.string()), std::string::npos)
        << second.out << second.err;
}

}  // namespace
}  // namespace qel
