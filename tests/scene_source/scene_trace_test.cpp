// The scene trace's CSV: 42 columns on every line, the game state in hex,
// and the output guard in front of the file.
#include "runtime/scene_source/scene_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel::scene_source {
namespace {

std::size_t columns(const std::string& line) { return std::size_t(std::count(line.begin(), line.end(), ',')) + 1; }

TEST(SceneTrace, EveryLineHas42ColumnsAndStateInHex) {
    EXPECT_EQ(columns(kTraceHeader), 42u);
    TraceRow row;
    row.frame = 12;
    row.game_state = 0x4A;
    row.t = 0.25f;
    row.hold = 1;
    const std::string line = trace_line(row);
    EXPECT_EQ(columns(line), 42u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_NE(line.find(",0x004A,"), std::string::npos) << line;
    row.game_state = 0x1C000;
    EXPECT_NE(trace_line(row).find(",0x1C000,"), std::string::npos);
    // Column 36 (1-based) is game_state, 37 hold.
    std::stringstream ss(trace_line(row));
    std::string cell;
    std::vector<std::string> cells;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 42u);
    EXPECT_EQ(cells[0], "12");
    EXPECT_EQ(cells[10], "0.2500");
    EXPECT_EQ(cells[36], "1");
}

TEST(SceneTrace, FileIsWrittenAndGuardedPathsRefused) {
    const auto dir = std::filesystem::temp_directory_path() / ("qel_trace_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::vector<TraceRow> rows(3);
    const auto path = dir / "trace.csv";
    ASSERT_TRUE(write_trace(path, rows));
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(columns(line), 42u);
        ++n;
    }
    EXPECT_EQ(n, 4);

    OutputPathGuard guard;
    guard.add_input(path, "game disk", false);
    EXPECT_FALSE(write_trace(path, rows, &guard));  // the same file as an input
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qel::scene_source
