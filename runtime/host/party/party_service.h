// The party service as the platform's glue reaches it: its records (party
// notices, online presence, the agreed pads of one network tick; its
// snapshot is the multiplayer screen's record) and its interface. The
// service is its own subsystem and does its own locking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_records.h"

namespace qel {
namespace net {

struct PartyNotice {
    int kind = 0;
    std::string text, second_text;
    std::int64_t value = 0;
};

struct MultiplayerPresence {
    bool known = false;
    std::uint32_t players_online = 0;
    std::uint32_t open_games = 0;
};

// The agreed pads of one network tick as the glue takes them (the lockstep
// codec's own TickInputs is the network's record of a decided tick).
struct AgreedTick {
    bool agreed = false;
    Pads pads{};
    std::uint32_t present_mask = 0;  // bit i: player i's seat is held by a member
};

// The party service as the glue uses it; it does its own locking.
class PartyService {
public:
    virtual ~PartyService() = default;
    virtual bool active() const = 0;
    virtual bool launched() const = 0;
    virtual bool synchronizing() const = 0;
    virtual int local_player() const = 0;
    virtual std::int64_t take_clock_nudge_us() = 0;
    virtual bool take_launch_request() = 0;
    virtual void checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& save,
                                 const std::function<void(const std::vector<std::uint8_t>&)>& load) = 0;
    virtual AgreedTick advance(std::uint64_t tick, const PadState& local_pad) = 0;
    virtual void set_network_wake(std::function<void()> wake) = 0;
    virtual void set_seat_table_sink(std::function<void(const std::vector<std::uint8_t>&)> sink) = 0;
    virtual void start_network_thread(std::function<std::uint32_t()> clock_ms) = 0;
    virtual void set_player_name(const std::string& name) = 0;
    virtual std::string player_name() const = 0;
    virtual void set_local_hero(const std::vector<std::uint8_t>& hero) = 0;
    virtual bool quick_join() = 0;
    virtual std::vector<PartyNotice> take_notifications() = 0;
    virtual void set_presence_watch(bool watch) = 0;
    virtual MultiplayerPresence presence() const = 0;
    // The service's view for the multiplayer screen (its `lan_address` is
    // the platform's to fill).
    virtual MultiplayerScreenSnapshot snapshot() const = 0;

    // The multiplayer screen's requests. False (with a status sentence in
    // the snapshot) when refused; a service without these refuses them all.
    virtual bool host_lan() { return false; }
    virtual bool host_online(const std::string& /*lobby_name*/) { return false; }
    virtual bool search_lan() { return false; }
    virtual bool search_online() { return false; }
    virtual bool join(const std::string& /*room_id*/) { return false; }
    virtual bool join_endpoint(const std::string& /*address*/) { return false; }
    virtual bool launch() { return false; }
    virtual void leave() {}
};

using MultiplayerFactory = std::function<std::unique_ptr<PartyService>(const std::string& label)>;

}  // namespace net

}  // namespace qel
