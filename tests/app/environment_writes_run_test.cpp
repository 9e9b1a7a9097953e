// A whole run of the program in a window without a display, drawing on the
// CPU Vulkan device: the environment is written only before the run's first
// thread starts (Mesa's shader-cache folder among those writes), and at the
// end of the run it is the array and texts it was when that thread started.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(EnvironmentWritesRun, NothingWritesTheEnvironmentOnceThreadsRun) {
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "cwd";
    fs::create_directories(cwd / "roms");
    const std::vector<std::uint8_t> program = testing::read_bytes(QEL_TEST_PROGRAM_ELF);
    ASSERT_FALSE(program.empty());
    testing::write_game_disk(cwd / "roms" / "tolvank.img", program);
    const fs::path report = scratch.path() / "writes.txt";
    const testing::ChildResult r = testing::run_child(
        QEL_ENV_WATCH_BINARY,
        {"--elf", QEL_TEST_DRAWING_ELF, "--interpreter-costs", "--steps", "100000000", "--window", "--headless"},
        cwd,
        {{"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
         {"QEL_ENV_WATCH_REPORT", report.string()},
         {"QEL_GPU_ALLOW_CPU_DEVICE", "1"}});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("Host presentation count="), std::string::npos) << "the run reached its window";

    std::ifstream in(report);
    ASSERT_TRUE(in) << "no report: " << r.err;
    int threads = -1;
    bool unchanged = false, mesa_written = false;
    std::vector<std::string> late;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "threads_started") words >> threads;
        if (kind == "environment_unchanged") unchanged = line == "environment_unchanged 1";
        if (kind != "write") continue;
        if (line.find(" MESA_SHADER_CACHE_DIR ") != std::string::npos) mesa_written = true;
        if (line.find(" after_threads=0") == std::string::npos) late.push_back(line);
    }
    EXPECT_GT(threads, 0) << "the run started no thread";
    EXPECT_TRUE(mesa_written) << "Mesa's shader-cache folder was not set at start";
    EXPECT_TRUE(late.empty()) << "written after a thread started: " << ::testing::PrintToString(late);
    EXPECT_TRUE(unchanged) << "the environment differs from its image at the first thread's start";
}

}  // namespace
}  // namespace qel
