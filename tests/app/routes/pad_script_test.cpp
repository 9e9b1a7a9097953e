// Virtual pad script: the reader's rules (with the line of every refusal)
// and a run's schedule over a recording driver: absolute events wait for
// the guest time, relative ones for wall-clock delays, the pads attached at
// start, attach and detach lines, dropped inputs and host actions.
#include "runtime/app/routes/pad_script.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

namespace qel {
namespace {

using namespace std::chrono_literals;

// The reader tests turn script text into events, or into the text of the refusal, and compare it.
// The schedule tests parse a script into a run, attach the pads and then call step with chosen
// guest times and clock points, so nothing really waits. What the run does shows in two places:
// the driver's list of calls, in order, and the lines written to the output stream. Pads are
// attached before the first step, because inputs go to the ids the driver gave out then or later.
std::vector<PadScriptEvent> parse(const std::string& text) {
    std::istringstream in(text);
    return parse_pad_script(in);
}

// A script that is accepted gives a fixed text, so a missing refusal shows up as a plain mismatch.
// Exceptions of other kinds pass through.
std::string parse_error(const std::string& text) {
    try {
        parse(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(PadScriptReader, ReadsEveryVerbAndItsFields) {
    const auto events = parse(
        "# a comment\n"
        "\n"
        "100 button south 1\n"
        "+50 button guide 0 pad2\n"
        "0x100 axis lefty -32768 pad4 anything after the pad\n"
        "300 attach xbox 0 pad3\n"
        "0500 detach - 0\n"
        "400 host players 0\n");
    // Eight lines, less the comment and the empty one.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].time, 100u);
    EXPECT_FALSE(events[0].relative);
    EXPECT_EQ(events[0].code, 0);
    EXPECT_EQ(events[0].value, 1);
    // Pads count from 0 here, so a line that names no pad means pad1 and pad2 is stored as 1.
    EXPECT_EQ(events[0].pad, 0);
    EXPECT_TRUE(events[1].relative);
    EXPECT_EQ(events[1].time, 50u);
    EXPECT_EQ(events[1].code, 5) << "guide is the script's own token";
    EXPECT_EQ(events[1].pad, 1);
    EXPECT_EQ(events[2].time, 256u);
    EXPECT_EQ(events[2].kind, PadScriptEvent::Kind::axis);
    EXPECT_EQ(events[2].code, 1);
    EXPECT_EQ(events[2].value, -32768);
    // Text after the pad name is ignored.
    EXPECT_EQ(events[2].pad, 3);
    EXPECT_EQ(events[3].attach, 1);
    EXPECT_EQ(events[3].style, "xbox");
    EXPECT_EQ(events[3].pad, 2);
    // attach is 1 for an attach line and -1 for a detach line.
    EXPECT_EQ(events[4].attach, -1);
    // 0500 is 5 * 64 = 320, which keeps the times rising between 300 and 400.
    EXPECT_EQ(events[4].time, 320u) << "a leading 0 is octal";
    EXPECT_EQ(events[5].host_action, "players");
    EXPECT_TRUE(parse("# only comments\n\n#\n").empty());
}

TEST(PadScriptReader, RefusesBadLinesWithTheirLineNumbers) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"   \n", "virtual pad script line 1: bad virtual pad script line:    "},
        {"\r\n", "virtual pad script line 1: bad virtual pad script line: \r"},
        {"# ok\n100 button south\n", "virtual pad script line 2: bad virtual pad script line: 100 button south"},
        {"100 button south x\n", "virtual pad script line 1: bad virtual pad script line: 100 button south x"},
        {"100 button SOUTH 1\n", "virtual pad script line 1: unknown virtual pad button: SOUTH"},
        {"100 axis leftx 40000\n", "virtual pad script line 1: bad virtual pad script line: 100 axis leftx 40000"},
        {"100 axis rightx 5\n", "virtual pad script line 1: bad virtual pad script line: 100 axis rightx 5"},
        {"100 press south 1\n", "virtual pad script line 1: bad virtual pad script line: 100 press south 1"},
        {"100 button south 1 pad5\n", "virtual pad script line 1: bad virtual pad name (pad1-pad4): 100 button south 1 pad5"},
        {"-5 button south 1\n", "virtual pad script line 1: invalid nonnegative number: -5"},
        {"+-5 button south 1\n", "virtual pad script line 1: invalid nonnegative number: -5"},
        {"10ms button south 1\n", "virtual pad script line 1: invalid number: 10ms"},
        {"100 button south 1\n50 button south 0\n", "virtual pad script line 2: virtual pad script times must not decrease"},
        {"100 button south 1\n1 button south 0\n", "virtual pad script line 2: virtual pad script times must not decrease"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
    // A relative event between absolute ones is not compared.
    EXPECT_EQ(parse("100 button south 1\n+50 button south 0\n").size(), 2u);
    // 60 is below 100 but accepted, since the relative line stands between them; without it the
    // same drop is refused, as in the table.
    EXPECT_EQ(parse("100 button south 1\n+50 button south 0\n60 button east 1\n").size(), 3u);
}

TEST(PadScriptReader, BoundsTheLineLengthAndReportsAMissingFile) {
    // The start of the line alone is 17 characters, so the whole is over the limit by that much.
    // The x's would also be a bad pad name, so the message shows that the length is checked first.
    const std::string long_line = "1 button south 1 " + std::string(kPadScriptLineLimit, 'x') + "\n";
    // rfind with position 0 only matches at the start, so the limit's value need not be spelled
    // out.
    EXPECT_EQ(parse_error("1 button south 1\n" + long_line).rfind("virtual pad script line 2: line longer than", 0),
              0u);
    // The last line needs no newline; the file ends there.
    EXPECT_EQ(parse("1 button south 1\n2 button south 0").size(), 2u);
    try {
        load_pad_script("/nonexistent/pads.txt");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot open virtual pad script: /nonexistent/pads.txt");
    }
}

// Records what the script asks; ids count from 1.
struct RecordingDriver : VirtualPadDriver {
    // The parentheses set a call without a style apart from a script that names the style
    // "generic".
    std::uint32_t attach_virtual_gamepad() override { return attach_virtual_gamepad("(generic)"); }
    std::uint32_t attach_virtual_gamepad(const std::string& style) override {
        calls.push_back("attach " + style);
        // Ids are never used again after a detach, so a pad attached later can be told from the
        // one it replaces. None is 0, which the run uses for no pad.
        return ++last_id;
    }
    void detach_virtual_gamepad(std::uint32_t id) override { calls.push_back("detach " + std::to_string(id)); }
    void set_virtual_button(std::uint32_t id, int button, bool down) override {
        calls.push_back("button " + std::to_string(id) + " " + std::to_string(button) + (down ? " down" : " up"));
    }
    void set_virtual_axis(std::uint32_t id, int axis, int value) override {
        calls.push_back("axis " + std::to_string(id) + " " + std::to_string(axis) + " " + std::to_string(value));
    }
    // The call is recorded before the throw, so a failing action still appears in the list.
    void open_host_screen(const std::string& name) override {
        calls.push_back("host " + name);
        if (name != "players") throw std::runtime_error("unknown action " + name);
    }
    // These fixed values are what the event lines print as focused=1, menu_open=0 and
    // release_pending=1.
    Diagnostics input_diagnostics() override { return {true, false, true}; }
    std::uint32_t last_id = 0;
    std::vector<std::string> calls;
};

// The order of the members matters: run is built last because its constructor is given the driver,
// the stream and the start point, which must exist by then. A bad script throws from this
// constructor.
struct ScriptRun {
    explicit ScriptRun(const std::string& text) : run(parse(text), driver, out, start) {}
    RecordingDriver driver;
    std::ostringstream out;
    // The clock's epoch serves as the start; the tests add their own offsets to it.
    PadScriptRun::Clock::time_point start{};
    PadScriptRun run;
};

TEST(PadScriptSchedule, AbsoluteEventsWaitForTheGuestAndRelativeOnesForTheClock) {
    ScriptRun s("100 button south 1\n+50 button south 0\n200 axis leftx -5\n");
    // With false, one pad without a style is attached.
    s.run.attach_at_start(false, "");
    EXPECT_EQ(s.out.str(), "Diagnostic virtual gamepads attached: 1; 3 scripted events\n");
    // A whole second of clock time does not help an absolute event whose guest time is one short.
    s.run.step(99, s.start + 1s);
    EXPECT_EQ(s.driver.calls, std::vector<std::string>{"attach (generic)"});
    s.run.step(100, s.start + 2s);   // the press; the release waits 50 ms of the clock
    s.run.step(300, s.start + 2s + 49ms);
    EXPECT_EQ(s.driver.calls.size(), 2u) << "the axis waits behind the release, although its guest time passed";
    // The 50 ms count from the pass that ran the press, at 2 s, not from the run's start. The axis
    // event follows in the same pass, since its guest time 200 has long gone by.
    s.run.step(300, s.start + 2s + 50ms);
    EXPECT_EQ(s.driver.calls,
              (std::vector<std::string>{"attach (generic)", "button 1 0 down", "button 1 0 up", "axis 1 0 -5"}));
    EXPECT_TRUE(s.run.finished());
    EXPECT_NE(s.out.str().find("Virtual pad 1 event at guest ms 100: button 0 = 1; window focused=1 menu_open=0 "
                               "release_pending=1\n"),
              std::string::npos)
        << s.out.str();
    // The line gives the guest time of the pass, 300, not the 200 written in the script.
    EXPECT_NE(s.out.str().find("Virtual pad 1 event at guest ms 300: axis 0 = -5;"), std::string::npos);
}

// The run's guest clock restarts from nought at a party's synchronization
// or a board reset; the script's time goes on from where it was, so an
// event 35 guest seconds on comes 35 guest seconds on, not once the new
// clock has caught up with the old.
TEST(PadScriptSchedule, TheScriptsGuestTimeGoesOnAcrossARestartOfTheRunsClock) {
    // Cycles in one guest millisecond: 1000 * kMs reads as guest ms 1000 below.
    constexpr std::uint64_t kMs = 250000;
    ScriptRun s("1000 button south 1\n1300 button south 0\n2000 button east 1\n");
    s.run.attach_at_start(false, "");
    s.run.step_at_cycles(600 * kMs, s.start);
    s.run.step_at_cycles(1000 * kMs, s.start);  // the press
    EXPECT_EQ(s.run.guest_ms(), 1000u);
    // The count falls from 1000 ms to 50 ms. A lower count than before is taken as a restart, and
    // the new count is added to the time reached: 1000 + 50.
    s.run.step_at_cycles(50 * kMs, s.start);    // restarted: 50 ms passed since
    EXPECT_EQ(s.run.guest_ms(), 1050u);
    s.run.step_at_cycles(299 * kMs, s.start);
    EXPECT_EQ(s.driver.calls.size(), 2u) << "the release waits for guest ms 1300";
    // 1000 + 300 = 1300, just enough for the release.
    s.run.step_at_cycles(300 * kMs, s.start);
    EXPECT_EQ(s.driver.calls, (std::vector<std::string>{"attach (generic)", "button 1 0 down", "button 1 0 up"}));
    // This step is needed for the restart to be seen: a jump from 300 straight to 700 would look
    // like the same clock going on and give 1700. From nought it gives 1300 + 700 = 2000.
    s.run.step_at_cycles(0, s.start);            // restarted again, at once
    s.run.step_at_cycles(700 * kMs, s.start);
    EXPECT_EQ(s.run.guest_ms(), 2000u);
    EXPECT_TRUE(s.run.finished());
    EXPECT_NE(s.out.str().find("Virtual pad 1 event at guest ms 2000: button 1 = 1;"), std::string::npos) << s.out.str();
}

// However much guest time passes between two passes, a button's press and
// its release come in different passes, in the script's order: the host
// sees every press. Other buttons and the stick go on in the same pass.
TEST(PadScriptSchedule, APressAndItsReleaseNeverShareAPass) {
    ScriptRun s(
        "10 button south 1\n20 axis leftx 5\n30 button east 1\n40 button south 0\n60 button east 0\n"
        "70 button south 1\n80 axis leftx -5\n");
    s.run.attach_at_start(false, "");
    // All seven events are due at once. The pass stops at the first event for a button it has
    // already changed, here the release written for guest ms 40.
    s.run.step(1000);
    EXPECT_EQ(s.driver.calls, (std::vector<std::string>{"attach (generic)", "button 1 0 down", "axis 1 0 5",
                                                        "button 1 1 down"}))
        << "south's release waits for the next pass, and everything after it";
    // The guest time stays the same; it is the new pass that lets the release through.
    s.run.step(1000);
    EXPECT_EQ(s.driver.calls.size(), 6u) << "south and east up; south's next press waits again";
    s.run.step(1000);
    EXPECT_TRUE(s.run.finished());
    EXPECT_EQ(s.driver.calls, (std::vector<std::string>{"attach (generic)", "button 1 0 down", "axis 1 0 5",
                                                        "button 1 1 down", "button 1 0 up", "button 1 1 up",
                                                        "button 1 0 down", "axis 1 0 -5"}));
    EXPECT_NE(s.out.str().find("Virtual pad 1 event at guest ms 1000: button 0 = 0;"), std::string::npos);
}

TEST(PadScriptSchedule, TheFirstRelativeDelayCountsFromTheRunStart) {
    ScriptRun s("+100 button east 1\n");
    s.run.attach_at_start(false, "");
    // The guest time stays at 0 throughout: a relative event looks at the clock alone, and is due
    // exactly when its delay is reached.
    s.run.step(0, s.start + 99ms);
    EXPECT_FALSE(s.run.finished());
    s.run.step(0, s.start + 100ms);
    EXPECT_TRUE(s.run.finished());
}

TEST(PadScriptSchedule, PadsAtStartFollowTheListInOrder) {
    struct Case {
        const char* list;
        std::vector<std::string> calls;
        std::uint32_t primary;
    };
    // Empty items are skipped and at most four pads are attached, so "e" is dropped. The primary
    // pad is the first id given out, or 0 when the list names none; an empty result does not fall
    // back to a generic pad.
    const Case cases[] = {
        {"xbox,,playstation", {"attach xbox", "attach playstation"}, 1},
        {"generic", {"attach generic"}, 1},
        {"a,b,c,d,e", {"attach a", "attach b", "attach c", "attach d"}, 1},
        {",,", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ScriptRun s("");
        s.run.attach_at_start(true, c.list);
        EXPECT_EQ(s.driver.calls, c.calls);
        EXPECT_EQ(s.run.primary_pad(), c.primary);
        EXPECT_EQ(s.out.str(), "Diagnostic virtual gamepads attached: " + std::to_string(c.calls.size()) +
                                   "; 0 scripted events\n");
    }
}

TEST(PadScriptSchedule, AttachDetachAndDroppedInputs) {
    ScriptRun s(
        "10 attach xbox 0\n"          // pad1 is there already: nothing attached
        "20 attach xbox 0 pad2\n"
        "30 button south 1\n"         // no PAD: pad1
        "40 button south 1 pad2\n"
        "50 detach - 0\n"             // pad1 goes: the primary pad is 0
        "60 button south 0 pad3\n"    // pad3 has no entry: the primary pad, none: dropped
        "70 button south 0\n"         // pad1's entry is 0: dropped
        "80 attach default 0\n"
        "90 button south 0 pad4\n");  // no entry: the primary pad, pad1 again
    s.run.attach_at_start(false, "");
    // One pass runs the whole script. The releases at 60 and 70 are dropped and the one at 90 goes
    // to id 3, which had no press in this pass, so none of them has to wait.
    s.run.step(1000);
    EXPECT_EQ(s.driver.calls,
              (std::vector<std::string>{"attach (generic)", "attach xbox", "button 1 0 down", "button 2 0 down",
                                        "detach 1", "attach (generic)", "button 3 0 up"}));
    const std::string out = s.out.str();
    // The line is written although pad1 was already there and the driver got no attach call for
    // it.
    EXPECT_NE(out.find("Virtual pad script: pad1 attached (xbox) at guest ms 1000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Virtual pad script: pad2 attached (xbox) at guest ms 1000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Virtual pad script: pad1 detached at guest ms 1000\n"), std::string::npos) << out;
    // The line names the script's pad, 4, although the input went to id 3.
    EXPECT_NE(out.find("Virtual pad 4 event at guest ms 1000: button 0 = 0;"), std::string::npos) << out;
    EXPECT_EQ(out.find("Virtual pad 3 event"), std::string::npos) << "a dropped event leaves no line";
    // The new pad took the place pad1 had left, so id 3 stands first and pad2 keeps id 2.
    EXPECT_EQ(s.run.pad_ids(), (std::vector<std::uint32_t>{3, 2}));
}

TEST(PadScriptSchedule, AFailingHostActionIsReportedAndTheScriptGoesOn) {
    ScriptRun s("500 host players 0\n600 host nosuch 0\n700 button east 1\n");
    s.run.attach_at_start(false, "");
    // One short of the first event, so only the attach at the start is recorded.
    s.run.step(499);
    EXPECT_EQ(s.driver.calls.size(), 1u);
    s.run.step(800);
    EXPECT_TRUE(s.run.finished());
    // The failed action writes its error and then the same line as a successful one, and the
    // button after it still runs in the same pass.
    EXPECT_EQ(s.out.str(),
              "Diagnostic virtual gamepads attached: 1; 3 scripted events\n"
              "Virtual pad script: host action players at guest ms 800\n"
              "Host action nosuch failed: unknown action nosuch\n"
              "Virtual pad script: host action nosuch at guest ms 800\n"
              "Virtual pad 1 event at guest ms 800: button 1 = 1; window focused=1 menu_open=0 release_pending=1\n");
}

// A pad failure ends the pass with the event consumed, so it is never
// executed twice.
TEST(PadScriptSchedule, APadFailurePropagatesOnce) {
    // Only the button call fails, so attaching the pad at the start still works.
    struct Failing : RecordingDriver {
        void set_virtual_button(std::uint32_t, int, bool) override {
            throw std::runtime_error("unknown virtual controller");
        }
    };
    Failing driver;
    std::ostringstream out;
    PadScriptRun run(parse("1 button south 1\n2 button south 0\n"), driver, out);
    run.attach_at_start(false, "");
    EXPECT_THROW(run.step(5), std::runtime_error);
    // The position moves past an event before the driver's error leaves the pass, so the next step
    // would begin with the release.
    EXPECT_EQ(run.next_event(), 1u);
}

}  // namespace
}  // namespace qel
