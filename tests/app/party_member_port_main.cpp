// One machine of a party for the tests that run two or more of them as
// separate processes: the program's whole window run, under a private X
// server, of the title probe over a stand-in game disk, driven by the keys a
// player presses. As the host it takes the title's Multiplayer entry, names
// its hero and hosts with Quick Play, waits for a second seat and presses
// Start game (it says "party-machine: hosting" once its room is up, so
// that the member, started then, finds the search port taken); as a member
// it finds the room in the browser and joins it from its row. Both play until the game has run the ticks asked for after
// the party synchronized, then the member closes its window (leaving the
// party) and the host waits for the member's leaving before it closes. The
// run's output goes to standard output, then a last line "party-machine: "
// with "done" or where it was stuck. The exit code is the run's.
//
// party_member_port --role host|member --name NAME --discovery ADDRESS --port N --ticks N
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/profile/profile_store.h"
#include "tests/app/multiplayer_from_title.h"
#include "tests/app/window_game_run.h"

namespace {

using qel::Platform;

constexpr std::uint64_t kCyclesPerTick = 250000000 / 30;

}  // namespace

int main(int argc, char** argv) {
    std::string role = "host", name = "ADA", discovery = "127.255.255.255";
    int port = 47891;
    std::uint64_t ticks = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--role") role = value;
        else if (key == "--name") name = value;
        else if (key == "--discovery") discovery = value;
        else if (key == "--port") port = std::atoi(value.c_str());
        else if (key == "--ticks") ticks = std::strtoull(value.c_str(), nullptr, 10);
    }
    const bool host = role == "host";
    // A private X server of this machine's own, as the window tests have.
    qel::test::XvfbServer& display = *qel::test::XvfbServer::instance();
    display.SetUp();
    if (!qel::test::XvfbServer::running()) {
        std::printf("party-machine: %s\n", qel::test::XvfbServer::why_not().c_str());
        return 2;
    }
    qel::profile::open({});
    qel::test::WindowGameRun run(QEL_TEST_TITLE_PROBE_ELF);
    if (!run.parsed) {
        std::printf("party-machine: the command line was refused\n");
        return 2;
    }
    // The test that starts this machine bounds it by its progress and CPU
    // time; the run's own net is only for a machine left alone.
    run.cpu_bound = 4 * 3600;
    ::setenv("QEL_DATA_ROOT", (run.scratch.path() / "data").c_str(), 1);
    std::filesystem::create_directories(run.scratch.path() / "data");
    run.settings.lan_discovery_address = discovery;
    run.settings.lan_discovery_port = port;
    qel::ui_layout::Log& log = qel::ui_layout::log();
    log.enabled = true;

    int step = 0;
    qel::test::PicturesSince shown;  // pictures since the step's moment or the last key
    std::uint64_t synced_at = 0;
    bool said_hosting = false;
    const auto key = [](Platform& platform, SDL_Scancode sc) {
        qel::test::push_key(platform, sc, SDL_GetKeyFromScancode(sc));
    };
    qel::test::MultiplayerFromTitle to_browser(run, name);
    run.run([&](Platform& platform) {
        switch (step) {
        case 0:  // the title's way to the browser
            run.where = to_browser.where();
            if (!to_browser(platform)) return;
            if (host) key(platform, SDL_SCANCODE_RETURN);  // Quick Play finds no game and hosts
            step = host ? 3 : 10;
            shown.reset();
            return;
        case 3:  // the host's lobby: Start game once a second player sits
            run.where = "a second seat in the host's lobby";
            if (!said_hosting && log.lines.find("\tfooter\tlabel:Start game  (1/4)\t") != std::string::npos) {
                said_hosting = true;
                std::printf("party-machine: hosting\n");
                std::fflush(stdout);
            }
            if (log.lines.find("\tfooter\tlabel:Start game  (2/4)\t") == std::string::npos) return;
            if (shown(platform) < 10) return;
            key(platform, SDL_SCANCODE_RETURN);
            step = 4;
            return;
        case 10: {  // the member: F5 until the room is listed, down to its row, Return
            run.where = "the room in the member's list";
            if (run.output.contains("Multiplayer: Joined multiplayer lobby")) {
                step = 4;
                return;
            }
            // F5 every 120 pictures until the room is listed, then a key
            // every 6.
            const bool listed = log.lines.find("\tbody\troom:") != std::string::npos;
            if (shown(platform) < (listed ? 6u : 120u)) return;
            shown.reset();
            if (!listed) {
                key(platform, SDL_SCANCODE_F5);
                return;
            }
            const auto* screen = dynamic_cast<const qel::MultiplayerScreen*>(platform.ui().screen().get());
            if (!screen) return;
            const bool on_row = screen->focus >= 0 && screen->focus < int(screen->last_nav_items.size()) &&
                                screen->last_nav_items[std::size_t(screen->focus)] == 10;
            key(platform, on_row ? SDL_SCANCODE_RETURN : SDL_SCANCODE_DOWN);
            return;
        }
        case 4:  // the party synchronized: play the ticks asked for
            run.where = "the party's synchronization";
            if (!run.output.contains("Multiplayer: Party synchronized - play resumed")) return;
            if (synced_at == 0) {
                synced_at = std::max<std::uint64_t>(platform.simulation_cycles(), 1);
                std::printf("party-machine: synchronized\n");
                std::fflush(stdout);
            }
            run.where = "the party's ticks";
            if (platform.simulation_cycles() < synced_at + ticks * kCyclesPerTick) return;
            std::printf("party-machine: played %llu ticks\n", static_cast<unsigned long long>(ticks));
            std::fflush(stdout);
            if (!host) {
                run.close();  // the member leaves with its window
                step = 99;
                return;
            }
            step = 5;
            return;
        case 5:  // the host names the member that left
            run.where = "the member's leaving";
            if (!run.output.contains(" left the party")) return;
            run.close();
            step = 99;
            return;
        default:
            return;
        }
    });
    std::cout << run.out;
    const std::string end = !run.failure.empty() ? run.failure : !run.stuck.empty() ? run.stuck : "done";
    std::cout << "party-machine: " << end << std::endl;
    display.TearDown();
    return run.failure.empty() && run.stuck.empty() ? run.code : 3;
}
