// The process-wide sound command log checks the file the environment names
// with the run's output guard: pointed at one of the run's inputs it logs
// nothing, says why, and leaves the input as it was.
#include "runtime/sound/qsn_command_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/files/output_path_guard.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The log opens once per process, at its first line; the variable is set
// before any test runs.
const fs::path kInput = fs::temp_directory_path() / ("qel_qsn_cmd_log_input_" + std::to_string(getpid()) + ".img");
const bool kLogConfigured = setenv("QEL_QSN_CMD_LOG", kInput.c_str(), 1) == 0;

TEST(SharedCommandLogGuard, ALogNamingARunInputIsRefusedAndTheInputKept) {
    ASSERT_TRUE(kLogConfigured);
    std::ofstream(kInput) << "disk image";
    OutputPathGuard guard;
    guard.add_input(kInput, "original disk image", false);
    publish_run_guard(guard);

    testing::internal::CaptureStderr();
    qsn_command_log_line(true, "%u C %04x len %u\n", 100u, 0x40u, 3u);
    qsn_command_log_line(true, "  a0 %04x\n", 0x8040u);
    const std::string err = testing::internal::GetCapturedStderr();

    std::ifstream in(kInput, std::ios::binary);
    std::ostringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "disk image");
    EXPECT_NE(err.find(kInput.string()), std::string::npos) << err;
    fs::remove(kInput);
}

}  // namespace
}  // namespace qel
