// The whole-run tests' bounded wait for a key's effect and their pacing of
// keys, stepped by hand: menu frames and the program's CPU seconds.
#include "tests/host/key_wait.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace qel::test {
namespace {

using Now = KeyWait::Now;

// One scripted call of KeyWait::look and the answer it must give. The frames and CPU seconds are
// running totals, as the wait itself subtracts those of its last send, so the order of the looks
// in a case matters.
struct Look {
    bool landed;
    int frames;
    double cpu;
    Now now;
};

// Each row lists its bounds as frames, CPU seconds, tries. In the resend row the sends fall at
// frames 5, 45 and 85: 84 - 45 = 39 still waits, 85 - 45 = 40 sends again, and 125 - 85 = 40 fails
// because all three tries are used. A late effect at frame 200 no longer changes that.
TEST(KeyWait, SendsResendsOnlyAfterItsBoundsAndEndsLandedOrFailed) {
    const struct Case {
        const char* what;
        KeyWait::Bounds bounds;
        std::vector<Look> looks;
    } cases[] = {
        {"landed after one send, and stays so",
         {40, 30, 3},
         {{false, 0, 0, Now::send},
          {false, 39, 29.9, Now::wait},
          {true, 40, 30, Now::landed},
          {false, 90, 90, Now::landed}}},
        {"already there: nothing sent", {40, 30, 3}, {{true, 0, 0, Now::landed}}},
        {"frames unanswered: sent again from the frames of the resend",
         {40, 30, 3},
         {{false, 5, 0, Now::send}, {false, 45, 1, Now::send}, {false, 84, 2, Now::wait}, {false, 85, 2, Now::send},
          {false, 125, 3, Now::failed}, {true, 200, 4, Now::failed}}},
        {"CPU time unanswered while no frames come",
         {40, 30, 2},
         {{false, 0, 10, Now::send}, {false, 0, 39.9, Now::wait}, {false, 0, 40, Now::send},
          {false, 0, 70, Now::failed}}},
        {"frames not bounding",
         {0, 30, 1},
         {{false, 0, 0, Now::send}, {false, 500, 29, Now::wait}, {false, 500, 30, Now::failed}}},
    };
    for (const Case& c : cases) {
        // A new wait for each case, because landed and failed are final and would carry over.
        KeyWait wait("the effect", c.bounds);
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            const Look& l = c.looks[i];
            EXPECT_EQ(wait.look(l.landed, l.frames, l.cpu), l.now) << c.what << ", look " << i;
        }
    }
}

TEST(KeyWait, CallsItsSendOnlyWhenItAsksAndNamesWhatFailed) {
    KeyWait wait("the Audio tab after E", {10, 30, 2});
    int sent = 0;
    const auto send = [&] { ++sent; };
    wait.look(false, 0, 0, send);
    wait.look(false, 9, 1, send);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(wait.failure(), "") << "not failed yet";
    wait.look(false, 10, 2, send);
    // The second send went at frame 10 and CPU second 2, so this look finds 10 frames and 1.0 s
    // waited, the numbers in the message below. A failing look sends nothing, which keeps the
    // count at 2.
    EXPECT_EQ(wait.look(false, 20, 3, send), Now::failed);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(wait.sends(), 2);
    EXPECT_EQ(wait.failure(),
              "the Audio tab after E did not show after 2 sends (the last waited 10 menu frames and 1.0 s of the "
              "program's CPU time)");
    EXPECT_TRUE(wait.failed());
    EXPECT_FALSE(wait.landed());
    std::string why;
    EXPECT_TRUE(wait.ends_run(why));
    EXPECT_EQ(why, wait.failure());

    // Zero frames switches the frame bound off, leaving only the 5 CPU seconds.
    KeyWait none("a log line", {0, 5, 1});
    EXPECT_EQ(none.look(false, 0, 0, {}), Now::send) << "an empty send is a wait that sends nothing";
    EXPECT_EQ(none.look(true, 0, 1, {}), Now::landed);
    // The caller's text is overwritten only by a failed wait.
    std::string untouched = "kept";
    EXPECT_FALSE(none.ends_run(untouched));
    EXPECT_EQ(untouched, "kept");
}

TEST(KeyPace, TheNextKeyWaitsForFramesOrCpuTime) {
    KeyPace pace(2, 10);
    EXPECT_TRUE(pace.ready(0, 0)) << "the first at once";
    pace.sent(3, 5);
    // One frame and 9.9 s since the send: both fall short, and either one reaching its limit would
    // do.
    EXPECT_FALSE(pace.ready(4, 14.9));
    EXPECT_TRUE(pace.ready(5, 5)) << "two frames drawn";
    EXPECT_TRUE(pace.ready(3, 15)) << "no frames, but the program went on";
}

TEST(KeySeries, SendsItsCountAtThePaceAndEndsOnceTheLastHadItsPace) {
    KeySeries series(2, KeyPace(2, 10));
    int sent = 0;
    const auto send = [&] { ++sent; };
    // The second key goes at frame 2, CPU second 1. At (3, 1) its pace is not over; at (3, 11) ten
    // CPU seconds have passed, so the series ends without another send.
    const struct {
        int frames;
        double cpu;
        bool done;
        int sent;
    } looks[] = {{0, 0, false, 1}, {1, 1, false, 1}, {2, 1, false, 2}, {3, 1, false, 2},
                 {3, 11, true, 2}, {90, 90, true, 2}};
    for (std::size_t i = 0; i < std::size(looks); ++i) {
        EXPECT_EQ(series.look(looks[i].frames, looks[i].cpu, send), looks[i].done) << "look " << i;
        EXPECT_EQ(sent, looks[i].sent) << "look " << i;
    }
    EXPECT_EQ(series.sent(), 2);

    // An unstarted pace is ready at once, and the count is checked before sending.
    KeySeries none(0);
    EXPECT_TRUE(none.look(0, 0, send)) << "nothing to send";
    EXPECT_EQ(sent, 2);
}

}  // namespace
}  // namespace qel::test
