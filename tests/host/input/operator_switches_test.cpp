// Operator switches: keys and controller tokens of the three cabinet
// switches, each source gated by its flag, triggers pressed from 16001,
// unknown names and tokens never pressed, key names resolved only when
// their setting changes.
#include "runtime/host/input/operator_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runtime/host/input/player_seats.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

using namespace operator_switch_bits;

// Checks how the test, service and tilt bits are formed from held keys and controller buttons or
// axes, with no SDL behind them. The fixture's read() hands the settings, a fake input source and
// a controller-listing callback to one reader that lives for the whole test, so what it keeps of
// resolved key names carries from one read() to the next. Tests refill the fake's containers
// between reads. The fake also counts name lookups and the callback counts listings, which lets a
// test check work that was avoided.
struct FakeSource : InputSource {
    bool key_pressed(int scancode) override { return keys.count(scancode) != 0; }
    int scancode_of(const std::string& name) override {
        ++lookups;
        const auto it = names.find(name);
        return it == names.end() ? 0 : it->second;
    }
    int button(const SeatDevice& d, int b) override { return buttons.count({d.instance_id, b}) ? 1 : 0; }
    int axis(const SeatDevice& d, int a) override {
        const auto it = axes.find({d.instance_id, a});
        return it == axes.end() ? 0 : it->second;
    }
    std::map<std::string, int> names{{"F2", 59}, {"9", 38}, {"T", 23}};
    std::set<int> keys;
    std::set<std::pair<std::uint32_t, int>> buttons;
    std::map<std::pair<std::uint32_t, int>, int> axes;
    int lookups = 0;
};

class OperatorSwitchesTest : public ::testing::Test {
protected:
    // Null handles are enough here, because FakeSource answers by instance id. key_test and
    // key_service keep their defaults, which the tests expect to be F2 (59) and 9 (38).
    OperatorSwitchesTest() {
        seats.add_device(1, nullptr, {"a", "", "/a", "Pad A"});
        seats.add_device(2, nullptr, {"b", "", "/b", "Pad B"});
        settings.key_tilt = "T";
    }
    std::uint32_t read(bool keyboard = true, bool controllers = true) {
        return reader.read(settings, source, list, keyboard, controllers);
    }
    PlayerSeats seats{"1"};
    int listings = 0;
    // Hands out a reference to the seats' own vector; the counter shows whether and how often one
    // read() asked for it.
    OperatorSwitches::Controllers list = [this]() -> const std::vector<SeatDevice>& {
        ++listings;
        return seats.devices();
    };
    PcSettings settings;
    FakeSource source;
    OperatorSwitches reader;
};

TEST_F(OperatorSwitchesTest, KeysAndButtonsOfAnyControllerAreOred) {
    settings.pad_service = "west";
    EXPECT_EQ(read(), 0u);
    source.keys = {59};
    EXPECT_EQ(read(), kTest);
    source.buttons = {{2, 2}};   // West on the second controller
    EXPECT_EQ(read(), kTest | kService);
    source.buttons = {{1, 2}, {2, 2}};
    source.keys = {59, 23};
    EXPECT_EQ(read(), kTest | kService | kTilt);
}

TEST_F(OperatorSwitchesTest, EachSourceCountsOnlyWithItsFlag) {
    settings.pad_test = "south";
    source.keys = {38};
    source.buttons = {{1, 0}};
    EXPECT_EQ(read(false, true), kTest) << "keys ignored even when held";
    // The read above already listed the controllers, so the count starts over here.
    listings = 0;
    EXPECT_EQ(read(true, false), kService);
    EXPECT_EQ(listings, 0) << "without controllers they are not even listed";
    EXPECT_EQ(read(true, true), kTest | kService);
    EXPECT_EQ(listings, 1) << "listed once a call";
}

TEST_F(OperatorSwitchesTest, TriggersAndTokens) {
    struct Case {
        const char* token;
        int axis;        // -1: a button
        int value;
        bool pressed;
    };
    // Full travel on axis 4 must not press right_trigger, which reads axis 5. "South" fails
    // although button 0 is held, because tokens are matched with their case.
    const Case cases[] = {
        {"left_trigger", 4, 16001, true},  {"left_trigger", 4, 16000, false}, {"right_trigger", 5, 32767, true},
        {"right_trigger", 4, 32767, false}, {"guide", -1, 5, false},          {"South", -1, 0, false},
        {"right_shoulder", -1, 10, true},  {"", -1, 0, false},
    };
    // With no tilt key left, only the controller token can set the tilt bit.
    settings.key_tilt = "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        settings.pad_tilt = c.token;
        source.axes.clear();
        source.buttons.clear();
        if (c.axis >= 0)
            source.axes[{2, c.axis}] = c.value;
        else
            source.buttons = {{2, c.value}};
        EXPECT_EQ(read() == kTilt, c.pressed);
    }
}

TEST_F(OperatorSwitchesTest, KeyNamesResolveOnlyWhenChanged) {
    read();
    const int first = source.lookups;
    EXPECT_EQ(first, 3) << "test, service and tilt";
    read();
    EXPECT_EQ(source.lookups, first);
    settings.key_test = "Nonsense";
    source.keys = {59};
    EXPECT_EQ(read(), 0u) << "an unknown name never presses";
    // Only the changed name is looked up again, so the count goes from 3 to 4.
    EXPECT_EQ(source.lookups, first + 1);
    settings.key_service = "";
    // Scancode 0 is also what the failed lookup of "Nonsense" returned, so holding it shows that 0
    // is never treated as a key.
    source.keys = {0};
    EXPECT_EQ(read(), 0u) << "an empty key is no key";
    EXPECT_EQ(source.lookups, first + 1) << "an empty text needs no lookup";
}

}  // namespace
}  // namespace qel
