// The in-process online lobby service of the tests.
#include "tests/net/online/fake_lobby.h"

#include <algorithm>
#include <cstdio>

namespace qel::net::test {
namespace {

// The result join_lobby gives for a full lobby. FakeSdk::result_text has no case for it, so it
// reads "EOS_Result_40".
constexpr int kLobbyFull = 40;

// Takes a snapshot for the caller, which later changes in the service do not touch. The free slots
// are an unsigned difference, 4 - 3 = 1 for three members of four, and count on the roster not
// exceeding max_members; join_lobby keeps to that, while a test that writes members directly has
// to see to it itself.
OnlineLobby copy_of(const FakeLobbyService::Lobby& lobby) {
    OnlineLobby out;
    out.id = lobby.id;
    out.owner = lobby.owner;
    out.max_members = lobby.max_members;
    out.available_slots = lobby.max_members - std::uint32_t(lobby.members.size());
    out.attributes = lobby.attributes;
    for (const auto& m : lobby.members) out.members.push_back({m.user, m.attributes});
    return out;
}

}  // namespace

// Adds results to the end of the operation's list. Each later call uses up one: {27, 27} fails the
// next two calls, and the third succeeds.
void FakeLobbyService::fail_next(const std::string& operation, std::vector<int> results) {
    for (int r : results) scripted_[operation].push_back(r);
}

// Decides the outcome of one call and counts it, failed calls included, so the tests can count
// attempts. Backends ask at the time of the call, so a failure scripted afterwards does not reach
// an answer already on its way.
int FakeLobbyService::scripted(const std::string& operation) {
    ++calls[operation];
    auto it = scripted_.find(operation);
    if (it == scripted_.end() || it->second.empty()) return online_result::success;
    const int r = it->second.front();
    it->second.pop_front();
    return r;
}

// Eight hex digits that hold the platform's number, then 24 zeros: 32 characters and the
// terminator fit in the 40 bytes. The number alone decides the id, so a platform gets the same
// user at each login; number 1 gives "a0000001" and the zeros.
std::string FakeLobbyService::user_for(int platform_number) const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x%024x", 0xa0000000u + unsigned(platform_number), 0u);
    return buf;
}

// A platform's user is empty until its sign-in is answered. The check for an empty name keeps such
// platforms from being found by one. The result is null when nobody with that id is signed in
// here.
FakeBackend* FakeLobbyService::platform_of(const std::string& user) {
    for (FakeBackend* p : platforms)
        if (p->user == user && !user.empty()) return p;
    return nullptr;
}

// Members without a platform, such as those a test wrote into the roster, are skipped. The note
// runs during the loop over the members, so it should post its work and leave the roster alone.
void FakeLobbyService::notify_members(const Lobby& lobby, const std::function<void(FakeBackend&)>& note) {
    for (const Member& m : lobby.members)
        if (FakeBackend* p = platform_of(m.user)) note(*p);
}

// Takes a user out of a lobby and tells those who remain, with the given status as the reason. A
// user who is not in the lobby changes nothing. When the last member goes, the lobby itself is
// erased, so the caller must not use its reference or iterator afterwards.
void FakeLobbyService::remove_member(Lobby& lobby, const std::string& user, int status_for_others) {
    const auto it = std::find_if(lobby.members.begin(), lobby.members.end(),
                                 [&](const Member& m) { return m.user == user; });
    if (it == lobby.members.end()) return;
    lobby.members.erase(it);
    // A copy, because the posted notices run after this call and the lobby may be gone by then.
    const std::string id = lobby.id;
    if (lobby.members.empty()) {
        lobbies.erase(id);
        return;
    }
    // The service names the longest-standing member the new owner.
    const bool migrated = lobby.owner == user;
    if (migrated) lobby.owner = lobby.members.front().user;
    const std::string owner = lobby.owner;
    // The user is already off the roster and so gets no notice from here. The removal is posted
    // before the promotion in each queue, so a member hears who went before it hears who now owns
    // the lobby. The inner lambdas copy their strings because they run in a later step.
    notify_members(lobby, [=](FakeBackend& p) {
        p.post([&p, id, user, status_for_others] {
            if (p.notices.member_status) p.notices.member_status(id, user, status_for_others);
        });
        if (migrated)
            p.post([&p, id, owner] {
                if (p.notices.member_status) p.notices.member_status(id, owner, online_member_status::promoted);
            });
    });
}

void FakeLobbyService::disconnect(const std::string& user) {
    // The ids are collected first because remove_member can erase a lobby, which would break the
    // loop over the map. Each id is then looked up again.
    std::vector<std::string> ids;
    for (const auto& [id, lobby] : lobbies)
        for (const Member& m : lobby.members)
            if (m.user == user) ids.push_back(id);
    for (const std::string& id : ids) {
        auto it = lobbies.find(id);
        if (it != lobbies.end()) remove_member(it->second, user, online_member_status::disconnected);
    }
}

// The service keeps a plain pointer to each backend from construction to destruction and does not
// own it, so the service must outlive its backends.
FakeBackend::FakeBackend(FakeLobbyService& s, int n) : service(s), number(n) { service.platforms.push_back(this); }

FakeBackend::~FakeBackend() {
    auto& list = service.platforms;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Queues work for a later tick, so an answer does not run inside the call that asked for it. The
// due time is fixed here: posted at 100 with a latency of 20, the work is due at 120 even if the
// latency changes meanwhile.
void FakeBackend::post(std::function<void()> work) { pending.emplace_back(service.now + service.latency_ms, std::move(work)); }

// Runs the due work in the order it was posted. Work posted meanwhile joins the same queue and is
// reached by the same loop, so with no latency a whole chain of calls and answers ends in one
// tick.
void FakeBackend::tick() {
    // Work posted while running waits for a later tick when it is not due.
    std::deque<std::pair<std::uint64_t, std::function<void()>>> later;
    while (!pending.empty()) {
        // Taken off the queue before it runs, because the work may post more into the same queue.
        auto item = std::move(pending.front());
        pending.pop_front();
        if (item.first > service.now) later.push_back(std::move(item));
        else item.second();
    }
    // The queue is empty here, so what was not due goes back in its old order.
    for (auto& item : later) pending.push_back(std::move(item));
}

void FakeBackend::set_notices(OnlineNotices n) { notices = std::move(n); }

// The first success creates the identity, and later calls report a duplicate. A scripted duplicate
// also counts as having one, while other failures leave the state as it was. The flag changes at
// once; the answer follows as posted work.
void FakeBackend::create_device_id(const std::string&, std::function<void(int)> done) {
    int r = service.scripted("device_id");
    if (r == online_result::success && device_id) r = online_result::duplicate_not_allowed;
    if (r == online_result::success || r == online_result::duplicate_not_allowed) device_id = true;
    post([done, r] { done(r); });
}

void FakeBackend::login(const std::string&, std::function<void(int, const std::string&, bool)> done) {
    int r = service.scripted("login");
    const std::string u = service.user_for(number);
    // A user unknown to the service gets invalid_user with the last argument true, which leads the
    // transport on to create_user. A platform that already has a user skips this, so a refresh
    // logs in normally. A scripted failure passes false instead.
    if (r == online_result::success && !service.users_exist && user.empty()) {
        post([done] { done(online_result::invalid_user, {}, true); });
        return;
    }
    post([this, done, r, u] {
        // The user is set when the answer runs, not at the call; until then platform_of does not
        // find this platform.
        if (r == online_result::success) user = u;
        done(r, r == online_result::success ? u : std::string(), false);
    });
}

// Gives the same id that login would, so a later login finds the same user.
void FakeBackend::create_user(std::function<void(int, const std::string&)> done) {
    const int r = service.scripted("create_user");
    const std::string u = service.user_for(number);
    post([this, done, r, u] {
        if (r == online_result::success) user = u;
        done(r, r == online_result::success ? u : std::string());
    });
}

void FakeBackend::create_lobby(const std::string& u, const std::string& bucket, std::uint32_t max_members,
                                std::function<void(int, const std::string&)> done) {
    const int r = service.scripted("create_lobby");
    // The lobby comes into being when the answer runs, so a search answered earlier does not see
    // it. Its creator is both owner and first member, and its attributes stay empty until
    // update_lobby sets them.
    post([this, u, bucket, max_members, done, r] {
        if (r != online_result::success) return done(r, {});
        FakeLobbyService::Lobby lobby;
        lobby.id = "lobby" + std::to_string(++service.next_lobby);
        lobby.bucket = bucket;
        lobby.owner = u;
        lobby.max_members = max_members;
        lobby.members.push_back({u, {}});
        // Copied out before the lobby is moved into the map, since done still needs it.
        const std::string id = lobby.id;
        service.lobbies[id] = std::move(lobby);
        done(r, id);
    });
}

// Can fail in two ways: a "start_find" failure is returned at once and done is not called, while a
// "find" failure arrives through done with an empty list. The lobbies are picked when the answer
// runs, so ones created in the meantime are included.
int FakeBackend::find_lobbies(const std::string&, const std::string& bucket, std::uint32_t max_results,
                               std::function<void(int, std::vector<std::optional<OnlineLobby>>)> done) {
    if (const int refused = service.scripted("start_find"); refused != online_result::success) return refused;
    const int r = service.scripted("find");
    post([this, bucket, max_results, done, r] {
        std::vector<std::optional<OnlineLobby>> found;
        if (r == online_result::success)
            for (const auto& entry : service.lobbies) {
                if (entry.second.bucket != bucket || found.size() >= max_results) continue;
                found.push_back(copy_of(entry.second));
            }
        done(r, std::move(found));
    });
    return online_result::success;
}

void FakeBackend::join_lobby(const std::string& u, const std::string& id,
                              std::function<void(int, const std::string&)> done) {
    const int scripted = service.scripted("join");
    post([this, u, id, done, scripted] {
        int r = scripted;
        auto it = service.lobbies.find(id);
        if (r == online_result::success && it == service.lobbies.end()) r = online_result::not_found;
        // The iterator is used just while r is still success. A lobby that was not found has
        // already changed r, so the end iterator is not dereferenced here or below.
        if (r == online_result::success && it->second.members.size() >= it->second.max_members) r = kLobbyFull;
        if (r != online_result::success) return done(r, {});
        FakeLobbyService::Lobby& lobby = it->second;
        // The others are notified before the newcomer is added, so the one who joins gets no
        // notice about itself.
        service.notify_members(lobby, [id, u](FakeBackend& p) {
            p.post([&p, id, u] {
                if (p.notices.member_status) p.notices.member_status(id, u, online_member_status::joined);
            });
        });
        lobby.members.push_back({u, {}});
        done(r, id);
    });
}

void FakeBackend::leave_lobby(const std::string& u, const std::string& id, bool destroy, std::function<void(int)> done) {
    const int scripted = service.scripted("leave");
    post([this, u, id, destroy, done, scripted] {
        int r = scripted;
        auto it = service.lobbies.find(id);
        if (r == online_result::success && it == service.lobbies.end()) r = online_result::not_found;
        if (r != online_result::success) return done(r);
        if (destroy) {
            // A copy, because erasing the lobby destroys the member list that the loop still
            // needs. Each remaining member hears "closed" with its own id as the user.
            FakeLobbyService::Lobby lobby = it->second;
            service.lobbies.erase(it);
            for (const auto& m : lobby.members) {
                if (m.user == u) continue;
                if (FakeBackend* p = service.platform_of(m.user))
                    p->post([p, id, user = m.user] {
                        if (p->notices.member_status) p->notices.member_status(id, user, online_member_status::closed);
                    });
            }
        } else {
            // May erase the lobby when the last member leaves, so the iterator is not used after
            // this.
            service.remove_member(it->second, u, online_member_status::left);
        }
        done(r);
    });
}

// A scripted failure is returned at once and done is not called. Otherwise the checks wait until
// the answer runs. Lobby attributes are accepted from the owner alone, and member attributes go to
// the caller's own entry. Named keys are replaced and the others stay.
int FakeBackend::update_lobby(const std::string& u, const std::string& id, const OnlineAttributes& lobby_attributes,
                               const OnlineAttributes& member_attributes,
                               std::function<void(int, const std::string&)> done) {
    const int r = service.scripted("update");
    if (r != online_result::success) return r;
    post([this, u, id, lobby_attributes, member_attributes, done] {
        auto it = service.lobbies.find(id);
        if (it == service.lobbies.end()) return done(online_result::not_found, id);
        FakeLobbyService::Lobby& lobby = it->second;
        if (!lobby_attributes.empty() && lobby.owner != u) return done(online_result::invalid_parameters, id);
        for (const auto& [k, v] : lobby_attributes) lobby.attributes[k] = v;
        for (auto& m : lobby.members)
            if (m.user == u)
                for (const auto& [k, v] : member_attributes) m.attributes[k] = v;
        // The updating member is notified too, but as posted work, so its done below runs first.
        // One notice goes out per update: member_update when there are member attributes,
        // lobby_update otherwise.
        service.notify_members(lobby, [id, member = !member_attributes.empty()](FakeBackend& p) {
            p.post([&p, id, member] {
                auto& note = member ? p.notices.member_update : p.notices.lobby_update;
                if (note) note(id);
            });
        });
        done(online_result::success, id);
    });
    return online_result::success;
}

// Answers at once from the present state, without latency. Someone who is not on the roster gets
// not_found, as for a lobby that does not exist, and out is left as it was.
int FakeBackend::read_lobby(const std::string& u, const std::string& id, OnlineLobby& out) {
    const int r = service.scripted("read");
    if (r != online_result::success) return r;
    auto it = service.lobbies.find(id);
    if (it == service.lobbies.end()) return online_result::not_found;
    const FakeLobbyService::Lobby& lobby = it->second;
    if (std::none_of(lobby.members.begin(), lobby.members.end(), [&](const auto& m) { return m.user == u; }))
        return online_result::not_found;
    out = copy_of(lobby);
    return online_result::success;
}

void FakeBackend::kick_member(const std::string& u, const std::string& id, const std::string& target,
                               std::function<void(int)> done) {
    const int scripted = service.scripted("kick");
    post([this, u, id, target, done, scripted] {
        int r = scripted;
        auto it = service.lobbies.find(id);
        if (r == online_result::success && (it == service.lobbies.end() || it->second.owner != u))
            r = online_result::invalid_parameters;
        if (r != online_result::success) return done(r);
        // The target is told separately, because remove_member notifies those who remain after it
        // has taken the target off the roster.
        if (FakeBackend* p = service.platform_of(target))
            p->post([p, id, target] {
                if (p->notices.member_status) p->notices.member_status(id, target, online_member_status::kicked);
            });
        service.remove_member(it->second, target, online_member_status::kicked);
        done(r);
    });
}

// Hands the packet to the receiving backend within the call; deliver adds the latency. The last
// argument is not used, so nothing is lost or reordered for being unreliable, and packets are kept
// apart by channel alone.
int FakeBackend::send_packet(const std::string& from, const std::string& to, const std::string& socket,
                              std::uint8_t channel, const Bytes& data, bool) {
    const int r = service.scripted("send");
    if (r != online_result::success) return r;
    accepted.insert({to, socket});  // a connection this side opens takes the answers
    FakeBackend* target = service.platform_of(to);
    if (!target) return online_result::success;  // sent into the void, as a real network would
    target->deliver({from, socket, channel, data});
    return online_result::success;
}

// An accepted pair of sender and socket gets its packet queued, due after the latency; channels
// from 3 up are discarded without a word. Other packets are held until accept_connection.
void FakeBackend::deliver(OnlineReceived packet) {
    if (drop && drop(packet)) return;
    if (tamper) tamper(packet);
    const auto key = std::make_pair(packet.from, packet.socket);
    if (accepted.count(key)) {
        if (packet.channel < 3) queues[packet.channel].push_back({service.now + service.latency_ms, std::move(packet)});
        return;
    }
    auto& waiting = held[key];
    // One connection request is posted for each sender and socket, when the first packet is held.
    // Further packets wait behind it without a new request, so a pair that is not accepted stays
    // silent.
    const bool first = waiting.empty();
    waiting.push_back(std::move(packet));
    if (first)
        post([this, key] {
            if (notices.connection_request) notices.connection_request(user, key.first, key.second);
        });
}

int FakeBackend::receive_packet(const std::string&, std::uint8_t channel, std::size_t, OnlineReceived& out) {
    if (channel >= 3) return online_result::invalid_parameters;
    auto& q = queues[channel];
    // Looks at the front packet alone, so one that is due waits behind an earlier one that is not.
    // not_found tells the caller that nothing is ready on this channel.
    if (q.empty() || q.front().due > service.now) return online_result::not_found;
    out = std::move(q.front().packet);
    q.pop_front();
    return online_result::success;
}

int FakeBackend::accept_connection(const std::string&, const std::string& remote, const std::string& socket) {
    const int r = service.scripted("accept");
    if (r != online_result::success) return r;
    const auto key = std::make_pair(remote, socket);
    // Must come before the held packets are delivered again, or deliver would hold them once more.
    accepted.insert(key);
    auto it = held.find(key);
    if (it != held.end()) {
        std::vector<OnlineReceived> waiting = std::move(it->second);
        held.erase(it);
        // The packets pass through drop and tamper a second time, and their latency counts from
        // now. At 20 ms the request takes 20 and the packet another 20, so the first one arrives
        // after about 40.
        for (OnlineReceived& p : waiting) deliver(std::move(p));
    }
    return online_result::success;
}

// Forgets the accepted senders of one socket; other sockets keep theirs. Packets already queued or
// held are not removed.
void FakeBackend::close_connections(const std::string&, const std::string& socket) {
    for (auto it = accepted.begin(); it != accepted.end();)
        it = it->second == socket ? accepted.erase(it) : std::next(it);
}

// These texts end up in the status lines the tests compare, such as "Send P2P packet:
// EOS_TimedOut". Results without a name are shown by number.
std::string FakeSdk::result_text(int result) const {
    switch (result) {
    case online_result::success: return "EOS_Success";
    case online_result::invalid_user: return "EOS_InvalidUser";
    case online_result::too_many_requests: return "EOS_TooManyRequests";
    case online_result::invalid_parameters: return "EOS_InvalidParameters";
    case online_result::not_found: return "EOS_NotFound";
    case online_result::duplicate_not_allowed: return "EOS_DuplicateNotAllowed";
    case online_result::timed_out: return "EOS_TimedOut";
    case online_result::service_failure: return "EOS_ServiceFailure";
    default: return "EOS_Result_" + std::to_string(result);
    }
}

// The credentials are recorded before a possible refusal, so a test can see what was passed in
// either case. The caller owns the platform; the service holds just the pointer that the
// constructor registered.
std::unique_ptr<OnlineBackend> FakeSdk::create_platform(const OnlineCredentials& credentials) {
    opened.push_back(credentials);
    if (refuse_platform) return nullptr;
    auto platform = std::make_unique<FakeBackend>(service_, ++service_.next_platform);
    platform->incomplete = incomplete_platform;
    return platform;
}

// The opening tests cut this text by position: they rely on ProductId being the first line, on
// ClientSecret being the last, and on there being no line end after it.
std::string online_config_text() {
    return "ProductId=0123456789abcdef0123456789abcdef\n"
           "SandboxId=fedcba9876543210fedcba9876543210\n"
           "DeploymentId=00112233445566778899aabbccddeeff\n"
           "ClientId=xyzABC0123456789xyzABC0123456789\n"
           "ClientSecret=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
}

}  // namespace qel::net::test
