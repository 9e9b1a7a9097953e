// The run's multiplayer glue over its window: the platform's side of the
// glue (its clock, the last hero profile sent to a party as hero bytes, the
// title's state, the machine's LAN address, the front end's pending step and
// the multiplayer screen shown as the host screen) and the glue installed as
// the platform's party feed, so the party's notices land in the platform's
// one list of toasts.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "runtime/host/party/multiplayer_glue.h"

namespace qel {

class Platform;

class PlatformGlueHost final : public MultiplayerGlueHost {
public:
    explicit PlatformGlueHost(Platform& platform) : platform_(platform) {}
    // The last hero of the profiles, its block encoded for the party.
    std::optional<LastProfile> last_profile() override;
    std::uint32_t ticks_ms() override;
    bool front_end_shows_title() override;
    // The address other players type to join a LAN room of this machine.
    std::string lan_local_address() override;
    void set_pending_front_action(int action) override;
    // The multiplayer screen over the glue's source and sink, shown in
    // place of any other host screen.
    void open_lobby(std::function<MultiplayerScreenSnapshot()> source,
                    std::function<void(const MultiplayerScreenAction&)> sink, bool name_from_profile,
                    bool opened_from_title) override;
    void close_host_screen() override;

private:
    Platform& platform_;
};

// The glue of a window run, installed as the platform's party feed until it
// goes (the feed is taken back first).
class RunPartyGlue {
public:
    RunPartyGlue(Platform& platform, net::MultiplayerFactory factory, std::ostream& out);
    ~RunPartyGlue();
    RunPartyGlue(const RunPartyGlue&) = delete;
    RunPartyGlue& operator=(const RunPartyGlue&) = delete;
    MultiplayerGlue& glue() { return *glue_; }

private:
    Platform& platform_;
    PlatformGlueHost host_;
    std::unique_ptr<MultiplayerGlue> glue_;
};

}  // namespace qel
