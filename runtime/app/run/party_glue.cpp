// The run's multiplayer glue over its window.
#include "runtime/app/run/party_glue.h"

#include <SDL2/SDL.h>

#include "runtime/host/platform.h"
#include "runtime/net/lan/udp_socket.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/profile/profile_store.h"

namespace qel {

std::optional<LastProfile> PlatformGlueHost::last_profile() {
    const std::optional<profile::Hero> hero = profile::last();
    if (!hero) return std::nullopt;
    return LastProfile{hero->name, profile::encode_hero(*hero)};
}

std::uint32_t PlatformGlueHost::ticks_ms() { return SDL_GetTicks(); }

bool PlatformGlueHost::front_end_shows_title() { return platform_.front_end_screen() == 1; }

std::string PlatformGlueHost::lan_local_address() { return net::lan_local_address(); }

RunPartyGlue::RunPartyGlue(Platform& platform, net::MultiplayerFactory factory, std::ostream& out)
    : platform_(platform), host_(platform), glue_(std::make_unique<MultiplayerGlue>(host_, std::move(factory), out)) {
    platform_.set_party_feed(glue_.get());
}

RunPartyGlue::~RunPartyGlue() { platform_.set_party_feed(nullptr); }

}  // namespace qel
