// The tick reports of a party's machines ("Multiplayer: tick N inputs ...
// state ..." lines) as the party tests compare them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>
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

// When a test first saw each of a copy's tick reports of its last epoch
// (seconds on the steady clock): the spacing shows a stall, for the log
// only (the machine may be loaded).
struct ReportTimes {
    std::map<std::uint64_t, double> seen;
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void note(const std::string& out) {
        const double at = now();
        for (const auto& [tick, values] : tick_reports(out)) seen.emplace(tick, at);
    }
    // The largest gap between reports from tick `from` on, and the median
    // gap before it (leaving out reports seen at once: they came before the
    // test looked).
    std::pair<double, double> gaps(std::uint64_t from) const {
        std::vector<double> before;
        double after = 0;
        for (auto it = seen.begin(); it != seen.end() && std::next(it) != seen.end(); ++it) {
            const double gap = std::next(it)->second - it->second;
            if (it->first < from) {
                if (gap > 0) before.push_back(gap);
            } else {
                after = std::max(after, gap);
            }
        }
        std::sort(before.begin(), before.end());
        return {after, before.empty() ? 0 : before[before.size() / 2]};
    }
    // The largest gap between reports from tick `from` up to tick `to`.
    double largest_gap(std::uint64_t from, std::uint64_t to) const {
        double gap = 0;
        for (auto it = seen.lower_bound(from); it != seen.end() && std::next(it) != seen.end(); ++it)
            if (std::next(it)->first <= to) gap = std::max(gap, std::next(it)->second - it->second);
        return gap;
    }
};

}  // namespace qel::testing
