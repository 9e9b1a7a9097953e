// The multiplayer screen's records: what the screen asks of the party
// service (its actions), what it reads each frame (the snapshot of rooms and
// members), and the room rules shared by the list and Quick Play: which
// rooms can be joined, their order, and the room Quick Play picks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

enum class MultiplayerScreenActionType : std::int32_t {
    set_player_name = 0,  // text: the new player name
    host_lan = 1,
    host_online = 2,  // text: the lobby name
    search_lan = 3,
    search_online = 4,
    join_room = 5,     // text: a listed room's id
    join_address = 6,  // text: host or host:port
    leave = 7,         // ends the party's game when it runs
    launch = 8,        // host only
    close_lobby = 9,   // the screen closes; leave unless the game runs
    change_hero = 10,  // to the hero list to play as another hero
};

struct MultiplayerScreenAction {
    MultiplayerScreenActionType type = MultiplayerScreenActionType::set_player_name;
    std::string text;
};

struct MultiplayerRoom {
    std::string id;
    std::string name;
    std::uint32_t players = 0;
    std::uint32_t capacity = 0;  // 0: no limit
    bool compatible = false;     // same build and protocol
    bool lan = false;            // found on the local network (else an online lobby)
    bool in_game = false;        // its game runs: newcomers drop in
    std::int32_t ping_ms = -1;   // negative: unknown
};

struct MultiplayerMember {
    std::string id;
    std::string name;
    std::uint32_t slot = 0;
    bool local = false;
    bool host = false;
    std::int32_t ping_ms = -1;  // -1: unknown or local
};

struct MultiplayerScreenSnapshot {
    std::string player_name;
    std::string status;   // the service's last sentence; empty: none
    std::string room_id;  // empty while browsing
    std::vector<MultiplayerRoom> rooms;
    std::vector<MultiplayerMember> members;
    bool hosting = false;
    bool busy = false;      // a search, join or synchronization is under way
    bool launched = false;  // the party's game is launched or a synchronization runs
    bool lan_available = true;
    bool online_available = true;
    std::string lan_address;  // this machine's, taken when the screen opened
};

// Compatible and not full (capacity 0 is no limit).
bool multiplayer_room_joinable(const MultiplayerRoom& room);
// The list's order: joinable first, a known lower ping, more players, the
// name without case, then the id.
bool multiplayer_room_before(const MultiplayerRoom& a, const MultiplayerRoom& b);
// The room Quick Play joins on that network: a game still forming before one
// under way, then more players, then the list order; null when none can be joined.
const MultiplayerRoom* multiplayer_quick_play_pick(const std::vector<MultiplayerRoom>& rooms, bool lan);

}  // namespace qel
