// Tests of the command-line parser: value readers, option effects in order,
// the messages of bad words and values, and the combination checks.
#include "runtime/app/command_line.h"
#include "runtime/settings/presets/named_presets.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace qel {
namespace {

// Puts the program's name in front, as argv has it: the parser takes the options from the second
// word on, so a list without that first word would lose its first option.
std::vector<std::string> line(std::initializer_list<const char*> args) {
    std::vector<std::string> words{"qel_port"};
    for (const char* a : args) words.emplace_back(a);
    return words;
}

// Everything one parse writes. The results fall in two places: display and sound options change
// `settings`, the rest changes `options`, and `outcome` tells whether the walk ran to its end or
// stopped at a help or list word.
struct Parsed {
    CommandLineOptions options;
    PcSettings settings;
    ParseOutcome outcome = ParseOutcome::run;
};

// Parses over the defaults, so a field no argument touches keeps its default value (an instruction
// budget of 100000 without `play`). Neither apply_play_defaults nor the check_... functions are
// called here; a test that needs them calls them on the result. A refused argument leaves as an
// exception.
Parsed parse(std::initializer_list<const char*> args, bool play = false, const std::string& data_root = "") {
    Parsed p;
    p.options = default_options(play, false, "");
    p.outcome = parse_command_line(line(args), p.options, p.settings, data_root);
    return p;
}

// Gives the message of the exception a parse ends with, or an empty text when the arguments are
// accepted, so an expected message must not be empty. It catches std::exception because the number
// readers also throw types that are not runtime errors.
std::string failure_of(std::initializer_list<const char*> args) {
    try {
        parse(args);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(NumberReaders, BasesAndBounds) {
    struct Case {
        const char* text;
        std::uint64_t value;
    };
    // The prefix chooses the base: 0x or 0X is hexadecimal and a leading 0 is octal, so "010" is
    // 8, not 10. The last row is the largest 64-bit value, 2^64 - 1.
    for (const Case& c : {Case{"100", 100}, Case{"0x10", 16}, Case{"0X1f", 31}, Case{"010", 8}, Case{"0", 0},
                          Case{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(number(c.text), c.value);
    }
    // The limit itself is accepted; 16385 against the same limit is refused in the next test.
    EXPECT_EQ(bounded("16384", 16384), 16384u);
}

TEST(NumberReaders, RefusedTexts) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A minus sign is refused even behind a space, since the standard unsigned conversions would
    // accept it and wrap the value round to a huge number. "09" counts as octal, where 9 is no
    // digit, so it fails like "12ab", with text left over.
    for (const Case& c : {Case{"", "invalid nonnegative number: "}, Case{"-1", "invalid nonnegative number: -1"},
                          Case{" -1", "invalid nonnegative number:  -1"}, Case{"12ab", "invalid number: 12ab"},
                          Case{"09", "invalid number: 09"}}) {
        SCOPED_TRACE(c.text);
        try {
            number(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Text without any digit, and 2^64, one past the largest value, come out as the standard
    // library's own exception types. Both derive from std::logic_error, so a handler for
    // std::runtime_error alone would miss them.
    EXPECT_THROW(number("abc"), std::invalid_argument);
    EXPECT_THROW(number("18446744073709551616"), std::out_of_range);
    try {
        bounded("16385", 16384);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "value outside supported bounds: 16385");
    }
}

TEST(CommandLine, MessagesOfBadWordsAndValues) {
    struct Case {
        // An initializer_list does not own its words. Here their arrays live as long as `cases`,
        // which is initialized in place; rows copied into a container from a temporary list would
        // be left pointing at dead arrays.
        std::initializer_list<const char*> args;
        const char* message;
    };
    // Rows to keep in mind: a value is taken even if it starts with a dash, so "-5" is a bad
    // number and not an unknown option; switches compare text, so "01" is not 1; 0x80000002 is no
    // multiple of 4, and 0x100000000 is one past 32 bits. In the last two rows the error stands
    // before --help and wins, because the words are read from left to right.
    const Case cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"game.img"}, "unknown option: game.img"},
        {{"--database", "x"}, "unknown option: --database"},
        {{"--steps"}, "missing value for --steps"},
        {{"--disk"}, "missing value for --disk"},
        {{"--width", "16385"}, "value outside supported bounds: 16385"},
        {{"--menu-render-test", "100001"}, "value outside supported bounds: 100001"},
        {{"--steps", "-5"}, "invalid nonnegative number: -5"},
        {{"--steps", "5x"}, "invalid number: 5x"},
        {{"--gamma", "1.0a"}, "invalid --gamma"},
        {{"--sharpness", "0.5 "}, "invalid --sharpness"},
        {{"--volume", "0.5v"}, "invalid volume"},
        {{"--vsync", "2"}, "vsync must be 0 or 1"},
        {{"--vsync", "01"}, "vsync must be 0 or 1"},
        {{"--integer-scale", "yes"}, "--integer-scale must be 0 or 1"},
        {{"--fps-overlay", ""}, "--fps-overlay must be 0 or 1"},
        {{"--pause-unfocused", "true"}, "--pause-unfocused must be 0 or 1"},
        {{"--set", "gamma"}, "--set needs KEY=VALUE"},
        {{"--set", "no_such_key=1"}, "unknown settings key: no_such_key"},
        {{"--entry", "0x100000000"}, "entry exceeds 32-bit address space"},
        {{"--stop-before-pc", "0x80000002"}, "breakpoint requires an aligned 32-bit PC"},
        {{"--stop-before-pc", "0x100000000"}, "breakpoint requires an aligned 32-bit PC"},
        {{"--prepare"}, "--prepare needs --data or --data-dir"},
        {{"--bogus", "--help"}, "unknown option: --bogus"},
        {{"--width", "99999", "--help"}, "value outside supported bounds: 99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(failure_of(c.args), c.message);
    }
}

TEST(CommandLine, HelpAndListStopTheWalk) {
    // Words after the stopping one are not looked at: --bogus here and the bad width below would
    // otherwise throw.
    EXPECT_EQ(parse({"--help", "--bogus"}).outcome, ParseOutcome::help);
    EXPECT_EQ(parse({"-h"}).outcome, ParseOutcome::help);
    EXPECT_EQ(parse({"--steps", "5", "--list-settings", "--width", "x"}).outcome, ParseOutcome::list_settings);
    EXPECT_EQ(parse({"--steps", "5"}).outcome, ParseOutcome::run);
}

TEST(CommandLine, ValuesAndSwitches) {
    const Parsed p = parse({"--steps", "0x20", "--rom-zip=/r/set.zip", "--disk=d.img", "--data=ignored",
                            "--trace-events", "a.csv", "--trace", "b.csv", "--entry", "0x80000000",
                            "--stop-before-pc", "0xA0000000", "--elf-from-disk", "--no-idle-fast-forward",
                            "--eager-bus-clock", "--steps", "7", "--settings", "s.ini", "--play"});
    // The second --steps replaces the first, 0x20 (32).
    EXPECT_EQ(p.options.instruction_budget, 7u);
    EXPECT_EQ(p.options.rom_zip, "/r/set.zip");
    EXPECT_TRUE(p.options.rom_zip_given);
    EXPECT_EQ(p.options.disk_image, "d.img");
    // The path alone cannot tell a user's choice from a default, as disk_image has a default path
    // too; the separate flag records that the option was given.
    EXPECT_TRUE(p.options.disk_given);
    EXPECT_EQ(p.options.trace_file, "b.csv");
    EXPECT_FALSE(p.options.trace_every_instruction);
    EXPECT_EQ(p.options.entry, 0x80000000u);
    EXPECT_TRUE(p.options.entry_given);
    EXPECT_EQ(p.options.stop_before_pc, 0xA0000000u);
    EXPECT_TRUE(p.options.program_from_disk);
    EXPECT_FALSE(p.options.idle_fast_forward);
    EXPECT_FALSE(p.options.quiet_bus_batching);
    // --eager-bus-clock must leave the CPU clock's setting alone.
    EXPECT_TRUE(p.options.lazy_cpu_clock);
}

TEST(CommandLine, ValueWordMayLookLikeAnOption) {
    // The word after an option that needs a value is its value, whatever it looks like. Were
    // --steps read as an option here, the parse would fail for want of a number; instead the
    // budget keeps its default.
    const Parsed p = parse({"--snapshot", "--steps"});
    EXPECT_EQ(p.options.snapshot, "--steps");
    EXPECT_EQ(p.options.instruction_budget, 100000u);
}

TEST(CommandLine, SettingsChangeInCommandLineOrder) {
    // A later preset overrides an earlier display option; a later display
    // option survives an earlier preset.
    const Parsed a = parse({"--gamma", "1.7", "--preset", "arcade_original"});
    // The expected gamma comes from applying the preset directly, so the test holds when the
    // preset's numbers change.
    PcSettings reference;
    apply_preset(reference, "arcade_original");
    EXPECT_EQ(a.settings.gamma, reference.gamma);
    const Parsed b = parse({"--preset", "arcade_original", "--gamma", "1.7"});
    EXPECT_FLOAT_EQ(b.settings.gamma, 1.7f);
    // A display option given after the preset changes its one value and leaves the preset's name
    // in place.
    EXPECT_EQ(b.settings.preset, "arcade_original");
}

TEST(CommandLine, DisplayOptionsWriteSettings) {
    const Parsed p = parse({"--width", "16384", "--height", "720", "--mode", "borderless", "--aspect", "stretch",
                            "--joysticks", "49way", "--vsync", "0", "--render-cap", "1000", "--volume", "0.25",
                            "--aa", "fxaa", "--anisotropy", "16", "--renderer-workers", "8", "--integer-scale", "1",
                            "--filter", "nearest", "--refresh-hz", "144", "--sharpness", "0.5", "--scanlines", "0.3",
                            "--fps-overlay", "1", "--pause-unfocused", "1"});
    const PcSettings& s = p.settings;
    // The largest width the parser takes; 16385 is refused in the table of bad values.
    EXPECT_EQ(s.width, 16384);
    EXPECT_EQ(s.height, 720);
    EXPECT_EQ(s.window_mode, "borderless");
    // The mode goes to the settings, and the options note that the command line chose it.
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
    EXPECT_NO_THROW(s.validate());
}

TEST(CommandLine, SetKeepsSecondEqualsSignInValue) {
    // Only the first equals sign parts key from value: the key is audio_device and the rest,
    // Speakers=HDMI, stays whole.
    const Parsed p = parse({"--set", "audio_device=Speakers=HDMI"});
    EXPECT_EQ(p.settings.audio_device, "Speakers=HDMI");
}

TEST(CommandLine, GammaOutsideRangeParsesAndFailsValidation) {
    // The parser refuses text that is no number, such as 1.0a, but not a number outside the
    // setting's range. That is left to validate(), so a caller has to run it after the parse.
    const Parsed p = parse({"--gamma", "3"});
    EXPECT_THROW(p.settings.validate(), std::runtime_error);
}

TEST(CommandLine, PrepareTakesDiskAndRomSet) {
    // With --prepare the disk and ROM set name the files to import. The "/data" root passed in
    // meets the need for a data folder; with an empty root and no folder option, --prepare alone
    // is refused.
    const Parsed p = parse({"--prepare", "--disk", "a.chd", "--rom-zip", "b.zip"}, false, "/data");
    EXPECT_EQ(p.options.import_disk, "a.chd");
    EXPECT_EQ(p.options.import_roms, "b.zip");
    EXPECT_TRUE(p.options.import_copy);
    // The folder may also come from the command line, with no root passed in.
    EXPECT_NO_THROW(parse({"--prepare", "--data-dir", "/g"}));
}

TEST(CommandLine, PlayDefaults) {
    // Play defaults come in two steps: default_options before the words are parsed, then
    // apply_play_defaults, which fills in what is still open and so has to see the choices already
    // made.
    CommandLineOptions play = default_options(true, true, "/x/roms/tolvank.img");
    EXPECT_EQ(play.instruction_budget, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(play.dispatch_exceptions);
    EXPECT_TRUE(play.window_run);
    EXPECT_EQ(play.disk_image, "/x/roms/tolvank.img");
    apply_play_defaults(play, "");
    EXPECT_TRUE(play.interpreter_costs);
    EXPECT_TRUE(play.native_boot);
    EXPECT_TRUE(play.program_from_disk);
    // With no ROM set located, the relative default path is used.
    EXPECT_EQ(play.rom_zip, "roms/tolvank.zip");

    CommandLineOptions diagnostic = default_options(false, false, "");
    EXPECT_EQ(diagnostic.instruction_budget, 100000u);
    EXPECT_FALSE(diagnostic.window_run);
    // An empty disk path falls back to the relative default.
    EXPECT_EQ(diagnostic.disk_image, "roms/tolvank.img");

    // Four choices made beforehand, each of which holds back one play default: the diagnostic
    // clock the interpreter costs, a CPU state file the native boot, a program file the program
    // from disk, and a QSN ROM the ROM set, even though one was located. Filling them in
    // regardless would produce pairs that the combination checks refuse.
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
    // The same located path with no such choice made is taken.
    CommandLineOptions located = default_options(true, true, "");
    apply_play_defaults(located, "/y/roms/tolvank.zip");
    EXPECT_EQ(located.rom_zip, "/y/roms/tolvank.zip");
}

// Every combination check with the arguments that trip it.
TEST(CommandLine, CombinationChecks) {
    struct Case {
        std::initializer_list<const char*> args;
        // A plain function pointer, which the lambdas below convert to only as long as they
        // capture nothing. Each row names the one check it is about, so no other check can throw
        // first.
        void (*check)(CommandLineOptions&);
        const char* message;
    };
    auto run = [](CommandLineOptions& o) { check_run_control_options(o); };
    auto import = [](CommandLineOptions& o) { check_import_options(o); };
    auto save = [](CommandLineOptions& o) { check_save_options(o); };
    auto board = [](CommandLineOptions& o) { check_board_options(o); };
    // --drc-hotspots with --play fails here because interpreter costs are turned on by
    // apply_play_defaults, which parse() does not call; the check therefore belongs after that
    // step. The two audio capture rows trip the same message by different halves: no ROM given,
    // then a frame limit of 0.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Outside the try on purpose of the table: the parser has to accept every row, and the
        // conflict shows up only in the check.
        Parsed p = parse(c.args);
        try {
            c.check(p.options);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(CommandLine, AcceptedCombinations) {
    // Zero counts as not given: --stop-before-pc-after-cycle 0 and --menu-render-test 0 pass
    // without their partners, while 5 and 1 are refused above. With --prepare, --import-roms may
    // stand without --import-disk. Every row goes through all four checks, not just the one it is
    // near to.
    for (auto args : {std::initializer_list<const char*>{"--stop-before-pc-after-cycle", "0"},
                      {"--menu-render-test", "0"},
                      {"--stop-before-pc", "4", "--stop-before-pc-after-cycle", "9"},
                      {"--window", "--virtual-pad-script", "v"},
                      {"--audio-capture", "a", "--rom-zip", "r"},
                      {"--prepare", "--data-dir", "g", "--import-roms", "a"}}) {
        Parsed p = parse(args);
        EXPECT_NO_THROW(check_run_control_options(p.options));
        EXPECT_NO_THROW(check_import_options(p.options));
        EXPECT_NO_THROW(check_save_options(p.options));
        EXPECT_NO_THROW(check_board_options(p.options));
    }
    Parsed from_disk = parse({"--elf-from-disk"});
    // This check may also change the options, which it takes by non-const reference: after it no
    // program file is named, as the program comes from the disk.
    check_board_options(from_disk.options);
    EXPECT_EQ(from_disk.options.program_file, "");
}

TEST(UsageText, LayoutOfOptionLines) {
    const std::string& text = usage_text();
    // rfind with position 0 looks only at the start of the text, so this is a "starts with" test;
    // the loop below uses it in the same way.
    ASSERT_EQ(text.rfind("Tolvane Ashkeep native recompilation host\nUsage: qel_port [options]\n", 0), 0u);
    // The loop below depends on this final newline. Without it the last find would return npos,
    // `end + 1` would wrap to 0, and the walk would start over without end.
    ASSERT_EQ(text.back(), '\n');
    std::size_t start = 0, lines = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string row = text.substr(start, end - start);
        start = end + 1;
        // Counted before the skip, so headings, blank lines and prose are in the total as well.
        ++lines;
        if (row.rfind("  -", 0) != 0) continue;
        // The description starts at column 26 or 30, or two spaces after a
        // longer option; option-only lines have no description.
        const std::size_t gap = row.find("  ", 2);
        if (gap == std::string::npos) continue;
        // Columns are counted from 0 here, so 25 and 29 are the 26th and 30th. For "  --save-dir
        // PATH" the gap starts at 17 and eight spaces bring the description to 25.
        std::size_t column = gap;
        while (column < row.size() && row[column] == ' ') ++column;
        SCOPED_TRACE(row);
        // Two lines of the text sit one column left of the grid.
        const bool off_grid = row.rfind("  --eager-", 0) == 0;
        EXPECT_TRUE(column == 25 || column == 29 || column == gap + 2 || (off_grid && column == 24)) << column;
    }
    // Adding or removing any line of the help text, an empty one included, means changing this
    // number.
    EXPECT_EQ(lines, 93u);
    EXPECT_NE(text.find("  --save-dir PATH        "), std::string::npos);
    EXPECT_NE(text.find("\n\nThis bring-up executable reports unsupported hardware and untranslated PCs.\n"),
              std::string::npos);
    EXPECT_EQ(text.find("--generate-option-previews"), std::string::npos);
}

}  // namespace
}  // namespace qel
