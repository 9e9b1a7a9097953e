// A window run of the program over the limb view guest program, started as
// a user starts it (the settings file with gore and dismemberment on, the
// command line, no scene-source variables), under a private X server: the
// guest's monster dies, the capture's gore tracker sees the death, the limb
// tracker puts the body's pieces (ids from 0xC0000000) into the captured
// frame in its place, and the renderer's object pass meets them (its audit
// names them). The run ends once the audit has named every piece.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "limb_view_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::RunStart;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

const scene_window::Guest& limb_guest() {
    static const scene_window::Guest guest{QEL_LIMB_VIEW_PORT_BINARY, QEL_LIMB_VIEW_GUEST_ELF, SLV_BACKGROUND, {}};
    return guest;
}

// The audit line of piece `n` (1 for the first launched).
std::string piece_line(unsigned n) {
    char id[16];
    std::snprintf(id, sizeof id, "O C%07X ", 16 * n);
    return id;
}

TEST(LimbWindowRun, AMonstersDeathPutsItsLimbPiecesInTheCapturedFrame) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path audit = scratch.path() / "audit.txt";
    const RunStart how{"limbs", true, "gore=high\ndismemberment=on\n", {},
                       {{"QEL_SCENE_AUDIT", audit.string()}, {"QEL_SCENE_AUDIT_APPEND", "1"}}};
    std::string lines;
    const WindowRun run = scene_window::run_window(
        scratch, limb_guest(), scene_window::disk_program(QEL_TEST_PROGRAM_ELF), how,
        [&](ServerView&, const testing::StartedChild&, WindowRun&) {
            lines = testing::read_child_file(audit);
            return lines.find(piece_line(SLV_PARTS)) != std::string::npos;
        });
    EXPECT_TRUE(run.window_seen) << run.result.err;
    // One piece per part of the body, each with its own id.
    for (unsigned n = 1; n <= SLV_PARTS; ++n) EXPECT_NE(lines.find(piece_line(n)), std::string::npos) << n;
    EXPECT_EQ(lines.find(piece_line(SLV_PARTS + 1)), std::string::npos) << "a body bursts once";
    EXPECT_NE(run.result.out.find("Renderer option QEL_SCENE_GORE=high from settings"), std::string::npos)
        << run.result.out;
}

}  // namespace
}  // namespace qel
