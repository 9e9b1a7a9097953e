// The run's multiplayer glue over its window.
#include "runtime/app/run/party_glue.h"

#include <SDL2/SDL.h>

#include "runtime/host/platform.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/net/lan/udp_socket.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/profile/profile_store.h"

namespace qel {

std::optional<LastProfile> PlatformGlueHost::last_profile() {
    // With no last hero the party gets an empty answer and nothing is encoded.
    const std::optional<profile::Hero> hero = profile::last();
    if (!hero) return std::nullopt;
    return LastProfile{hero->name, profile::encode_hero(*hero)};
}

std::uint32_t PlatformGlueHost::ticks_ms() { return SDL_GetTicks(); }

// Only screen number 1 counts as the title; 0 and the other pages answer false.
bool PlatformGlueHost::front_end_shows_title() { return platform_.front_end_screen() == 1; }

std::string PlatformGlueHost::lan_local_address() { return net::lan_local_address(); }

void PlatformGlueHost::set_pending_front_action(int action) { platform_.set_front_end_action(action); }

void PlatformGlueHost::open_lobby(std::function<MultiplayerScreenSnapshot()> source,
                                  std::function<void(const MultiplayerScreenAction&)> sink, bool name_from_profile,
                                  bool opened_from_title) {
    auto screen = std::make_shared<MultiplayerScreen>(std::move(source), std::move(sink));
    // Both flags are set before the screen is shown, because show_screen takes over the pointer
    // and leaves this one empty.
    screen->name_from_profile = name_from_profile;
    screen->opened_from_title = opened_from_title;
    platform_.show_screen(std::move(screen));
}

void PlatformGlueHost::close_host_screen() { platform_.close_screen(); }

// The members are built in declaration order, so host_ exists before the glue that keeps using it.
// The feed is installed last, once there is a glue to point at.
RunPartyGlue::RunPartyGlue(Platform& platform, net::MultiplayerFactory factory, std::ostream& out)
    : platform_(platform), host_(platform), glue_(std::make_unique<MultiplayerGlue>(host_, std::move(factory), out)) {
    platform_.set_party_feed(glue_.get());
}

// This body runs before the members are destroyed, so the platform lets go of the raw feed pointer
// while the glue still exists. The platform must therefore outlive this object.
RunPartyGlue::~RunPartyGlue() { platform_.set_party_feed(nullptr); }

}  // namespace qel
