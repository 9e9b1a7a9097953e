// The party service as the platform's notices and the title's presence read
// it: the notifications it queued and its online presence counts. The party
// service is its own subsystem; the platform holds one feed (not owned), and
// without one there are no party notices and no presence.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "runtime/host/party/party_service.h"
#include "runtime/host/ui/screens/notices/party_toasts.h"

namespace qel {

class PartyFeed {
public:
    virtual ~PartyFeed() = default;
    // The queued notifications, taken once.
    virtual std::vector<net::PartyNotice> take_notifications() = 0;
    virtual net::MultiplayerPresence presence() const = 0;
    // Each pump: whether the title shows with no page or menu over it (the
    // feed may watch the online presence only then).
    virtual void watch_presence(bool /*bare_title*/) {}
    // This PC's player (0-3) while a party is active (one controller plays
    // per PC), else -1.
    virtual int party_player() const { return -1; }
    // The party's game was launched; a party synchronization runs.
    virtual bool party_launched() const { return false; }
    virtual bool party_synchronizing() const { return false; }
    // This PC's part in a party that is active or launched: 0 none, 1 a
    // member, 2 the host (the pause menu words its leaving by it).
    virtual int party_role() const { return 0; }
    // Leaves the party's room or lobby when this PC is in one.
    virtual void leave_party() {}
    // Opens the multiplayer lobby for the last hero (Quick Join also joins
    // an open game); true when the feed took the request.
    virtual bool open_lobby(bool /*quick_join*/) { return false; }
};

// Each pump: true once when the party's launched game ends (launched turns
// false) while no synchronization runs; the front end then leaves the
// party's game.
class PartyGameWatch {
public:
    bool ended(bool launched, bool synchronizing) { return std::exchange(launched_, launched) && !launched && !synchronizing; }

private:
    bool launched_ = false;
};

// The notice for a second controller in a party, at most once every 5 s.
inline constexpr const char* kExtraPadNotice = "One player per PC in a party - controller 1 plays";
inline constexpr std::uint64_t kExtraPadNoticeMs = 5000;

// One pump's notices: drops the expired toasts (now >= their end), then
// logs "Multiplayer: " and the text of each notification taken from the
// feed (none without one) and pushes it as a toast at `now_ms` (kinds 1-7
// kept, any other 0; its second text is the toast's detail line and its
// value names the player, -1 none).
void update_party_toasts(std::vector<party_toasts::Toast>& toasts, PartyFeed* feed, std::uint64_t now_ms,
                         std::ostream& out);

}  // namespace qel
