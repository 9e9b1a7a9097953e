// Party notices from the party service's notifications.
#include "runtime/host/party/party_feed.h"

#include <algorithm>
#include <ostream>

namespace qel {

// Ages the toast list and then refills it from the feed. Expiry runs before the null check, so old
// toasts still vanish once the feed is gone, and each text is logged before it is moved into its
// toast.
void update_party_toasts(std::vector<party_toasts::Toast>& toasts, PartyFeed* feed, std::uint64_t now_ms,
                         std::ostream& out) {
    toasts.erase(std::remove_if(toasts.begin(), toasts.end(),
                                [now_ms](const party_toasts::Toast& t) { return now_ms >= t.expires_at; }),
                 toasts.end());
    if (feed == nullptr) return;
    for (net::PartyNotice& n : feed->take_notifications()) {
        out << "Multiplayer: " << n.text << "\n";
        party_toasts::Toast t;
        t.kind = n.kind >= 1 && n.kind <= 7 ? n.kind : 0;
        t.name = std::move(n.second_text);  // the detail line: the player's name
        t.message = std::move(n.text);
        // The range test precedes the narrowing to int: 2 stays slot 2, while 4 becomes -1.
        t.slot = n.value >= 0 && n.value <= 3 ? int(n.value) : -1;
        party_toasts::push(toasts, std::move(t), now_ms);
    }
    out.flush();
}

}  // namespace qel
