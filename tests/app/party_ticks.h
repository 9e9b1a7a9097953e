// The tick reports of a party's machines ("Multiplayer: tick N inputs ...
// state ..." lines) as the party tests compare them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <string>

namespace qel::testing {

// Every tick report of a run's output: tick -> "inputs ... state ...".
inline std::map<std::uint64_t, std::string> tick_lines(const std::string& out) {
    std::map<std::uint64_t, std::string> reports;
    static const std::regex line(R"(Multiplayer: tick (\d+) (inputs [0-9a-f]{16} state [0-9a-f]{16})\n)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        reports[std::stoull((*it)[1].str())] = (*it)[2].str();
    return reports;
}

// The tick reports of the party's last epoch (from its last
// synchronization on).
inline std::map<std::uint64_t, std::string> tick_reports(const std::string& whole) {
    const std::size_t synced = whole.rfind("Multiplayer: Party synchronized - play resumed");
    return synced == std::string::npos ? std::map<std::uint64_t, std::string>{} : tick_lines(whole.substr(synced));
}

// The last tick of a run's last epoch (0: none yet).
inline std::uint64_t last_tick(const std::string& out) {
    const auto reports = tick_reports(out);
    return reports.empty() ? 0 : reports.rbegin()->first;
}

// The last tick both reports hold, after checking that they agree on every
// tick both reached.
inline std::uint64_t same_ticks(const std::map<std::uint64_t, std::string>& a,
                                const std::map<std::uint64_t, std::string>& b) {
    std::uint64_t common = 0;
    for (const auto& [tick, values] : b) {
        const auto it = a.find(tick);
        if (it == a.end()) continue;
        EXPECT_EQ(it->second, values) << "tick " << tick;
        common = std::max(common, tick);
    }
    return common;
}

}  // namespace qel::testing
