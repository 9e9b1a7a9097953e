// Command line of qel_port: the options record, its value readers, the
// parser that walks every option word in order, the checks of option
// combinations and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/process/test_hooks.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// Everything the command line chooses for one run, with its defaults. The
// display options write the run's PcSettings instead.
struct CommandLineOptions {
    bool play_mode = true;
    bool pure_play = true;
    bool window_run = false;
    bool settings_menu = false;
    bool headless = false;

    std::string disk_image = "roms/tolvank.img";
    bool disk_given = false;
    std::string rom_zip;
    bool rom_zip_given = false;
    std::string qsn_rom;
    bool qsn_rom_given = false;
    std::string program_file = "extract/tolvank_game_complete.elf";
    bool program_file_given = false;
    bool program_from_disk = false;
    std::uint32_t entry = 0;
    bool entry_given = false;
    bool native_boot = false;

    std::uint64_t instruction_budget = 100000;
    std::uint64_t cycle_slice = 0;
    std::uint64_t stop_before_pc = ~std::uint64_t{0};
    std::uint64_t stop_before_pc_after_cycle = 0;
    bool dispatch_exceptions = false;
    std::string trace_file;
    bool trace_every_instruction = true;
    bool trace_registers = false;
    bool diagnostic_clock = false;
    bool interpreter_costs = false;
    bool drc_hotspots = false;
    bool idle_fast_forward = true;
    bool idle_loop_runner = true;
    bool native_arithmetic_prefixes = true;
    bool lazy_cpu_clock = true;
    bool quiet_bus_batching = true;
    bool quiet_instruction_hooks = true;

    std::string rtc_seed = "2000-01-01T00:00:00";
    bool rtc_given = false;
    std::uint64_t audio_capture_frames = 1000000;
    std::uint64_t dsp_profile_start_cycle = 0;
    std::uint64_t menu_render_frames = 0;

    // Path options.
    std::string save_dir, mod_pack, save_settings;
    std::string import_roms, import_disk, data_dir;
    std::string menu_save_test, ui_capture, virtual_pad_script, virtual_pads, live_input_audit;
    std::string ram_image, cpu_state, nile_state, uart_state;
    std::string snapshot, disk_info, disk_overlay, dsp_profile, audio_capture, frame_capture, frame_gallery;
    std::string sound_program;  // --save-sound-program: the image of the program the game downloads to the DSP
    std::string rtc_state, nvram_image, save_nvram, input_replay, input_replay_audit;

    // Switches.
    bool no_saves = false;
    bool reset_saves = false;  // --reset-saves: the saves move aside as the menu's Reset saves does
    bool import_copy = false;
    bool prepare = false;
    bool import_screen = false;
    bool title_screen = false;
    bool autodetect_quality = false;
    bool input_without_focus = false;
    bool generate_option_previews = false;

    bool window_mode_given = false;
    bool window_size_given = false;  // --width or --height

    // The --test-* options: the hooks of a test that starts the program,
    // handed to test_hooks() at start.
    TestHooks test_hooks;

    // Every option that took a value, as (option word, value) in command-line
    // order; the settings check replays them to name the one at fault.
    std::vector<std::pair<std::string, std::string>> given_values;
    // Warnings of the parse that do not stop the run (a key given twice with
    // --set), printed after it.
    std::vector<std::string> warnings;
};

// What parsing asks of the run.
enum class ParseOutcome { run, help, list_settings, version };

// True when `word` is one of the option words that select a diagnostic run,
// also in the one-word form "--option=value".
bool diagnostic_option(const std::string& word);

// The options record before parsing: play mode and pure play as the
// pre-scans decided, the play defaults, and the located disk image (empty:
// none located).
CommandLineOptions default_options(bool play_mode, bool pure_play, const std::string& located_disk);

// Value readers. Each throws std::runtime_error with the message the user
// sees; `number` throws std::invalid_argument for a text that does not start
// with a number and std::out_of_range for one beyond 64 bits. The parser adds
// the option, its value and what the option takes to every message.
const std::string& take_value(const std::vector<std::string>& words, std::size_t& index);
std::uint64_t number(const std::string& text);
std::uint64_t bounded(const std::string& text, std::uint64_t bound);

// Walks words[1..] strictly left to right, filling `options` and changing
// `settings` in order. Every option that takes a value also takes it in the
// same word after "=". Stops at --help/-h, --list-settings or --version.
// `data_root` is the settled data root as text (for the --prepare check).
ParseOutcome parse_command_line(const std::vector<std::string>& words, CommandLineOptions& options,
                                PcSettings& settings, const std::string& data_root);

// Validates the run's settings. When they fail and the settings as read from
// the file (`file_settings`) pass, the message names the first option whose
// value alone breaks the rule, with that value.
void validate_run_settings(const PcSettings& settings, const PcSettings& file_settings,
                           const CommandLineOptions& options);

// Checks of option combinations, each at its place in the start-up order.
// Right after validation and the content data pack:
void check_run_control_options(const CommandLineOptions& options);
// Before the import modes:
void check_import_options(const CommandLineOptions& options);
// Before the save folder is chosen:
void check_save_options(const CommandLineOptions& options);
// After the save folder; also empties the program file for --elf-from-disk.
void check_board_options(CommandLineOptions& options);
// The guest cycles a --save-sound-program run waits for the game to start
// its sound program when --cycle-budget does not say.
inline constexpr std::uint64_t kSoundProgramCycleBound = 20'000'000'000;
// The run of --save-sound-program (called by check_board_options): the game
// runs as in play (native boot, the program from the disk, exceptions
// dispatched, unbounded instructions) up to the cycle bound; needs the sound
// ROM and no window.
void apply_sound_program_defaults(CommandLineOptions& options);

// The defaults of a play run once the game-file gate has passed.
// `located_rom_zip` is the located ROM archive as text (empty: none).
void apply_play_defaults(CommandLineOptions& options, const std::string& located_rom_zip);

// Every option word the parser takes, sorted (--help, -h, --list-settings
// and --version included).
std::vector<std::string> option_words();

// The usage text of --help, every line ended by a newline.
const std::string& usage_text();

}  // namespace qel
