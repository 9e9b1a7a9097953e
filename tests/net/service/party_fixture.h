// Multiplayer services of several machines on one stepped clock: each with
// a machine state that its run thread's checkpoint work saves or loads, a
// round of pumps per millisecond, and a way to play ticks on every member.
// The network under them (the in-process LAN or the in-process lobby
// service) belongs to the test.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/net/service/multiplayer_service.h"
#include "tests/net/lan/lan_party.h"
#include "tests/support/scoped_env.h"

namespace qel::net::test {

// A stand-in for the play session's compression: a tag byte before the
// bytes, refused without it.
inline Bytes tag_compress(const Bytes& raw) {
    Bytes out(raw.size() + 1, 0x5A);
    std::copy(raw.begin(), raw.end(), out.begin() + 1);
    return out;
}

inline Bytes tag_decompress(const Bytes& stream) {
    if (stream.empty() || stream[0] != 0x5A) throw std::runtime_error("checkpoint stream is not compressed state");
    return Bytes(stream.begin() + 1, stream.end());
}

// A machine's state as the party copies it: distinct bytes per machine.
inline Bytes machine_state(std::uint32_t seed, std::size_t size = 5000) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed * 7) ^ (i >> 8));
    return b;
}

using qel::test::ScopedEnv;

inline bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

struct PartyMachines {
    // `now` is the network's clock; `config` gives machine n (from 1) its
    // service's configuration.
    PartyMachines(std::uint64_t& clock, std::function<MultiplayerServiceConfig(std::uint32_t)> config)
        : now(clock), make_config(std::move(config)) {}

    void add() {
        const std::uint32_t n = static_cast<std::uint32_t>(services.size());
        services.push_back(std::make_unique<MultiplayerService>("QELNative-test", make_config(n + 1)));
        machines.push_back(machine_state(n + 1));
        loads.push_back(0);
    }

    // One millisecond: the test's own sending, then every service pumps,
    // then its run thread does its checkpoint work while it synchronizes.
    void pump_all(int passes = 1) {
        for (int i = 0; i < passes; ++i) {
            now += 1;
            if (every_ms) every_ms(now);
            for (std::size_t m = 0; m < services.size(); ++m)
                if (!silent.count(m)) services[m]->pump(now);
            for (std::size_t m = 0; m < services.size(); ++m) {
                if (silent.count(m) || !services[m]->synchronizing()) continue;
                // A run thread that takes its time: it waits `slow_loads[m]`
                // ms before each capture or load (`slow_first_loads[m]`
                // before its first load, when given); a load waits from the
                // host's capture on at the earliest.
                const auto& slow_ones = loads[m] == 0 && slow_first_loads.count(m) ? slow_first_loads : slow_loads;
                if (const auto slow = slow_ones.find(m); slow != slow_ones.end()) {
                    std::uint64_t& since = slow_since[m];
                    if (since == 0) since = now;
                    if (m != last_capturer && since < last_capture) since = last_capture;
                    if (now < since + slow->second) continue;
                }
                bool worked = false;
                services[m]->checkpoint_work(
                    [this, m, &worked] {
                        worked = true;
                        last_capture = now;
                        last_capturer = m;
                        return &machines[m];
                    },
                    [this, m, &worked](const Bytes& raw) {
                        worked = true;
                        machines[m] = raw;
                        ++loads[m];
                    });
                if (worked) slow_since.erase(m);
            }
            for (std::size_t m = 0; m < services.size(); ++m)
                if (!services[m]->synchronizing()) slow_since.erase(m);
        }
    }

    template <class Done>
    bool pump_until(Done done, int passes = 20000) {
        for (int i = 0; i < passes; ++i) {
            if (done()) return true;
            pump_all();
        }
        return done();
    }

    bool all_active() const {
        for (const auto& s : services)
            if (!s->active()) return false;
        return true;
    }

    // Gives the machines their players' names, in order.
    void set_names(const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size() && i < services.size(); ++i) services[i]->set_player_name(names[i]);
    }

    // The host launches and every member's session runs.
    bool launch_all() {
        return services[0]->launch() && pump_until([&] { return all_active(); });
    }

    // Plays `ticks` ticks on every member from the furthest next tick (a
    // member behind it plays up to it first, unrecorded): each asks for
    // its next tick until it gets it, one millisecond per round.
    bool play(std::uint64_t ticks, std::vector<std::vector<std::uint64_t>>& digests) {
        digests.assign(services.size(), {});
        std::uint64_t start = 0;
        for (const auto& s : services) start = std::max(start, s->next_tick());
        for (int round = 0; round < 100000; ++round) {
            bool done = true;
            for (std::size_t i = 0; i < services.size(); ++i) {
                if (digests[i].size() >= ticks) continue;
                done = false;
                const std::uint64_t tick = services[i]->next_tick();
                const auto inputs = services[i]->advance(tick, party_pad(services[i]->local_player(), tick));
                if (inputs && tick >= start) digests[i].push_back(hash_inputs(*inputs));
            }
            if (done) return true;
            pump_all();
        }
        return false;
    }

    std::vector<std::string> notice_texts(std::size_t i) {
        std::vector<std::string> out;
        for (const MultiplayerNotification& n : services[i]->take_notifications()) out.push_back(n.text);
        return out;
    }

    std::uint64_t& now;
    std::function<MultiplayerServiceConfig(std::uint32_t)> make_config;
    std::vector<std::unique_ptr<MultiplayerService>> services;
    std::vector<Bytes> machines;
    std::vector<int> loads;
    std::set<std::size_t> silent;  // machines that stopped running
    std::map<std::size_t, std::uint64_t> slow_loads, slow_first_loads, slow_since;
    std::uint64_t last_capture = 0;  // when a host last captured its machine, and which
    std::size_t last_capturer = 0;
    // Runs at the start of every millisecond (what else reaches the network).
    std::function<void(std::uint64_t)> every_ms;
};

}  // namespace qel::net::test
