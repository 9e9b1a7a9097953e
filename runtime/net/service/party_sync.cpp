// Party synchronization by machine checkpoint: the host stops its game,
// takes a checkpoint with the party's seat table, compresses it and streams
// it in chunks to every member; each member reassembles it, checks its
// digest, loads it and says so; the host then sends the seat table as the
// resume and every machine restarts the lockstep in the new epoch. The
// roster's key tells when the party must be synchronized again.
//
// A machine seated in a running party (a joiner) costs the party at most a
// short stop: the party plays on until the joiner asks for the game (one
// that does not ask in time is turned away, the party never stopping).
// Then, still while the party plays on, the host sends the joiner the
// checkpoint it kept from the party's last synchronization, and the joiner
// must load it (its trial; its first load on a machine that never loaded
// one is its slowest). Only a joiner that passed stops the party: in that
// synchronization it may take the party's own machines' longest and a
// short grace (0.4 s) to accept and then to load; past it the joiner alone
// is cut, and the others resume from the same synchronization. A joiner
// that never loads thus never stops the party, and one that loads only
// its trial holds it at most the grace longer than its own machines.
// A host with no kept checkpoint (one that took over a running game)
// synchronizes at once, the joiner having a grace over twice the party's
// own longest.
#include <algorithm>

#include "runtime/net/service/service_impl.h"
#include "runtime/profile/hero_bytes.h"

namespace qel::net {
namespace {

constexpr std::uint64_t kRequestEveryMs = 1000;
constexpr std::uint64_t kSyncTimeoutMs = 60000;
constexpr std::uint64_t kFailureHoldMs = 1500;
constexpr std::uint64_t kBeginEveryMs = 1000;
constexpr std::uint64_t kAcceptTimeoutMs = 10000;
constexpr std::uint64_t kJoinerAskMs = 3000;
// A first load of a machine checkpoint on a copy that never loaded one took
// over a second on a loaded machine while the host's capture took a tenth
// of that: the load's grace is the larger.
constexpr std::uint64_t kJoinerAcceptGraceMs = 1000;
constexpr std::uint64_t kJoinerLoadGraceMs = 2500;
constexpr std::uint64_t kJoinerAcceptMostMs = 3000;
constexpr std::uint64_t kJoinerLoadMostMs = 8000;
constexpr std::uint64_t kTriedJoinerGraceMs = 400;
// The trial shares the socket with the party's play: a quarter of the
// synchronization's pace.
constexpr std::uint64_t kTrialPacketsPerMs = 1;
constexpr std::uint64_t kTrialPacketsPerPump = 16;
constexpr std::uint64_t kLoadTimeoutMs = 30000;
constexpr std::uint64_t kLoadedEveryMs = 250;
constexpr std::uint64_t kPacketsPerMs = 4;
constexpr std::uint64_t kPacketsPerPump = 64;
constexpr std::size_t kMaxHeldMessages = 512;
constexpr std::size_t kMaxHeroBytes = 1024;

bool hero_payload(const Bytes& payload) { return !payload.empty() && payload.size() <= kMaxHeroBytes; }

}  // namespace

std::string MultiplayerService::Impl::key_of(const std::vector<MultiplayerPeer>& peers) {
    std::vector<std::string> parts;
    for (const MultiplayerPeer& p : peers)
        parts.push_back(p.id + ":" + std::to_string(p.player) + (p.host ? ":host" : ""));
    std::sort(parts.begin(), parts.end());
    std::string key;
    for (const std::string& p : parts) key += p + ";";
    return key;
}

std::string MultiplayerService::Impl::roster_key() const { return key_of(roster()); }

std::map<std::string, std::pair<std::uint32_t, bool>> MultiplayerService::Impl::key_members(const std::string& key) {
    std::map<std::string, std::pair<std::uint32_t, bool>> out;
    std::size_t at = 0;
    while (at < key.size()) {
        const std::size_t end = key.find(';', at);
        std::string part = key.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? key.size() : end + 1;
        const bool host = part.size() > 5 && part.compare(part.size() - 5, 5, ":host") == 0;
        if (host) part.resize(part.size() - 5);
        const std::size_t colon = part.rfind(':');
        if (colon == std::string::npos || colon + 1 >= part.size()) continue;
        std::uint32_t player = 0;
        for (std::size_t i = colon + 1; i < part.size(); ++i) {
            if (part[i] < '0' || part[i] > '9' || player > 9) return {};
            player = player * 10 + static_cast<std::uint32_t>(part[i] - '0');
        }
        out[part.substr(0, colon)] = {player, host};
    }
    return out;
}

bool MultiplayerService::Impl::roster_holds(const std::string& key) const {
    const std::vector<MultiplayerPeer> peers = roster();
    for (const auto& [id, seat] : key_members(key)) {
        const bool there = std::any_of(peers.begin(), peers.end(), [&, &id = id, &seat = seat](const MultiplayerPeer& p) {
            return p.id == id && p.player == seat.first && p.host == seat.second;
        });
        if (!there) return false;
    }
    return true;
}

std::vector<std::string> MultiplayerService::Impl::newcomers() const {
    std::vector<std::string> out;
    if (!launched) return out;
    for (const RosterEntry& m : roster_entries())
        if (!m.local && !synced_members.count(m.id)) out.push_back(m.id);
    return out;
}

std::string MultiplayerService::Impl::participants_key() const {
    const std::vector<std::string> waiting = newcomers();
    std::vector<MultiplayerPeer> peers;
    for (const MultiplayerPeer& p : roster())
        if (std::find(waiting.begin(), waiting.end(), p.id) == waiting.end() || joiners_asked.count(p.id))
            peers.push_back(p);
    return key_of(peers);
}

void MultiplayerService::Impl::begin_when_joiners_asked(std::uint64_t now_ms) {
    const std::vector<std::string> joiners = newcomers();
    const auto gone = [&](const std::string& id) { return std::find(joiners.begin(), joiners.end(), id) == joiners.end(); };
    for (auto it = joiners_since.begin(); it != joiners_since.end();)
        it = gone(it->first) ? joiners_since.erase(it) : std::next(it);
    for (auto it = trials.begin(); it != trials.end();) it = gone(it->first) ? trials.erase(it) : std::next(it);
    const std::uint64_t elapsed = now_ms >= trial_pace ? now_ms - trial_pace : 0;
    std::uint64_t budget = std::min(kTrialPacketsPerMs * elapsed, kTrialPacketsPerPump);
    if (trial_pace == 0 || budget != 0) trial_pace = stored_time(now_ms);
    bool all_ready = true;
    for (const std::string& id : joiners) {
        const std::uint64_t since = joiners_since.emplace(id, stored_time(now_ms)).first->second;
        if (joiners_asked.count(id)) {
            if (!trial_checkpoint.empty() && !joiner_tried(id, budget, now_ms)) all_ready = false;
            continue;
        }
        all_ready = false;
        if (now_ms >= since + kJoinerAskMs) {
            joiners_since.erase(id);
            turn_away(id);
        }
    }
    if (all_ready) sync_begin(now_ms);
}

bool MultiplayerService::Impl::joiner_tried(const std::string& id, std::uint64_t& budget, std::uint64_t now_ms) {
    JoinerTrial& t = trials[id];
    if (t.loaded != 0) return true;
    if (t.epoch == 0) t.epoch = next_epoch(now_ms);
    SyncPacket p;
    p.epoch = t.epoch;
    p.size = trial_checkpoint.size();
    p.value = trial_digest;
    if (t.accepted == 0) {
        if (budget > 0 && (t.begin_sent == 0 || now_ms >= t.begin_sent + kBeginEveryMs)) {
            const std::string party = participants_key();
            p.kind = SyncMessage::begin;
            p.payload.assign(party.begin(), party.end());
            if (send_sync(id, p, true)) {
                t.begin_sent = stored_time(now_ms);
                if (t.first_begin == 0) t.first_begin = t.begin_sent;
                --budget;
            }
        }
        if (t.first_begin != 0 && now_ms >= t.first_begin + kJoinerAcceptMostMs) fail_trial(id);
        return false;
    }
    p.kind = SyncMessage::chunk;
    while (budget > 0 && t.cursor < trial_checkpoint.size()) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kCheckpointChunk, trial_checkpoint.size() - t.cursor));
        p.offset = t.cursor;
        p.payload.assign(trial_checkpoint.begin() + static_cast<std::ptrdiff_t>(t.cursor),
                         trial_checkpoint.begin() + static_cast<std::ptrdiff_t>(t.cursor + n));
        if (!send_sync(id, p, true)) break;
        t.cursor += n;
        --budget;
    }
    if (t.cursor < trial_checkpoint.size()) return false;
    if (t.all_sent == 0) t.all_sent = stored_time(now_ms);
    else if (now_ms >= t.all_sent + kJoinerLoadMostMs) fail_trial(id);
    return false;
}

void MultiplayerService::Impl::fail_trial(const std::string& id) {
    trials.erase(id);
    joiners_asked.erase(id);
    joiners_since.erase(id);
    notify(member_name(id) + " could not drop in - the party plays on", MultiplayerNotification::failure, {}, -1);
    turn_away(id);
}

bool MultiplayerService::Impl::trial_packet(const std::string& from, const SyncPacket& packet, std::uint64_t now_ms) {
    const auto it = trials.find(from);
    if (it == trials.end() || it->second.epoch == 0 || packet.epoch != it->second.epoch) return false;
    JoinerTrial& t = it->second;
    if (packet.kind == SyncMessage::accept && t.accepted == 0) {
        if (hero_payload(packet.payload)) peer_heroes[from] = packet.payload;
        t.accepted = stored_time(now_ms);
    } else if (packet.kind == SyncMessage::loaded && t.accepted != 0 && t.loaded == 0 &&
               t.cursor >= trial_checkpoint.size() && packet.value == trial_digest) {
        t.loaded = stored_time(now_ms);
    }
    return true;
}

std::uint64_t MultiplayerService::Impl::next_epoch(std::uint64_t now_ms) {
    ++epoch_counter;
    const std::uint64_t epoch = (epoch_counter & 0xFFFF) | (now_ms << 16);
    const std::uint64_t floor = std::max(sync_epoch, last_epoch);
    last_epoch = epoch > floor ? epoch : floor + 1;
    return last_epoch;
}

void MultiplayerService::Impl::cut_joiner(const std::string& id) {
    if (!removed_peers.insert(id).second) return;
    cut_joiners.insert(id);
    joiners_asked.erase(id);
    joiners_since.erase(id);
    notify(member_name(id) + " could not drop in - the party plays on", MultiplayerNotification::failure, {}, -1);
    turn_away(id);
    // The synchronization is now for the others: its key without the joiner.
    std::string key;
    const auto members = key_members(sync_roster_key);
    std::vector<MultiplayerPeer> rest;
    for (const auto& [member, seat] : members)
        if (member != id) rest.push_back({member, seat.first, seat.second});
    sync_roster_key = key_of(rest);
}

namespace {

// The longest a machine took from its start of a step to its end (or until
// now, for one not done yet).
std::uint64_t longest_step(const std::map<std::string, std::uint32_t>& machines,
                           const std::map<std::string, std::uint64_t>& start,
                           const std::map<std::string, std::uint64_t>& done, std::uint64_t now_ms) {
    std::uint64_t longest = 0;
    for (const auto& [id, player] : machines) {
        const auto from = start.find(id);
        if (from == start.end()) continue;
        const auto to = done.find(id);
        const std::uint64_t end = to != done.end() ? to->second : now_ms;
        if (end > from->second) longest = std::max(longest, end - from->second);
    }
    return longest;
}

}  // namespace

std::uint64_t MultiplayerService::Impl::joiner_accept_allowance(std::uint64_t now_ms, bool tried) const {
    const std::uint64_t own = longest_step(synced_members, first_begin, accepted_at, now_ms);
    if (tried) return own + kTriedJoinerGraceMs;
    return std::min(kJoinerAcceptGraceMs + 2 * own, kJoinerAcceptMostMs);
}

std::uint64_t MultiplayerService::Impl::joiner_load_allowance(std::uint64_t now_ms, bool tried) const {
    // The host's own capture stands for a load where no member loads.
    std::uint64_t own = sending_since > sync_started ? sending_since - sync_started : 0;
    own = std::max(own, longest_step(synced_members, all_sent_at, loaded_at, now_ms));
    if (tried) return own + kTriedJoinerGraceMs;
    return std::min(kJoinerLoadGraceMs + 2 * own, kJoinerLoadMostMs);
}

std::string MultiplayerService::Impl::owner_id() const {
    for (const MultiplayerPeer& p : roster())
        if (p.host) return p.id;
    return {};
}

std::string MultiplayerService::Impl::member_name(const std::string& id) const {
    for (const RosterEntry& m : roster_entries())
        if (m.id == id) return m.name.empty() ? "A player" : m.name;
    const auto known = known_names.find(id);
    return known != known_names.end() ? known->second : "A player";
}

bool MultiplayerService::Impl::roster_member(const std::string& id) const {
    for (const RosterEntry& m : roster_entries())
        if (m.id == id) return !m.local;
    return false;
}

bool MultiplayerService::Impl::sync_send(const std::string& to, SyncMessage kind, std::uint64_t offset,
                                         Bytes payload) {
    SyncPacket p;
    p.kind = kind;
    p.epoch = sync_epoch;
    p.offset = offset;
    p.size = checkpoint.size();
    p.value = checkpoint_digest_value;
    p.payload = std::move(payload);
    return send_sync(to, p, true);
}

bool MultiplayerService::Impl::send_resume(const std::string& to, const Bytes& seat_table) {
    for (Bytes& piece : net::resume_pieces(seat_table))
        if (!sync_send(to, SyncMessage::resume, 0, std::move(piece))) return false;
    return true;
}

bool MultiplayerService::Impl::send_request(const std::string& owner, std::uint64_t now_ms) {
    last_request = stored_time(now_ms);
    SyncPacket p;
    p.kind = SyncMessage::request;
    p.epoch = launched ? sync_epoch : 0;
    p.value = launched ? 1 : 2;
    p.payload = local_hero;
    return send_sync(owner, p, true);
}

void MultiplayerService::Impl::clear_transfer() {
    checkpoint.clear();
    receiver = CheckpointReceiver{};
    send_cursor.clear();
    accepted_peers.clear();
    loaded_peers.clear();
    resumed_peers.clear();
    removed_peers.clear();
    begin_sent.clear();
    first_begin.clear();
    all_sent_at.clear();
    accepted_at.clear();
    loaded_at.clear();
    sending_since = 0;
    held_messages.clear();
    resume_data.clear();
    resume_pieces.clear();
    last_session_message.clear();
    cut_joiners.clear();
}

void MultiplayerService::Impl::sync_cancel() {
    syncing = checkpoint_ready = sending = sync_failed = begin_accepted = orphaned = false;
    failed_at = 0;
    sync_retries = 0;
    received_digest = 0;
    next_loaded_ack = 0;
    clear_transfer();
    synced_members.clear();
    joiners_since.clear();
    joiners_asked.clear();
    trials.clear();
    trial_checkpoint.clear();
    trial_digest = trial_pace = 0;
    sync_owner.clear();
    sync_roster_key.clear();
    done_roster_key.clear();
}

void MultiplayerService::Impl::sync_begin(std::uint64_t now_ms) {
    const bool migrating = launched && !sync_owner.empty() && sync_owner != owner_id();
    syncing = true;
    checkpoint_ready = sending = sync_failed = begin_accepted = false;
    failed_at = received_digest = next_loaded_ack = 0;
    sync_started = stored_time(now_ms);
    sync_owner = owner_id();
    sync_roster_key = hosting() ? participants_key() : roster_key();
    clear_transfer();
    runtime.stop();
    session_players.clear();
    outbound.clear();
    sync_epoch = next_epoch(now_ms);
    status = "Synchronizing party...";
    bool dropping_in = false;
    for (const MultiplayerPeer& p : roster())
        if (roster_member(p.id) && !synced_members.count(p.id)) dropping_in = true;
    const char* text = migrating     ? "Host left - migrating the game"
                       : !launched   ? "Starting the game - synchronizing party"
                       : dropping_in ? "Player dropping in - syncing the game"
                                     : "Synchronizing party - please wait";
    notify(text, MultiplayerNotification::info, {}, -1);
}

void MultiplayerService::Impl::sync_finish() {
    runtime.stop();
    session_players.clear();
    outbound.clear();
    if (!initialize_runtime()) {
        sync_failed = true;
        return;
    }
    for (const auto& [from, bytes] : held_messages) runtime.receive(from, bytes);
    held_messages.clear();
    syncing = checkpoint_ready = begin_accepted = false;
    sync_retries = 0;
    last_sync_done = stored_time(now);
    done_roster_key = sync_roster_key;
    synced_members.clear();
    const auto members = key_members(sync_roster_key);
    for (const MultiplayerPeer& p : roster())
        if (members.count(p.id)) synced_members[p.id] = p.player;
    for (const auto& [id, player] : synced_members) {
        joiners_asked.erase(id);
        joiners_since.erase(id);
        trials.erase(id);
    }
    if (!launched) launch_requested = true;
    launched = true;
    notify("Party synchronized - play resumed", MultiplayerNotification::info, {}, -1);
    status = "Playing";
    receiver = CheckpointReceiver{};
    // The host keeps what it sent for the next joiner's trial.
    if (hosting() && !checkpoint.empty()) {
        trial_checkpoint = std::move(checkpoint);
        trial_digest = checkpoint_digest_value;
    }
    checkpoint.clear();
    send_cursor.clear();
    loaded_peers.clear();
    resumed_peers.clear();
}

void MultiplayerService::Impl::sync_pump(std::uint64_t now_ms) {
    if (room_id().empty()) {
        if (launched || syncing) {
            sync_cancel();
            runtime.stop();
            launched = false;
            notify("Multiplayer party ended", MultiplayerNotification::failure, {}, -1);
        }
        return;
    }
    const std::vector<MultiplayerPeer> peers = roster();
    if (peers.empty()) return;
    const std::string key = roster_key();
    const std::string owner = owner_id();
    const bool host = hosting();
    // A seat's id outlives its holder: what a joiner did is forgotten once
    // it is out of the roster (the next in its seat has not asked).
    for (auto it = joiners_asked.begin(); it != joiners_asked.end();)
        it = std::any_of(peers.begin(), peers.end(), [&](const MultiplayerPeer& p) { return p.id == *it; })
                 ? std::next(it)
                 : joiners_asked.erase(it);

    if (launched && !syncing && key != done_roster_key && removal_only()) apply_removals();
    if (sync_party_gone(host)) return;
    sync_start_or_request(host, key, owner, now_ms);
    if (syncing && !sync_failed && now_ms > sync_started + kSyncTimeoutMs) sync_check_timeout(host, peers, now_ms);
    if (syncing && sync_failed) {
        sync_hold_failure(host, now_ms);
        return;
    }
    if (syncing && host && sending) sync_send_checkpoint(peers, now_ms);
    if (syncing && !sync_failed && !host && checkpoint_ready && now_ms >= next_loaded_ack) {
        next_loaded_ack = now_ms + kLoadedEveryMs;
        if (received_digest == 0) received_digest = net::checkpoint_digest(receiver.data());
        SyncPacket p;
        p.kind = SyncMessage::loaded;
        p.epoch = sync_epoch;
        p.value = received_digest;
        send_sync(sync_owner, p, true);
    }
}

// A machine that hosts a party whose game it never reached cannot hand that
// game on: it leaves (true).
bool MultiplayerService::Impl::sync_party_gone(bool host) {
    if (host && !launched && !local_id().empty() &&
        (orphaned || (syncing && !sync_owner.empty() && sync_owner != local_id()))) {
        notify("The host left before the game reached this PC - left the party", MultiplayerNotification::failure,
               {}, -1);
        end_session("The host left the party");
        return true;
    }
    return false;
}

// The host begins a synchronization when the roster or the owner changed; a
// member asks the owner for one when due, and again when the owner changes.
void MultiplayerService::Impl::sync_start_or_request(bool host, const std::string& key, const std::string& owner,
                                                     std::uint64_t now_ms) {
    if (host) {
        // Before the game runs every change restarts the synchronization;
        // while it runs, a member of this one that left or moved, or a new
        // owner, does (a joiner waits for the next).
        const bool changed = owner != sync_owner || (launched ? !roster_holds(sync_roster_key) : key != sync_roster_key);
        if (launched && !syncing && roster_key() != done_roster_key) begin_when_joiners_asked(now_ms);
        else if (syncing && changed) sync_begin(now_ms);
    } else if (!syncing) {
        // A roster that only gained members needs no request: the host
        // begins their synchronization when they ask for the game.
        const bool grown = launched && owner == sync_owner && roster_holds(done_roster_key);
        const bool due = launched ? roster_key() != done_roster_key && !grown : now_ms >= sync_started + kRequestEveryMs;
        if (due) {
            sync_started = stored_time(now_ms);
            send_request(owner, now_ms);
            if (launched) {
                syncing = true;
                checkpoint_ready = begin_accepted = false;
                runtime.stop();
            }
        }
    } else if (owner != sync_owner) {
        sync_owner = owner;
        sync_epoch = 0;
        begin_accepted = checkpoint_ready = sending = false;
        receiver = CheckpointReceiver{};
        runtime.stop();
        sync_started = stored_time(now_ms);
        send_request(owner, now_ms);
    } else if (!begin_accepted && !sync_failed && now_ms >= last_request + kRequestEveryMs) {
        send_request(owner, now_ms);
    }
}

// A synchronization that takes too long fails; the host drops the members
// that have not loaded what it sent.
void MultiplayerService::Impl::sync_check_timeout(bool host, const std::vector<MultiplayerPeer>& peers,
                                                  std::uint64_t now_ms) {
    sync_failed = true;
    last_error = "Party synchronization timed out";
    notify(last_error, MultiplayerNotification::failure, {}, -1);
    if (host && sending)
        for (const MultiplayerPeer& p : peers)
            if (roster_member(p.id) && !loaded_peers.count(p.id)) remove_member(p.id);
}

// A failed synchronization shows its error for a while; then a member
// leaves, and the host tries once more before it ends the session.
void MultiplayerService::Impl::sync_hold_failure(bool host, std::uint64_t now_ms) {
    status = last_error;
    if (failed_at == 0) failed_at = stored_time(now_ms);
    if (now_ms >= failed_at + kFailureHoldMs) {
        if (!host) {
            notify("Could not synchronize with the party - left the game", MultiplayerNotification::failure, {},
                   -1);
            end_session("Party synchronization failed");
        } else if (sync_retries > 1) {
            notify("Party synchronization failed - session ended", MultiplayerNotification::failure, {}, -1);
            end_session("Party synchronization failed");
        } else {
            const std::uint32_t retries = sync_retries;
            sync_begin(now_ms);
            sync_retries = retries + 1;
        }
    }
}

// The host sends the checkpoint, paced in packets per millisecond, to every
// member that accepted the synchronization, and resumes the party once all
// have loaded it.
void MultiplayerService::Impl::sync_send_checkpoint(const std::vector<MultiplayerPeer>& peers, std::uint64_t now_ms) {
    const std::uint64_t elapsed = now_ms >= last_pace ? now_ms - last_pace : 0;
    std::uint64_t budget = std::min(kPacketsPerMs * elapsed, kPacketsPerPump);
    if (last_pace == 0 || budget != 0) last_pace = stored_time(now_ms);
    if (sending_since == 0) sending_since = stored_time(now_ms);
    for (const MultiplayerPeer& p : peers)
        if (roster_member(p.id) && !cut_joiners.count(p.id)) sync_send_to_peer(p, budget, now_ms);
    sync_resume_when_loaded(peers);
}

// One member: the begin message until it accepts (a member that never does
// is removed), then the checkpoint's chunks, and a member that does not load
// them in time is removed.
void MultiplayerService::Impl::sync_send_to_peer(const MultiplayerPeer& p, std::uint64_t& budget,
                                                 std::uint64_t now_ms) {
    const bool joiner = launched && !synced_members.count(p.id);
    const auto trial = trials.find(p.id);
    const bool tried = trial != trials.end() && trial->second.loaded != 0;
    if (!accepted_peers.count(p.id)) {
        const auto sent = begin_sent.find(p.id);
        if (budget > 0 && (sent == begin_sent.end() || now_ms >= sent->second + kBeginEveryMs)) {
            if (sync_send(p.id, SyncMessage::begin, 0, Bytes(sync_roster_key.begin(), sync_roster_key.end()))) {
                begin_sent[p.id] = stored_time(now_ms);
                --budget;
                first_begin.emplace(p.id, stored_time(now_ms));
            }
        }
        const auto first = first_begin.find(p.id);
        if (joiner && first != first_begin.end() && now_ms >= first->second + joiner_accept_allowance(now_ms, tried)) {
            cut_joiner(p.id);
            return;
        }
        if (first != first_begin.end() && now_ms >= first->second + kAcceptTimeoutMs &&
            removed_peers.insert(p.id).second) {
            notify(member_name(p.id) + " is not responding - removed from the party",
                   MultiplayerNotification::failure, {}, -1);
            remove_member(p.id);
        }
        return;
    }
    std::uint64_t& cursor = send_cursor[p.id];
    while (budget > 0 && cursor < checkpoint.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCheckpointChunk, checkpoint.size() - cursor));
        Bytes piece(checkpoint.begin() + static_cast<std::ptrdiff_t>(cursor),
                    checkpoint.begin() + static_cast<std::ptrdiff_t>(cursor + n));
        if (!sync_send(p.id, SyncMessage::chunk, cursor, std::move(piece))) break;
        cursor += n;
        --budget;
    }
    if (cursor >= checkpoint.size() && !loaded_peers.count(p.id)) {
        std::uint64_t& since = all_sent_at[p.id];
        if (since == 0) since = stored_time(now_ms);
        else if (joiner && now_ms >= since + joiner_load_allowance(now_ms, tried)) cut_joiner(p.id);
        else if (now_ms >= since + kLoadTimeoutMs && removed_peers.insert(p.id).second) {
            notify(member_name(p.id) + " could not load the game - removed from the party",
                   MultiplayerNotification::failure, {}, -1);
            remove_member(p.id);
        }
    }
}

void MultiplayerService::Impl::sync_resume_when_loaded(const std::vector<MultiplayerPeer>& peers) {
    bool all_loaded = true;
    for (const MultiplayerPeer& p : peers)
        if (roster_member(p.id) && !cut_joiners.count(p.id) && !loaded_peers.count(p.id)) all_loaded = false;
    if (all_loaded && checkpoint_ready) {
        const Bytes table = seat_table();
        bool all_resumed = true;
        for (const MultiplayerPeer& p : peers) {
            if (!roster_member(p.id) || cut_joiners.count(p.id) || resumed_peers.count(p.id)) continue;
            if (send_resume(p.id, table)) resumed_peers.insert(p.id);
            else all_resumed = false;
        }
        if (all_resumed) {
            if (!table.empty() && seat_table_sink) seat_table_sink(table);
            sync_finish();
        }
    }
}

void MultiplayerService::Impl::sync_packet(const std::string& from, const SyncPacket& packet, std::uint64_t now_ms) {
    if (room_id().empty() || !roster_member(from)) return;
    const bool host = hosting();
    switch (packet.kind) {
    case SyncMessage::lockstep:
        if (packet.epoch == sync_epoch && host) last_session_message[from] = stored_time(now_ms);
        if (!syncing) {
            if (runtime.session() && packet.epoch == sync_epoch) {
                runtime.receive(from, packet.payload);
                wake_pending = true;
            }
        } else if (packet.epoch == sync_epoch && held_messages.size() < kMaxHeldMessages &&
                   (host ? loaded_peers.count(from) > 0 : from == sync_owner)) {
            held_messages.emplace_back(from, packet.payload);
        }
        return;
    case SyncMessage::request: {
        if (hero_payload(packet.payload)) peer_heroes[from] = packet.payload;
        // A joiner's request: the pump begins once every joiner asked.
        if (host && launched && !synced_members.count(from)) {
            joiners_asked.insert(from);
            return;
        }
        if (host && launched && !syncing) {
            const auto last = last_session_message.find(from);
            const bool silent = last == last_session_message.end() || now_ms > last->second + 999;
            if (!session_players.count(from) || roster_key() != done_roster_key ||
                (packet.epoch == sync_epoch && packet.value == 1) ||
                (packet.value == 2 && silent && now_ms >= last_sync_done + 2000))
                sync_begin(now_ms);
        } else if (host && !launched && !syncing && packet.value == 1) {
            orphaned = true;
        }
        return;
    }
    case SyncMessage::begin: {
        if (from != owner_id() || host || packet.size == 0) return;
        // The host's party for this synchronization: members this machine
        // has in its roster as well, this machine among them (a joiner the
        // host leaves for the next one may be in its roster too).
        const std::string party(packet.payload.begin(), packet.payload.end());
        if (!key_members(party).count(local_id()) || !roster_holds(party)) return;
        if (from == sync_owner && packet.epoch <= sync_epoch) {
            if (packet.epoch == sync_epoch && syncing && !sync_failed) sync_send(from, SyncMessage::accept, 0, local_hero);
            return;
        }
        sync_begin(now_ms);
        sync_epoch = packet.epoch;
        sync_owner = from;
        sync_roster_key = party;
        try {
            receiver.begin(packet.size, packet.value);
        } catch (const std::exception&) {
            sync_failed = true;
            last_error = "Invalid checkpoint stream";
            return;
        }
        begin_accepted = true;
        sync_send(from, SyncMessage::accept, 0, local_hero);
        return;
    }
    default:
        break;
    }
    if (host && launched && trial_packet(from, packet, now_ms)) return;
    if (!syncing || packet.epoch != sync_epoch || owner_id() != sync_owner || sync_failed) return;
    switch (packet.kind) {
    case SyncMessage::accept:
        if (hero_payload(packet.payload)) peer_heroes[from] = packet.payload;
        if (accepted_peers.insert(from).second) accepted_at[from] = stored_time(now_ms);
        return;
    case SyncMessage::chunk:
        if (from != sync_owner) return;
        if (!receiver.append(packet)) {
            sync_failed = true;
            last_error = "Invalid checkpoint stream";
        }
        return;
    case SyncMessage::loaded:
        if (packet.value == checkpoint_digest_value && loaded_peers.insert(from).second)
            loaded_at[from] = stored_time(now_ms);
        return;
    case SyncMessage::resume: {
        if (from != sync_owner || !checkpoint_ready) return;
        const std::optional<ResumePiece> piece = read_resume_piece(packet.payload);
        if (!piece) return;
        const std::uint32_t t = piece->table_length, o = piece->offset;
        const std::size_t n = piece->bytes.size();
        if (o > t || n > t - o || (n == 0 && t != 0)) return;
        if (resume_data.size() != t) {
            resume_data.assign(t, 0);
            resume_pieces.clear();
        }
        std::copy(piece->bytes.begin(), piece->bytes.end(), resume_data.begin() + o);
        resume_pieces[o] = static_cast<std::uint32_t>(n);
        std::uint64_t total = 0;
        for (const auto& [offset, length] : resume_pieces) total += length;
        if (total >= t) {
            if (!resume_data.empty() && seat_table_sink) seat_table_sink(resume_data);
            sync_finish();
        }
        return;
    }
    default:
        return;
    }
}

void MultiplayerService::checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& save,
                                         const std::function<void(const std::vector<std::uint8_t>&)>& load) {
    Impl& d = *impl_;
    std::unique_lock<std::mutex> lock(d.mutex);
    if (!d.syncing || d.sync_failed || d.checkpoint_ready) return;
    const bool host = d.hosting();
    if (!host) {
        if (!d.receiver.complete()) return;
        if (d.receiver.check() != CheckpointReceiver::intact) {
            d.sync_failed = true;
            d.last_error = "The party's game state arrived damaged";
            return;
        }
    }
    const std::uint64_t epoch = d.sync_epoch;
    const std::string owner = d.sync_owner;
    const Bytes table = host ? d.seat_table() : Bytes{};
    const Bytes received = host ? Bytes{} : d.receiver.data();
    const auto sink = d.seat_table_sink;
    const auto compress = d.compress;
    const auto decompress = d.decompress;
    lock.unlock();

    Bytes compressed;
    std::string failure;
    try {
        if (!compress || !decompress) throw std::runtime_error("no checkpoint compression");
        if (host) {
            // The saver keeps its checkpoint from one synchronization to
            // the next; the seat table travels after it for the compression
            // only, and comes off again either way.
            Bytes* raw = save ? save() : nullptr;
            if (!raw || raw->empty() || raw->size() > kMaxCheckpointSize)
                throw std::runtime_error("Invalid machine checkpoint size");
            const std::size_t checkpoint_size = raw->size();
            struct TableOff {
                Bytes& raw;
                std::size_t size;
                ~TableOff() { raw.resize(size); }
            } table_off{*raw, checkpoint_size};
            profile::append_seat_table(*raw, table);
            compressed = compress(*raw);
            if (sink) sink(table);
            if (compressed.empty() || compressed.size() > kMaxCheckpointSize)
                throw std::runtime_error("Invalid machine checkpoint size");
        } else {
            if (received.empty() || received.size() > kMaxCheckpointSize)
                throw std::runtime_error("Invalid machine checkpoint size");
            Bytes raw = decompress(received);
            const std::optional<Bytes> seats = profile::take_seat_table(raw);
            if (load) load(raw);
            if (seats && sink) sink(*seats);
        }
    } catch (const std::exception& e) {
        failure = std::string("State synchronization failed: ") + e.what();
    }

    lock.lock();
    if (!d.syncing || d.sync_epoch != epoch || d.sync_owner != owner) return;
    if (!failure.empty()) {
        d.sync_failed = true;
        d.last_error = failure;
        d.notify(failure, MultiplayerNotification::failure, {}, -1);
        return;
    }
    if (host) {
        d.checkpoint = std::move(compressed);
        d.checkpoint_digest_value = net::checkpoint_digest(d.checkpoint);
        d.sending = true;
    }
    d.checkpoint_ready = true;
}

}  // namespace qel::net
