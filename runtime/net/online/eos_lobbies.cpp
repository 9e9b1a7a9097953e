// Public lobbies: creating one of at most four members in the program's
// bucket with its name, build, protocol and state published, searching the
// bucket, joining a lobby of the last search, and leaving (a sole owner's
// leave destroys the lobby).
#include <algorithm>
#include <utility>

#include "runtime/net/online/eos_multiplayer_impl.h"

namespace qel::net {
namespace {

// Public calls check the current state, set a status text and hand over to Impl, which starts an
// asynchronous platform call and finishes in its callback. The flags lobby_op_pending, searching
// and leaving keep these operations from overlapping, and a leave asked for during a create or
// join is remembered in leave_after_op and run by that callback. Hosting or searching before
// sign-in records the wish in after_sign_in and starts the device login. A search fills rooms and
// search_rooms together, and join accepts only ids found there.
constexpr std::size_t kMaxLobbyName = 63;
constexpr std::uint32_t kLobbyMembers = 4;
constexpr std::uint32_t kMaxSearchResults = 200;
constexpr const char* kNameAttribute = "QEL_NAME";
constexpr const char* kBuildAttribute = "QEL_BUILD";
constexpr const char* kProtocolAttribute = "QEL_PROTOCOL";
constexpr const char* kStateAttribute = "QEL_STATE";
// Published with the lobby and compared as an exact string in search_done. Changing it makes
// lobbies with the old value show up as incompatible, and join refuses them.
constexpr const char* kProtocol = "2";

// A missing attribute reads as empty, so a lobby that has not yet published its protocol is listed
// as incompatible instead of failing the search.
std::string attribute(const OnlineAttributes& attributes, const char* key) {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

}  // namespace

// True means only that the work has started; a later failure is reported from the callback.
bool EosMultiplayer::host(const std::string& name) {
    Impl& d = *impl_;
    if (!d.opened) {
        d.status = "EOS is not open";
        return false;
    }
    if (d.lobby_op_pending || d.leaving || d.searching || !d.lobby_id.empty()) {
        d.status = d.lobby_id.empty() ? "An EOS operation is still in progress" : "Leave the current lobby before hosting";
        return false;
    }
    d.failed = false;
    // Clears a leave left over from earlier, which would otherwise close the new lobby as soon as
    // it was created.
    d.leave_after_op = false;
    d.lobby_name = name.substr(0, kMaxLobbyName);
    if (!d.logged_in) {
        d.after_sign_in = AfterSignIn::host;
        d.device_login();
        return true;
    }
    d.create_lobby();
    return true;
}

void EosMultiplayer::Impl::create_lobby() {
    if (!lobby_id.empty() || leaving || lobby_op_pending) return;
    failed = false;
    // Set before the result is known and taken back on failure. hosting() stays false in the
    // meantime because it also needs lobby_id.
    lobby_owner = true;
    lobby_op_pending = true;
    local_slot = 0;
    status = "Creating public lobby...";
    platform->create_lobby(local_user, kLobbyBucket, kLobbyMembers, [this](int result, const std::string& id) {
        lobby_op_pending = false;
        if (result != online_result::success) {
            lobby_owner = false;
            report("Create public lobby", result, true);
            leave_after_op = false;
            return;
        }
        // The id must be stored and lobby_op_pending cleared before begin_leave runs. Otherwise it
        // would find no lobby to leave, or merely postpone the leave again.
        lobby_id = id;
        roster_dirty = true;
        member_attrs_stale = true;
        if (std::exchange(leave_after_op, false)) {
            begin_leave();
            return;
        }
        // Possible only now, since publishing needs both ownership and a lobby id.
        update_lobby_attributes();
        update_member_name();
    });
}

bool EosMultiplayer::search() {
    Impl& d = *impl_;
    if (!d.opened) {
        d.status = "EOS is not open";
        return false;
    }
    // A running search satisfies the request, unless it is being cancelled; then the caller is
    // refused below until it ends.
    if (d.searching && !d.cancel_search) return true;
    if (d.lobby_op_pending || d.searching || d.leaving) {
        d.status = "An EOS operation is still in progress";
        return false;
    }
    d.failed = false;
    d.find_lobbies();
    return true;
}

void EosMultiplayer::Impl::find_lobbies() {
    if (!logged_in) {
        after_sign_in = AfterSignIn::search;
        device_login();
        return;
    }
    if (searching) return;
    cancel_search = false;
    // The callback carries this number, so search_done can tell the latest search from an older
    // one.
    const std::uint32_t serial = ++search_serial;
    const int started =
        platform->find_lobbies(local_user, kLobbyBucket, kMaxSearchResults,
                               [this, serial](int result, std::vector<std::optional<OnlineLobby>> found) {
                                   search_done(serial, result, std::move(found));
                               });
    if (started != online_result::success) {
        report("Create lobby search", started, true);  // the rooms stay as they were
        return;
    }
    searching = true;
    status = "Searching public lobbies...";
}

void EosMultiplayer::Impl::drop_search() {
    clear_search_rooms_only();
    searching = false;
    cancel_search = false;
}

void EosMultiplayer::Impl::search_done(std::uint32_t serial, int result, std::vector<std::optional<OnlineLobby>> found) {
    // Checked before anything changes, so an outdated result cannot clear the searching flag of a
    // newer search.
    if (serial != search_serial) return;
    searching = false;
    // Cancellation wins over the result, even a successful one.
    if (cancel_search) {
        drop_search();
        status = "Lobby search cancelled";
        return;
    }
    if (result != online_result::success) {
        report("Search public lobbies", result, true);
        // A search that fails after starting empties the list, unlike one that could not start.
        drop_search();
        return;
    }
    clear_search_rooms_only();
    for (const std::optional<OnlineLobby>& lobby : found) {
        if (!lobby) continue;
        if (search_rooms.size() >= kMaxSearchResults) break;
        SearchRoom s;
        EosRoom& r = s.room;
        r.id = lobby->id;
        r.name = attribute(lobby->attributes, kNameAttribute);
        r.capacity = lobby->max_members;
        // The min keeps the unsigned subtraction from wrapping: 4 members with 3 free slots gives
        // 1 player, and a reported 9 free slots gives 0.
        r.players = lobby->max_members - std::min(lobby->available_slots, lobby->max_members);
        r.compatible = attribute(lobby->attributes, kBuildAttribute) == build_id &&
                       attribute(lobby->attributes, kProtocolAttribute) == kProtocol;
        r.playing = attribute(lobby->attributes, kStateAttribute) == "playing";
        s.owner = lobby->owner;
        // Shows the lowest ping sampled so far for a lobby already probed; with no samples,
        // ping_ms keeps its default.
        const auto probe = probes.find(r.id);
        if (probe != probes.end() && !probe->second.samples.empty())
            r.ping_ms = *std::min_element(probe->second.samples.begin(), probe->second.samples.end());
        // r refers into s, so it must be copied before s is moved away.
        rooms.push_back(r);
        search_rooms.push_back(std::move(s));
    }
    status = rooms.empty() ? "No public lobbies found" : "Public lobbies found";
    // Failed and cancelled searches have returned by now, so they do not advance the generation.
    ++search_generation;
    retarget_pings();
}

// Both lists describe the same lobbies in the same order, so they are cleared together.
void EosMultiplayer::Impl::clear_search_rooms_only() {
    search_rooms.clear();
    rooms.clear();
}

std::uint32_t EosMultiplayer::search_generation() const { return impl_->search_generation; }

bool EosMultiplayer::join(const std::string& id) {
    Impl& d = *impl_;
    const SearchRoom* room = nullptr;
    for (const SearchRoom& s : d.search_rooms)
        if (s.room.id == id) {
            room = &s;
            break;
        }
    if (!room) {
        d.status = "Lobby is no longer in search results";
        return false;
    }
    if (!room->room.compatible) {
        d.status = "Lobby is incompatible with this build";
        return false;
    }
    // Judged from the last search, so the lobby may have filled since; the platform's answer in
    // the callback decides.
    const bool has_room = room->room.players < room->room.capacity;
    if (has_room && d.logged_in && !d.lobby_op_pending && !d.searching && !d.leaving && d.lobby_id.empty()) {
        d.failed = false;
        d.lobby_owner = false;
        d.lobby_op_pending = true;
        d.status = "Joining public lobby...";
        // Captures the Impl and not the room pointer, which points into search_rooms and would
        // dangle after the list is cleared.
        d.platform->join_lobby(d.local_user, id, [&d](int result, const std::string& joined) {
            d.lobby_op_pending = false;
            if (result != online_result::success) {
                d.report("Join public lobby", result, true);
                d.leave_after_op = false;
                return;
            }
            d.lobby_id = joined;
            d.roster_dirty = true;
            d.status = "Joined public lobby";
            // A joiner does not own the lobby, so unlike create_lobby this publishes no lobby
            // attributes and only marks its member data as stale.
            d.member_attrs_stale = true;
            if (std::exchange(d.leave_after_op, false)) d.begin_leave();
        });
        return true;
    }
    d.status = has_room ? "Cannot join lobby while another EOS operation is active" : "Lobby is full; refresh the browser";
    return false;
}

void EosMultiplayer::leave() { impl_->begin_leave(); }

void EosMultiplayer::Impl::begin_leave() {
    if (leaving) return;
    // The lobby id is not settled while an operation runs, so its callback carries out the leave.
    if (lobby_op_pending) {
        leave_after_op = true;
        return;
    }
    // With no lobby there is nothing to ask the platform, but finish_leave still runs and drops a
    // host or search waiting for sign-in.
    if (lobby_id.empty()) {
        finish_leave("Left public lobby");
        return;
    }
    // The lobby is destroyed only when its owner is confirmed as the sole member. If the read
    // fails, destroy stays false and an ordinary leave follows.
    bool destroy = false;
    if (lobby_owner && !local_user.empty()) {
        OnlineLobby lobby;
        if (platform->read_lobby(local_user, lobby_id, lobby) == online_result::success)
            destroy = lobby.members.size() == 1;
    }
    leaving = true;
    lobby_op_pending = true;
    inbound.clear();
    status = "Leaving public lobby...";
    if (!local_user.empty()) platform->close_connections(local_user, kNetSocket);
    platform->leave_lobby(local_user, lobby_id, destroy, [this, destroy](int result) {
        // A lobby that no longer exists counts as left, so the local state is cleared as well.
        if (result == online_result::success || result == online_result::not_found) {
            finish_leave("Left public lobby");
            return;
        }
        // lobby_id and lobby_owner are kept on failure, so the player still counts as in the lobby
        // and can try to leave again.
        lobby_op_pending = false;
        leaving = false;
        report(destroy ? "Destroy public lobby" : "Leave public lobby", result, true);
    });
}

void EosMultiplayer::Impl::finish_leave(const std::string& text) {
    // Must run before lobby_id is cleared, because the condition depends on it.
    if (!lobby_id.empty() && !local_user.empty() && platform) platform->close_connections(local_user, kNetSocket);
    lobby_id.clear();
    member_ids.clear();
    members.clear();
    inbound.clear();
    lobby_owner = lobby_op_pending = leave_after_op = leaving = false;
    member_update_pending = member_attrs_stale = roster_dirty = false;
    roster_refresh_at = 0;
    status = text;
    // Without this, a host or search request still waiting for sign-in would outlive the leave.
    after_sign_in = AfterSignIn::none;
}

void EosMultiplayer::Impl::update_lobby_attributes() {
    if (local_user.empty() || lobby_id.empty() || !lobby_owner || leaving) return;
    OnlineAttributes attributes;
    // An empty name falls back to the player's, so player name Sam gives "Sam's game".
    attributes[kNameAttribute] = lobby_name.empty() ? player_name + "'s game" : lobby_name;
    attributes[kBuildAttribute] = build_id;
    attributes[kProtocolAttribute] = kProtocol;
    attributes[kStateAttribute] = in_game ? "playing" : "lobby";
    const int started = platform->update_lobby(local_user, lobby_id, attributes, {},
                                               [this](int result, const std::string& lobby) {
                                                   // The answer may arrive after this lobby was left;
                                                   // it must not overwrite the status of what came
                                                   // next.
                                                   if (lobby != lobby_id) return;
                                                   if (result != online_result::success)
                                                       report("Publish lobby attributes", result, false);
                                                   else status = "Public lobby online";
                                               });
    if (started != online_result::success) report("Update lobby attributes", started, false);
}

void EosMultiplayer::set_in_game(bool flag) {
    Impl& d = *impl_;
    if (d.in_game == flag) return;
    // Stored even without a lobby, so one created later publishes the right state from the start.
    d.in_game = flag;
    if (d.lobby_owner && !d.lobby_id.empty() && !d.leaving) d.update_lobby_attributes();
}

// Turns false as soon as a leave begins, before the platform confirms it, and true again if that
// leave fails.
bool EosMultiplayer::hosting() const {
    const Impl& d = *impl_;
    return d.lobby_owner && !d.lobby_id.empty() && !d.leaving;
}

const std::string& EosMultiplayer::lobby_id() const { return impl_->lobby_id; }
const std::vector<EosRoom>& EosMultiplayer::rooms() const { return impl_->rooms; }

}  // namespace qel::net
