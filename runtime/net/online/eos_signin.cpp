// The online transport's configuration, the opening of the lobby service's
// platform, the sign-in with a device identity (retries with a doubling
// back-off, the refresh on expiry), the per-tick driver and closing.
#include <algorithm>
#include <sstream>
#include <utility>

#include "runtime/net/online/eos_multiplayer_impl.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel::net {
namespace {

// Reads five required keys, opens the platform with them and signs in through a chain of
// completions: device identity, login and, for an identity without a user, user creation.
// login_pending covers each step so that they cannot overlap, and a failure worth retrying leaves
// a time that the tick compares with its clock. The tick drives everything else: it runs the
// platform first, then a due login, the roster, the packets and the pings. Closing starts leaving
// the lobby and keeps the platform, which lives until the object is destroyed.
constexpr std::uint64_t kFirstBackoffMs = 500;
constexpr std::uint64_t kMaxBackoffMs = 30000;
// The order matters: initialize passes the values by position to the credentials, whose fields
// stand in this same order.
constexpr const char* kRequiredKeys[] = {"ProductId", "SandboxId", "DeploymentId", "ClientId", "ClientSecret"};

}  // namespace

// Splits each line at its first equals sign and ignores lines without one. Example: a line
// ClientId=a=b with CR LF loses the CR and gives the key ClientId the value a=b; the empty rest
// after the LF adds nothing.
std::map<std::string, std::string> parse_online_config(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == text.size()) break;
        begin = end + 1;
    }
    return keys;
}

EosMultiplayer::EosMultiplayer(OnlineSdk& sdk) : impl_(std::make_unique<Impl>(sdk)) {}

// Dropping the platform drops every completion still in flight; the lobby
// is not left here (the service leaves it first).
EosMultiplayer::~EosMultiplayer() {
    if (impl_->platform) impl_->platform->set_notices({});
}

bool EosMultiplayer::has_builtin_config() const { return !impl_->sdk.builtin_config().empty(); }

// True means that the sign-in has begun; its outcome appears later through ready and status. A
// failed attempt leaves opened false, so open can be called again, for example with another path.
bool EosMultiplayer::open(const std::string& config_path, const std::string& player_name,
                          const std::string& build_id, std::string& error) {
    Impl& d = *impl_;
    if (d.opened) {
        error = "EOS is already open";
        return false;
    }
    d.player_name = player_name;
    d.build_id = build_id;
    if (!d.initialize(config_path, error)) return false;
    d.device_login();
    return true;
}

bool EosMultiplayer::Impl::initialize(const std::string& config_path, std::string& error) {
    std::string text, source;
    if (!config_path.empty()) {
        // Five keys and their values: a few KB.
        constexpr std::uint64_t kConfigLimit = 1u << 20;
        // The read is bounded, so a wrong path to a huge file gives an error instead of filling
        // memory.
        const FileRead read = read_bounded_file(config_path, kConfigLimit);
        if (read.fault == FileReadFault::cannot_open) {
            error = "Cannot open EOS configuration " + config_path;
            return false;
        }
        if (read.fault != FileReadFault::none) {
            error = file_read_fault_text(read, config_path, kConfigLimit, "EOS configuration");
            return false;
        }
        text.assign(read.bytes.begin(), read.bytes.end());
        source = config_path;
    } else {
        text = sdk.builtin_config();
        source = "the built-in EOS configuration";
    }
    const std::map<std::string, std::string> keys = parse_online_config(text);
    std::string values[5];
    for (int i = 0; i < 5; ++i) {
        const auto it = keys.find(kRequiredKeys[i]);
        // An empty value counts as missing, and the error names the first such key and its source.
        if (it == keys.end() || it->second.empty()) {
            error = std::string("Missing ") + kRequiredKeys[i] + " in " + source;
            return false;
        }
        values[i] = it->second;
    }
    // The kit starts only after the configuration has passed. Its first result is kept for the
    // process, so after a failure here another open gets the same one.
    const int init = sdk.initialize();
    if (init != online_result::success) {
        error = sdk.result_text(init);
        return false;
    }
    platform = sdk.create_platform({values[0], values[1], values[2], values[3], values[4]});
    if (!platform) {
        error = "EOS could not open the configured deployment";
        return false;
    }
    if (!platform->complete()) {
        error = "EOS did not provide the required Connect, Lobby and P2P interfaces";
        // Dropped again because the other methods take a non-null platform as usable.
        platform.reset();
        return false;
    }
    opened = true;
    status = "Signing in to Epic Online Services...";
    return true;
}

// Replaces the status text. A fatal report also keeps ready false until a new login or an expiry
// notice clears the failure.
void EosMultiplayer::Impl::report(const std::string& what, int result, bool fatal) {
    status = what + ": " + sdk.result_text(result);
    if (fatal) failed = true;
}

// Makes sure that a device identity exists, then logs in. Once device_id_ready is set, a retry
// goes straight to the login.
void EosMultiplayer::Impl::device_login() {
    if (!platform || login_pending || logged_in) return;
    if (device_id_ready) {
        login();
        return;
    }
    login_pending = true;
    platform->create_device_id("Windows PC", [this](int result) {
        // Must be cleared before login is called below, which returns at once while a sign-in step
        // is pending.
        login_pending = false;
        if (transient_online_result(result)) {
            report("EOS device sign-in", result, false);
            // Kept at 1 or more because 0 means no retry. The tick calls device_login again once
            // this time is reached.
            login_retry_at = std::max<std::uint64_t>(now_ms + login_backoff_ms, 1);
            return;
        }
        // A duplicate means that this device already has an identity, which serves as well as a
        // new one.
        if (result != online_result::success && result != online_result::duplicate_not_allowed) {
            report("EOS device sign-in", result, true);
            return;
        }
        device_id_ready = true;
        if (platform && !logged_in) login();
    });
}

void EosMultiplayer::Impl::login() {
    if (!platform || login_pending || logged_in) return;
    login_pending = true;
    failed = false;
    // local_user is empty until the first successful sign-in and is kept when a login fails, so it
    // tells a first sign-in from a refresh.
    status = local_user.empty() ? "Signing in to Epic Online Services..." : "Refreshing Epic Online Services sign-in...";
    platform->login(player_name, [this](int result, const std::string& user, bool continuance) {
        login_done(result, user, continuance, true);
    });
}

// A login's completion, and a user creation's (which may not create again).
void EosMultiplayer::Impl::login_done(int result, const std::string& user, bool continuance, bool may_create) {
    if (result == online_result::success) {
        signed_in(user);
        return;
    }
    // An identity that has no user yet gets one created. login_pending stays set meanwhile, and
    // the creation's completion passes may_create as false, so this path runs at most once per
    // login.
    if (may_create && result == online_result::invalid_user && continuance) {
        platform->create_user(
            [this](int created, const std::string& new_user) { login_done(created, new_user, false, false); });
        return;
    }
    logged_in = false;
    login_pending = false;
    const bool transient = transient_online_result(result);
    // A transient result is not fatal, since a retry follows; other results set the failed flag.
    report("EOS login", result, !transient);
    if (transient) {
        // The wait is used before it is doubled: repeated failures wait 500, 1000, 2000, 4000,
        // 8000 and 16000 ms, then 30000 each time, because 32000 is over the limit.
        login_retry_at = std::max<std::uint64_t>(now_ms + std::min(login_backoff_ms, kMaxBackoffMs), 1);
        login_backoff_ms = std::min(2 * login_backoff_ms, kMaxBackoffMs);
    } else {
        login_retry_at = 0;
    }
}

// Runs after a first login and after a refresh alike, so its steps must bear repetition: the
// notices register once and the deferred action is taken only once.
void EosMultiplayer::Impl::signed_in(const std::string& user) {
    logged_in = true;
    login_pending = false;
    local_user = user;
    failed = false;
    login_retry_at = 0;
    login_backoff_ms = kFirstBackoffMs;
    status = "Epic Online Services ready";
    register_notifications();
    // Reset before the action starts, so a later refresh does not host or search again.
    const AfterSignIn next = std::exchange(after_sign_in, AfterSignIn::none);
    if (next == AfterSignIn::search) find_lobbies();
    else if (next == AfterSignIn::host && lobby_id.empty() && !leaving && !lobby_op_pending) create_lobby();
}

void EosMultiplayer::Impl::register_notifications() {
    // The flag makes refreshes keep the handlers already set.
    if (notices_registered || !platform) return;
    notices_registered = true;
    OnlineNotices n;
    n.auth_expired = [this](const std::string& user) {
        // Ignores a notice about a user other than the one signed in here.
        if (user != local_user || local_user.empty()) return;
        failed = false;
        login_backoff_ms = kFirstBackoffMs;
        login_retry_at = 0;
        status = "Refreshing Epic Online Services sign-in...";
        // A login already under way will bring the new session, so a second one is not started.
        if (login_pending || !platform) return;
        // Logs in again while the user stays signed in.
        login_pending = true;
        // Calls the platform directly because Impl::login returns early while logged_in is set,
        // and it stays set so that the lobby keeps working during the refresh.
        platform->login(player_name, [this](int result, const std::string& u, bool continuance) {
            login_done(result, u, continuance, true);
        });
    };
    n.member_status = [this](const std::string& lobby, const std::string& user, int member_status) {
        // Notices can arrive late for a lobby already left; they must not touch the current one.
        if (lobby != lobby_id || lobby_id.empty()) return;
        roster_dirty = true;
        if (user == local_user &&
            (member_status == online_member_status::kicked || member_status == online_member_status::closed))
            finish_leave("Removed from public lobby");
    };
    n.member_update = [this](const std::string& lobby) {
        if (lobby == lobby_id && !lobby_id.empty()) roster_dirty = true;
    };
    n.lobby_update = n.member_update;
    n.connection_request = [this](const std::string& local, const std::string& remote, const std::string& socket) {
        connection_request(local, remote, socket);
    };
    platform->set_notices(std::move(n));
}

// One step of the transport, to be called regularly; without it no completion, retry or packet
// makes progress.
void EosMultiplayer::tick(std::uint64_t now_ms) {
    Impl& d = *impl_;
    // Set before the platform runs, because completions compute their retry times from it.
    d.now_ms = now_ms;
    if (!d.platform) return;
    d.platform->tick();
    if (!d.logged_in && !d.login_pending && d.login_retry_at != 0 && d.login_retry_at <= now_ms) {
        // Cleared first, so one scheduled time gives one attempt; a new failure sets the next.
        d.login_retry_at = 0;
        d.device_login();
    }
    // Refreshing before the drain lets packets from a member who has just joined pass the
    // membership check in this same tick.
    if ((d.roster_dirty || (d.roster_refresh_at != 0 && d.roster_refresh_at <= now_ms)) && !d.lobby_id.empty() &&
        !d.leaving)
        d.refresh_roster();
    if (!d.local_user.empty() && d.logged_in && !d.lobby_id.empty() && !d.leaving) d.drain_packets();
    d.service_pings();
}

// A running search is only marked as cancelled, and its state stays until its completion; without
// one, the found rooms are cleared here.
void EosMultiplayer::close() {
    Impl& d = *impl_;
    if (d.searching) {
        d.cancel_search = true;
    } else {
        d.clear_search_rooms_only();
        d.searching = d.cancel_search = false;
    }
    d.begin_leave();
}

// An empty name is ignored. The new one is used by the next login and, inside a lobby, published
// after the next roster refresh.
void EosMultiplayer::set_player_name(const std::string& name) {
    if (!name.empty()) impl_->player_name = name;
}

const std::string& EosMultiplayer::status() const { return impl_->status; }

// Being signed in is not enough: a lobby operation, a leave in progress or a fatal failure also
// makes this false. A running search does not, though it counts as busy.
bool EosMultiplayer::ready() const {
    const Impl& d = *impl_;
    return d.logged_in && !d.lobby_op_pending && !d.failed && !d.leaving;
}

bool EosMultiplayer::busy() const {
    const Impl& d = *impl_;
    return d.lobby_op_pending || d.leaving || d.searching || d.login_pending;
}

}  // namespace qel::net
