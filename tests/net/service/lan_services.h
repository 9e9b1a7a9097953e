// Multiplayer services on the in-process LAN with the test's stepped
// clock: each machine's configuration, and a party of them that the first
// hosts and the others find by a search and join.
#pragma once

#include "runtime/net/service/multiplayer_service.h"
#include "tests/net/lan/memory_network.h"
#include "tests/net/service/party_fixture.h"

namespace qel::net::test {

inline MultiplayerServiceConfig service_config(MemoryNetwork& net, std::uint32_t host) {
    MultiplayerServiceConfig c;
    c.lan = memory_config(net, host, 1000 + host * 100);
    c.steady_us = [&net] { return net.now * 1000; };
    c.compress_checkpoint = tag_compress;
    c.decompress_checkpoint = tag_decompress;
    return c;
}

// A party of `members` services on the memory network: the first hosts,
// the others search, find the room and join it by id.
struct LanNetwork {
    MemoryNetwork net;
};

struct Party : LanNetwork, PartyMachines {
    explicit Party(int members)
        : PartyMachines(net.now, [this](std::uint32_t n) { return service_config(net, n); }) {
        for (int i = 0; i < members; ++i) add();
    }

    bool join(std::size_t i) {
        if (!services[i]->search_lan()) return false;
        pump_all(5);
        const auto rooms = services[i]->snapshot().rooms;
        if (rooms.size() != 1 || !services[i]->join(rooms[0].id)) return false;
        return pump_until([&] { return services[0]->snapshot().members.size() == i + 1; }, 500);
    }

    bool form() {
        if (!services[0]->host_lan()) return false;
        for (std::size_t i = 1; i < services.size(); ++i)
            if (!join(i)) return false;
        return true;
    }

    // Formed, launched and `ticks` ticks played, its notices so far taken.
    bool playing(std::uint64_t ticks) {
        std::vector<std::vector<std::uint64_t>> digests;
        const bool ok = form() && launch_all() && play(ticks, digests);
        for (std::size_t i = 0; i < services.size(); ++i) notice_texts(i);
        return ok;
    }
};

}  // namespace qel::net::test
