// Virtual pads under SDL's dummy video driver: attached pads are listed and
// seated like real controllers, their buttons and stick read as the
// players' pads, they move between seats when one leaves, the makers'
// styles present their names, unknown ids are refused, and a vibration
// played on a seated pad reaches its motors.
#include "runtime/host/input/virtual_pads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "runtime/host/input/input_players.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

class VirtualPadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        sdl::prepare_gamepads();
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
        sdl_up = true;
        pads = std::make_unique<VirtualPads>();
        inputs.start(settings);
    }
    void TearDown() override {
        pads.reset();
        if (sdl_up) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // One pump: SDL's events reach the controls, then an input pass.
    void pass() {
        sdl::Event e;
        while (sdl::poll_event(e)) inputs.on_event(e, ticks);
        ticks += 16;
        PadPassState state;
        state.now_ticks = ticks;
        inputs.read(settings, source, state, SlotMovePass{});
    }

    bool sdl_up = false;
    std::unique_ptr<VirtualPads> pads;
    std::atomic<std::uint32_t> request{0}, done{0};
    std::ostringstream log, errors;
    PlayerInputs inputs{request, done, log, errors};
    SdlInputSource source;
    PcSettings settings;
    std::uint64_t ticks = 1000;
};

TEST_F(VirtualPadsTest, APadIsSeatedAndReadAsPlayerOne) {
    const std::uint32_t id = pads->attach();
    ASSERT_NE(id, 0u) << "an attached pad never has the id of no controller";
    pass();
    ASSERT_EQ(inputs.seats().seat_devices()[0], id) << errors.str();
    const SeatDevice* device = inputs.seats().seat_device(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->name, "QEL diagnostic virtual controller (session only)");

    pads->set_button(id, 0, true);   // South: attack
    pads->set_axis(id, 0, 32767);    // stick right
    pass();
    EXPECT_EQ(inputs.pads()[0].buttons, pad_bits::kAttack | pad_bits::kRight);
    EXPECT_EQ(inputs.pads()[0].stick_x, 32767);
    EXPECT_EQ(inputs.pads()[0].has_controller, 1);

    pads->set_button(id, 0, false);
    pads->set_axis(id, 0, 0);
    pass();
    EXPECT_EQ(inputs.pads()[0].buttons, 0u);
}

TEST_F(VirtualPadsTest, PadsMoveUpWhenTheFirstOneLeaves) {
    const std::uint32_t first = pads->attach("xbox");
    const std::uint32_t second = pads->attach("playstation");
    pass();
    EXPECT_EQ(inputs.seats().seat_devices()[0], first);
    EXPECT_EQ(inputs.seats().seat_devices()[1], second);
    pads->set_button(second, 1, true);   // East: magic for player 2
    pass();
    EXPECT_EQ(inputs.pads()[1].buttons, pad_bits::kMagic);
    EXPECT_EQ(inputs.pads()[0].buttons, 0u);

    pads->detach(first);
    pass();
    // Seat 2 keeps its controller; seat 1 is free until another arrives.
    EXPECT_EQ(inputs.seats().seat_devices()[0], 0u);
    EXPECT_EQ(inputs.seats().seat_devices()[1], second);
    const std::uint32_t third = pads->attach("nintendo");
    pass();
    EXPECT_EQ(inputs.seats().seat_devices()[0], third);
    EXPECT_EQ(inputs.pads()[1].buttons, pad_bits::kMagic);
}

TEST_F(VirtualPadsTest, StylesPresentTheirMakersAndUnknownIdsAreRefused) {
    struct Case {
        const char* type;
        const char* name;
    };
    for (const Case& c : {Case{"xbox", "QEL virtual Xbox controller"},
                          Case{"playstation", "QEL virtual PlayStation controller"},
                          Case{"nintendo", "QEL virtual Nintendo controller"},
                          Case{"generic", "QEL diagnostic virtual controller"},
                          Case{"Xbox", "QEL diagnostic virtual controller"}}) {
        SCOPED_TRACE(c.type);
        const std::uint32_t id = pads->attach(c.type);
        pass();
        const SeatDevice* device = inputs.seats().find(id);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->name.rfind(c.name, 0), 0u) << device->name;
        pads->detach(id);
        pass();
        EXPECT_EQ(inputs.seats().find(id), nullptr);
    }
    // The makers' styles are told apart by SDL like real controllers.
    std::vector<std::string> labels;
    for (const char* type : {"xbox", "playstation", "nintendo", "generic"}) pads->attach(type);
    pass();
    for (const SeatPadInfo& info : inputs.seats().join_pads(-1)) labels.push_back(info.type_label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Xbox controller", "DualShock 4", "Switch Pro", "Controller"}));
    for (std::uint32_t id : pads->ids()) pads->detach(id);
    pass();
    EXPECT_EQ(virtual_pad_style("xbox").vendor, 0x045E);
    EXPECT_EQ(virtual_pad_style("").product, 0x52D3);

    const std::uint32_t id = pads->attach();
    const auto refused = [](const std::function<void()>& call, const char* text) {
        try {
            call();
            ADD_FAILURE() << "no failure, expected " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), text);
        }
    };
    refused([&] { pads->detach(id + 100); }, "detach: unknown virtual controller");
    refused([&] { pads->set_button(id + 100, 0, true); }, "unknown virtual controller");
    refused([&] { pads->set_axis(id + 100, 0, 5); }, "unknown virtual controller");
    EXPECT_THROW(pads->set_button(id, 99, true), std::runtime_error) << "SDL refuses a button the pad lacks";
}

// Regression: a maker's pad pressed the joystick button of the number given,
// which its gamepad mapping reads as another button (an Xbox pad's right
// stick click arrived as Guide), and left its right stick pushed up.
TEST_F(VirtualPadsTest, MakersPadsPressTheGamepadButtonsAndAxesTheyAreGiven) {
    for (const char* type : {"xbox", "playstation", "nintendo", "generic"}) {
        SCOPED_TRACE(type);
        const std::uint32_t id = pads->attach(type);
        pass();
        const SeatDevice* device = inputs.seats().find(id);
        ASSERT_NE(device, nullptr);
        for (int axis = 0; axis < VirtualPads::kAxes; ++axis)
            EXPECT_EQ(source.axis(*device, axis), 0) << "at rest: axis " << axis;
        for (int button : {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_START,
                           SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                           SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}) {
            pads->set_button(id, button, true);
            pass();
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
                EXPECT_EQ(source.button(*device, b), b == button ? 1 : 0) << "pressed " << button << ", read " << b;
            pads->set_button(id, button, false);
        }
        pads->set_axis(id, SDL_CONTROLLER_AXIS_RIGHTX, 20000);
        pads->set_axis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        pass();
        EXPECT_EQ(source.axis(*device, SDL_CONTROLLER_AXIS_RIGHTX), 20000);
        EXPECT_EQ(source.axis(*device, SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 32767);
        EXPECT_EQ(source.axis(*device, SDL_CONTROLLER_AXIS_LEFTX), 0);
        pads->detach(id);
        pass();
    }
}

// The run thread's request reaches the seated pad's motors once a pass
// plays it, scaled by the strength setting.
TEST_F(VirtualPadsTest, AVibrationIsPlayedOnTheSeatedPad) {
    const std::uint32_t id = pads->attach();
    pass();
    settings.rumble_strength = 1.0f;
    inputs.rumble().rumble(0, 1.0f, 0.5f, 100, rumble_kind::kHits);
    pass();
    const VirtualRumble r = pads->rumble(id);
    EXPECT_EQ(r.calls, 1u);
    EXPECT_EQ(r.low, 65535);
    EXPECT_EQ(r.high, 127u * 65535u / 255u);
    EXPECT_NE(log.str().find("Rumble: player 1 low 65535 high 32639 for 100 ms on QEL diagnostic virtual controller"),
              std::string::npos)
        << log.str();
}

}  // namespace
}  // namespace qel
