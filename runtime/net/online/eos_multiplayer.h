// The online transport of the multiplayer service: public lobbies of up to
// four machines on the online lobby service, a roster with player slots
// every member derives alike, and the party's packets peer to peer, with
// ping probes to the owners of the lobbies found. It has no thread and no
// lock: the service's mutex is held for every call, and the lobby
// service's completions run inside `tick`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/net/online/online_backend.h"

namespace qel::net {

struct EosRoom {
    std::string id;
    std::string name;
    std::uint32_t players = 0;
    std::uint32_t capacity = 0;
    bool compatible = false;
    bool playing = false;
    std::int32_t ping_ms = -1;
};

struct EosMember {
    std::string id;
    std::string name;
    std::uint32_t slot = 0;
    bool local = false;
    bool owner = false;
};

struct EosPacket {
    std::string from;
    Bytes data;
    bool reliable = false;
};

constexpr std::size_t kEosMaxPacket = 1170;
constexpr std::size_t kEosMaxInbound = 1024;
constexpr std::uint8_t kPingChannel = 2;
constexpr const char* kNetSocket = "QELNet4";
constexpr const char* kPingSocket = "QELPing";
constexpr const char* kLobbyBucket = "TolvaneAshkeep-v1";

class EosMultiplayer {
public:
    explicit EosMultiplayer(OnlineSdk& sdk);
    ~EosMultiplayer();
    EosMultiplayer(const EosMultiplayer&) = delete;
    EosMultiplayer& operator=(const EosMultiplayer&) = delete;

    // A configuration supplied with the build exists.
    bool has_builtin_config() const;
    // Reads the configuration (an empty path: the build's), opens the
    // platform and starts the sign-in.
    bool open(const std::string& config_path, const std::string& player_name, const std::string& build_id,
              std::string& error);
    void tick(std::uint64_t now_ms);
    void close();
    void set_player_name(const std::string& name);
    const std::string& status() const;
    bool ready() const;
    bool busy() const;

    bool host(const std::string& name);
    bool search();
    std::uint32_t search_generation() const;
    bool join(const std::string& id);
    void leave();
    void set_in_game(bool in_game);
    bool hosting() const;
    const std::string& lobby_id() const;
    const std::vector<EosRoom>& rooms() const;

    const std::vector<EosMember>& members() const;
    std::uint32_t local_player() const;
    bool remove_member(const std::string& id);

    bool send(const std::string& member_id, const Bytes& bytes, bool reliable);
    bool broadcast(const Bytes& bytes, bool reliable);
    std::vector<EosPacket> take_packets();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The configuration's keys: lines of key=value, a CR before the LF dropped,
// nothing trimmed, the later of two lines with one key kept.
std::map<std::string, std::string> parse_online_config(const std::string& text);

}  // namespace qel::net
