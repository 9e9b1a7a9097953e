// Online play in the service: finding the online configuration, opening
// the online transport, hosting and searching public lobbies, Quick Join
// ranked by ping, and the online presence count for the title screen. A
// build without an online service refuses all of it with one sentence and
// plays on the local network only.

#include <filesystem>
#include <iostream>
#include <string>

#include "runtime/net/service/online_switches.h"
#include "runtime/net/service/service_impl.h"
#include "runtime/platform/process/whole_line.h"

namespace qel::net {
namespace {

// Online operations first go through ensure_eos, which finds a configuration, creates the
// transport object and opens it, or leaves a reason in status and last_error. Only after it
// succeeds is a LAN room left and the shared transport switched to online, so a refusal does not
// cost the player a local party. Searches fill the room list that Quick Join ranks and the
// presence count sums up. The presence poll uses the same transport object, and therefore starts
// nothing while a party or session exists.
constexpr std::uint64_t kPresenceEveryMs = 10000;
constexpr std::uint64_t kPresenceBusyMs = 1000;
constexpr std::uint64_t kPresenceOpenAgainMs = 60000;
constexpr std::uint64_t kPresenceMaxAgeMs = 90000;
constexpr const char* kSearchingText = "No open online games right now - searching";

bool regular_file(const std::string& path) {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string running_program_folder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A link that cannot be read gives an empty folder, which online_config_path skips.
    return ec ? std::string() : exe.parent_path().string();
}

std::string in_folder(const std::string& folder, const char* name) {
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

// Open compatible rooms only: a known ping before an unknown one, then the
// lower ping, then fewer players; ties keep the earlier room.
const EosRoom* quick_join_choice(const std::vector<EosRoom>& rooms) {
    // The result points into the given list, or is null when no room qualifies. Take A with
    // unknown ping, B at 80 ms, C at 40 ms with 3 players and D at 40 ms with 2: each in turn
    // replaces the one before, and D wins.
    const EosRoom* best = nullptr;
    for (const EosRoom& r : rooms) {
        if (!r.compatible || r.players >= r.capacity || r.id.empty()) continue;
        if (!best) {
            best = &r;
            continue;
        }
        const bool known = r.ping_ms >= 0, best_known = best->ping_ms >= 0;
        if (known != best_known) {
            if (known) best = &r;
        } else if (known && r.ping_ms != best->ping_ms) {
            if (r.ping_ms < best->ping_ms) best = &r;
        } else if (r.players < best->players) {
            best = &r;
        }
    }
    return best;
}

// QEL_EOS_CONFIG; else eos.ini in the data folder; else the per-user
// folder's when it exists; else the program folder's when it exists; else
// the per-user path. The per-user folder is the XDG data folder here.
std::string MultiplayerService::Impl::online_config_path() const {
    const OnlineSwitches switches = OnlineSwitches::read();
    if (switches.eos_config) return *switches.eos_config;
    const char* data = switches.data_root ? switches.data_root->c_str() : nullptr;
    if (!data) data = set_environment("QUILLFEN_DATA");
    // A named data folder settles the matter: its path is returned without checking for the file,
    // and the later places are not tried.
    if (data) return in_folder(data, "eos.ini");
    std::string per_user;
    if (const char* local = set_environment("LOCALAPPDATA")) per_user = in_folder(in_folder(local, "TolvaneAK"), "eos.ini");
    else if (const char* xdg = set_environment("XDG_DATA_HOME")) per_user = in_folder(in_folder(xdg, "TolvaneAK"), "eos.ini");
    else if (const char* home = set_environment("HOME"))
        per_user = in_folder(in_folder(in_folder(in_folder(home, ".local"), "share"), "TolvaneAK"), "eos.ini");
    if (regular_file(per_user)) return per_user;
    const std::string folder = program_folder ? program_folder() : running_program_folder();
    if (!folder.empty() && regular_file(in_folder(folder, "eos.ini"))) return in_folder(folder, "eos.ini");
    // This file need not exist; ensure_eos makes that check and can then name the path in its
    // message.
    return per_user;
}

bool MultiplayerService::Impl::ensure_eos() {
    if (eos && eos_open) return true;
    if (!online_sdk.available()) {
        last_error = status = kOnlineUnavailable;
        // Told once: the local network is the party's only way here.
        if (!online_refusal_logged) {
            online_refusal_logged = true;
            write_whole_line(std::cout,
                             std::string("Multiplayer: ") + kOnlineUnavailable + "; parties play on the local network");
        }
        return false;
    }
    std::string path = online_config_path();
    if (!regular_file(path)) {
        // A missing file is an error only when there is no built-in configuration either; a
        // temporary object is made just to ask.
        if (!EosMultiplayer(online_sdk).has_builtin_config()) {
            eos.reset();
            last_error = status =
                "Internet multiplayer needs an EOS configuration file at " + path + " (or set QEL_EOS_CONFIG).";
            return false;
        }
        path.clear();
    }
    eos = std::make_unique<EosMultiplayer>(online_sdk);
    eos_open = true;
    std::string error;
    if (!eos->open(path, player_name, build_label, error)) {
        last_error = status = error;
        // Dropping the object after a failed open lets the next call start afresh instead of
        // passing the test at the top.
        eos.reset();
        eos_open = false;
        return false;
    }
    last_error.clear();
    return true;
}

bool MultiplayerService::host_eos(const std::string& lobby_name) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& d = *impl_;
    if (!d.ensure_eos()) return false;
    if (d.transport == Transport::lan) d.lan.leave();
    // Already being in a lobby refuses the request before the reset, so the current party is kept.
    if (d.transport == Transport::online && !d.eos->lobby_id().empty()) return false;
    d.transport = Transport::online;
    d.party_reset();
    d.peer_heroes.clear();
    return d.eos->host(lobby_name);
}

bool MultiplayerService::Impl::search_online() {
    if (!ensure_eos()) return false;
    if (transport == Transport::lan) lan.leave();
    // A repeated search while already online skips the reset and only asks for a new list.
    if (transport != Transport::online) {
        transport = Transport::online;
        party_reset();
        peer_heroes.clear();
    }
    return eos->search();
}

bool MultiplayerService::search_eos() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->search_online();
}

bool MultiplayerService::quick_join() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& d = *impl_;
    const char* busy_text = "Leave the current party before Quick Join";
    if (d.launched || d.syncing || d.runtime.session()) {
        d.status = busy_text;
        return false;
    }
    // Coming from another transport, the first call only opens the online service and starts a
    // search, and returns false. No rooms are known yet, so the caller has to ask again to join
    // one.
    if (d.transport != Transport::online || !d.eos) {
        if (!d.ensure_eos()) {
            d.status = "Online play is not available right now";
            return false;
        }
        if (d.transport == Transport::lan) d.lan.leave();
        d.transport = Transport::online;
        d.party_reset();
        d.peer_heroes.clear();
        d.eos->search();
        d.status = kSearchingText;
        return false;
    }
    EosMultiplayer& eos = *d.eos;
    if (!eos.lobby_id().empty()) {
        d.status = busy_text;
        return false;
    }
    const EosRoom* best = quick_join_choice(eos.rooms());
    if (!best) {
        if (!eos.busy()) eos.search();
        d.status = kSearchingText;
        return false;
    }
    // Copied because best points into the transport's own list, which joining or searching may
    // change, while the name is still needed afterwards.
    const EosRoom choice = *best;
    write_whole_line(std::cout, "Quick Join: " + choice.id + " (" + choice.name + ", " + std::to_string(choice.ping_ms) +
                                    " ms)");
    const bool joining = eos.join(choice.id);
    if (joining) {
        d.status = "Joining " + (choice.name.empty() ? std::string("a public game") : choice.name) + "...";
    } else {
        // A reason already in the status is kept; the general text only fills an empty one.
        if (d.status.empty()) d.status = "That game could not be joined - try again";
        if (!eos.busy()) eos.search();
    }
    return joining;
}

void MultiplayerService::Impl::service_presence(std::uint64_t now_ms) {
    // A new generation means new results, whoever asked for them, so searches from search_eos and
    // quick_join refresh the count too.
    if (eos && eos->search_generation() != presence_generation) {
        presence_generation = eos->search_generation();
        presence_at = stored_time(now_ms);
        presence = {};
        for (const EosRoom& r : eos->rooms()) {
            // Players are summed over all lobbies, games only over compatible ones. Lobbies of 2/4
            // and 4/4 that are compatible and one of 3/4 that is not give 9 players, 2 games and 1
            // joinable.
            presence.players += r.players;
            if (!r.compatible) continue;
            ++presence.games;
            if (r.players < r.capacity) ++presence.joinable_games;
        }
        presence.known = true;
    }
    // Checked before the watch flag, so an old count expires even when nobody is watching.
    if (presence.known && presence_at + kPresenceMaxAgeMs < now_ms) presence = {};
    if (!presence_watch || now_ms < next_presence_poll || launched || syncing || runtime.session()) return;
    if (transport == Transport::lan && !lan.room_id().empty()) return;
    if (transport == Transport::online && (!eos || !eos->lobby_id().empty())) return;
    if (transport != Transport::online) {
        // Set before the attempt, so a failed opening is retried only after 60 s. On success one
        // of the shorter waits below replaces it.
        next_presence_poll = now_ms + kPresenceOpenAgainMs;
        // ensure_eos writes its refusal into both texts. Putting the old ones back keeps a
        // background poll from replacing a message meant for the player.
        const std::string kept_status = status, kept_error = last_error;
        if (!ensure_eos()) {
            status = kept_status;
            last_error = kept_error;
            return;
        }
        if (transport == Transport::lan) lan.leave();
        transport = Transport::online;
        // The checks above have ruled out a launch, a synchronization and a running session, so
        // clearing the leftover tracking is enough and the runtime need not be stopped.
        outbound.clear();
        session_players.clear();
        reset_session_tracking();
    }
    // A transport at work is not given a second search; the poll comes back in 1 s instead of the
    // usual 10 s.
    if (eos->busy()) {
        next_presence_poll = now_ms + kPresenceBusyMs;
        return;
    }
    next_presence_poll = now_ms + kPresenceEveryMs;
    eos->search();
}

}  // namespace qel::net
