// Online transports of several machines over one in-process lobby service,
// with the configuration supplied as the build's and a clock the test steps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/net/online/eos_multiplayer.h"
#include "tests/net/online/fake_lobby.h"

namespace qel::net::test {

struct OnlineWorld {
    OnlineWorld() { sdk.builtin = online_config_text(); }

    // A transport opened with the build's configuration and signing in.
    EosMultiplayer& open(const std::string& name, const std::string& build = "QELNative-test") {
        machines.push_back(std::make_unique<EosMultiplayer>(sdk));
        std::string error;
        if (!machines.back()->open("", name, build, error)) throw std::runtime_error(error);
        return *machines.back();
    }

    // `ms` milliseconds, every transport ticking each one.
    void step(std::uint64_t ms = 1) {
        for (std::uint64_t i = 0; i < ms; ++i) {
            ++service.now;
            for (auto& m : machines) m->tick(service.now);
        }
    }

    template <class Done>
    bool step_until(Done done, std::uint64_t ms = 5000) {
        for (std::uint64_t i = 0; i < ms && !done(); ++i) step();
        return done();
    }

    FakeBackend& platform(std::size_t machine) { return *service.platforms.at(machine); }

    FakeLobbyService service;
    FakeSdk sdk{service};
    std::vector<std::unique_ptr<EosMultiplayer>> machines;
};

}  // namespace qel::net::test
