// The lobby's roster: every member derives the same player slots from the
// member list and the members' published slot claims (the owner's claim
// first, then by id; members without a valid claim take the lowest free
// slot), publishes its own name and slot, and the machine that finds itself
// the new owner after the owner left takes over the lobby's attributes.
#include <algorithm>

#include "runtime/net/online/eos_multiplayer_impl.h"

namespace qel::net {
namespace {

// Turns a fresh read of the lobby into sorted member rows, the set of accepted peer ids and this
// machine's own slot and ownership. No machine hands out slots: each member runs the same
// assignment over the same data, then publishes the slot it got, which becomes its claim in later
// reads. A refresh runs from the tick when a notice marks the roster dirty or the time is due, and
// it starts a publication when the published attributes differ from the local state. The
// publication's completion marks the roster dirty again, so the next read confirms it.
constexpr std::uint64_t kRosterEveryMs = 500;
constexpr std::uint32_t kSlots = 4;
constexpr const char* kMemberNameAttribute = "QEL_PLAYER";
constexpr const char* kMemberSlotAttribute = "QEL_SLOT";

// Keeps the published claim apart from the slot finally given, because a claim can lose to another
// member's and the difference has to be noticed.
struct Candidate {
    EosMember row;
    bool has_slot_attribute = false;
    std::uint32_t slot_attribute = 0;
    bool assigned = false;
};

std::string member_attribute(const OnlineLobbyMember& m, const char* key) {
    const auto it = m.attributes.find(key);
    return it == m.attributes.end() ? std::string() : it->second;
}

}  // namespace

void EosMultiplayer::Impl::refresh_roster() {
    if (lobby_id.empty() || local_user.empty() || leaving) return;
    OnlineLobby lobby;
    const int read = platform->read_lobby(local_user, lobby_id, lobby);
    // The lobby no longer exists for this user, so the local state is ended too. Other failures
    // below only report and keep the last roster.
    if (read == online_result::not_found) {
        finish_leave("Public lobby closed");
        return;
    }
    if (read != online_result::success) {
        report("Read public lobby", read, false);
        return;
    }
    // Cleared only after a successful read, so a failed one does not cut off packets from known
    // peers.
    member_ids.clear();
    std::vector<Candidate> candidates;
    for (const OnlineLobbyMember& m : lobby.members) {
        if (m.user.empty()) continue;
        Candidate c;
        c.row.id = m.user;
        c.row.name = member_attribute(m, kMemberNameAttribute);
        if (c.row.name.empty()) c.row.name = m.user.substr(0, 8);
        c.row.local = m.user == local_user;
        c.row.owner = m.user == lobby.owner;
        const std::string claim = member_attribute(m, kMemberSlotAttribute);
        // A claim is exactly one digit from 0 to 3. The number is used as an index into the slot
        // table, so anything else counts as no claim.
        if (claim.size() == 1 && claim[0] >= '0' && claim[0] <= '3') {
            c.has_slot_attribute = true;
            c.slot_attribute = static_cast<std::uint32_t>(claim[0] - '0');
        }
        candidates.push_back(std::move(c));
        member_ids.emplace(m.user, m.user);
    }
    // Members may be listed in another order on another machine; sorting by owner and then id
    // gives all of them one order, on which equal slots depend.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.row.owner != b.row.owner) return a.row.owner;
        return a.row.id < b.row.id;
    });
    // Claims are settled for everyone before free slots are given out, so a member without a claim
    // cannot take a claimed slot. Example: owner Z claims 1, A claims 1 and B claims nothing. Z
    // gets 1, A loses its claim and takes 0, and B takes 2.
    bool taken[kSlots] = {};
    for (Candidate& c : candidates) {
        if (!c.has_slot_attribute || taken[c.slot_attribute]) continue;
        c.row.slot = c.slot_attribute;
        c.assigned = taken[c.slot_attribute] = true;
    }
    for (Candidate& c : candidates) {
        if (c.assigned) continue;
        for (std::uint32_t s = 0; s < kSlots; ++s)
            if (!taken[s]) {
                c.row.slot = s;
                c.assigned = taken[s] = true;
                break;
            }
    }
    const bool was_owner = lobby_owner;
    lobby_owner = false;
    std::vector<EosMember> rows;
    for (const Candidate& c : candidates) {
        // A member for whom no slot was left gets no row, though its id stays in member_ids.
        if (!c.assigned) continue;
        if (c.row.local) {
            lobby_owner = c.row.owner;
            // The slot derived here replaces the local one and must be published, so that the
            // others read it as this machine's claim.
            if (c.row.slot != local_slot) {
                member_attrs_stale = true;
                local_slot = c.row.slot;
            } else if (!member_attrs_stale) {
                // Also finds a changed player name, since set_player_name itself publishes
                // nothing.
                member_attrs_stale =
                    !c.has_slot_attribute || c.slot_attribute != c.row.slot || c.row.name != player_name;
            }
        }
        rows.push_back(c.row);
    }
    // Rows are shown in slot order, while the assignment above needed the owner first.
    std::stable_sort(rows.begin(), rows.end(), [](const EosMember& a, const EosMember& b) { return a.slot < b.slot; });
    members = std::move(rows);
    roster_dirty = false;
    roster_refresh_at = std::max<std::uint64_t>(now_ms + kRosterEveryMs, 1);
    // Runs only on the change from member to owner, not at each refresh by a standing owner.
    if (lobby_owner && !was_owner) update_lobby_attributes();
    if (member_attrs_stale && !member_update_pending) update_member_name();
}

// Sends only this member's attributes; the empty lobby set leaves the lobby's own alone. One
// publication runs at a time, and a change made meanwhile is found by the refresh that follows its
// completion.
void EosMultiplayer::Impl::update_member_name() {
    if (local_user.empty() || lobby_id.empty() || leaving || member_update_pending) return;
    OnlineAttributes attributes;
    attributes[kMemberNameAttribute] = player_name;
    attributes[kMemberSlotAttribute] = std::string(1, static_cast<char>('0' + local_slot));
    member_update_pending = true;
    const int started =
        platform->update_lobby(local_user, lobby_id, {}, attributes, [this](int result, const std::string& lobby) {
            // Cleared before the lobby is compared: a completion for a lobby already left must
            // still free the flag, or the next lobby could never publish.
            member_update_pending = false;
            if (lobby != lobby_id) return;
            if (result != online_result::success) {
                // Staying stale makes the refresh scheduled below, 500 ms later, publish again.
                member_attrs_stale = true;
                report("Publish lobby member attributes", result, false);
                roster_refresh_at = std::max<std::uint64_t>(now_ms + kRosterEveryMs, 1);
                return;
            }
            member_attrs_stale = false;
            roster_dirty = true;
        });
    if (started != online_result::success) {
        // A change that never started has no completion to clear the flag, so it is cleared here.
        member_update_pending = false;
        report("Update lobby member", started, false);
        member_attrs_stale = true;
    }
}

// Answers from the cached ids first and reads the lobby only for an unknown user. The read does
// not update the cache; the next refresh does.
bool EosMultiplayer::Impl::is_lobby_member(const std::string& user) {
    if (user.empty() || lobby_id.empty() || local_user.empty()) return false;
    if (member_ids.count(user)) return true;
    OnlineLobby lobby;
    if (platform->read_lobby(local_user, lobby_id, lobby) != online_result::success) return false;
    for (const OnlineLobbyMember& m : lobby.members)
        if (m.user == user) return true;
    return false;
}

const std::vector<EosMember>& EosMultiplayer::members() const { return impl_->members; }

// Gives 0 when there is no local row, which is also a valid slot, so the result alone does not
// prove membership.
std::uint32_t EosMultiplayer::local_player() const {
    for (const EosMember& m : impl_->members)
        if (m.local) return m.slot;
    return 0;
}

// True means that the removal was requested, not that it succeeded. The row stays until the
// completion marks the roster dirty and a later tick reads it again.
bool EosMultiplayer::remove_member(const std::string& id) {
    Impl& d = *impl_;
    if (!d.lobby_owner || d.lobby_id.empty() || d.leaving) return false;
    if (!d.member_ids.count(id) || id == d.local_user) return false;
    d.platform->kick_member(d.local_user, d.lobby_id, id, [&d](int result) {
        if (result != online_result::success) d.report("Remove unsynchronized player", result, false);
        d.roster_dirty = true;
    });
    return true;
}

}  // namespace qel::net
