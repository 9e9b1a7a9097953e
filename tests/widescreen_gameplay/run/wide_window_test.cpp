// Window runs of the program over the widescreen run guest program, started
// as a user starts them (the settings file with the widescreen rows, the
// command line), under a private X server with the scene source drawing a
// 16:9 view: the guest's frame events reach the widescreen hook, which
// installs the guest patch when the settings ask for widescreen gameplay and
// the program recognises the game code. The guest shows by its background
// what its own code found (wide_run_guest.h); the exit report says what the
// hook did.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/machine/machine.h"
#include "runtime/widescreen_gameplay/patch_image.h"
#include "wide_run_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::RunStart;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The digests of the guest's stand-in game code, as the fixture build of the
// program takes them.
std::string guest_digests() {
    Machine m(8u << 20);
    m.load_elf(QEL_WIDE_RUN_GUEST_ELF);
    std::string text;
    for (const widescreen::Target& t : widescreen::kTargets) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%s%016llx", text.empty() ? "" : ",",
                      static_cast<unsigned long long>(widescreen::routine_digest(m.ram.data(), t.address,
                                                                                 t.digest_words)));
        text += hex;
    }
    return text;
}

struct WideRun {
    WindowRun run;
    bool seen_patched = false, seen_changed = false, seen_untouched = false;
};

// Runs the guest until its background is `until` (or the run's bound).
WideRun run_guest(const test::ScratchDir& scratch, const RunStart& how, std::uint32_t until) {
    WideRun w;
    const scene_window::Guest guest{QEL_WIDE_RUN_PORT_BINARY, QEL_WIDE_RUN_GUEST_ELF, until, {}};
    w.run = scene_window::run_window(
        scratch, guest, scene_window::disk_program(QEL_TEST_PROGRAM_ELF), how,
        [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2);
            if (!p) return false;
            w.seen_patched |= scene_window::near_rgb(*p, WR_PATCHED & 0xFFFFFFu, 4);
            w.seen_changed |= scene_window::near_rgb(*p, WR_CHANGED & 0xFFFFFFu, 4);
            w.seen_untouched |= scene_window::near_rgb(*p, WR_UNTOUCHED & 0xFFFFFFu, 4);
            return scene_window::near_rgb(*p, until & 0xFFFFFFu, 4);
        });
    return w;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(WideWindowRun, WidescreenGameplayFromTheSettingsInstallsThePatchTheGameThenRuns) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    const WideRun w = run_guest(scratch,
                                {"on", true, "widescreen=1\naspect_ratio=16:9\nwide_gameplay=1\n", {},
                                 {{"QEL_FIXTURE_WIDE_DIGESTS", guest_digests()}}},
                                WR_PATCHED);
    const std::string& err = w.run.result.err;
    EXPECT_TRUE(w.seen_patched) << "bound: " << w.run.bound << "\n" << err;
    EXPECT_FALSE(w.seen_changed) << err;
    EXPECT_FALSE(has(err, "WIDE gameplay: not installed")) << err;
    EXPECT_TRUE(has(err, "WIDE census: ")) << err;
    EXPECT_TRUE(has(err, " view_extent 1.3333 play_extent 1.3333 safe_area 1.00 ")) << err;
    EXPECT_TRUE(has(err, " installs 1 uninstalls 0 ")) << err;
    EXPECT_FALSE(has(err, "EnemyIsOnScreen calls 0 ")) << err;
    EXPECT_FALSE(has(err, "wrapped draws 0 ")) << err;
}

TEST(WideWindowRun, WithWidescreenGameplayOffNothingIsWrittenToGuestRam) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    const WideRun w = run_guest(scratch,
                                {"off", true, "widescreen=1\naspect_ratio=16:9\nwide_gameplay=0\n", {},
                                 {{"QEL_FIXTURE_WIDE_DIGESTS", guest_digests()}}},
                                WR_UNTOUCHED);
    const std::string& err = w.run.result.err;
    EXPECT_TRUE(w.seen_untouched) << "bound: " << w.run.bound << "\n" << err;
    EXPECT_FALSE(w.seen_changed || w.seen_patched) << err;
    EXPECT_FALSE(has(err, "WIDE ")) << err;
}

TEST(WideWindowRun, GameCodeTheBuildDoesNotRecogniseIsRefusedAndLeftUntouched) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    // No digests given: the build's own, which this guest's code does not match.
    const WideRun w = run_guest(scratch, {"unknown", true, "widescreen=1\naspect_ratio=16:9\n", {}, {}}, WR_UNTOUCHED);
    const std::string& err = w.run.result.err;
    EXPECT_TRUE(w.seen_untouched) << "bound: " << w.run.bound << "\n" << err;
    EXPECT_FALSE(w.seen_changed || w.seen_patched) << err;
    EXPECT_TRUE(has(err, "WIDE gameplay: not installed: EnemyIsOnScreen differs from the expected game code\n")) << err;
    EXPECT_TRUE(has(err, " installs 0 uninstalls 0 ")) << err;
}

}  // namespace
}  // namespace qel
