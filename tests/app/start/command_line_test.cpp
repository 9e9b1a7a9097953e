// Tests of the command-line parser: value readers, option effects in order,
// the messages of bad words and values, and the combination checks.
#include "runtime/app/start/command_line.h"
#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/settings/presets/named_presets.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_text.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/player_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <variant>

namespace qel {
namespace {

using testing::other_value;

// Builds the word list the parser takes, with the program's name in front. The parser does not
// read that first word as an option: "qel_port" passes there, while a stray "game.img" after it is
// refused as an unknown option. Tests therefore list just the words a user would type.
std::vector<std::string> line(std::initializer_list<const char*> args) {
    std::vector<std::string> words{"qel_port"};
    for (const char* a : args) words.emplace_back(a);
    return words;
}

// Holds everything one parse leaves behind. The settings start as a default PcSettings, so a
// difference from the defaults that a test finds there was put in by the options on its line.
struct Parsed {
    CommandLineOptions options;
    PcSettings settings;
    ParseOutcome outcome = ParseOutcome::run;
};

// Runs the parser over fresh defaults and returns what it changed. Exceptions pass through to the
// caller, so a line that is expected to be refused needs failure_of or a try block. The settings
// check, the combination checks and the play defaults are not applied here; tests that want them
// call them on the result. The play argument sets the starting defaults and is separate from
// giving the word --play.
Parsed parse(std::initializer_list<const char*> args, bool play = false, const std::string& data_root = "") {
    Parsed p;
    p.options = default_options(play, false, "");
    p.outcome = parse_command_line(line(args), p.options, p.settings, data_root);
    return p;
}

// Turns a refusal into its text, and an accepted line into an empty string, so an option that is
// wrongly accepted shows up as a mismatch with the expected message. The catch takes the base
// class, so the kind of exception is not judged here; the NumberReaders tests do that for the
// number reader.
std::string failure_of(std::initializer_list<const char*> args) {
    try {
        parse(args);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The whole warning list is compared, so the first three cases also prove that different keys
// given side by side raise no warning, empty values included.
TEST(CommandLineSet, AKeyGivenTwiceIsWarnedAboutAndTheLastValueUsed) {
    struct Case {
        std::initializer_list<const char*> args;
        std::vector<std::string> warnings;
    };
    // Each repeat of a key adds one warning that names the value which has just replaced the
    // earlier one. For 640, 700, 800 the first value warns of nothing, the second gives the
    // warning with 700 and the third the one with 800. The fourth case mixes "--set width=640"
    // with "--set=width=800" to show that both spellings count as the same option.
    const Case cases[] = {
        {{"--set", "width=800"}, {}},
        {{"--set", "width=800", "--set", "height=600"}, {}},
        {{"--set", "p1_up=Left Shift", "--set", "key_tilt=", "--set", "p3_coin=Keypad 5", "--set", "width=800"}, {}},
        {{"--set", "width=640", "--set=width=800"}, {"--set gives width more than once; the last value (800) is used"}},
        {{"--set", "width=640", "--set", "width=700", "--set", "width=800"},
         {"--set gives width more than once; the last value (700) is used",
          "--set gives width more than once; the last value (800) is used"}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.options.warnings, c.warnings);
        // Every case ends with width=800, which lets one expectation serve the whole table. A
        // result of 640 or 700 would mean that an earlier value had won.
        EXPECT_EQ(p.settings.width, 800);
    }
}

// The --test-* options fill the run's test hooks, each the seam a test that
// starts the program sets, and nothing else.
TEST(CommandLine, TestHookOptionsFillTheHooks) {
    // The baseline without hook options. Without it, a hook that is on by default would pass the
    // checks below just as well as one the option had switched on.
    const Parsed none = parse({"--play"}, true);
    EXPECT_FALSE(none.options.test_hooks.runnable_clock);
    // An optional keeps "not given" apart from "given with an empty value". The empty
    // --test-quality-env below depends on that difference: a plain string could not show that the
    // option was there.
    EXPECT_FALSE(none.options.test_hooks.quality_ms.has_value());
    // The line mixes values joined by "=" with values in the next word, and puts switches between
    // them, so a switch that swallowed its neighbour would shift the later hooks. The hook values
    // arrive as unchanged text: "30,20" and "w=1280;h=800" are not split by the parser.
    const Parsed p = parse({"--test-runnable-clock", "--test-menu-perf", "w=1280;h=800", "--test-quality-ms=30,20",
                            "--test-quality-env", "", "--test-movie-capture", "/tmp/c", "--test-movie-frames", "2,18",
                            "--test-menu-draft", "/tmp/d.ini", "--test-menu-draft-level", "3", "--test-menu-restart-note",
                            "--test-spfx-dt=0.02", "--test-spfx-reburst", "1.5", "--test-spfx-stop-time"},
                           true);
    const TestHooks& h = p.options.test_hooks;
    EXPECT_TRUE(h.runnable_clock);
    EXPECT_EQ(h.menu_perf, "w=1280;h=800");
    EXPECT_EQ(h.quality_ms, std::optional<std::string>("30,20"));
    EXPECT_EQ(h.quality_env, std::optional<std::string>("")) << "given empty is still given";
    EXPECT_EQ(h.movie_capture, "/tmp/c");
    EXPECT_EQ(h.movie_frames, "2,18");
    EXPECT_EQ(h.menu_draft, "/tmp/d.ini");
    EXPECT_EQ(h.menu_draft_level, "3");
    EXPECT_TRUE(h.menu_restart_note);
    EXPECT_FALSE(none.options.test_hooks.menu_restart_note);
    EXPECT_EQ(h.spfx_dt, "0.02");
    EXPECT_EQ(h.spfx_reburst, "1.5");
    EXPECT_TRUE(h.spfx_stop_time);
    EXPECT_FALSE(none.options.test_hooks.spfx_stop_time);
    EXPECT_TRUE(p.options.play_mode);
    // The 1280 inside --test-menu-perf belongs to the hook's own text. The width of the run must
    // stay what a fresh PcSettings has.
    EXPECT_EQ(p.settings.width, PcSettings{}.width);
}

// Each descriptor is the one source of its setting: its listing line is made
// of its own texts (with its menu row's answer), its default is the default
// record's file value, and --set with its file key reaches its member and
// no other, and the settings file writes the value back under that key.
TEST(CommandLineSet, EveryDescriptorsListingLineFileKeyAndSetAgree) {
    // The listing and the settings file text are made once from the defaults and searched for
    // every catalog entry. The --set part starts from a fresh Parsed for each entry, so one
    // setting's change cannot hide or cause a difference in the next.
    const PcSettings defaults;
    const std::string listing = pc_menu::settings_listing();
    const std::string file = settings_text(defaults);
    // Counts the entries that went through the --set part. The comparison after the loop fails if
    // more entries than the key families are skipped, which the loop itself would pass over in
    // silence.
    std::size_t settable = 0;
    for (const SettingInfo& setting : setting_catalog()) {
        SCOPED_TRACE(setting.key);
        // An entry has a menu row when three things hold together: it names a kind of row, it is
        // not merely stored, and its page belongs to a tab. The rule is worked out here
        // independently, held against has_menu_row, and then decides between "row" and "file only"
        // in the last column of the listing.
        const bool row = setting.menu != MenuRow::none && setting.status != SettingStatus::stored_only &&
                         pc_menu::tab_of_page(setting.page) >= 0;
        EXPECT_EQ(pc_menu::has_menu_row(setting), row);
        const std::string line = std::string("| ") + setting.page + " | " + setting.label + " | `" + setting.key +
                                 "` | " + setting.values + " | " + setting.default_value + " | " +
                                 setting_status_name(setting.status) + " | " + setting.note + " | " +
                                 (row ? "row" : "file only") + " |\n";
        EXPECT_NE(listing.find(line), std::string::npos) << line;
        if (std::holds_alternative<std::monostate>(setting.member)) continue;  // a key family

        // For a per-player setting the first three characters of the catalog key are replaced by
        // "p2_", so the test goes through player 2. The index 1 given to setting_file_text below
        // is that same player counted from zero. Key and index have to change together, or the
        // value would be written for one player and read back from another.
        const std::string key = setting.per_player() ? std::string("p2_") + (setting.key + 3) : setting.key;
        const std::string written = setting_file_text(defaults, setting, 1);
        // An empty value is listed as "(empty)", while the settings file has nothing after its
        // equals sign. That is why the word is swapped in for this comparison and the plain text
        // is used for the file's line.
        EXPECT_EQ(written.empty() ? std::string("(empty)") : written, setting.default_value) << "listed default";
        // The newline in front ties the match to the start of a line, so a key cannot be found as
        // the tail of a longer key. It also means that the setting has to come after at least one
        // other line of the file.
        EXPECT_NE(file.find("\n" + key + "=" + written + "\n"), std::string::npos) << "the file's line";

        // The value has to differ from the default and still pass validate(). With the default
        // itself, a --set that did nothing would satisfy the read-back below.
        const std::string value = other_value(setting, defaults);
        const std::string given = key + "=" + value;
        Parsed p;
        p.options = default_options(false, false, "");
        p.outcome = parse_command_line({"qel_port", "--set", given}, p.options, p.settings, "");
        EXPECT_NO_THROW(p.settings.validate()) << given;
        EXPECT_EQ(setting_file_text(p.settings, setting, 1), value) << given;
        for (const SettingInfo& other : setting_descriptors()) {
            // The changed setting is left out by address, not by key. This works as long as
            // setting_descriptor returns a pointer into the same container that
            // setting_descriptors() hands out; with copies, the changed setting would be compared
            // with its default and fail.
            if (&other == setting_descriptor(key)) continue;
            EXPECT_TRUE(setting_equal(p.settings, defaults, other)) << other.key;
        }
        EXPECT_NE(settings_text(p.settings).find("\n" + given + "\n"), std::string::npos) << given;
        ++settable;
    }
    EXPECT_EQ(settable, setting_catalog().size() - 4);  // all but the four key families
}

// The prefix picks the base: "0x10" is 16, "0X1f" is 1 * 16 + 15 = 31, and the leading zero makes
// "010" octal, so 8 and not 10. The last text is 2^64 - 1, the largest value the reader can
// return.
TEST(NumberReaders, BasesAndBounds) {
    struct Case {
        const char* text;
        std::uint64_t value;
    };
    for (const Case& c : {Case{"100", 100}, Case{"0x10", 16}, Case{"0X1f", 31}, Case{"010", 8}, Case{"0", 0},
                          Case{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(number(c.text), c.value);
    }
    // The bound itself is still accepted; 16385 against the same bound is refused in the next
    // test.
    EXPECT_EQ(bounded("16384", 16384), 16384u);
}

// There are two families of message. An empty text or a minus sign gives "invalid nonnegative
// number", also with a space before the sign, because the standard unsigned conversions skip
// leading space and would wrap -1 round to a huge value. Characters left over after the number
// give "invalid number": "12ab" stops at the a, and "09" is octal, so it stops at the 9.
TEST(NumberReaders, RefusedTexts) {
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case& c : {Case{"", "invalid nonnegative number: "}, Case{"-1", "invalid nonnegative number: -1"},
                          Case{" -1", "invalid nonnegative number:  -1"}, Case{"12ab", "invalid number: 12ab"},
                          Case{"09", "invalid number: 09"}}) {
        SCOPED_TRACE(c.text);
        try {
            // Only std::runtime_error is caught in this loop. The standard conversion's own kinds
            // derive from std::logic_error, so a text that raised one of those would escape and
            // fail the test.
            number(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // No number at all, or one beyond 64 bits: the standard conversion's
    // exception kinds, with a text that says what is wrong.
    try {
        number("abc");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid number: abc");
    }
    try {
        // This is 2^64, one more than the largest value accepted in BasesAndBounds, so the two
        // tests together pin the limit exactly.
        number("18446744073709551616");
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "number beyond 64 bits: 18446744073709551616");
    }
    try {
        // The text is a good number and just one above the bound, so the refusal comes from the
        // bound and not from the number reader. It is a std::runtime_error, like the reader's
        // refusals of malformed text and unlike its out_of_range.
        bounded("16385", 16384);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "value outside supported bounds: 16385");
    }
}

// Every refused word or value: the message names the option, the value and,
// where the reason does not say it, what the option takes.
// One key plays one action of one player, judged over every --set of the
// command line together: two --set options may swap two keys, and a clash
// left at the end is said as the --set that gave the key.
TEST(CommandLine, KeyBindingsAreJudgedOverEverySetTogether) {
    // After the first --set alone, the key A would play both up and left, since A is the default
    // for player 1's left. A check made after each --set would refuse the line there; judged at
    // the end, the second --set has already moved left to W. The first index of key_bindings is
    // the player, the second the action: 0 is up and 2 is left.
    const Parsed swapped = parse({"--set", "p1_up=A", "--set", "p1_left=W"});
    EXPECT_EQ(swapped.settings.key_bindings[0][0], "A");
    EXPECT_EQ(swapped.settings.key_bindings[0][2], "W");
    try {
        // Here left keeps its default A, so the clash stays. The message has to name p1_up=A, the
        // --set that took the key, and not p1_down=X, which merely comes last on the line.
        parse({"--set", "p1_up=A", "--set", "p1_down=X"});
        ADD_FAILURE() << "a clash left at the end is refused";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--set p1_up=A: the key A plays both player 1's left and player 1's up; one key plays one action "
                  "of one player");
    }
}

// The texts are compared in full, so a changed bound, a changed hint or a new preset name has to
// be changed here too. The usual form is option, value, reason and then what is allowed. A value
// that is empty or contains a space is shown in quotes, as in --steps "" and --sharpness "0.5 ",
// so that the reader can see where it begins and ends.
TEST(CommandLine, MessagesOfBadWordsAndValues) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* message;
    };
    // A joined "--width=abc" is reported in the same form as "--width abc". Words that are no
    // option, and switches given a value, are instead quoted as they were typed, as in
    // "--database=x" and "--window=1". The width of 100000 is stopped by the reader's upper bound;
    // a width below 320 gets past the parser and is left to the settings check.
    const Case cases[] = {
        {{"--bogus"}, "unknown option: --bogus (see --help)"},
        {{"game.img"}, "unknown option: game.img (see --help)"},
        {{"--database", "x"}, "unknown option: --database (see --help)"},
        {{"--database=x"}, "unknown option: --database=x (see --help)"},
        {{"--steps"}, "missing value for --steps"},
        {{"--disk"}, "missing value for --disk"},
        {{"--width", "16385"}, "--width 16385: value outside supported bounds: 16385 (allowed: 320-16384 pixels)"},
        {{"--width", "100000"}, "--width 100000: value outside supported bounds: 100000 (allowed: 320-16384 pixels)"},
        {{"--width", "-5"}, "--width -5: invalid nonnegative number: -5 (allowed: 320-16384 pixels)"},
        {{"--width", "abc"}, "--width abc: invalid number: abc (allowed: 320-16384 pixels)"},
        {{"--width=abc"}, "--width abc: invalid number: abc (allowed: 320-16384 pixels)"},
        {{"--height", "1e3"}, "--height 1e3: invalid number: 1e3 (allowed: 240-16384 pixels)"},
        {{"--render-cap", "1001"},
         "--render-cap 1001: value outside supported bounds: 1001 (allowed: 0 (uncapped), 1-1000 frames per second)"},
        {{"--anisotropy", "x"}, "--anisotropy x: invalid number: x (allowed: 1, 2, 4, 8, 16)"},
        {{"--menu-render-test", "100001"},
         "--menu-render-test 100001: value outside supported bounds: 100001 (allowed: 0-100000 frames)"},
        {{"--steps", "-5"},
         "--steps -5: invalid nonnegative number: -5 (allowed: a whole number: decimal, 0x hexadecimal or 0 octal)"},
        {{"--steps", "5x"}, "--steps 5x: invalid number: 5x (allowed: a whole number: decimal, 0x hexadecimal or 0 octal)"},
        {{"--steps", "abc"},
         "--steps abc: invalid number: abc (allowed: a whole number: decimal, 0x hexadecimal or 0 octal)"},
        {{"--steps", "99999999999999999999"},
         "--steps 99999999999999999999: number beyond 64 bits: 99999999999999999999 (allowed: a whole number: "
         "decimal, 0x hexadecimal or 0 octal)"},
        {{"--steps", ""},
         "--steps \"\": invalid nonnegative number:  (allowed: a whole number: decimal, 0x hexadecimal or 0 octal)"},
        {{"--gamma", "1.0a"}, "--gamma 1.0a: invalid --gamma (allowed: 0.5-2.5)"},
        {{"--gamma", "abc"}, "--gamma abc: invalid --gamma (allowed: 0.5-2.5)"},
        {{"--sharpness", "0.5 "}, "--sharpness \"0.5 \": invalid --sharpness (allowed: 0-1)"},
        {{"--scanlines", "1e99"}, "--scanlines 1e99: invalid --scanlines (allowed: 0-0.8)"},
        {{"--volume", "0.5v"}, "--volume 0.5v: invalid volume (allowed: 0-1)"},
        {{"--vsync", "2"}, "--vsync 2: vsync must be 0 or 1"},
        {{"--vsync", "01"}, "--vsync 01: vsync must be 0 or 1"},
        {{"--integer-scale", "yes"}, "--integer-scale yes: --integer-scale must be 0 or 1"},
        {{"--fps-overlay", ""}, "--fps-overlay \"\": --fps-overlay must be 0 or 1"},
        {{"--pause-unfocused", "true"}, "--pause-unfocused true: --pause-unfocused must be 0 or 1"},
        {{"--set", "gamma"}, "--set gamma: --set needs KEY=VALUE"},
        {{"--set", "no_such_key=1"},
         "--set no_such_key=1: unknown settings key: no_such_key (--list-settings lists every key)"},
        {{"--set", "width=wide"}, "--set width=wide: invalid integer: wide (allowed for width: 320-16384 pixels)"},
        // Key names are checked as the window's bindings are, so that
        // --save-settings never keeps one the game would refuse.
        {{"--set", "p1_up=NoSuchKey"},
         "--set p1_up=NoSuchKey: Unknown keyboard binding: NoSuchKey (allowed for p1_up: SDL key name or empty)"},
        {{"--set", "key_tilt=Tilt"},
         "--set key_tilt=Tilt: Unknown keyboard binding: Tilt (allowed for key_tilt: SDL key name or empty)"},
        // Regression: these were taken without a word. A date the board
        // cannot be set to, an empty file name to save to, one key for two
        // players.
        {{"--rtc", "yesterday"},
         "--rtc yesterday: RTC seed must be YYYY-MM-DDTHH:MM:SS (allowed: a date and time such as "
         "2001-02-03T04:05:06)"},
        {{"--rtc", "2001-02-30T04:05:06"},
         "--rtc 2001-02-30T04:05:06: RTC seed is not a valid Gregorian date/time (allowed: a date and time such as "
         "2001-02-03T04:05:06)"},
        {{"--save-settings", ""}, "--save-settings \"\": a file name is needed (allowed: the settings file to write)"},
        {{"--set", "p2_attack=J"},
         "--set p2_attack=J: the key J plays both player 1's attack and player 2's attack; one key plays one action "
         "of one player"},
        // The cabinet switches' keys are bindings too, either way round.
        {{"--set", "p1_start=9"},
         "--set p1_start=9: the key 9 plays both the service credit switch and player 1's start; one key plays one "
         "action of one player"},
        {{"--set", "key_tilt=J"},
         "--set key_tilt=J: the key J plays both player 1's attack and the tilt switch; one key plays one action of "
         "one player"},
        {{"--set", "key_test=Keypad 1"},
         "--set \"key_test=Keypad 1\": the key Keypad 1 plays both player 2's attack and the operator test switch; "
         "one key plays one action of one player"},
        // Keys of older builds that a settings file may still hold are no
        // settings to give.
        {{"--set", "preset=high"},
         "--set preset=high: unknown settings key: preset (no longer a setting; --list-settings lists every key)"},
        {{"--set", "movies=1"},
         "--set movies=1: unknown settings key: movies (no longer a setting; --list-settings lists every key)"},
        {{"--preset", "ultra"},
         "--preset ultra: unknown preset: ultra (allowed: off, low, medium, high, maximum, arcade_original, "
         "arcade_clean, enhanced, enhanced_crt, custom)"},
        {{"--entry", "0x100000000"},
         "--entry 0x100000000: entry exceeds 32-bit address space (allowed: an address from 0 to 0xFFFFFFFF)"},
        {{"--stop-before-pc", "0x80000002"},
         "--stop-before-pc 0x80000002: breakpoint requires an aligned 32-bit PC (allowed: a multiple of 4 from 0 to "
         "0xFFFFFFFC)"},
        {{"--stop-before-pc", "0x100000000"},
         "--stop-before-pc 0x100000000: breakpoint requires an aligned 32-bit PC (allowed: a multiple of 4 from 0 "
         "to 0xFFFFFFFC)"},
        {{"--prepare"}, "--prepare needs --data or --data-dir"},
        {{"--window=1"}, "--window takes no value: --window=1"},
        {{"--help=all"}, "--help takes no value: --help=all"},
        {{"--version=2"}, "--version takes no value: --version=2"},
        {{"--bogus", "--help"}, "unknown option: --bogus (see --help)"},
        {{"--width", "99999", "--help"},
         "--width 99999: value outside supported bounds: 99999 (allowed: 320-16384 pixels)"},
        {{"--steps", "x", "--version"},
         "--steps x: invalid number: x (allowed: a whole number: decimal, 0x hexadecimal or 0 octal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(failure_of(c.args), c.message);
    }
}

// Every option that takes a value takes it after "=" in the same word, with
// the same effect and the same message; a switch refuses a value.
TEST(CommandLine, EveryValueAlsoAfterAnEqualsSign) {
    // Counts the options that proved to take a value. It guards the loop, which would otherwise
    // still pass if every option were mistaken for a switch.
    std::size_t with_value = 0;
    for (const std::string& word : option_words()) {
        // These four words end the parse with an outcome of their own. The word after them is not
        // read, so it would not bring up the "unknown option" message by which the loop recognises
        // a switch.
        if (word == "--help" || word == "-h" || word == "--list-settings" || word == "--version") continue;
        SCOPED_TRACE(word);
        // "7" is a value many options accept, "a=b" shows that the word is split at its first
        // equals sign, and the empty text makes the joined word end in "=". Plenty of options
        // refuse one or more of these; then it is the two messages that have to agree.
        for (const char* value : {"7", "a=b", ""}) {
            SCOPED_TRACE(value);
            const std::vector<std::string> apart = {"qel_port", word, value};
            const std::vector<std::string> joined = {"qel_port", word + "=" + value};
            // Both spellings start from equal options and untouched settings, so every difference
            // found below comes from the spelling alone.
            CommandLineOptions o1 = default_options(false, false, ""), o2 = o1;
            PcSettings s1, s2;
            std::string m1, m2;
            try {
                parse_command_line(apart, o1, s1, "/data");
            } catch (const std::exception& e) {
                m1 = e.what();
            }
            try {
                parse_command_line(joined, o2, s2, "/data");
            } catch (const std::exception& e) {
                m2 = e.what();
            }
            // Tells a switch from an option with a value. A switch does not take the next word, so
            // that word is read as an option itself: "--window 7" fails with "unknown option: 7
            // (see --help)". The joined form "--window=7" has to be refused too, but with its own
            // message, and there is nothing further to compare.
            if (m1 == std::string("unknown option: ") + value + " (see --help)") {
                EXPECT_EQ(m2, word + " takes no value: " + joined[1]);
                continue;
            }
            // Counts an option once, at the first of its three values.
            if (value[0] == '7') ++with_value;
            EXPECT_EQ(m2, m1);
            // The records are compared after a refusal as well as after success. The two spellings
            // must therefore leave the same state behind at the point where they stop, not just
            // give the same message.
            EXPECT_EQ(o2.given_values, o1.given_values);
            EXPECT_TRUE(s2 == s1);
        }
    }
    // The 75 options that take a value: 103 in the table less 28 switches.
    EXPECT_EQ(with_value, 75u);
    // The word is cut at its first equals sign and --set cuts its value at the first one again:
    // "--set=audio_device=A=B" becomes --set with "audio_device=A=B", then the key audio_device
    // with "A=B". Cutting at the last one would lose part of a device name or a path.
    const Parsed p = parse({"--set=audio_device=A=B", "--elf=x=y.elf", "--rtc=2001-02-03T04:05:06"});
    EXPECT_EQ(p.settings.audio_device, "A=B");
    EXPECT_EQ(p.options.program_file, "x=y.elf");
    EXPECT_TRUE(p.options.program_file_given);
    EXPECT_EQ(p.options.rtc_seed, "2001-02-03T04:05:06");
}

// The options whose value names a diagnostic output, which the program's
// background copies are started without, are options of this command line
// that take that value: a name the table lost or misspelt would leave the
// copies writing the file again.
TEST(CommandLine, TheDiagnosticOutputOptionsTakeTheirPath) {
    const std::vector<std::string> words = option_words();
    for (const std::string& option : diagnostic_output_options()) {
        SCOPED_TRACE(option);
        EXPECT_NE(std::find(words.begin(), words.end(), option), words.end());
        CommandLineOptions options = default_options(false, false, "");
        PcSettings settings;
        EXPECT_NO_THROW(parse_command_line({"qel_port", option, "out/file"}, options, settings, "/data"));
        // given_values holds each option with its value as pairs. Finding the exact pair shows
        // that the path was taken as this option's value and kept as typed, not joined to the
        // "/data" root passed in.
        EXPECT_NE(std::find(options.given_values.begin(), options.given_values.end(),
                            std::pair<std::string, std::string>(option, "out/file")),
                  options.given_values.end());
    }
}

// A value the settings check refuses is named with the option that gave it,
// also when a later option of the line is the one at fault.
TEST(CommandLine, SettingsCheckNamesTheOption) {
    // Each line here has to get past the parser, since parse() is called outside the try block;
    // the refusal is expected from validate_run_settings alone. A width of 100 gets that far
    // because the option's reader stops values above 16384 but lets those below 320 through.
    struct Case {
        std::initializer_list<const char*> args;
        const char* message;  // empty: the settings pass
    };
    const Case cases[] = {
        {{"--width", "100"}, "--width 100: resolution outside supported bounds (320x240 to 16384x16384)"},
        {{"--gamma", "3"}, "--gamma 3: gamma must be between 0.5 and 2.5"},
        {{"--gamma=nan"}, "--gamma nan: gamma must be between 0.5 and 2.5"},
        {{"--width", "800", "--height", "100"}, "--height 100: resolution outside supported bounds (320x240 to 16384x16384)"},
        {{"--mode", "big"}, "--mode big: window mode must be windowed, borderless, or fullscreen"},
        {{"--anisotropy", "3"}, "--anisotropy 3: anisotropy must be 1, 2, 4, 8 or 16"},
        {{"--set", "hud_opacity=5"}, "--set hud_opacity=5: hud_opacity must be between 40 and 100"},
        {{"--set", "p4_health=Escape"}, "--set p4_health=Escape: F1 and Escape are reserved for the PC settings menu"},
        {{"--set", "p2_pad_magic=grip"}, "--set p2_pad_magic=grip: unknown gamepad binding: grip"},
        {{"--set", "width=100", "--set", "width=800"}, ""},
        {{"--steps", "5", "--width", "1280"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Parsed p = parse(c.args);
        std::string message;
        try {
            // The check receives the settings of the run, the settings as they were before the
            // command line, and the options with their given values. With "--width 800 --height
            // 100" it has to name --height, although both options feed the same resolution rule.
            // With width=100 followed by width=800 only the end result is judged, and it passes.
            validate_run_settings(p.settings, PcSettings{}, p.options);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
    }
    // Settings that were broken in the file keep the check's own message.
    PcSettings file;
    // A gamma of 9 stands in the file's settings and is unchanged in the run's. No option is to
    // blame, so the message must come without an option in front, even though the line does hold a
    // --width.
    file.gamma = 9.0f;
    const Parsed p = parse({"--width", "800"});
    // The run's settings are put together by hand as the file's plus the 800 from --width. parse()
    // starts from defaults, so its own settings would lack the broken gamma.
    PcSettings run = file;
    run.width = 800;
    try {
        validate_run_settings(run, file, p.options);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "gamma must be between 0.5 and 2.5");
    }
}

// The words are taken from left to right and the first of these options ends the walk. What
// follows is not looked at, so --bogus and "--width x" go unnoticed here. What comes before is
// still checked: MessagesOfBadWordsAndValues has "--width 99999 --help" refused for the width.
TEST(CommandLine, HelpListAndVersionStopTheWalk) {
    EXPECT_EQ(parse({"--help", "--bogus"}).outcome, ParseOutcome::help);
    EXPECT_EQ(parse({"--version", "--bogus"}).outcome, ParseOutcome::version);
    EXPECT_EQ(parse({"--width", "800", "--version"}).outcome, ParseOutcome::version);
    EXPECT_EQ(parse({"-h"}).outcome, ParseOutcome::help);
    EXPECT_EQ(parse({"--steps", "5", "--list-settings", "--width", "x"}).outcome, ParseOutcome::list_settings);
    EXPECT_EQ(parse({"--steps", "5"}).outcome, ParseOutcome::run);
}

TEST(CommandLine, ValuesAndSwitches) {
    const Parsed p = parse({"--steps", "0x20", "--rom-zip=/r/set.zip", "--disk=d.img", "--data=ignored",
                            "--trace-events", "a.csv", "--trace", "b.csv", "--entry", "0x80000000",
                            "--stop-before-pc", "0xA0000000", "--elf-from-disk", "--no-idle-fast-forward",
                            "--eager-bus-clock", "--steps", "7", "--settings", "s.ini", "--play"});
    // --steps appears twice on the line, first as 0x20, which is 32, and then as 7. The later one
    // replaces the earlier.
    EXPECT_EQ(p.options.instruction_budget, 7u);
    EXPECT_EQ(p.options.rom_zip, "/r/set.zip");
    EXPECT_TRUE(p.options.rom_zip_given);
    EXPECT_EQ(p.options.disk_image, "d.img");
    EXPECT_TRUE(p.options.disk_given);
    // --trace-events and --trace write the same trace_file, so the later b.csv stays, and
    // trace_every_instruction is still false after both.
    EXPECT_EQ(p.options.trace_file, "b.csv");
    EXPECT_FALSE(p.options.trace_every_instruction);
    EXPECT_EQ(p.options.entry, 0x80000000u);
    EXPECT_TRUE(p.options.entry_given);
    EXPECT_EQ(p.options.stop_before_pc, 0xA0000000u);
    EXPECT_TRUE(p.options.program_from_disk);
    EXPECT_FALSE(p.options.idle_fast_forward);
    // --eager-bus-clock turns off the bus batching alone; the lazy CPU clock is a separate field
    // and has to stay on.
    EXPECT_FALSE(p.options.quiet_bus_batching);
    EXPECT_TRUE(p.options.lazy_cpu_clock);
}

// An option that needs a value takes the next word whatever it looks like. Here --steps becomes
// the snapshot's name, so the budget keeps its default of 100000 and no "missing value for
// --steps" is raised.
TEST(CommandLine, ValueWordMayLookLikeAnOption) {
    const Parsed p = parse({"--snapshot", "--steps"});
    EXPECT_EQ(p.options.snapshot, "--steps");
    EXPECT_EQ(p.options.instruction_budget, 100000u);
}

TEST(CommandLine, SettingsChangeInCommandLineOrder) {
    // A later preset overrides an earlier display option; a later display
    // option survives an earlier preset.
    const Parsed a = parse({"--gamma", "1.7", "--preset", "arcade_original"});
    // The expected gamma comes from applying the preset to default settings, not from a number
    // written here, so the test holds when the preset's values are tuned.
    PcSettings reference;
    apply_preset(reference, "arcade_original");
    EXPECT_EQ(a.settings.gamma, reference.gamma);
    const Parsed b = parse({"--preset", "arcade_original", "--gamma", "1.7"});
    EXPECT_FLOAT_EQ(b.settings.gamma, 1.7f);
    // A display option given after a preset changes its own field and leaves the preset's name in
    // place; the parser does not turn it into "custom".
    EXPECT_EQ(b.settings.preset, "arcade_original");
}

TEST(CommandLine, DisplayOptionsWriteSettings) {
    // Several values sit exactly on their upper limits: 16384 for the width, 1000 for the frame
    // cap and 16 for the anisotropy. The first two are the last accepted before the 16385 and 1001
    // that are refused elsewhere in these tests.
    const Parsed p = parse({"--width", "16384", "--height", "720", "--mode", "borderless", "--aspect", "stretch",
                            "--joysticks", "49way", "--vsync", "0", "--render-cap", "1000", "--volume", "0.25",
                            "--aa", "fxaa", "--anisotropy", "16", "--renderer-workers", "8", "--integer-scale", "1",
                            "--filter", "nearest", "--refresh-hz", "144", "--sharpness", "0.5", "--scanlines", "0.3",
                            "--fps-overlay", "1", "--pause-unfocused", "1"});
    const PcSettings& s = p.settings;
    EXPECT_EQ(s.width, 16384);
    EXPECT_EQ(s.height, 720);
    EXPECT_EQ(s.window_mode, "borderless");
    EXPECT_TRUE(p.options.window_mode_given);
    EXPECT_EQ(s.aspect_mode, "stretch");
    EXPECT_EQ(s.joystick_mode, "49way");
    EXPECT_FALSE(s.vsync);
    EXPECT_EQ(s.render_cap, 1000u);
    EXPECT_FLOAT_EQ(s.volume, 0.25f);
    EXPECT_EQ(s.anti_aliasing, "fxaa");
    EXPECT_EQ(s.anisotropy, 16u);
    EXPECT_EQ(s.render_workers, 8u);
    EXPECT_TRUE(s.integer_scaling);
    EXPECT_EQ(s.scaling_filter, "nearest");
    EXPECT_EQ(s.fullscreen_refresh, 144u);
    EXPECT_FLOAT_EQ(s.sharpness, 0.5f);
    EXPECT_FLOAT_EQ(s.scanline_strength, 0.3f);
    EXPECT_TRUE(s.show_performance);
    EXPECT_TRUE(s.pause_unfocused);
    // The values also have to be valid together, since validate() judges the complete record and
    // not one option at a time.
    EXPECT_NO_THROW(s.validate());
}

TEST(CommandLine, SetKeepsSecondEqualsSignInValue) {
    // The same rule as for "--set=KEY=VALUE", here with the pair in a word of its own: the key
    // ends at the first equals sign and the rest, with its own equals sign, is the device's name.
    const Parsed p = parse({"--set", "audio_device=Speakers=HDMI"});
    EXPECT_EQ(p.settings.audio_device, "Speakers=HDMI");
}

// For gamma the parser judges just the form: "3" is a number and is stored, while "1.0a" is
// refused at once. The range from 0.5 to 2.5 is checked by validate(), so code that uses parsed
// settings has to run that check first.
TEST(CommandLine, GammaOutsideRangeParsesAndFailsValidation) {
    const Parsed p = parse({"--gamma", "3"});
    EXPECT_THROW(p.settings.validate(), std::runtime_error);
}

TEST(CommandLine, PrepareTakesDiskAndRomSet) {
    // --prepare makes --disk and --rom-zip name the sources of an import. It needs a data
    // directory: this line gets it from the data root given to parse(), the last one in the test
    // from --data-dir, and without either the parser refuses --prepare.
    const Parsed p = parse({"--prepare", "--disk", "a.chd", "--rom-zip", "b.zip"}, false, "/data");
    EXPECT_EQ(p.options.import_disk, "a.chd");
    EXPECT_EQ(p.options.import_roms, "b.zip");
    EXPECT_TRUE(p.options.import_copy);
    EXPECT_NO_THROW(parse({"--prepare", "--data-dir", "/g"}));
}

// Play settings are made in two steps. default_options gives the starting values before the
// command line is read; apply_play_defaults then fills in what the line has left open, and so has
// to run after the parse.
TEST(CommandLine, PlayDefaults) {
    CommandLineOptions play = default_options(true, true, "/x/roms/tolvank.img");
    EXPECT_EQ(play.instruction_budget, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(play.dispatch_exceptions);
    EXPECT_TRUE(play.window_run);
    EXPECT_EQ(play.disk_image, "/x/roms/tolvank.img");
    // With no ROM set located, an empty path makes the fallback name under roms/ the result. The
    // located record at the end of the test shows that a path which is passed in takes its place.
    apply_play_defaults(play, "");
    EXPECT_TRUE(play.interpreter_costs);
    EXPECT_TRUE(play.native_boot);
    EXPECT_TRUE(play.program_from_disk);
    EXPECT_EQ(play.rom_zip, "roms/tolvank.zip");

    CommandLineOptions diagnostic = default_options(false, false, "");
    EXPECT_EQ(diagnostic.instruction_budget, 100000u);
    EXPECT_FALSE(diagnostic.window_run);
    EXPECT_EQ(diagnostic.disk_image, "roms/tolvank.img");

    // The fields are set by hand as a command line would leave them, and each holds back one
    // default: the diagnostic clock keeps interpreter_costs off, a CPU state keeps native_boot
    // off, a given program file keeps program_from_disk off, and a given QSN ROM keeps rom_zip
    // empty although a located set is passed in. Filling these in would bring together options
    // that the combination checks treat as alternatives.
    CommandLineOptions kept = default_options(true, true, "");
    kept.diagnostic_clock = true;
    kept.cpu_state = "cpu.txt";
    kept.program_file_given = true;
    kept.qsn_rom_given = true;
    apply_play_defaults(kept, "/y/roms/tolvank.zip");
    EXPECT_FALSE(kept.interpreter_costs);
    EXPECT_FALSE(kept.native_boot);
    EXPECT_FALSE(kept.program_from_disk);
    EXPECT_EQ(kept.rom_zip, "");
    CommandLineOptions located = default_options(true, true, "");
    apply_play_defaults(located, "/y/roms/tolvank.zip");
    EXPECT_EQ(located.rom_zip, "/y/roms/tolvank.zip");
}

// Every combination check with the arguments that trip it.
TEST(CommandLine, CombinationChecks) {
    // Each case names the one check expected to refuse it, so the table also fixes which function
    // owns which rule.
    struct Case {
        std::initializer_list<const char*> args;
        void (*check)(CommandLineOptions&);
        const char* message;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case. The
    // reference is not const because a check may also fill in options, as check_board_options does
    // for a sound program capture.
    auto run = [](CommandLineOptions& o) { check_run_control_options(o); };
    auto import = [](CommandLineOptions& o) { check_import_options(o); };
    auto save = [](CommandLineOptions& o) { check_save_options(o); };
    auto board = [](CommandLineOptions& o) { check_board_options(o); };
    // A case like "--drc-hotspots --play" depends on the order of calls: play turns
    // interpreter_costs on in apply_play_defaults, which is not run here, so the check still finds
    // the costs missing. Where an option has several partners, as --save-dir has, one of them is
    // enough to trip the rule.
    const Case cases[] = {
        {{"--stop-before-pc-after-cycle", "5"}, run, "--stop-before-pc-after-cycle needs --stop-before-pc"},
        {{"--input-replay-audit", "a"}, run, "input replay audit requires --input-replay"},
        {{"--input-replay", "r", "--settings-menu"}, run, "input replay requires game execution"},
        {{"--drc-hotspots", "--play"}, run,
         "--drc-hotspots requires --interpreter-costs and cannot use --diagnostic-clock"},
        {{"--drc-hotspots", "--interpreter-costs", "--diagnostic-clock"}, run,
         "--drc-hotspots requires --interpreter-costs and cannot use --diagnostic-clock"},
        {{"--import-roms", "a.zip"}, import, "--import-roms and --import-disk go together"},
        {{"--import-disk", "a.chd"}, import, "--import-roms and --import-disk go together"},
        {{"--no-saves", "--save-dir", "s"}, save, "--no-saves and --save-dir are alternatives"},
        {{"--save-dir", "s", "--nvram-image", "n"}, save,
         "--save-dir replaces --disk-overlay, --nvram-image and --save-nvram; do not combine them"},
        {{"--menu-save-test", "m"}, board, "--menu-save-test needs --settings-menu"},
        {{"--menu-render-test", "1"}, board, "--menu-render-test needs --settings-menu"},
        {{"--settings-menu", "--menu-save-test", "m", "--menu-render-test", "3"}, board,
         "--menu-save-test and --menu-render-test are alternatives"},
        {{"--native-boot", "--uart-state", "u"}, board,
         "--native-boot replaces --ram-image, --cpu-state, --nile-state and --uart-state; do not combine them"},
        {{"--elf-from-disk", "--elf", "e"}, board, "--elf-from-disk and --elf are alternatives"},
        {{"--rom-zip", "r", "--qsn-rom", "q"}, board, "--rom-zip and --qsn-rom are alternatives"},
        {{"--virtual-pad-script", "v"}, board, "--virtual-pad-script and --live-input-audit need a window run"},
        {{"--audio-capture", "a.wav"}, board,
         "audio capture requires --qsn-rom or --rom-zip and a positive frame limit"},
        {{"--audio-capture", "a.wav", "--qsn-rom", "q", "--audio-capture-frames", "0"}, board,
         "audio capture requires --qsn-rom or --rom-zip and a positive frame limit"},
        {{"--dsp-profile", "p"}, board, "DSP profile requires --qsn-rom or --rom-zip"},
        {{"--save-sound-program", "s"}, board, "--save-sound-program needs --rom-zip or --qsn-rom"},
        {{"--save-sound-program", "s", "--rom-zip", "r", "--window"}, board,
         "--save-sound-program runs without a window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The parse stays outside the try block. The parser has to accept each of these lines,
        // since it judges words one by one and leaves clashes between options to the checks.
        Parsed p = parse(c.args);
        try {
            c.check(p.options);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The sound program's capture runs the game as play does, unbounded in
// instructions and bounded in guest cycles, unless the command line says.
TEST(CommandLine, SoundProgramCaptureRunsTheGameAsPlayDoes) {
    Parsed p = parse({"--save-sound-program", "s", "--rom-zip", "r", "--disk", "d"});
    // check_board_options does more than check: for a sound program capture it also fills in the
    // way the game is run. The expectations below therefore have to follow this call; straight
    // after the parse the budget would not yet be unbounded.
    check_board_options(p.options);
    EXPECT_EQ(p.options.sound_program, "s");
    // All bits set, 2^64 - 1, is the same value that play uses for its budget. The run is instead
    // held by the cycle bound in the next expectation.
    EXPECT_EQ(p.options.instruction_budget, ~std::uint64_t{0});
    EXPECT_EQ(p.options.cycle_slice, kSoundProgramCycleBound);
    EXPECT_TRUE(p.options.native_boot);
    EXPECT_TRUE(p.options.program_from_disk);
    EXPECT_TRUE(p.options.program_file.empty());
    EXPECT_TRUE(p.options.dispatch_exceptions);
    EXPECT_TRUE(p.options.interpreter_costs);
    EXPECT_FALSE(p.options.play_mode);

    // Whatever the line gives is kept: 5 instructions, 9 cycles and the named program file instead
    // of the one on the disk.
    Parsed bounded = parse({"--save-sound-program", "s", "--qsn-rom", "q", "--steps", "5", "--cycle-budget", "9",
                            "--elf", "e"});
    check_board_options(bounded.options);
    EXPECT_EQ(bounded.options.instruction_budget, 5u);
    EXPECT_EQ(bounded.options.cycle_slice, 9u);
    EXPECT_FALSE(bounded.options.program_from_disk);
    EXPECT_EQ(bounded.options.program_file, "e");
}

TEST(CommandLine, AcceptedCombinations) {
    // A zero counts as not asked for. "--stop-before-pc-after-cycle 0" and "--menu-render-test 0"
    // pass without the option they belong to, while 5 and 1 are refused in CombinationChecks. The
    // last line shows that, together with --prepare, --import-roms does not need --import-disk
    // beside it.
    for (auto args : {std::initializer_list<const char*>{"--stop-before-pc-after-cycle", "0"},
                      {"--menu-render-test", "0"},
                      {"--stop-before-pc", "4", "--stop-before-pc-after-cycle", "9"},
                      {"--window", "--virtual-pad-script", "v"},
                      {"--audio-capture", "a", "--rom-zip", "r"},
                      {"--prepare", "--data-dir", "g", "--import-roms", "a"}}) {
        Parsed p = parse(args);
        // All four checks run on every line, so a line meant for one of them also shows that the
        // other three have no objection.
        EXPECT_NO_THROW(check_run_control_options(p.options));
        EXPECT_NO_THROW(check_import_options(p.options));
        EXPECT_NO_THROW(check_save_options(p.options));
        EXPECT_NO_THROW(check_board_options(p.options));
    }
    Parsed from_disk = parse({"--elf-from-disk"});
    // With the program taken from the disk, the check has to leave program_file empty, so that no
    // default file name competes with it.
    check_board_options(from_disk.options);
    EXPECT_EQ(from_disk.options.program_file, "");
}

TEST(UsageText, LayoutOfOptionLines) {
    const std::string& text = usage_text();
    // It begins by saying what the program is to a player.
    ASSERT_EQ(text.rfind("qel_port plays the arcade game Tolvane Ashkeep on this PC from your own game files.\n"
                         "Usage: qel_port [options]\n",
                         0),
              0u);
    // This has to stop the test, not just record a failure. Without a final newline the last find
    // would return npos, end + 1 would wrap to 0, and the loop would start over from the top for
    // ever.
    ASSERT_EQ(text.back(), '\n');
    std::size_t start = 0, lines = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string row = text.substr(start, end - start);
        start = end + 1;
        ++lines;
        // Option rows are recognised by two spaces and a dash. Headings, prose and continuation
        // lines are counted but not measured.
        if (row.rfind("  -", 0) != 0) continue;
        // The description starts at column 26 or 30, or two spaces after a
        // longer option; option-only lines have no description.
        const std::size_t gap = row.find("  ", 2);
        if (gap == std::string::npos) continue;
        // Single spaces belong to the option part, as in "--save-dir PATH"; the first double space
        // after the indent ends it. The walk then runs to the first letter of the description.
        // Columns count from 0 here, so 25 and 29 are the 26 and 30 named above.
        std::size_t column = gap;
        while (column < row.size() && row[column] == ' ') ++column;
        SCOPED_TRACE(row);
        // Two lines of the text sit one column left of the grid.
        const bool off_grid = row.rfind("  --eager-", 0) == 0;
        EXPECT_TRUE(column == 25 || column == 29 || column == gap + 2 || (off_grid && column == 24)) << column;
    }
    // Counts every line of the text, blank ones included, so adding or removing any line of the
    // help means changing this number.
    EXPECT_EQ(lines, 108u);
    EXPECT_NE(text.find("  --save-dir PATH        "), std::string::npos);
    EXPECT_NE(text.find("\n\nStarted without options, it plays the game in a window;"), std::string::npos);
    EXPECT_EQ(text.find("bring-up executable"), std::string::npos);
    // The --preset line names every preset the option takes.
    const std::size_t preset = text.find("  --preset NAME");
    ASSERT_NE(preset, std::string::npos);
    // Takes everything from the --preset row to the --list-settings row, so preset names on
    // wrapped lines are found too. The two options have to stay in this order in the text.
    const std::string preset_lines = text.substr(preset, text.find("  --list-settings") - preset);
    for (const PresetInfo& p : preset_catalog()) EXPECT_NE(preset_lines.find(p.name), std::string::npos) << p.name;
    EXPECT_NE(preset_lines.find("custom"), std::string::npos);
    EXPECT_EQ(text.find("--generate-option-previews"), std::string::npos);
}

// The words after the option lists are the last a player reads: player
// words, and none of the board's developer notes (they once ended the text
// with the sound board's sink and the video scanout); those notes sit with
// the diagnostic options they belong to.
TEST(UsageText, ItEndsInPlayerWordsAndKeepsTheBoardsNotesWithTheDiagnosticOptions) {
    const std::string& text = usage_text();
    const std::size_t diagnostic = text.find("\nDiagnostic options");
    // The first blank line of the whole text has to be the one after the diagnostic options,
    // because everything behind it is read as the closing words. A blank line put between the
    // option lists would come before the diagnostic heading, and the ASSERT_LT below would stop
    // the test.
    const std::size_t closing = text.find("\n\n");
    ASSERT_NE(diagnostic, std::string::npos);
    ASSERT_NE(closing, std::string::npos);
    ASSERT_LT(diagnostic, closing);
    const std::string player = text.substr(0, diagnostic), end = text.substr(closing + 2);
    std::size_t start = 0;
    int lines = 0;
    while (start < end.size()) {
        const std::size_t stop = end.find('\n', start);
        const std::string line = end.substr(start, stop - start);
        start = stop + 1;
        ++lines;
        EXPECT_EQ(test::player_words_fault(line), "") << line;
    }
    // Keeps the loop from passing on nothing: with empty closing words no line would have been
    // judged at all.
    EXPECT_GE(lines, 2);
    // The words are barred from both the closing part and the rows before the diagnostic heading.
    // The last two expectations then require the board's notes in the diagnostic part, so deleting
    // them does not satisfy the test either.
    for (const char* developer : {"QSN", "scanout", "GPU frame", "sink", "bring-up", "untranslated"}) {
        EXPECT_EQ(end.find(developer), std::string::npos) << developer << " in the closing words:\n" << end;
        EXPECT_EQ(player.find(developer), std::string::npos) << developer << " among the player's options";
    }
    const std::string diagnostics = text.substr(diagnostic, closing - diagnostic);
    EXPECT_NE(diagnostics.find("QSN audio needs it"), std::string::npos);
    EXPECT_NE(diagnostics.find("video timing and scanout"), std::string::npos);
}

// Every option is told once, under the heading of its kind, and the texts
// name the window library and the keys as the program has them.
TEST(UsageText, EveryOptionOnceUnderItsHeading) {
    const std::string& text = usage_text();
    // The option lines of each heading (the lines before the first heading
    // are the play options).
    std::vector<std::pair<std::string, std::string>> option_heading;  // (option word, heading)
    std::string heading = "play";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string row = text.substr(start, end - start);
        start = end + 1;
        // A heading is a line that starts at the margin and ends in a colon, and it is kept with
        // its colon. Other lines at the margin, such as the usage line, leave the current heading
        // as it is.
        if (!row.empty() && row[0] != ' ' && row.back() == ':') heading = row;
        if (row.rfind("  -", 0) != 0) continue;
        // Every word of the line's option part that is an option word.
        const std::size_t gap = row.find("  ", 2);
        // Cuts out what lies between the indent and the next double space, or the rest of the row
        // when there is no description. From "  --save-dir PATH        " this leaves "--save-dir
        // PATH", of which only the word with a dash is recorded. Option names mentioned in a
        // description are thereby not counted as a second telling.
        const std::string options = row.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
        std::size_t at = 0;
        while (at < options.size()) {
            // Splitting at a space or a comma turns ", " into an extra empty word. It does no
            // harm, because an empty word does not start with a dash.
            std::size_t stop = options.find_first_of(" ,", at);
            if (stop == std::string::npos) stop = options.size();
            const std::string word = options.substr(at, stop - at);
            if (word.rfind("-", 0) == 0) option_heading.emplace_back(word, heading);
            at = stop + 1;
        }
    }
    // Answers with the heading of an option, or an empty text when no row tells it, and checks
    // along the way that it is told at most once. The search covers all recorded rows instead of
    // stopping at the first, since otherwise a second telling would go unseen.
    auto heading_of = [&](const std::string& word) {
        std::string found;
        int count = 0;
        for (const auto& [w, h] : option_heading)
            if (w == word) {
                found = h;
                ++count;
            }
        EXPECT_LE(count, 1) << word << " is told more than once";
        return found;
    };
    for (const std::string& word : option_words()) {
        SCOPED_TRACE(word);
        const std::string h = heading_of(word);
        // The test hooks stay accepted but are not a player's options: the
        // help names where they are told instead of listing them.
        if (word == "--generate-option-previews" || word == "--no-saves" || word.rfind("--test-", 0) == 0) {
            EXPECT_EQ(h, "");
            continue;
        }
        EXPECT_NE(h, "") << "not in the usage text";
    }
    for (const char* word : {"--import-roms", "--import-disk", "--prepare", "--import-copy", "--data-dir",
                             "--import-screen"})
        EXPECT_EQ(heading_of(word), "Import of the game files:") << word;
    // These headings are compared by their beginning, as is the diagnostic one, so the words after
    // it can change freely. The import heading above is compared whole, with its colon.
    for (const char* word : {"--set", "--preset", "--width", "--gamma", "--settings"})
        EXPECT_EQ(heading_of(word).rfind("PC settings", 0), 0u) << word;
    EXPECT_EQ(heading_of("--disk"), "play");
    EXPECT_EQ(heading_of("--steps").rfind("Diagnostic options", 0), 0u);
    // Looks for a row that begins with a test hook. The closing sentence that mentions the --test-
    // prefix is required two lines further on, so a search for the bare prefix would contradict
    // it.
    EXPECT_EQ(text.find("\n  --test-"), std::string::npos);
    EXPECT_EQ(text.find("Test hooks"), std::string::npos);
    EXPECT_NE(text.find("--test- steer the project's own tests; docs/switches.md tells them."), std::string::npos);
    EXPECT_EQ(text.find("SDL3"), std::string::npos);
    EXPECT_NE(text.find("Open SDL2 window"), std::string::npos);
    // The line break and the indent of the second row are part of the expected text, so rewrapping
    // this note fails the test even when its words stay the same.
    EXPECT_NE(text.find("In game: F1 or controller Guide opens settings and pauses; Escape or\n"
                        "                         controller Start opens the pause menu"),
              std::string::npos);
}

}  // namespace
}  // namespace qel
