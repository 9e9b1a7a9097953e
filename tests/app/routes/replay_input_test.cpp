// Replay input route: the board's input callbacks answered from an input
// replay at the CPU cycles since the route was made; a machine behind the
// origin throws through the callbacks, other refused reads never do.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "runtime/app/routes/replay_input.h"
#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "tests/app/routes/route_fixture.h"

namespace qel {
namespace {

InputReplay replay_of(const std::string& events, bool fortynine = false) {
    std::istringstream in("QEL_INPUT_REPLAY_V1\n" + events);
    return InputReplay::parse(in, fortynine);
}

class ReplayInputTest : public testing::RouteTest {
protected:
    ReplayInputTest() {
        qel_hardware_reset();
        machine.ctx.cycles = 1000;
    }
    ~ReplayInputTest() override {
        qel_hardware_set_ioasic_input_callback(nullptr, nullptr);
        qel_hardware_set_sio_input_callback(nullptr, nullptr);
    }
};

TEST_F(ReplayInputTest, CallbacksSampleAtCyclesSinceTheOrigin) {
    ReplayInput route(&machine, replay_of("0 1 0x80 0 0\n500 2 0x18 0 0\n500 3 0x4 0 0\n600 1 0 0 0\n"));
    EXPECT_EQ(route.origin(), 1000u);
    route.install();
    EXPECT_EQ(board::the_board().ioasic_input, &ReplayInput::ioasic_callback);
    EXPECT_EQ(board::the_board().sio_input, &ReplayInput::sio_callback);
    EXPECT_EQ(board::the_board().ioasic_input_opaque, &route);

    EXPECT_EQ(ReplayInput::ioasic_callback(0, &route), 0x7fffu);
    EXPECT_EQ(ReplayInput::ioasic_callback(1, &route), 0xffffu & ~0x0004u);
    machine.ctx.cycles = 1499;
    EXPECT_EQ(ReplayInput::sio_callback(1, &route), 0u);
    machine.ctx.cycles = 1500;
    EXPECT_EQ(ReplayInput::sio_callback(1, &route), 0x18u << 8);
    EXPECT_EQ(ReplayInput::sio_callback(2, &route), 0x4u);
    EXPECT_EQ(ReplayInput::ioasic_callback(2, &route), static_cast<std::uint16_t>(~(0x18u << 8)));
    EXPECT_EQ(ReplayInput::ioasic_callback(3, &route), static_cast<std::uint16_t>(~0x4u));
    machine.ctx.cycles = 1600;
    EXPECT_EQ(ReplayInput::ioasic_callback(1, &route), 0xffffu);
    EXPECT_TRUE(route.failure().empty());

    machine.ctx.cycles = 2000;
    const InputReplayAuditData audit = route.audit();
    EXPECT_EQ(audit.origin_cpu_cycle, 1000u);
    EXPECT_EQ(audit.end_cpu_cycle, 2000u);
    EXPECT_EQ(audit.event_count, 4u);
    EXPECT_EQ(audit.applied_count, 4u);
    EXPECT_TRUE(audit.sampled);
    EXPECT_EQ(audit.last_sample_cycle, 600u);
    ASSERT_EQ(audit.events.size(), 4u);
    EXPECT_EQ(audit.events[1].index, 1u);
    EXPECT_EQ(audit.events[1].cycle, 500u);
    EXPECT_EQ(audit.events[1].sampled_cycle, 500u);
    EXPECT_EQ(audit.events[1].player_index, 1u);
    EXPECT_EQ(audit.events[1].buttons, 0x18u);

    route.uninstall();
    EXPECT_EQ(board::the_board().ioasic_input, nullptr);
    EXPECT_EQ(board::the_board().sio_input, nullptr);
}

TEST_F(ReplayInputTest, FortyNineWayReplayAnswersZoneWords) {
    ReplayInput route(&machine, replay_of("0 1 0 -32768 0\n", true));
    EXPECT_EQ(route.ioasic_word(0), 0x5fffu);
    // Player 1 X full left (zone 8), Y centred (zone 15); player 2 centred.
    EXPECT_EQ(route.ioasic_word(2), static_cast<std::uint16_t>(~((15u << 12) | (15u << 8) | (8u << 4) | 15u)));
}

TEST_F(ReplayInputTest, RefusedReadsAnswerTheLastWordsAndKeepTheFirstFailure) {
    ReplayInput route(&machine, replay_of("0 1 0x100 0 0\n"));
    EXPECT_EQ(route.ioasic_word(1), 0xffffu & ~0x0001u);
    EXPECT_EQ(route.ioasic_word(4), 0xffffu);
    EXPECT_EQ(route.failure(), "input replay: I/O ASIC input port must be 0..3");
    EXPECT_EQ(route.sio_word(7), 0u);
    EXPECT_EQ(route.failure(), "input replay: I/O ASIC input port must be 0..3") << "the first failure is kept";

    ReplayInput late(&machine, replay_of("0 1 0x100 0 0\n"));
    machine.ctx.cycles = 5000;
    EXPECT_EQ(late.ioasic_word(1), 0xfffeu);
    machine.ctx.cycles = 4000;   // the machine went back (a restored checkpoint)
    EXPECT_EQ(late.ioasic_word(1), 0xfffeu);
    EXPECT_EQ(late.failure(), "input replay clock moved backwards");
}

// Reads before the origin throw through both callbacks and leave the replay
// unsampled, so a later read at or after the origin still answers; reads at
// and after it sample the time since the origin. A moved origin (a replay
// resume) counts the same way.
TEST_F(ReplayInputTest, ReadsBeforeTheOriginThrowAndReadsFromItSample) {
    struct Case {
        const char* name;
        std::uint64_t origin;
        std::uint64_t cycles;
        bool precedes;
        std::uint32_t port1;  // the I/O ASIC word of port 1 when it samples
        std::uint32_t sio0;   // the serial word of index 0 when it samples
    };
    // Player 1 holds START (port 1 bit 0) from replay time 0 and presses
    // the 8-way value 0x12 from replay time 100.
    const Case cases[] = {
        {"far before the origin", 1000, 0, true, 0, 0},
        {"one cycle before the origin", 1000, 999, true, 0, 0},
        {"at the origin", 1000, 1000, false, 0xfffeu, 0},
        {"just before the second event", 1000, 1099, false, 0xfffeu, 0},
        {"at the second event", 1000, 1100, false, 0xfffeu, 0x12u},
        {"long after the origin", 1000, 900000, false, 0xfffeu, 0x12u},
        {"moved origin, one cycle before it", 50000, 49999, true, 0, 0},
        {"moved origin, at it", 50000, 50000, false, 0xfffeu, 0},
        {"moved origin, at the second event", 50000, 50100, false, 0xfffeu, 0x12u},
        {"origin zero, cycle zero", 0, 0, false, 0xfffeu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.ctx.cycles = 1000;
        ReplayInput route(&machine, replay_of("0 1 0x100 0 0\n100 1 0x112 0 0\n"));
        route.set_origin(c.origin);
        EXPECT_EQ(route.origin(), c.origin);
        machine.ctx.cycles = c.cycles;
        if (c.precedes) {
            for (const auto& read : {std::function<void()>([&] { ReplayInput::ioasic_callback(1, &route); }),
                                     std::function<void()>([&] { ReplayInput::sio_callback(0, &route); })}) {
                try {
                    read();
                    ADD_FAILURE() << "the read did not throw";
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "input replay clock precedes origin");
                }
            }
            EXPECT_FALSE(route.replay().sampled()) << "the replay is not sampled behind its origin";
            EXPECT_TRUE(route.failure().empty()) << "the error is the run's, not a kept refusal";
            // The origin reached, the same route answers.
            machine.ctx.cycles = c.origin;
            EXPECT_EQ(ReplayInput::ioasic_callback(1, &route), 0xfffeu);
            EXPECT_TRUE(route.failure().empty());
        } else {
            EXPECT_EQ(ReplayInput::ioasic_callback(1, &route), c.port1);
            EXPECT_EQ(ReplayInput::sio_callback(0, &route), c.sio0);
            EXPECT_TRUE(route.failure().empty());
            EXPECT_EQ(route.replay().last_cycle(), c.cycles - c.origin);
        }
    }
}

TEST_F(ReplayInputTest, DestroyingTheRouteUnhooksIt) {
    {
        ReplayInput route(&machine, replay_of(""));
        route.install();
    }
    EXPECT_EQ(board::the_board().ioasic_input, nullptr);
    EXPECT_EQ(board::the_board().sio_input, nullptr);
}

}  // namespace
}  // namespace qel
