// The play step: camera-relative steering, the probe, following, fighting,
// magic, arrival, being blocked and target upkeep.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/autoplay/bot.h"
#include "tests/autoplay/bot_fixture.h"

namespace qel::autoplay {
namespace {

using testing::BotRig;

// A rig whose seats the tests play by hand: the director drives no seat,
// and `seat(i)` makes seat i driven and playing at a position.
struct PlayRig : BotRig {
    explicit PlayRig(const std::string& script = "players 0") : BotRig(script) {
        ram.game_state(game::level);
        frame();
    }
    Bot::Player& seat(int i, float x = 0, float y = 0, float z = 0) {
        bot->active[i] = true;
        Bot::Player& p = bot->player[i];
        p.state = 1;
        p.pos[0] = x, p.pos[1] = y, p.pos[2] = z;
        return p;
    }
    void yaw(float radians) {
        ram.put32(guest::camera_index, 2);
        ram.putf(guest::camera_yaw + 320 * 2, radians);
    }
};

Bot::Item item(std::int32_t index, std::int32_t type, float x, float z) {
    Bot::Item it;
    it.index = index, it.type = type, it.x = x, it.z = z;
    return it;
}

// Makes an exit at (x, z) the seat's target: an exit is kept however near
// or long, so the steps below see the waypoint rules alone.
void exit_target(PlayRig& rig, Bot::Player& seat, float x, float z) {
    rig.bot->items = {item(5, 9, x, z)};
    seat.target = 5;
    seat.target_pos[0] = x, seat.target_pos[1] = z;
}

TEST(AutoplayPlayStep, DirectionsAreSeenThroughTheCamera) {
    struct Case {
        float yaw, dx, dz;
        std::uint32_t want;
    };
    const float half_pi = 1.5707964f;
    const Case cases[] = {
        {0, 0, -1, pad::up},           {0, -1, 0, pad::right},      {0, 0, 1, pad::down},
        {0, 1, 0, pad::left},          {0, -1, -1, 0x09},           {0, 1, 1, 0x06},
        {half_pi, 0, -1, pad::left},   {half_pi, 1, 0, pad::down},  {half_pi * 2, 0, -1, pad::down},
        {0, -1, -2.5f, pad::up},       {0, -1, -2.3f, 0x09},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.yaw << " (" << c.dx << ", " << c.dz << ")");
        PlayRig rig;
        rig.yaw(c.yaw);
        EXPECT_EQ(kDirButtons[rig.bot->direction_toward(c.dx, c.dz)], c.want);
    }
    // A yaw that is not finite reads as 0.
    PlayRig rig;
    rig.ram.put32(guest::camera_index, 8);  // index 8 is camera 2
    rig.ram.put32(guest::camera_yaw + 320 * 2, 0x7FC00000);
    EXPECT_EQ(kDirButtons[rig.bot->direction_toward(0, -1)], pad::up);
}

TEST(AutoplayPlayStep, TheProbePushesEachDirectionFor45Steps) {
    PlayRig rig("players 0 mode probe");
    Bot::Player& seat = rig.seat(0);
    std::vector<std::uint32_t> pads;
    for (int n = 0; n < 720; ++n) {
        seat.pos[0] = static_cast<float>(n) * 0.1f;
        pads.push_back(rig.bot->play(seat, 0));
    }
    EXPECT_EQ(pads[0], pad::up);
    EXPECT_EQ(pads[44], pad::up);
    EXPECT_EQ(pads[45], 0x09u);
    EXPECT_EQ(pads[359], 0x05u);
    EXPECT_EQ(pads[360], pad::up | pad::attack);
    EXPECT_EQ(pads[719], 0x05u | pad::attack);
    EXPECT_NE(rig.log_text().find(" probe dir 0 moved 4.4 0 yaw 0 pitch 0 pos 4.4 0 0\n"), std::string::npos)
        << rig.log_text().substr(0, 400);
    EXPECT_NE(rig.log_text().find(" probe dir 0 fight moved "), std::string::npos);
}

TEST(AutoplayPlayStep, NearEnemiesAreFoughtAndACrowdGetsMagic) {
    struct Case {
        float distance;
        bool fought;
    };
    for (const Case c : {Case{2.9f, true}, Case{3.0f, false}}) {
        SCOPED_TRACE(c.distance);
        PlayRig rig;
        Bot::Player& seat = rig.seat(0);
        seat.target = -1, seat.target_pos[0] = 0, seat.target_pos[1] = 10;
        rig.bot->enemies = {{0, 0, -c.distance, -1}};
        rig.bot->frames = 41;
        const std::uint32_t p = rig.bot->play(seat, 0);
        if (c.fought) {
            EXPECT_EQ(p, pad::up | pad::attack);
            EXPECT_EQ(seat.fight_steps, 1);
            EXPECT_EQ(seat.stick_dir, -1);
        } else {
            EXPECT_EQ(p & 0xF, pad::down) << "steers on to its target";
        }
    }
    PlayRig rig;
    Bot::Player& seat = rig.seat(0);
    rig.bot->enemies = {{0, 0, -2.9f, -1}};
    rig.bot->frames = 80;  // a multiple of 40 and below 6 modulo 90? 80 % 90 = 80: attack released only
    EXPECT_EQ(rig.bot->play(seat, 0), pad::up);
    rig.bot->frames = 184;  // 184 % 90 = 4: turbo
    EXPECT_EQ(rig.bot->play(seat, 0), pad::up | pad::attack | pad::turbo);

    // Four enemies within 8 units: magic held 5 frames, then 4 frames of rest, not again for 300 frames.
    PlayRig crowd;
    Bot::Player& s = crowd.seat(0);
    crowd.bot->enemies = {{5, 0, 0, -1}, {-5, 0, 0, -1}, {0, 0, 5, -1}, {0, 0, -7.9f, -1}};
    crowd.bot->frames = 10;
    EXPECT_EQ(crowd.bot->play(s, 0), pad::magic);
    EXPECT_EQ(s.steps, (std::deque<Bot::Step>{{pad::magic, 4}, {0, 4}}));
    s.steps.clear();
    crowd.bot->frames = 310;
    EXPECT_NE(crowd.bot->play(s, 0), pad::magic);
    s.steps.clear();
    crowd.bot->frames = 311;
    EXPECT_EQ(crowd.bot->play(s, 0), pad::magic);
}

TEST(AutoplayPlayStep, SeatsFollowTheLeaderOrAnExitingPlayer) {
    PlayRig rig;
    Bot::Player& leader = rig.seat(0, 0, 0, 0);
    leader.target = 7, leader.target_pos[0] = 30, leader.target_pos[1] = 0;
    rig.bot->items = {item(7, 0, 30, 0)};
    Bot::Player& second = rig.seat(1, 6, 0, 0);
    rig.bot->play(second, 1);
    EXPECT_EQ(second.target, -3);
    EXPECT_EQ(second.target_pos[0], 0.0f);
    second.pos[0] = 4;
    rig.bot->play(second, 1);
    EXPECT_EQ(second.target, 7);
    EXPECT_EQ(second.target_pos[0], 30.0f);

    // Seat 1 never follows another seat, but follows any player leaving through an exit.
    leader.target = -2;
    rig.bot->play(leader, 0);
    EXPECT_NE(leader.target, -3);
    const std::uint32_t table = 0x80300000;
    rig.ram.put32(guest::item_table, table);
    rig.ram.seat_state(3, 6);  // a slot the bot does not drive
    rig.ram.put32(guest::exit_record + 2404 * 3, table + 216 * 7);
    rig.bot->items = {item(7, 9, 30, 0)};
    for (int i : {0, 1}) {
        rig.bot->play(rig.bot->player[i], i);
        EXPECT_EQ(rig.bot->player[i].target, 7) << i;
    }
}

TEST(AutoplayPlayStep, TargetsAreReplacedWhenTakenHeldTooLongOrReached) {
    PlayRig rig;
    Bot::Player& seat = rig.seat(0);
    rig.bot->items = {item(1, 0, 50, 0), item(2, 9, -50, 0)};
    rig.bot->choose_target(seat, 0);
    ASSERT_EQ(seat.target, 1);
    seat.target_steps = 1200;
    rig.bot->play(seat, 0);
    EXPECT_EQ(seat.target_steps, 1201) << "held for 1200 steps";
    rig.bot->play(seat, 0);
    EXPECT_EQ(seat.target_steps, 1) << "chosen anew on the next step";
    seat.target = 2;
    seat.target_steps = 5000;
    rig.bot->play(seat, 0);
    EXPECT_EQ(seat.target, 2) << "an exit is held however long it takes";
    EXPECT_EQ(seat.target_steps, 5001);
    // A taken item is dropped.
    seat.target = 1;
    seat.target_steps = 0;
    rig.bot->taken.insert(1);
    rig.bot->items.push_back(item(3, 0, 0, 60));
    rig.bot->play(seat, 0);
    EXPECT_EQ(seat.target, 3);

    // A free point reached within 1.5 is replaced.
    PlayRig free;
    Bot::Player& f = free.seat(0);
    f.target = -1, f.target_pos[0] = 1.4f, f.target_pos[1] = 0;
    free.bot->play(f, 0);
    EXPECT_NE(f.target_pos[0], 1.4f);
}

TEST(AutoplayPlayStep, ArrivalAndSteeringToTheTargetPoint) {
    PlayRig rig;
    Bot::Player& seat = rig.seat(0, 0.5f, 0, 0.5f);
    exit_target(rig, seat, 0.54f, 0.5f);
    EXPECT_EQ(rig.bot->play(seat, 0), 0u) << "a waypoint 0.04 away: nothing pressed";
    // The goal cell reached, the point 0.5 away: steer at the point, not the cell's centre.
    exit_target(rig, seat, 0.5f, 0.99f);
    seat.pos[2] = 0.49f;
    EXPECT_EQ(rig.bot->play(seat, 0), pad::down);
    // Turbo once every 300 frames, seats 7 frames apart.
    rig.bot->frames = 299;
    EXPECT_EQ(rig.bot->play(seat, 0), pad::down | pad::turbo);
    rig.bot->frames = 292;
    Bot::Player& second = rig.seat(1, 0.5f, 0, 0.49f);
    second.target = 5, second.target_pos[0] = 0.5f, second.target_pos[1] = 0.99f;
    rig.bot->active[0] = false;  // no leader to follow
    EXPECT_EQ(rig.bot->play(second, 1), pad::down | pad::turbo);
}

TEST(AutoplayPlayStep, ASeatThatMakesNoHeadwaySidestepsAndRemembersTheMove) {
    PlayRig rig;
    Bot::Player& seat = rig.seat(0, 0.5f, 0, 0.5f);
    exit_target(rig, seat, 5.5f, 0.5f);
    std::uint32_t last = 0;
    int steps = 0;
    while (seat.steps.empty() && steps < 20) {
        last = rig.bot->play(seat, 0);
        ++steps;
    }
    // First step sets the headway record; the 10th step after it without progress is blocked.
    EXPECT_EQ(steps, 11);
    ASSERT_EQ(seat.steps.size(), 1u);
    EXPECT_EQ(seat.steps.front().frames, 6);
    EXPECT_EQ(seat.steps.front().pad, last);
    EXPECT_TRUE(last == pad::up || last == pad::down) << last;  // at a right angle to the way right
    const std::uint64_t here = cell_key(0.5f, 0, 0.5f, 1), next = cell_key(1.5f, 0, 0.5f, 1);
    EXPECT_EQ(rig.bot->memory.blocked.count(edge_key(here, next)), 1u);
    EXPECT_EQ(rig.bot->memory.avoid.at(next), kNeverLapses);

    // Blocked while the waypoint lies in the seat's own cell: only the sidestep.
    PlayRig own;
    Bot::Player& s = own.seat(0, 0.1f, 0, 0.5f);
    exit_target(own, s, 0.9f, 0.5f);
    while (s.steps.empty()) own.bot->play(s, 0);
    EXPECT_TRUE(own.bot->memory.blocked.empty());
    EXPECT_TRUE(own.bot->memory.avoid.empty());
}

}  // namespace
}  // namespace qel::autoplay
