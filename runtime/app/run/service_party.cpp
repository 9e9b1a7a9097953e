// The multiplayer service behind the platform's glue.
#include "runtime/app/run/service_party.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <thread>

#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// Puts the multiplayer service behind the interface the platform's glue uses. The service keeps
// the state; calls go down to it and its answers are copied into the glue's records. The factory
// at the end fixes the service's configuration, so the service exists only once the glue calls
// that factory with a label.
ServiceParty::ServiceParty(const std::string& label, net::MultiplayerServiceConfig config)
    : service_(label, std::move(config)) {}

ServiceParty::~ServiceParty() {
    // An empty room id means there is nothing to leave, so the destructor returns at once.
    // Otherwise the ten passes hold up the caller for about 50 ms.
    if (service_.snapshot().room_id.empty()) return;
    service_.leave();
    for (int i = 0; i < 10; ++i) {
        service_.pump(SDL_GetTicks64());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

net::AgreedTick ServiceParty::advance(std::uint64_t tick, const PadState& local_pad) {
    net::AgreedTick out;
    const std::optional<net::TickInputs> inputs = service_.advance(tick, local_pad);
    // Without inputs for this tick the result goes back as constructed, with agreed not set here,
    // so a caller must test agreed before using pads or present_mask.
    if (!inputs) return out;
    out.agreed = true;
    out.pads = inputs->pads;
    out.present_mask = inputs->active;
    return out;
}

void ServiceParty::start_network_thread(std::function<std::uint32_t()> clock_ms) {
    if (!clock_ms) return;
    // The lambda takes ownership of the clock, because the parameter is gone once this call
    // returns.
    service_.start_network_thread([clock = std::move(clock_ms)] { return std::uint64_t{clock()}; });
}

// A notice's detail line travels as the glue's second text and its player
// slot as the value.
std::vector<net::PartyNotice> ServiceParty::take_notifications() {
    std::vector<net::PartyNotice> out;
    // The kind crosses as its integer value, so both sides must number the kinds alike.
    for (net::MultiplayerNotification& n : service_.take_notifications())
        out.push_back({static_cast<int>(n.kind), std::move(n.text), std::move(n.detail), n.player});
    return out;
}

// The service's view copied field by field; launched also while a
// synchronization runs.
MultiplayerScreenSnapshot ServiceParty::snapshot() const {
    const net::MultiplayerServiceSnapshot s = service_.snapshot();
    MultiplayerScreenSnapshot out;
    out.player_name = s.player_name;
    out.status = s.status;
    out.room_id = s.room_id;
    for (const net::MultiplayerServiceRoom& r : s.rooms)
        out.rooms.push_back({r.id, r.name, r.players, r.capacity, r.compatible, r.lan, r.playing, r.ping_ms});
    for (const net::MultiplayerServiceMember& m : s.members)
        out.members.push_back({m.id, m.name, m.player, m.local, m.host, m.ping_ms});
    out.hosting = s.hosting;
    out.busy = s.busy;
    out.launched = service_.launched() || service_.synchronizing();
    out.lan_available = s.lan_available;
    out.online_available = s.online_available;
    return out;
}

net::MultiplayerFactory service_party_factory(const PcSettings& settings) {
    net::LanConfig lan;
    lan.discovery_address = settings.lan_discovery_address;
    lan.discovery_port = static_cast<std::uint16_t>(settings.lan_discovery_port);
    // lan is captured by value, so the factory does not depend on the settings object staying
    // alive.
    return [lan](const std::string& label) -> std::unique_ptr<net::PartyService> {
        net::MultiplayerServiceConfig config;
        config.lan = lan;
        config.compress_checkpoint = [](const net::Bytes& raw) { return net::compress_checkpoint(raw); };
        config.decompress_checkpoint = [](const net::Bytes& stream) { return net::decompress_checkpoint(stream); };
        return std::make_unique<ServiceParty>(label, std::move(config));
    };
}

}  // namespace qel
