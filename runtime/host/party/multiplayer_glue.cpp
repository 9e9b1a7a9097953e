// Multiplayer glue: the party service created on demand and published to the
// run thread's accessors, the presence watch, the lobby's opening, the
// party's notices and the seat tables it receives.
#include "runtime/host/party/multiplayer_glue.h"

#include <cstdlib>

#include "runtime/profile/profile_play.h"
#include "runtime/host/platform/platform_environment.h"

namespace qel {
namespace {

// Holds one lazily created party service behind two views: service_, the owning pointer the main
// thread uses, and published_, an atomic copy of its address that the run thread's accessors read.
// Callbacks set before the service exists wait in members until ensure() hands them over. The
// lobby works through two closures made in open_screen(): one pulls snapshots from the service,
// the other sends the screen's requests back into act(). Both reach into this object, so they must
// not run after it is destroyed.
constexpr const char* kDefaultLabel = "QELNative-0.1.0";
// The front end's steps the screen asks for.
constexpr int kFrontExitToMenu = 7, kFrontHeroList = 14;

}  // namespace

// Until the platform installs another, a seat table from the party seats
// its heroes in the profile seats; one that does not decode (damaged or
// hostile bytes from the network) leaves the seats as they were.
MultiplayerGlue::MultiplayerGlue(MultiplayerGlueHost& host, net::MultiplayerFactory factory, std::ostream& out)
    : host_(host),
      factory_(std::move(factory)),
      out_(out),
      online_presence_(online_presence_enabled(PlatformEnvironment::from_process().online_presence)) {
    // The sink keeps a reference to the stream, so the stream must outlive the service that is
    // given it.
    seat_sink_ = [&out](const std::vector<std::uint8_t>& table) {
        if (profile_play::apply_table(table))
            out << "Party: the heroes of every player slot are set\n" << std::flush;
        else
            out << "Party: the party's seat table does not decode; the heroes stay as they were\n" << std::flush;
    };
}

// Clearing the pointer does not wait for an accessor call already under way, so the run thread
// must be done with the accessors by now.
MultiplayerGlue::~MultiplayerGlue() {
    // The run thread's accessors stop seeing the service before it goes.
    published_.store(nullptr, std::memory_order_release);
    service_.reset();
}

bool MultiplayerGlue::active() const {
    // One load into a local makes the null test and the call use the same pointer, even if it is
    // cleared in between; the other accessors do the same.
    const net::PartyService* s = published();
    return s && s->active();
}

bool MultiplayerGlue::synchronizing() const {
    const net::PartyService* s = published();
    return s && s->synchronizing();
}

bool MultiplayerGlue::launched() const {
    const net::PartyService* s = published();
    return s && s->launched();
}

int MultiplayerGlue::local_player() const {
    const net::PartyService* s = published();
    return s ? s->local_player() : 0;
}

// Answers -1 for no party because 0 is a real player, whereas local_player() answers 0 without a
// service. While only synchronizing() is true, a PC in seat 2 still gets 2.
int MultiplayerGlue::party_player() const {
    const net::PartyService* s = published();
    // The flags turn on in this order and stay on while the party plays:
    // synchronizing at the launch, launched and active once it finished.
    if (!s || !(s->synchronizing() || s->launched() || s->active())) return -1;
    return s->local_player();
}

std::int64_t MultiplayerGlue::take_clock_nudge_us() {
    net::PartyService* s = published();
    return s ? s->take_clock_nudge_us() : 0;
}

void MultiplayerGlue::checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& save,
                                      const std::function<void(const std::vector<std::uint8_t>&)>& load) {
    if (net::PartyService* s = published()) s->checkpoint_work(save, load);
}

// The empty optional and zero pads mean different things: an undecided tick has no pads yet, while
// no party gives neutral ones. The mask is written only for an agreed tick, so the caller must
// give it a starting value.
std::optional<Pads> MultiplayerGlue::inputs(std::uint64_t tick, const PadState& local_pad, std::uint32_t* mask) {
    net::PartyService* s = published();
    if (!s || !s->active()) return Pads{};
    const net::AgreedTick agreed = s->advance(tick, local_pad);
    if (!agreed.agreed) return std::nullopt;
    if (mask) *mask = agreed.present_mask;
    return agreed.pads;
}

bool MultiplayerGlue::take_launch() {
    if (!service_ || !service_->take_launch_request()) return false;
    host_.close_host_screen();
    return true;
}

// Storing the callback first lets it be set before or after the service is created; ensure()
// passes on a stored one.
void MultiplayerGlue::set_wake(std::function<void()> wake) {
    wake_ = std::move(wake);
    if (service_) service_->set_network_wake(wake_);
}

void MultiplayerGlue::set_seat_sink(std::function<void(const std::vector<std::uint8_t>&)> sink) {
    seat_sink_ = std::move(sink);
    if (service_) service_->set_seat_table_sink(seat_sink_);
}

void MultiplayerGlue::ensure() {
    // A factory that returned null leaves service_ empty, so a later call tries again.
    if (service_ || !factory_) return;
    std::string label = host_.host_info_label();
    if (label.empty()) label = kDefaultLabel;
    std::unique_ptr<net::PartyService> created = factory_(label);
    if (!created) return;
    service_ = std::move(created);
    // The release store pairs with the acquire load in published(), so a thread that sees the
    // pointer also sees the constructed service. Accessors can reach it from here on, before its
    // name and hero are set.
    published_.store(service_.get(), std::memory_order_release);
    // Both callbacks are installed before the network thread starts, so it need not run without
    // them.
    if (seat_sink_) service_->set_seat_table_sink(seat_sink_);
    if (wake_) service_->set_network_wake(wake_);
    MultiplayerGlueHost& host = host_;
    service_->start_network_thread([&host] { return host.ticks_ms(); });
    if (const std::optional<LastProfile> profile = host_.last_profile()) {
        service_->set_player_name(profile->name);
        service_->set_local_hero(profile->hero);
    }
}

bool MultiplayerGlue::online_presence_enabled(const std::optional<std::string>& value) {
    // Unset, an empty value and "false" all leave the presence on.
    return !value || *value != "0";
}

void MultiplayerGlue::service_online_presence(bool presence_enabled, bool title_shown, bool host_screen_open,
                                              bool menu_open, net::MultiplayerPresence& presence) {
    const bool watch = presence_enabled && title_shown && !host_screen_open && !menu_open;
    // Only a wanted watch creates the service, but an existing one is also told false below, which
    // ends the watch once a menu or screen covers the title.
    if (watch) ensure();
    if (!service_) return;
    service_->set_presence_watch(watch);
    presence = service_->presence();
}

void MultiplayerGlue::open_screen() {
    // This check comes before the quick play flag is consumed, so a request made without a hero
    // stays pending for the next opening.
    const std::optional<LastProfile> profile = host_.last_profile();
    if (!profile) {
        host_.set_pending_front_action(2);
        out_ << "Multiplayer: the player names a hero first\n" << std::flush;
        return;
    }
    const bool quick = quick_play_requested_;
    // Cleared before ensure(), so a missing service does not leave the request to fire at some
    // later opening.
    quick_play_requested_ = false;
    ensure();
    if (!service_) {
        out_ << "Multiplayer: not available in this build\n" << std::flush;
        return;
    }
    const std::string name = service_->player_name();
    if (name.empty()) {
        // A name already set is replaced only outside a room: with "Kor" in the service and "Vex"
        // in the profile, it becomes "Vex" with an empty room_id and stays "Kor" inside a room.
        // The hero below is sent in either case.
        service_->set_player_name(profile->name);
    } else if (service_->snapshot().room_id.empty() && name != profile->name) {
        service_->set_player_name(profile->name);
    }
    service_->set_local_hero(profile->hero);

    // Read once and copied into the closure, so the address shown stays the same while this lobby
    // is open.
    const std::string lan = host_.lan_local_address();
    net::PartyService* service = service_.get();
    auto source = [service, lan] {
        MultiplayerScreenSnapshot out = service->snapshot();
        out.lan_address = lan;
        return out;
    };
    auto sink = [this](const MultiplayerScreenAction& action) { act(action); };
    // Worked out before the quick join below, which may put this PC in a room.
    const bool from_title = host_.front_end_shows_title() && service_->snapshot().room_id.empty();
    host_.open_lobby(std::move(source), std::move(sink), true, from_title);
    if (quick) {
        const bool joining = service_->quick_join();
        out_ << "Quick Join: " << (joining ? "joining" : "no open game") << " - " << service_->snapshot().status
             << "\n"
             << std::flush;
    }
    out_ << "Multiplayer lobby opened as " << profile->name << "\n" << std::flush;
}

// Quick Join waits through a naming: the lobby the named hero opens joins.
bool MultiplayerGlue::open_lobby(bool quick_join) {
    if (quick_join) request_quick_play();
    open_screen();
    return true;
}

// Leaving a running game also takes this machine out of it: the front end
// exits to the title menu and the board restarts.
void MultiplayerGlue::act(const MultiplayerScreenAction& action) {
    if (!service_) return;
    using Type = MultiplayerScreenActionType;
    net::PartyService& s = *service_;
    // Sampled before the switch because leave() may change these states, and two cases decide by
    // it.
    const bool running = s.launched() || s.synchronizing();
    switch (action.type) {
    case Type::set_player_name: s.set_player_name(action.text); break;
    case Type::host_lan: s.host_lan(); break;
    case Type::host_online: s.host_online(action.text); break;
    case Type::search_lan: s.search_lan(); break;
    case Type::search_online: s.search_online(); break;
    case Type::join_room: s.join(action.text); break;
    case Type::join_address: s.join_endpoint(action.text); break;
    case Type::leave:
        if (running) host_.set_pending_front_action(kFrontExitToMenu);
        s.leave();
        break;
    case Type::launch: s.launch(); break;
    case Type::close_lobby:
        // Closing the lobby gives up a party that has not started, but a running game keeps its
        // party.
        if (!running) s.leave();
        break;
    case Type::change_hero: host_.set_pending_front_action(kFrontHeroList); break;
    default: break;
    }
}

int MultiplayerGlue::party_role() const {
    // Synchronizing alone does not count here, so the role can be 0 while party_player() already
    // names a seat.
    if (!service_ || !(service_->active() || service_->launched())) return 0;
    return service_->snapshot().hosting ? 2 : 1;
}

void MultiplayerGlue::leave_party() {
    if (!service_ || service_->snapshot().room_id.empty()) return;
    out_ << "Multiplayer: leaving the party\n" << std::flush;
    service_->leave();
}

std::vector<net::PartyNotice> MultiplayerGlue::take_notifications() {
    return service_ ? service_->take_notifications() : std::vector<net::PartyNotice>{};
}

net::MultiplayerPresence MultiplayerGlue::presence() const {
    return service_ ? service_->presence() : net::MultiplayerPresence{};
}

void MultiplayerGlue::watch_presence(bool bare_title) {
    net::MultiplayerPresence ignored;
    // The bare title already means no screen or menu is over it, hence the two false arguments.
    // The counts are dropped because readers get them from presence().
    service_online_presence(online_presence_, bare_title, false, false, ignored);
}

}  // namespace qel
