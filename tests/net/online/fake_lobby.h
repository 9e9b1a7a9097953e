// An in-process online lobby service for tests: one service shared by every
// platform a test opens, with users, public lobbies in buckets, lobby and
// member attributes, owner migration when the owner leaves, kicks, notices,
// peer-to-peer queues per user and channel with connection requests, a
// stepped clock with an injectable latency, and results scripted per
// operation (for example the transient codes 8, 18, 27 and 35).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/net/online/online_backend.h"

namespace qel::net::test {

class FakeBackend;

class FakeLobbyService {
public:
    struct Member {
        std::string user;
        OnlineAttributes attributes;
    };
    struct Lobby {
        std::string id, bucket, owner;
        std::uint32_t max_members = 4;
        OnlineAttributes attributes;
        std::vector<Member> members;  // in join order
    };
    struct Packet {
        std::uint64_t due = 0;
        OnlineReceived packet;
    };

    // The test's clock (ms) and the delay of every completion and packet.
    std::uint64_t now = 0;
    std::uint64_t latency_ms = 0;
    // Logins of new identities answer "invalid user" with a continuance
    // token until a user is created.
    bool users_exist = true;
    std::map<std::string, Lobby> lobbies;
    // Every call of an operation by name ("device_id", "login",
    // "create_user", "create_lobby", "start_find", "find", "join", "leave", "update",
    // "read", "kick", "send", "accept") counts here.
    std::map<std::string, int> calls;

    // The next results of an operation, taken one per call before the
    // service's own answer.
    void fail_next(const std::string& operation, std::vector<int> results);
    int scripted(const std::string& operation);

    // The user id a platform signs in as: 32 hex digits, distinct in the
    // first eight.
    std::string user_for(int platform_number) const;
    // A user drops off the service: out of every lobby, as if it left.
    void disconnect(const std::string& user);
    void remove_member(Lobby& lobby, const std::string& user, int status_for_others);
    void notify_members(const Lobby& lobby, const std::function<void(FakeBackend&)>& note);
    FakeBackend* platform_of(const std::string& user);

    std::vector<FakeBackend*> platforms;
    int next_platform = 0;
    int next_lobby = 0;

private:
    std::map<std::string, std::deque<int>> scripted_;
};

class FakeBackend final : public OnlineBackend {
public:
    FakeBackend(FakeLobbyService& service, int number);
    ~FakeBackend() override;

    void tick() override;
    void set_notices(OnlineNotices notices) override;
    void create_device_id(const std::string& model, std::function<void(int)> done) override;
    void login(const std::string& display_name,
               std::function<void(int, const std::string& user, bool continuance)> done) override;
    void create_user(std::function<void(int, const std::string& user)> done) override;
    void create_lobby(const std::string& user, const std::string& bucket, std::uint32_t max_members,
                      std::function<void(int, const std::string& lobby)> done) override;
    bool complete() const override { return !incomplete; }
    int find_lobbies(const std::string& user, const std::string& bucket, std::uint32_t max_results,
                     std::function<void(int, std::vector<std::optional<OnlineLobby>>)> done) override;
    void join_lobby(const std::string& user, const std::string& lobby,
                    std::function<void(int, const std::string& lobby)> done) override;
    void leave_lobby(const std::string& user, const std::string& lobby, bool destroy,
                     std::function<void(int)> done) override;
    int update_lobby(const std::string& user, const std::string& lobby, const OnlineAttributes& lobby_attributes,
                     const OnlineAttributes& member_attributes,
                     std::function<void(int, const std::string& lobby)> done) override;
    int read_lobby(const std::string& user, const std::string& lobby, OnlineLobby& out) override;
    void kick_member(const std::string& user, const std::string& lobby, const std::string& target,
                     std::function<void(int)> done) override;
    int send_packet(const std::string& from, const std::string& to, const std::string& socket, std::uint8_t channel,
                    const Bytes& data, bool reliable) override;
    int receive_packet(const std::string& user, std::uint8_t channel, std::size_t limit, OnlineReceived& out) override;
    int accept_connection(const std::string& local, const std::string& remote, const std::string& socket) override;
    void close_connections(const std::string& local, const std::string& socket) override;

    // Runs `work` inside a later tick, after the service's latency.
    void post(std::function<void()> work);
    // A packet arriving from a peer; held until the connection is accepted.
    void deliver(OnlineReceived packet);

    FakeLobbyService& service;
    const int number;
    std::string user;  // empty until signed in
    bool device_id = false;
    OnlineNotices notices;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> pending;
    std::deque<FakeLobbyService::Packet> queues[3];
    std::map<std::pair<std::string, std::string>, std::vector<OnlineReceived>> held;  // (remote, socket)
    std::set<std::pair<std::string, std::string>> accepted;
    bool incomplete = false;
    // Fails deliveries to this platform (a packet the network lost).
    std::function<bool(const OnlineReceived&)> drop;
    // May rewrite a packet on its way to this platform.
    std::function<void(OnlineReceived&)> tamper;
};

class FakeSdk final : public OnlineSdk {
public:
    explicit FakeSdk(FakeLobbyService& service) : service_(service) {}
    bool available() const override { return true; }
    std::string builtin_config() const override { return builtin; }
    std::string result_text(int result) const override;
    std::unique_ptr<OnlineBackend> create_platform(const OnlineCredentials& credentials) override;

    std::string builtin;
    int init_result = online_result::success;
    int starts = 0;
    bool refuse_platform = false;
    bool incomplete_platform = false;
    std::vector<OnlineCredentials> opened;

protected:
    int start() override {
        ++starts;
        return init_result;
    }

private:
    FakeLobbyService& service_;
};

// A complete configuration file's text.
std::string online_config_text();

}  // namespace qel::net::test
