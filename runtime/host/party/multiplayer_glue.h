// Multiplayer glue: the platform's one way to the party service. It creates
// the service on demand, keeps the title screen's online presence fresh,
// opens the lobby screen, feeds the service's notifications to the
// platform's party toasts (it is the platform's party feed), seats a party's
// heroes from the seat tables the service receives, and
// offers thin accessors for the run thread (party state, the agreed pads of
// a tick, clock corrections, checkpoint work) with the two callbacks the
// service calls back (network wake, seat tables). The party service, the
// lobby screen and the hero profiles are other subsystems, reached through
// the factory and MultiplayerGlueHost; without a factory there is no party
// and every accessor answers false, 0 or a no-op.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/party/party_service.h"
#include "runtime/host/party/party_feed.h"

namespace qel {

struct LastProfile {
    std::string name;
    std::vector<std::uint8_t> hero;  // the encoded hero
};

// The platform's side of the glue (main thread): the PC menu's label, the
// last-used hero profile, the front end and the host screen.
class MultiplayerGlueHost {
public:
    virtual ~MultiplayerGlueHost() = default;
    virtual std::string host_info_label() { return {}; }
    virtual std::optional<LastProfile> last_profile() { return std::nullopt; }
    virtual std::uint32_t ticks_ms() = 0;
    virtual std::string lan_local_address() { return {}; }
    virtual bool front_end_shows_title() { return false; }
    // Queues a front-end step (2: Multiplayer, naming a hero first; 7: exit
    // to the title menu; 14: the hero profile list).
    virtual void set_pending_front_action(int) {}
    // Shows the multiplayer screen over these functions (replacing any other
    // host screen) and suppresses gameplay input. The name comes from the
    // hero profile; `opened_from_title`: at the title and in no room.
    virtual void open_lobby(std::function<MultiplayerScreenSnapshot()> /*snapshot_source*/,
                            std::function<void(const MultiplayerScreenAction&)> /*action_sink*/,
                            bool /*name_from_profile*/, bool /*opened_from_title*/) {}
    virtual void close_host_screen() {}
};

class MultiplayerGlue final : public PartyFeed {
public:
    // An empty factory: the multiplayer subsystem is absent.
    MultiplayerGlue(MultiplayerGlueHost& host, net::MultiplayerFactory factory, std::ostream& out);
    // Clears the published service before it touches the service.
    ~MultiplayerGlue();
    MultiplayerGlue(const MultiplayerGlue&) = delete;
    MultiplayerGlue& operator=(const MultiplayerGlue&) = delete;

    // ---- Any thread ----
    bool active() const;
    bool synchronizing() const;
    bool launched() const;
    int local_player() const;
    std::int64_t take_clock_nudge_us();
    void checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& save,
                         const std::function<void(const std::vector<std::uint8_t>&)>& load);
    // Without an active party four zero pads (engaged); else the agreed pads
    // of the tick with the present mask through `mask`, or nothing yet.
    std::optional<Pads> inputs(std::uint64_t tick, const PadState& local_pad, std::uint32_t* mask);

    // ---- Main thread ----
    // Takes a pending launch request; one closes the lobby.
    bool take_launch();
    void set_wake(std::function<void()> wake);
    void set_seat_sink(std::function<void(const std::vector<std::uint8_t>&)> sink);
    // Creates the service once (nothing without a factory).
    void ensure();
    // QEL_ONLINE_PRESENCE's value (empty optional: unset); only "0" disables.
    static bool online_presence_enabled(const std::optional<std::string>& value);
    // One pump pass: watch the presence while the title shows with nothing
    // over it; the counts are copied into `presence`.
    void service_online_presence(bool presence_enabled, bool title_shown, bool host_screen_open, bool menu_open,
                                 net::MultiplayerPresence& presence);
    void open_screen();
    // Carries out one request of the multiplayer screen on the service.
    void act(const MultiplayerScreenAction& action);
    void request_quick_play() { quick_play_requested_ = true; }
    bool has_service() const { return service_ != nullptr; }

    // ---- The platform's party feed (main thread) ----
    // The service's queued notices and presence (none without a service);
    // the platform turns the notices into its one list of party toasts.
    std::vector<net::PartyNotice> take_notifications() override;
    net::MultiplayerPresence presence() const override;
    // Watches the presence while the title shows with nothing over it
    // (QEL_ONLINE_PRESENCE "0" never watches).
    void watch_presence(bool bare_title) override;
    // This PC's player from the party's first synchronization to its end:
    // a synchronization stops the lockstep, and the pad still plays this
    // PC's seat meanwhile, never player 1's.
    int party_player() const override;
    bool party_launched() const override { return launched(); }
    bool party_synchronizing() const override { return synchronizing(); }
    int party_role() const override;
    void leave_party() override;
    bool open_lobby(bool quick_join) override;

private:
    net::PartyService* published() const { return published_.load(std::memory_order_acquire); }

    MultiplayerGlueHost& host_;
    net::MultiplayerFactory factory_;
    std::ostream& out_;
    // QEL_ONLINE_PRESENCE, read once: the bare title's watch asks every pass.
    const bool online_presence_;
    std::unique_ptr<net::PartyService> service_;
    std::atomic<net::PartyService*> published_{nullptr};
    std::function<void()> wake_;
    std::function<void(const std::vector<std::uint8_t>&)> seat_sink_;
    bool quick_play_requested_ = false;
};

}  // namespace qel
