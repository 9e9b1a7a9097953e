// The online lobby service as the online transport reaches it: one kit per
// process (initialised once) that opens a backend for a deployment, and the
// backend with sign-in, public lobbies with their attributes, peer-to-peer
// sockets and notices. Every completion and notice runs inside the
// backend's `tick`.
// Users and lobbies are their text ids; an empty user id is a user whose
// id could not be read. The vendor's kit is not part of this build: the
// shipped SDK reports that online play is not available.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/net/wire/bytes.h"

namespace qel::net {

// The service's result codes the transport tells apart.
namespace online_result {
constexpr int success = 0;
constexpr int invalid_user = 3;
constexpr int too_many_requests = 8;
constexpr int invalid_parameters = 10;
constexpr int not_found = 18;
constexpr int duplicate_not_allowed = 24;
constexpr int timed_out = 27;
constexpr int service_failure = 35;
constexpr int unexpected = 0x7FFFFFFF;
}  // namespace online_result

// Results worth retrying: too many requests, not found, timed out, service
// failure and the unexpected error.
bool transient_online_result(int result);

constexpr const char* kOnlineUnavailable = "Internet multiplayer is not available in this build";

struct OnlineCredentials {
    std::string product_id, sandbox_id, deployment_id, client_id, client_secret;
};

using OnlineAttributes = std::map<std::string, std::string>;

struct OnlineLobbyMember {
    std::string user;
    OnlineAttributes attributes;
};

// A lobby as a search result or a fresh read of it.
struct OnlineLobby {
    std::string id;
    std::string owner;
    std::uint32_t max_members = 0;
    std::uint32_t available_slots = 0;
    OnlineAttributes attributes;
    std::vector<OnlineLobbyMember> members;
};

// Member status notices: kicked and closed remove this machine.
namespace online_member_status {
constexpr int joined = 0;
constexpr int left = 1;
constexpr int disconnected = 2;
constexpr int kicked = 3;
constexpr int promoted = 4;
constexpr int closed = 5;
}  // namespace online_member_status

struct OnlineReceived {
    std::string from;
    std::string socket;
    std::uint8_t channel = 0;
    Bytes data;
};

struct OnlineNotices {
    std::function<void(const std::string& user)> auth_expired;
    std::function<void(const std::string& lobby, const std::string& user, int status)> member_status;
    std::function<void(const std::string& lobby)> member_update;
    std::function<void(const std::string& lobby)> lobby_update;
    std::function<void(const std::string& local, const std::string& remote, const std::string& socket)>
        connection_request;
};

class OnlineBackend {
public:
    virtual ~OnlineBackend() = default;
    // False when the backend lacks its sign-in, lobby or peer-to-peer part.
    virtual bool complete() const { return true; }
    // Runs the completions and notices that are due.
    virtual void tick() = 0;
    virtual void set_notices(OnlineNotices notices) = 0;

    virtual void create_device_id(const std::string& model, std::function<void(int)> done) = 0;
    // `continuance` tells that a user may be created for this identity.
    virtual void login(const std::string& display_name,
                       std::function<void(int, const std::string& user, bool continuance)> done) = 0;
    virtual void create_user(std::function<void(int, const std::string& user)> done) = 0;

    virtual void create_lobby(const std::string& user, const std::string& bucket, std::uint32_t max_members,
                              std::function<void(int, const std::string& lobby)> done) = 0;
    // A result that could not be copied is none. A result other than
    // success means the search never started.
    virtual int find_lobbies(const std::string& user, const std::string& bucket, std::uint32_t max_results,
                             std::function<void(int, std::vector<std::optional<OnlineLobby>>)> done) = 0;
    virtual void join_lobby(const std::string& user, const std::string& lobby,
                            std::function<void(int, const std::string& lobby)> done) = 0;
    virtual void leave_lobby(const std::string& user, const std::string& lobby, bool destroy,
                             std::function<void(int)> done) = 0;
    // Publishes lobby attributes (owner only) and this member's attributes.
    // A result other than success means the change never started.
    virtual int update_lobby(const std::string& user, const std::string& lobby, const OnlineAttributes& lobby_attributes,
                             const OnlineAttributes& member_attributes,
                             std::function<void(int, const std::string& lobby)> done) = 0;
    virtual int read_lobby(const std::string& user, const std::string& lobby, OnlineLobby& out) = 0;
    virtual void kick_member(const std::string& user, const std::string& lobby, const std::string& target,
                             std::function<void(int)> done) = 0;

    virtual int send_packet(const std::string& from, const std::string& to, const std::string& socket,
                            std::uint8_t channel, const Bytes& data, bool reliable) = 0;
    // At most `limit` bytes; a larger packet reports its size in `data`.
    virtual int receive_packet(const std::string& user, std::uint8_t channel, std::size_t limit,
                               OnlineReceived& out) = 0;
    virtual int accept_connection(const std::string& local, const std::string& remote, const std::string& socket) = 0;
    virtual void close_connections(const std::string& local, const std::string& socket) = 0;
};

class OnlineSdk {
public:
    virtual ~OnlineSdk() = default;
    // False when this build has no online service at all.
    virtual bool available() const = 0;
    // The configuration supplied with the build; empty: none.
    virtual std::string builtin_config() const { return {}; }
    // Initialises the kit once; every later call gives the first result.
    int initialize();
    virtual std::string result_text(int result) const = 0;
    // Null when the deployment cannot be opened.
    virtual std::unique_ptr<OnlineBackend> create_platform(const OnlineCredentials& credentials) = 0;

protected:
    virtual int start() = 0;

private:
    std::once_flag once_;
    int result_ = online_result::success;
};

// The SDK of this build: not available, and nothing to open.
OnlineSdk& shipped_online_sdk();

}  // namespace qel::net
