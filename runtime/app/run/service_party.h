// The multiplayer service as the platform's glue sees it: the glue's party
// interface answered by the service, its records copied into the glue's,
// and the factory that creates the service with the LAN search address and
// port of the settings.
#pragma once

#include <memory>
#include <string>

#include "runtime/host/party/party_service.h"
#include "runtime/net/service/multiplayer_service.h"

namespace qel {

struct PcSettings;

class ServiceParty final : public net::PartyService {
public:
    ServiceParty(const std::string& label, net::MultiplayerServiceConfig config);
    // A machine still in a room leaves it first and gives the leave ten
    // passes, 5 ms apart, before the service goes.
    ~ServiceParty() override;
    net::MultiplayerService& service() { return service_; }

    bool active() const override { return service_.active(); }
    bool launched() const override { return service_.launched(); }
    bool synchronizing() const override { return service_.synchronizing(); }
    int local_player() const override { return static_cast<int>(service_.local_player()); }
    std::int64_t take_clock_nudge_us() override { return service_.take_clock_nudge_us(); }
    bool take_launch_request() override { return service_.take_launch_request(); }
    void checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& save,
                         const std::function<void(const std::vector<std::uint8_t>&)>& load) override {
        service_.checkpoint_work(save, load);
    }
    net::AgreedTick advance(std::uint64_t tick, const PadState& local_pad) override;
    void set_network_wake(std::function<void()> wake) override { service_.set_network_wake(std::move(wake)); }
    void set_seat_table_sink(std::function<void(const std::vector<std::uint8_t>&)> sink) override {
        service_.set_seat_table_sink(std::move(sink));
    }
    void start_network_thread(std::function<std::uint32_t()> clock_ms) override;
    void set_player_name(const std::string& name) override { service_.set_player_name(name); }
    std::string player_name() const override { return service_.player_name(); }
    void set_local_hero(const std::vector<std::uint8_t>& hero) override { service_.set_local_hero(hero); }
    bool quick_join() override { return service_.quick_join(); }
    std::vector<net::PartyNotice> take_notifications() override;
    void set_presence_watch(bool watch) override { service_.set_presence_watch(watch); }
    // No online service in this build: the counts are never known.
    net::MultiplayerPresence presence() const override {
        const net::OnlinePresence p = service_.presence();
        return {p.known, p.players, p.joinable_games};
    }
    MultiplayerScreenSnapshot snapshot() const override;
    bool host_lan() override { return service_.host_lan(); }
    bool host_online(const std::string& lobby_name) override { return service_.host_eos(lobby_name); }
    bool search_lan() override { return service_.search_lan(); }
    bool search_online() override { return service_.search_eos(); }
    bool join(const std::string& room_id) override { return service_.join(room_id); }
    bool join_endpoint(const std::string& address) override { return service_.join_endpoint(address); }
    bool launch() override { return service_.launch(); }
    void leave() override { service_.leave(); }

private:
    net::MultiplayerService service_;
};

// Creates the service with the settings' LAN search address and port and
// the play session's checkpoint compression.
net::MultiplayerFactory service_party_factory(const PcSettings& settings);

}  // namespace qel
