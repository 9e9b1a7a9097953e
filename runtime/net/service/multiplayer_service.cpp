// The service's public operations apart from the pump and the per-tick
// exchange: names, the LAN transport, hosting, searching, joining, Quick
// Join, launch, leaving, closing, the snapshot, the start and end of the
// lockstep session, and the seat table.
#include "runtime/net/service/multiplayer_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "runtime/net/service/service_impl.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::net {
namespace {

// Nearly every public operation here takes the service mutex and then works on the shared Impl,
// whose own helpers expect the lock to be held already and never take it. Hosting and searching on
// the LAN open the transport, drop the old party state and only then call the transport. A launch
// merely begins the synchronization; initialize_runtime later builds the lockstep session from the
// roster. Ending goes the other way: the transport is left first, then party_reset stops the
// runtime and clears what belonged to the party. The destructor and take_clock_nudge_us work
// without the mutex.
constexpr std::size_t kMaxNameBytes = 63;

std::uint64_t steady_clock_us() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// A variable that is set but empty counts as unset, so callers can fall through to their next
// choice on null alone.
const char* set_environment(const char* name) {
    const char* v = qel::start_value(name);
    return v && *v ? v : nullptr;
}

// Trimming comes before the cut to 63 bytes, so outer spaces do not use up the allowance: "  Ann "
// has begin 2 and end 5 and gives "Ann". The casts to unsigned char are needed because
// std::isspace is undefined for negative values, which bytes above 127 can be in a plain char.
std::string clean_player_name(const std::string& name) {
    std::size_t begin = 0, end = name.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(name[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(name[end - 1]))) --end;
    if (begin == end) return "Player";
    return name.substr(begin, std::min(end - begin, kMaxNameBytes));
}

std::string default_player_name() {
    const char* name = set_environment("USERNAME");
    if (!name) name = set_environment("USER");
    return clean_player_name(name ? name : "");
}

// An empty steady_us is replaced by the real steady clock here, because calling an empty
// std::function throws and note_guest_take calls it without a test.
MultiplayerService::Impl::Impl(std::string label, MultiplayerServiceConfig config)
    : build_label(std::move(label)),
      player_name(default_player_name()),
      lan(config.lan),
      online_sdk(config.online_sdk ? *config.online_sdk : shipped_online_sdk()),
      program_folder(std::move(config.program_folder)),
      search_port(config.lan.discovery_port),
      steady_us(config.steady_us ? std::move(config.steady_us) : std::function<std::uint64_t()>(steady_clock_us)),
      compress(std::move(config.compress_checkpoint)),
      decompress(std::move(config.decompress_checkpoint)) {}

MultiplayerService::MultiplayerService(std::string build_label, MultiplayerServiceConfig config)
    : impl_(std::make_unique<Impl>(std::move(build_label), std::move(config))) {}

MultiplayerService::~MultiplayerService() {
    // The flag must be set before the join, or the join could wait forever. The mutex is not taken
    // here: the network thread pumps under it, and joining while holding it could deadlock.
    impl_->stop_thread.store(true);
    if (impl_->network_thread.joinable()) impl_->network_thread.join();
}

// ---- Under the mutex ----

bool MultiplayerService::Impl::ensure_lan() {
    // Callers may ask before each operation; the name, label and port are handed to open only on
    // the call that really opens the transport.
    if (lan_open) return true;
    std::string error;
    // A host binds the port searches query, so machines configured alike find
    // each other whatever search port they share.
    const std::uint16_t port = lan_port < 0 ? search_port : static_cast<std::uint16_t>(lan_port);
    if (!lan.open(player_name, build_label, error, port)) {
        last_error = error;
        status = error;
        return false;
    }
    lan_open = true;
    last_error.clear();
    return true;
}

// Clears the party but leaves the transport, the local hero and peer_heroes alone. Callers that
// also change rooms clear peer_heroes themselves.
void MultiplayerService::Impl::party_reset() {
    sync_cancel();
    runtime.stop();
    session_players.clear();
    outbound.clear();
    launched = false;
    launch_requested = false;
    reset_session_tracking();
}

bool MultiplayerService::Impl::initialize_runtime() {
    // A running session makes this a successful no-op, so it can be called repeatedly until the
    // roster is there.
    if (runtime.session()) return true;
    const std::vector<MultiplayerPeer> peers = roster();
    // An empty roster means waiting, not failure: only the status changes and last_error keeps its
    // value.
    if (peers.empty()) {
        status = "Waiting for the room roster...";
        return false;
    }
    const std::uint32_t player = transport_local_player();
    std::string error;
    // A host starts with delay 0. A client starts with the delay its link calls for, but at least
    // kMinClientDelay, even when a very short round trip would give 1.
    const bool ok = hosting() ? runtime.begin_host(peers, player, 0, &error)
                              : runtime.begin_client(peers, player, std::max(kMinClientDelay, wanted_input_delay()), &error);
    if (!ok) {
        last_error = error;
        status = error;
        return false;
    }
    session_players.clear();
    // Filled from the same roster copy the runtime was started with, so ids and player slots agree
    // with the session even if the transport's roster changes later.
    for (const MultiplayerPeer& p : peers) session_players[p.id] = p.player;
    reset_session_tracking();
    mark_links_alive(now);
    last_error.clear();
    return true;
}

void MultiplayerService::Impl::end_session(const std::string& reason) {
    leave_transport();
    party_reset();
    peer_heroes.clear();
    // Written last, so the reason stands over any text the steps before it may have put into the
    // status.
    status = reason;
}

// A member whose hero is unknown or empty is left out instead of getting an empty entry. With
// heroes known for players 0 and 2 but not 1, the table is encoded from seats 0 and 2 only.
std::vector<std::uint8_t> MultiplayerService::Impl::seat_table() const {
    std::vector<std::pair<int, std::vector<std::uint8_t>>> seats;
    for (const RosterEntry& m : roster_entries()) {
        if (m.local) {
            if (!local_hero.empty()) seats.emplace_back(int(m.player), local_hero);
            continue;
        }
        const auto it = peer_heroes.find(m.id);
        if (it != peer_heroes.end() && !it->second.empty()) seats.emplace_back(int(m.player), it->second);
    }
    return profile::encode_seat_table(seats);
}

// ---- Wiring ----

void MultiplayerService::set_local_hero(const std::vector<std::uint8_t>& hero) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->local_hero = hero;
}

void MultiplayerService::set_seat_table_sink(std::function<void(const std::vector<std::uint8_t>&)> sink) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->seat_table_sink = std::move(sink);
}

void MultiplayerService::set_network_wake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->network_wake = std::move(wake);
}

void MultiplayerService::set_player_name(const std::string& name) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& d = *impl_;
    const std::string cleaned = clean_player_name(name);
    // The cleaned names are compared, so "Ann " changes nothing when the name is already "Ann",
    // and neither transport is told.
    if (cleaned == d.player_name) return;
    d.player_name = cleaned;
    d.lan.set_player_name(cleaned);
    if (d.eos) d.eos->set_player_name(cleaned);
    d.status = "Player name updated";
}

std::string MultiplayerService::player_name() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->player_name;
}

// ---- Party operations ----

// Hosting and searching share their start: the LAN transport opened, no
// LAN room open, the party reset.
bool MultiplayerService::Impl::take_up_lan() {
    if (!ensure_lan()) return false;
    if (transport == Transport::online && eos) eos->leave();
    // Already being in a LAN room refuses the request before the reset below, so the current party
    // keeps its state.
    if (transport == Transport::lan && !lan.room_id().empty()) return false;
    transport = Transport::lan;
    party_reset();
    peer_heroes.clear();
    return true;
}

bool MultiplayerService::host_lan() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The && matters: the transport is asked to host only once the old party has been cleared
    // away.
    return impl_->take_up_lan() && impl_->lan.host();
}

bool MultiplayerService::search_lan() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->take_up_lan() && impl_->lan.search();
}

bool MultiplayerService::join_endpoint(const std::string& address) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& d = *impl_;
    if (!d.ensure_lan()) return false;
    // Only an online party is torn down here. Coming from the LAN, or from no transport, the party
    // state is kept and the join goes straight to the LAN transport.
    if (d.transport == Transport::online) {
        d.sync_cancel();
        if (d.eos) d.eos->leave();
        d.party_reset();
    }
    d.transport = Transport::lan;
    return d.lan.join(address);
}

bool MultiplayerService::join(const std::string& room_id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& d = *impl_;
    if (d.transport == Transport::online && d.eos) return d.eos->join(room_id);
    if (d.transport == Transport::lan) return d.lan.join(room_id);
    d.status = "Search for a room before joining";
    return false;
}

// Returning true means the synchronization has begun, not that the game runs; launched is not set
// here. A second call while syncing or launched is refused, so the synchronization cannot be
// started twice.
bool MultiplayerService::launch() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& d = *impl_;
    if (!d.hosting()) return false;
    if (d.launched || d.syncing) return false;
    // On the LAN the transport must accept the start first; if it refuses, no synchronization
    // begins.
    if (d.transport == Transport::lan && !d.lan.start()) return false;
    d.sync_begin(d.now);
    return true;
}

void MultiplayerService::leave() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& d = *impl_;
    d.leave_transport();
    d.party_reset();
    d.status = "Left multiplayer room";
}

void MultiplayerService::close() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& d = *impl_;
    d.lan.close();
    if (d.eos) d.eos->close();
    // Unlike leave, which keeps the LAN transport open, this makes the next ensure_lan open it
    // again, with the name and port then set.
    d.lan_open = false;
    d.transport = Transport::none;
    d.party_reset();
}

// ---- Queries ----

MultiplayerServiceSnapshot MultiplayerService::snapshot() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Impl& d = *impl_;
    MultiplayerServiceSnapshot s;
    s.player_name = d.player_name;
    s.status = d.status;
    s.hosting = d.hosting();
    // The synchronization before the launch already counts as being in the game.
    s.in_game = d.launched || d.syncing;
    s.lan_available = true;
    s.online_available = d.online_sdk.available();
    if (const NetworkSession* session = d.runtime.session())
        s.input_delay = static_cast<std::uint32_t>(session->input_delay());
    if (d.transport == Transport::lan) {
        s.busy = d.syncing;
        for (const LanRoom& r : d.lan.rooms())
            s.rooms.push_back({r.room_id, r.name, r.players, r.capacity, r.compatible, true, r.started, r.ping_ms});
    } else if (d.transport == Transport::online && d.eos) {
        s.busy = d.eos->busy() || d.syncing;
        for (const EosRoom& r : d.eos->rooms())
            s.rooms.push_back({r.id, r.name, r.players, r.capacity, r.compatible, false, r.playing, r.ping_ms});
    } else {
        // Without a transport the room id, rooms and members stay empty, while the name, status
        // and input delay above are still reported.
        return s;
    }
    s.room_id = d.room_id();
    for (const Impl::RosterEntry& m : d.roster_entries()) {
        MultiplayerServiceMember out{m.id, m.name, m.player, m.local, m.host, -1};
        const auto link = d.links.find(m.id);
        // The ping is rounded to the nearest millisecond, 12.6 becoming 13. The local member, and
        // a peer without a measured round trip, keep -1.
        if (!m.local && link != d.links.end() && link->second.smoothed_rtt >= 0)
            out.ping_ms = static_cast<std::int32_t>(link->second.smoothed_rtt + 0.5);
        s.members.push_back(std::move(out));
    }
    return s;
}

bool MultiplayerService::active() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->runtime.snapshot().active;
}

bool MultiplayerService::launched() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->launched;
}

bool MultiplayerService::synchronizing() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->syncing;
}

std::uint32_t MultiplayerService::local_player() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Impl& d = *impl_;
    // While the runtime is active its player slot wins over the transport's, which is only the
    // answer outside a session.
    if (d.runtime.snapshot().active) return d.runtime.local_player();
    return d.transport_local_player();
}

std::uint64_t MultiplayerService::next_tick() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->runtime.next_tick();
}

bool MultiplayerService::take_launch_request() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Read and cleared in one step under the lock, so each request is seen by one caller only.
    return std::exchange(impl_->launch_requested, false);
}

std::vector<MultiplayerNotification> MultiplayerService::take_notifications() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return std::exchange(impl_->notifications, {});
}

void MultiplayerService::set_presence_watch(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Only the change from off to on makes a poll due at once. Repeating the call with true leaves
    // the schedule alone, so it cannot cause extra searches.
    if (on && !impl_->presence_watch) impl_->next_presence_poll = 0;
    impl_->presence_watch = on;
}

OnlinePresence MultiplayerService::presence() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->presence;
}

void MultiplayerService::set_lan_port(std::uint16_t port) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Read only when ensure_lan opens the transport, so a port set while it is open waits until
    // after a close.
    impl_->lan_port = port;
}

std::string MultiplayerService::last_error() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->last_error;
}

// The atomic exchange takes the whole correction and leaves zero, so no microsecond is applied
// twice. It needs no mutex, so a caller pacing its clock does not wait for a pump pass.
std::int64_t MultiplayerService::take_clock_nudge_us() { return impl_->clock_nudge_us.exchange(0); }

Transport MultiplayerService::transport() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->transport;
}

}  // namespace qel::net
