// The multiplayer service behind the platform's glue.
#include "runtime/app/run/service_party.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <thread>

#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

ServiceParty::ServiceParty(const std::string& label, net::MultiplayerServiceConfig config)
    : service_(label, std::move(config)) {}

ServiceParty::~ServiceParty() {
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
    if (!inputs) return out;
    out.agreed = true;
    out.pads = inputs->pads;
    out.present_mask = inputs->active;
    return out;
}

void ServiceParty::start_network_thread(std::function<std::uint32_t()> clock_ms) {
    if (!clock_ms) return;
    service_.start_network_thread([clock = std::move(clock_ms)] { return std::uint64_t{clock()}; });
}

// A notice's detail line travels as the glue's second text and its player
// slot as the value.
std::vector<net::PartyNotice> ServiceParty::take_notifications() {
    std::vector<net::PartyNotice> out;
    for (net::MultiplayerNotification& n : service_.take_notifications())
        out.push_back({static_cast<int>(n.kind), std::move(n.text), std::move(n.detail), n.player});
    return out;
}

// The glue's snapshot: texts status, player name and room id; values
// hosting and in game. A room: id and name, players and capacity; a
// member: id and name, player slot and ping.
net::MultiplayerSnapshot ServiceParty::snapshot() const {
    const net::MultiplayerServiceSnapshot s = service_.snapshot();
    net::MultiplayerSnapshot out;
    out.room = s.room_id;
    out.hosting = s.hosting;
    out.texts[0] = s.status;
    out.texts[1] = s.player_name;
    out.texts[2] = s.room_id;
    out.values[0] = s.hosting;
    out.values[1] = s.in_game;
    for (const net::MultiplayerServiceRoom& r : s.rooms) {
        net::MultiplayerRoomRecord record;
        record.texts[0] = r.id;
        record.texts[1] = r.name;
        record.values[0] = r.players;
        record.values[1] = r.capacity;
        out.rooms.push_back(std::move(record));
    }
    for (const net::MultiplayerServiceMember& m : s.members) {
        net::MultiplayerMemberRecord record;
        record.texts[0] = m.id;
        record.texts[1] = m.name;
        record.values[0] = m.player;
        record.values[1] = m.ping_ms;
        out.members.push_back(std::move(record));
    }
    return out;
}

net::MultiplayerFactory service_party_factory(const PcSettings& settings) {
    net::LanConfig lan;
    lan.discovery_address = settings.lan_discovery_address;
    lan.discovery_port = static_cast<std::uint16_t>(settings.lan_discovery_port);
    return [lan](const std::string& label) -> std::unique_ptr<net::PartyService> {
        net::MultiplayerServiceConfig config;
        config.lan = lan;
        config.compress_checkpoint = [](const net::Bytes& raw) { return net::compress_checkpoint(raw); };
        config.decompress_checkpoint = [](const net::Bytes& stream) { return net::decompress_checkpoint(stream); };
        return std::make_unique<ServiceParty>(label, std::move(config));
    };
}

}  // namespace qel
