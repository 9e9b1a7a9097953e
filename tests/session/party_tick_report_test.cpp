// The party's report of the longest stand between ticks: at the grain of
// one tick, a new epoch's first report holding the stop before it, nothing
// of an ended party in the next.
#include "runtime/session/input/party_tick_report.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qel {
namespace {

// Each step: the clock moves `after_ms`, then the run reaches `tick` (or
// the epoch restarts, or the party ends).
struct Step {
    enum { tick, restart, end } what;
    std::uint64_t after_ms;
    std::uint64_t value = 0;
};

std::vector<std::uint64_t> reported_gaps(const std::vector<Step>& steps) {
    std::uint64_t now = 1000;
    PartyTickReport report([&] { return now; });
    std::ostringstream out;
    const std::uint8_t ram[4] = {1, 2, 3, 4};
    for (const Step& s : steps) {
        now += s.after_ms;
        if (s.what == Step::tick) report.pass(s.value, 0, ram, sizeof ram, 0, out);
        if (s.what == Step::restart) report.restart();
        if (s.what == Step::end) report.end();
    }
    std::vector<std::uint64_t> gaps;
    static const std::regex line(R"(Multiplayer: tick \d+ inputs [0-9a-f]{16} state [0-9a-f]{16}\nMultiplayer: longest gap between ticks (\d+) ms\n)");
    const std::string text = out.str();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        gaps.push_back(std::stoull((*it)[1].str()));
    return gaps;
}

// Ticks 1..n, one every `every_ms`, from tick `from`.
void ticks(std::vector<Step>& steps, std::uint64_t from, std::uint64_t to, std::uint64_t every_ms) {
    for (std::uint64_t t = from; t <= to; ++t) steps.push_back({Step::tick, every_ms, t});
}

TEST(PartyTickReport, TheLongestGapBetweenTicksFollowsEachReport) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::uint64_t> gaps;
    };
    std::vector<Case> cases;
    {
        Case c{"a steady pace", {}, {33, 33}};
        ticks(c.steps, 1, 200, 33);
        cases.push_back(c);
    }
    {
        // Caught: a stop of a little over a second inside a hundred ticks
        // could only be read off the reports' own spacing.
        Case c{"one stand of 1,200 ms among 100 ticks", {}, {1200, 33}};
        ticks(c.steps, 1, 50, 33);
        c.steps.push_back({Step::tick, 1200, 51});
        ticks(c.steps, 52, 200, 33);
        cases.push_back(c);
    }
    {
        Case c{"slices that pass several ticks and boundaries within one", {}, {109}};
        for (std::uint64_t t = 3; t <= 102; t += 3) {
            c.steps.push_back({Step::tick, 99, t});
            c.steps.push_back({Step::tick, 10, t});  // the same tick again
        }
        cases.push_back(c);
    }
    {
        Case c{"a synchronization's stop counts in the next epoch", {}, {33, 800, 33}};
        ticks(c.steps, 1, 100, 33);
        c.steps.push_back({Step::restart, 400});
        ticks(c.steps, 0, 0, 400);
        ticks(c.steps, 1, 200, 33);
        cases.push_back(c);
    }
    {
        Case c{"an ended party leaves nothing to the next", {}, {33, 33}};
        ticks(c.steps, 1, 100, 33);
        c.steps.push_back({Step::end, 60000});
        ticks(c.steps, 0, 100, 33);
        cases.push_back(c);
    }
    for (const Case& c : cases) EXPECT_EQ(reported_gaps(c.steps), c.gaps) << c.what;
}

}  // namespace
}  // namespace qel
