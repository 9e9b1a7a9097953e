// The multiplayer screen's model: the room rules, the screen's operations
// (refresh, searches, Quick Play, hosting, leaving, the shown rooms and the
// room's title) and its preferences file.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/memory/guest_ram.h"
#include "runtime/host/ui/kit/ui_switches.h"

namespace qel {
namespace {

// Lower-cases byte by byte, for the name order and the search filter alike. The cast matters:
// std::tolower is undefined for a negative char, which a UTF-8 name can hold.
std::string lowered(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// More players than the capacity also counts as full: 5 of 4 fails just as 4 of 4 does.
bool not_full(const MultiplayerRoom& r) { return r.capacity == 0 || r.players < r.capacity; }

// Name and address limits count bytes and are applied when the preferences are loaded. The recent
// limit is kept both there and in remember_address.
constexpr std::size_t kNameLimit = 63, kAddressLimit = 127, kRecentLimit = 5;

}  // namespace

bool multiplayer_room_joinable(const MultiplayerRoom& room) { return room.compatible && not_full(room); }

// A strict order fit for std::sort: each step decides only when the two rooms differ in it, and
// the id settles the rest. An unknown ping is tested apart, because as a plain number -1 would
// come before 20. Two unknown pings tie whatever their negative values and go on to the player
// count.
bool multiplayer_room_before(const MultiplayerRoom& a, const MultiplayerRoom& b) {
    const bool ja = multiplayer_room_joinable(a), jb = multiplayer_room_joinable(b);
    if (ja != jb) return ja;
    const bool ua = a.ping_ms < 0, ub = b.ping_ms < 0;
    if (ua != ub) return !ua;
    if (!ua && a.ping_ms != b.ping_ms) return a.ping_ms < b.ping_ms;
    if (a.players != b.players) return a.players > b.players;
    const std::string na = lowered(a.name), nb = lowered(b.name);
    if (na != nb) return na < nb;
    return a.id < b.id;
}

// The result points into the caller's vector, so it lasts only as long as that vector stays
// unchanged.
const MultiplayerRoom* multiplayer_quick_play_pick(const std::vector<MultiplayerRoom>& rooms, bool lan) {
    const MultiplayerRoom* pick = nullptr;
    for (const MultiplayerRoom& r : rooms) {
        if (r.lan != lan || !r.compatible || !not_full(r)) continue;
        if (pick == nullptr) {
            pick = &r;
            continue;
        }
        const bool same_state = r.in_game == pick->in_game;
        // A forming room with 1 player replaces a pick already in game with 5, through the last
        // clause. The other way round neither clause holds and the pick stays. Player counts are
        // thus compared only between rooms in the same state.
        if ((same_state && (r.players > pick->players ||
                            (r.players == pick->players && multiplayer_room_before(r, *pick)))) ||
            (!r.in_game && pick->in_game))
            pick = &r;
    }
    return pick;
}

// Text of nothing but white space moves b up to e, so the result is empty rather than an error.
std::string multiplayer_trim(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// " Ann " gives "Ann's game", and a blank name gives "Player's game".
std::string multiplayer_default_lobby_name(const std::string& name) {
    const std::string t = multiplayer_trim(name);
    return (t.empty() ? std::string("Player") : t) + "'s game";
}

// A data root from the UI switches wins over the user's folder. An empty result means there is
// nowhere to keep preferences, and load_prefs and save_prefs then do nothing.
std::filesystem::path multiplayer_prefs_path() {
    if (const std::string root = ui::read_ui_switches().data_root; !root.empty())
        return std::filesystem::path(root) / "multiplayer.ini";
    const std::filesystem::path home = user_data_path();
    if (home.empty()) return {};
    return home / "multiplayer.ini";
}

MultiplayerScreen::MultiplayerScreen(SnapshotSource source, ActionSink sink)
    : snapshot_source(std::move(source)), action_sink(std::move(sink)) {
    // The preferences must come first: the first refresh may overrule the loaded network and sends
    // the loaded name on.
    load_prefs();
    refresh();
}

// now_ms, when set, replaces SDL's clock and must count milliseconds too, since draw compares the
// difference with 10000.
std::uint64_t MultiplayerScreen::now() const { return now_ms ? now_ms() : SDL_GetTicks64(); }

void MultiplayerScreen::refresh() {
    if (snapshot_source) snapshot = snapshot_source();
    // Everything below runs once. The flag is set before the dispatch, so a refresh made from
    // within the sink would not send the name again.
    if (initialized) return;
    initialized = true;
    // The saved network is overruled only when exactly one network is available; with both or
    // neither it stands.
    if (snapshot.lan_available && !snapshot.online_available) network_lan = true;
    if (snapshot.online_available && !snapshot.lan_available) network_lan = false;
    if (!name_from_profile && !saved_name.empty() && saved_name != snapshot.player_name) {
        dispatch(MultiplayerScreenActionType::set_player_name, saved_name);
        // Taken again so that a name the service has just accepted is seen in this same refresh.
        if (snapshot_source) snapshot = snapshot_source();
    }
}

void MultiplayerScreen::dispatch(MultiplayerScreenActionType type, const std::string& text) {
    if (action_sink) action_sink(MultiplayerScreenAction{type, text});
    // The time is noted for manual and automatic searches alike, so pressing F5 also puts off the
    // next timed search in draw.
    if (type == MultiplayerScreenActionType::search_lan || type == MultiplayerScreenActionType::search_online)
        last_search_ms = now();
}

// One member is enough, so a host may launch alone once the snapshot lists a member.
bool MultiplayerScreen::can_launch() const {
    return snapshot.hosting && !snapshot.launched && !snapshot.members.empty();
}

void MultiplayerScreen::close() {
    // finished is also set when the player leaves a launched game or goes back to it, so
    // close_lobby is not sent after those, nor twice.
    if (finished) return;
    finished = true;
    dispatch(MultiplayerScreenActionType::close_lobby);
}

void MultiplayerScreen::search() {
    if (in_room()) return;
    dispatch(network_lan ? MultiplayerScreenActionType::search_lan : MultiplayerScreenActionType::search_online);
}

void MultiplayerScreen::select_network(bool lan) {
    if (in_room()) return;
    if (!(lan ? snapshot.lan_available : snapshot.online_available)) return;
    // Choosing the network already shown neither writes the file nor searches again.
    if (network_lan == lan) return;
    // Set before the two calls below, as save_prefs writes this value and search picks its action
    // by it.
    network_lan = lan;
    save_prefs();
    search();
}

void MultiplayerScreen::quick_play() {
    if (in_room() || snapshot.busy) return;
    if (const MultiplayerRoom* room = multiplayer_quick_play_pick(snapshot.rooms, network_lan)) {
        dispatch(MultiplayerScreenActionType::join_room, room->id);
        return;
    }
    // A LAN game is hosted without a name, so hosted_lobby_name is emptied and the title falls
    // back to the host member's name.
    const std::string name = network_lan ? std::string() : multiplayer_default_lobby_name(snapshot.player_name);
    hosted_lobby_name = name;
    if (network_lan)
        dispatch(MultiplayerScreenActionType::host_lan);
    else
        dispatch(MultiplayerScreenActionType::host_online, name);
}

void MultiplayerScreen::host() {
    if (in_room() || snapshot.busy) return;
    std::string name = multiplayer_trim(dialog_text);
    if (name.empty()) name = multiplayer_default_lobby_name(snapshot.player_name);
    hosted_lobby_name = host_on_lan ? std::string() : name;
    // The dialog's choice becomes the browser's network too, and is saved with it.
    network_lan = host_on_lan;
    save_prefs();
    if (host_on_lan)
        dispatch(MultiplayerScreenActionType::host_lan);
    else
        dispatch(MultiplayerScreenActionType::host_online, name);
    dialog = Dialog::none;
}

void MultiplayerScreen::request_leave() {
    const auto others = std::count_if(snapshot.members.begin(), snapshot.members.end(),
                                      [](const MultiplayerMember& m) { return !m.local; });
    // Closing a lobby with other members in it asks first. A lone host, or a guest, goes straight
    // on to leave.
    if (snapshot.hosting && others > 0) {
        open_dialog(Dialog::close_lobby);
        return;
    }
    // Copied before the dispatch, so the choice below rests on the state the player left from.
    const bool launched = snapshot.launched;
    dispatch(MultiplayerScreenActionType::leave);
    hosted_lobby_name.clear();
    if (launched)
        finished = true;
    else
        search();
}

std::vector<MultiplayerRoom> MultiplayerScreen::visible_rooms() const {
    // The filter is a substring test without case: " ANN" finds "Ann's game". A blank search box
    // lets every name through.
    const std::string filter = lowered(multiplayer_trim(search_text));
    std::vector<MultiplayerRoom> out;
    for (const MultiplayerRoom& r : snapshot.rooms) {
        if (r.lan != network_lan) continue;
        // Joinable also means compatible, so this switch hides incompatible rooms as well as full
        // ones.
        if (hide_full && !multiplayer_room_joinable(r)) continue;
        if (!filter.empty() && lowered(r.name).find(filter) == std::string::npos) continue;
        out.push_back(r);
    }
    // Only the copies are sorted; the snapshot keeps the service's order.
    std::sort(out.begin(), out.end(), multiplayer_room_before);
    return out;
}

std::string MultiplayerScreen::current_room_name() const {
    for (const MultiplayerRoom& r : snapshot.rooms)
        if (r.id == snapshot.room_id && !r.name.empty()) return r.name;
    // Serves while the hosted room is not in the list, or is there without a name. The hosting
    // test keeps a name left from an earlier lobby from titling someone else's room.
    if (!hosted_lobby_name.empty() && snapshot.hosting) return hosted_lobby_name;
    for (const MultiplayerMember& m : snapshot.members)
        if (m.host && !m.name.empty()) return m.name + "'s game";
    return "Lobby";
}

void MultiplayerScreen::remember_address(const std::string& address) {
    // An address used again moves to the front instead of appearing twice: a, b, c with b
    // remembered becomes b, a, c. A sixth distinct address pushes out the oldest.
    recent_addresses.erase(std::remove(recent_addresses.begin(), recent_addresses.end(), address),
                           recent_addresses.end());
    recent_addresses.insert(recent_addresses.begin(), address);
    if (recent_addresses.size() > kRecentLimit) recent_addresses.resize(kRecentLimit);
    save_prefs();
}

// Unknown keys and lines without "=" are skipped; a file that cannot be
// read leaves the defaults.
void MultiplayerScreen::load_prefs() {
    const std::filesystem::path path = multiplayer_prefs_path();
    if (path.empty()) return;
    // A name, a network and a few addresses: a few hundred bytes.
    constexpr std::uint64_t kPrefsLimit = 64u << 10;
    std::string refusal;
    const std::optional<std::string> text = read_found_text(path, kPrefsLimit, refusal, "multiplayer settings");
    // A read that gives neither text nor a refusal ends quietly at the next line.
    if (!refusal.empty()) std::fprintf(stderr, "Multiplayer: %s; the defaults are used\n", refusal.c_str());
    if (!text) return;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first "=" splits the line, so a value may contain more of them. Trimming both
        // halves also drops the carriage return of a file with Windows line ends.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = multiplayer_trim(line.substr(0, eq)), value = multiplayer_trim(line.substr(eq + 1));
        if (key == "name") {
            if (!value.empty()) saved_name = value.substr(0, kNameLimit);
        } else if (key == "network") {
            // Any value other than exactly "lan" selects online.
            network_lan = value == "lan";
        } else if (key == "recent") {
            // Lines are appended in file order, and save_prefs writes the newest first, so the
            // order survives a round trip. Lines beyond the fifth address are ignored.
            if (!value.empty() && recent_addresses.size() < kRecentLimit)
                recent_addresses.push_back(value.substr(0, kAddressLimit));
        }
    }
}

// Written whole beside the file and moved over it; a failed save leaves the
// file as it was.
void MultiplayerScreen::save_prefs() const {
    const std::filesystem::path path = multiplayer_prefs_path();
    if (path.empty()) return;
    std::ostringstream text;
    // Without a saved name the service's current one is written, and it becomes the saved name at
    // the next start.
    text << "name=" << (saved_name.empty() ? snapshot.player_name : saved_name) << "\n";
    text << "network=" << (network_lan ? "lan" : "online") << "\n";
    for (const std::string& a : recent_addresses) text << "recent=" << a << "\n";
    const std::string bytes = text.str();
    DurableFileOptions options;
    // On a first run the folder may not exist yet.
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    try {
        write_file_durably(path, bytes.data(), bytes.size(), options);
    } catch (const std::exception&) {
        // The preferences are a convenience: the screen goes on without them.
    }
}

}  // namespace qel
