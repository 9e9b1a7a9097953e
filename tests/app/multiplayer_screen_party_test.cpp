// Two machines make a party through their multiplayer screens: each run's
// glue creates the real service (the run's factory, network thread, loopback
// sockets) and shows its screen; the screens are driven only by the keys a
// player presses and read only their snapshots. The first machine's Quick
// Play finds no game and hosts; the second finds the room in its list and
// joins it from its row; the host's lobby counts two seats and its "Start
// game" launches.
// The launch closes both screens, the host's machine state reaches the
// guest, and both play the same agreed pads.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>

#include "runtime/app/run/service_party.h"
#include "runtime/host/party/multiplayer_glue.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/host/ui/ui_context.h"
#include "runtime/net/lockstep/input_codec.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/ui/screens/screen_events.h"
#include "tests/net/lan/free_port.h"
#include "tests/net/lan/lan_party.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

using net::Bytes;

// A run's side of the glue: its hero, the steady clock, and the host screen
// slot the multiplayer screen is shown in.
class ScreenHost final : public MultiplayerGlueHost {
public:
    explicit ScreenHost(std::string name) : name_(std::move(name)) {}
    std::optional<LastProfile> last_profile() override { return LastProfile{name_, {}}; }
    std::uint32_t ticks_ms() override {
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    std::string lan_local_address() override { return "127.0.0.1"; }
    bool front_end_shows_title() override { return true; }
    void open_lobby(std::function<MultiplayerScreenSnapshot()> source,
                    std::function<void(const MultiplayerScreenAction&)> sink, bool from_profile,
                    bool from_title) override {
        screen = std::make_shared<MultiplayerScreen>(std::move(source), std::move(sink));
        screen->name_from_profile = from_profile;
        screen->opened_from_title = from_title;
    }
    void close_host_screen() override { screen.reset(); }

    std::shared_ptr<MultiplayerScreen> screen;

private:
    std::string name_;
};

TEST(MultiplayerScreenParty, OneScreenHostsTheOtherJoinsAndBothPlayTheSameTicks) {
    test::ScratchDir data;
    ::setenv("QEL_DATA_ROOT", data.path().c_str(), 1);
    ::setenv("QEL_MENU_PROMPTS", "keyboard", 1);
    ui_layout::Log& log = ui_layout::log();
    const bool was_logging = log.enabled;
    log.enabled = true;

    const std::uint16_t port = net::test::free_udp_port();
    PcSettings settings;
    settings.lan_discovery_address = "127.255.255.255";
    settings.lan_discovery_port = port;
    auto factory = [inner = service_party_factory(settings), port](const std::string& label) {
        std::unique_ptr<net::PartyService> s = inner(label);
        dynamic_cast<ServiceParty&>(*s).service().set_lan_port(port);
        return s;
    };
    ScreenHost hosts[2] = {ScreenHost("Ada"), ScreenHost("Bo")};
    std::ostringstream out;
    MultiplayerGlue host_glue(hosts[0], factory, out), guest_glue(hosts[1], factory, out);
    for (MultiplayerGlue* g : {&host_glue, &guest_glue}) g->set_seat_sink([](const std::vector<std::uint8_t>&) {});
    host_glue.open_screen();
    guest_glue.open_screen();
    ASSERT_TRUE(hosts[0].screen && hosts[1].screen);

    ui::UiContext ctx;
    const auto frame = [&](int m) {
        ctx.make_current();
        ctx.begin_frame(1280, 720, 1.0 / 60);
        if (hosts[m].screen) hosts[m].screen->draw(1.0f);
        ctx.end_frame();
        return log.lines;
    };
    const auto press = [&](int m, SDL_Scancode key) {
        ASSERT_TRUE(hosts[m].screen);
        EXPECT_TRUE(hosts[m].screen->process_event(test::key_down(key)));
        frame(m);
    };

    // The host's first frame searches and focuses Quick Play; Return hosts.
    frame(0);
    press(0, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(test::eventually([&] {
        frame(0);
        return !hosts[0].screen->snapshot.room_id.empty();
    })) << hosts[0].screen->snapshot.status;
    EXPECT_TRUE(hosts[0].screen->snapshot.hosting);

    // The guest refreshes (F5) until the room is listed, moves down to its
    // row and joins it with Return (pressed again should a new search have
    // emptied the list for a moment).
    int passes = 0;
    ASSERT_TRUE(test::eventually([&] {
        MultiplayerScreen& guest = *hosts[1].screen;
        if (!guest.snapshot.room_id.empty()) return true;
        const std::string rows = frame(1);
        const bool listed = rows.find("\tbody\troom:") != std::string::npos;
        if (!listed) {
            if (++passes % 50 == 1) guest.process_event(test::key_down(SDL_SCANCODE_F5));
            return false;
        }
        const bool on_row = guest.focus < int(guest.last_nav_items.size()) &&
                            guest.last_nav_items[std::size_t(guest.focus)] == 10;
        guest.process_event(test::key_down(on_row ? SDL_SCANCODE_RETURN : SDL_SCANCODE_DOWN));
        frame(1);
        return false;
    })) << hosts[1].screen->snapshot.status;
    EXPECT_EQ(hosts[1].screen->snapshot.room_id, hosts[0].screen->snapshot.room_id);
    EXPECT_FALSE(hosts[1].screen->snapshot.hosting);

    // The host's lobby seats both; the guest waits for the host.
    ASSERT_TRUE(test::eventually([&] {
        return frame(0).find("\tfooter\tlabel:Start game  (2/4)\t") != std::string::npos;
    })) << log.lines;
    EXPECT_NE(frame(1).find("\tfooter\twaiting\t"), std::string::npos) << log.lines;
    // Start game holds the host lobby's first focus.
    press(0, SDL_SCANCODE_RETURN);

    // The launch closes both screens and synchronizes the machines.
    Bytes host_machine(6000, 0x5A);
    Bytes guest_machine;
    bool launched[2] = {false, false};
    MultiplayerGlue* glues[2] = {&host_glue, &guest_glue};
    ASSERT_TRUE(test::eventually([&] {
        for (int m = 0; m < 2; ++m) launched[m] = launched[m] || glues[m]->take_launch();
        host_glue.checkpoint_work([&] { return &host_machine; }, nullptr);
        guest_glue.checkpoint_work(nullptr, [&](const Bytes& raw) { guest_machine = raw; });
        return launched[0] && launched[1] && host_glue.active() && guest_glue.active();
    }));
    EXPECT_FALSE(hosts[0].screen) << "the launch closes the screen";
    EXPECT_FALSE(hosts[1].screen);
    EXPECT_EQ(guest_machine, host_machine);
    EXPECT_EQ(guest_glue.local_player(), 1);

    std::vector<std::uint64_t> digests[2];
    ASSERT_TRUE(test::eventually([&] {
        for (int m = 0; m < 2; ++m)
            while (digests[m].size() < 120) {
                const std::uint64_t tick = digests[m].size();
                std::uint32_t mask = 0;
                const std::optional<Pads> pads = glues[m]->inputs(tick, net::test::party_pad(std::uint32_t(m), tick), &mask);
                if (!pads) break;
                digests[m].push_back(net::hash_inputs({tick, *pads, std::uint16_t(mask)}));
            }
        return digests[0].size() >= 120 && digests[1].size() >= 120;
    }));
    EXPECT_EQ(digests[0], digests[1]);

    log.enabled = was_logging;
    ::unsetenv("QEL_MENU_PROMPTS");
    ::unsetenv("QEL_DATA_ROOT");
}

}  // namespace
}  // namespace qel
