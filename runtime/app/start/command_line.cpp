// Command line of qel_port: one table of option words with their value
// readers and effects, walked strictly left to right.
#include "runtime/app/start/command_line.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/host/settings/binding_clashes.h"
#include "runtime/host/settings/settings_apply.h"
#include "runtime/machine/state_files.h"
#include "runtime/settings/presets/named_presets.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_file_report.h"

namespace qel {
namespace {

// The largest 64-bit count, used as an instruction budget that a run will not reach. Both
// default_options in play mode and apply_sound_program_defaults set it.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The option words that turn play mode off unless --play is given too.
// --import-screen is none of them: it opens the import screen of a play run.
const char* const kDiagnosticOptions[] = {
    "--help", "-h", "--elf", "--entry", "--ram-image", "--cpu-state", "--nile-state", "--uart-state",
    "--native-boot", "--elf-from-disk", "--qsn-rom", "--steps", "--cycle-budget", "--trace", "--trace-events",
    "--trace-registers", "--snapshot", "--stop-before-pc", "--stop-before-pc-after-cycle", "--diagnostic-clock",
    "--interpreter-costs", "--dispatch-exceptions", "--no-idle-fast-forward", "--no-idle-loop-runner",
    "--eager-cpu-clock", "--eager-bus-clock", "--no-native-arithmetic-prefixes", "--no-quiet-instruction-hooks",
    "--disk-info", "--dsp-profile", "--dsp-profile-start-cycle", "--save-sound-program", "--audio-capture",
    "--audio-capture-frames", "--frame-capture", "--frame-gallery", "--input-replay", "--input-replay-audit",
    "--save-settings", "--settings-menu", "--window", "--virtual-pad-script", "--live-input-audit",
    "--input-without-focus",
    "--menu-save-test", "--list-settings", "--headless", "--menu-render-test", "--title-screen", "--ui-capture",
    "--import-roms", "--import-disk", "--virtual-pads", "--prepare",
};

// What a number option takes when nothing narrower applies.
const char* const kWholeNumber = "a whole number: decimal, 0x hexadecimal or 0 octal";

// Calls `read` on an option's value; a refused value's message gets what the
// option takes (when known) after it. The parser puts the option and the value
// before it.
template <class Read>
auto read_value(const std::string& value, const std::string& allowed, Read read) {
    // The reader may throw std::out_of_range, std::invalid_argument or std::runtime_error, and all
    // leave here as std::runtime_error with the hint added. For "--steps 12x", number throws
    // "invalid number: 12x", this appends "(allowed: a whole number: ...)", and run_option puts
    // "--steps 12x: " in front.
    try {
        return read(value);
    } catch (const std::exception& refused) {
        // An empty hint means the catalog has no row for the key. The message then stays as it was
        // instead of ending in empty parentheses.
        if (allowed.empty()) throw std::runtime_error(refused.what());
        throw std::runtime_error(std::string(refused.what()) + " (allowed: " + allowed + ")");
    }
}

// The values a setting takes, as the settings catalog lists them.
std::string catalog_values(const char* key) {
    const SettingInfo* row = setting_info(key);
    // An unknown key gives an empty text, which read_value takes as having no hint to add.
    return row ? row->values : "";
}

// The catalog row of a setting; a player's binding ("p2_magic") has its
// players' row ("pN_up .. pN_health").
const SettingInfo* catalog_row(const std::string& key) {
    // An exact row comes first, so the shared rows below serve only keys that have no row of their
    // own.
    if (const SettingInfo* row = setting_info(key)) return row;
    // The length test must stay in front: it makes the first three characters safe to index and
    // keeps position 3 inside the text for the compare below. Players run from 1 to 4, so
    // "p5_magic" has no row.
    if (key.size() < 4 || key[0] != 'p' || key[1] < '1' || key[1] > '4' || key[2] != '_') return nullptr;
    // The four characters after the player prefix choose the row: "p2_pad_up" has "pad_" there and
    // gets the controller row, while "p2_magic" has "magi" and gets the keyboard row. The action
    // itself is not checked, and the two row names must match the catalog's keys letter for
    // letter, since they are looked up like other keys.
    return setting_info(key.compare(3, 4, "pad_") == 0 ? "pN_pad_up .. pN_pad_health" : "pN_up .. pN_health");
}

// A fractional option value as a single-precision float; `what` names the
// option in the message for trailing characters and for no number at all.
float fraction(const std::string& text, const std::string& what) {
    // Counts the characters std::stof used. It stops at the first one that doesn't belong to a
    // number, so "0.5x" gives 3 out of 4 and is refused below.
    std::size_t used = 0;
    float value = 0.0f;
    try {
        value = std::stof(text, &used);
    } catch (const std::exception&) {
        // Text without a number and a number beyond the float range both arrive here and get the
        // same message. No range of the setting is tested in this function.
        throw std::runtime_error("invalid " + what);
    }
    if (used != text.size()) throw std::runtime_error("invalid " + what);
    return value;
}

// Accepts exactly the texts "0" and "1". Spellings such as "true" or "01" are refused rather than
// converted.
bool switch_value(const std::string& text, const std::string& what) {
    if (text == "0") return false;
    if (text == "1") return true;
    throw std::runtime_error(what + " must be 0 or 1");
}

using Handler = std::function<void(CommandLineOptions&, PcSettings&, const std::string& word,
                                   const std::vector<std::string>& words, std::size_t& index)>;

// Adapters from the table's value kinds to handlers.
Handler flag(void (*set)(CommandLineOptions&)) {
    // Leaves the index alone. That is how run_option and the "--option=value" branch of
    // parse_command_line learn that the option took no value, so a handler that reads a value must
    // not be built with this adapter.
    return [set](CommandLineOptions& o, PcSettings&, const std::string&, const std::vector<std::string>&,
                 std::size_t&) { set(o); };
}

// Stores the text unchecked, even when it is empty. The checks further down test these members
// with empty(), so an empty value counts there as an option that was not given. When the option is
// repeated, the last value stays.
Handler path(std::string CommandLineOptions::*member) {
    return [member](CommandLineOptions& o, PcSettings&, const std::string&, const std::vector<std::string>& w,
                    std::size_t& i) { o.*member = take_value(w, i); };
}

// Takes the full 64-bit range through number, so only text that is no whole number, is negative or
// goes beyond 64 bits is refused.
Handler count(std::uint64_t CommandLineOptions::*member) {
    return [member](CommandLineOptions& o, PcSettings&, const std::string&, const std::vector<std::string>& w,
                    std::size_t& i) { o.*member = read_value(take_value(w, i), kWholeNumber, number); };
}

// `key` names the setting in the settings catalog, whose values are what the
// option takes.
template <class T>
Handler bounded_setting(T PcSettings::*member, std::uint64_t bound, const char* key) {
    // The handler keeps `key` as a bare pointer, so it must point at text that lives as long as
    // the option table; the rows pass string literals.
    return [member, bound, key](CommandLineOptions&, PcSettings& s, const std::string&,
                                const std::vector<std::string>& w, std::size_t& i) {
        // The bound is tested before the cast, so it must be a value that T can hold. It is only
        // an upper limit: 3 for --anisotropy passes the bound of 16 here, and any finer rule is
        // left to the settings' own validate().
        s.*member = static_cast<T>(read_value(take_value(w, i), catalog_values(key),
                                              [bound](const std::string& t) { return bounded(t, bound); }));
    };
}

// Copies the word without judging it. A word that validate() refuses is therefore reported only
// when validate_run_settings runs, which then traces it back to the option.
Handler text_setting(std::string PcSettings::*member) {
    return [member](CommandLineOptions&, PcSettings& s, const std::string&, const std::vector<std::string>& w,
                    std::size_t& i) { s.*member = take_value(w, i); };
}

Handler switch_setting(bool PcSettings::*member, const char* what) {
    return [member, what](CommandLineOptions&, PcSettings& s, const std::string& word,
                          const std::vector<std::string>& w, std::size_t& i) {
        // A null `what` makes the message name the option word, as in "--integer-scale must be 0
        // or 1"; with a name it reads "vsync must be 0 or 1".
        s.*member = switch_value(take_value(w, i), what ? what : word);
    };
}

Handler fraction_setting(float PcSettings::*member, const char* key, const char* what) {
    return [member, key, what](CommandLineOptions&, PcSettings& s, const std::string& word,
                               const std::vector<std::string>& w, std::size_t& i) {
        // The inner reader captures by reference, which holds because read_value calls it before
        // this handler returns. A null `what` again falls back to the option word.
        s.*member = read_value(take_value(w, i), catalog_values(key),
                               [&](const std::string& t) { return fraction(t, what ? what : word); });
    };
}

// `handler`, then `note` on the options (what the option was given for).
Handler noted(Handler handler, void (*note)(CommandLineOptions&)) {
    return [handler, note](CommandLineOptions& o, PcSettings& s, const std::string& word,
                           const std::vector<std::string>& w, std::size_t& i) {
        // The order matters: a refused value throws here, so the note is set only for a value that
        // was stored.
        handler(o, s, word, w, i);
        note(o);
    };
}

// The value has no effect here but must still be stepped over. Without this, the folder after
// --data would be looked up as an option and end the run as unknown. The value is also recorded in
// given_values like that of other options.
Handler consume_value() {
    return [](CommandLineOptions&, PcSettings&, const std::string&, const std::vector<std::string>& w,
              std::size_t& i) { take_value(w, i); };
}

using OptionRows = std::vector<std::pair<std::string, Handler>>;

// The play, folder and settings words. --data, --settings and --play
// were acted on by the pre-scans.
OptionRows play_and_folder_options() {
    using O = CommandLineOptions;
    using S = PcSettings;
    // --play needs a row although its handler does nothing, because parse_command_line refuses
    // words that are not in the table.
    return {
        {"--play", flag([](O&) {})},
        {"--data", consume_value()},
        {"--disk", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             o.disk_image = take_value(w, i);
             // Tells a typed path from the located disk that default_options puts into the same
             // field. With --prepare only a typed one replaces import_disk.
             o.disk_given = true;
         }},
        {"--rom-zip", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             o.rom_zip = take_value(w, i);
             // Raised only for a typed archive. apply_play_defaults also fills rom_zip but leaves
             // this flag down, so checks that read the flag see only what the command line gave.
             o.rom_zip_given = true;
         }},
        {"--save-dir", path(&O::save_dir)},
        {"--no-saves", flag([](O& o) { o.no_saves = true; })},
        {"--reset-saves", flag([](O& o) { o.reset_saves = true; })},
        {"--mod-pack", path(&O::mod_pack)},
        {"--settings", consume_value()},
        {"--save-settings", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             o.save_settings = take_value(w, i);
             // An empty name would save nothing and say nothing.
             if (o.save_settings.empty()) throw std::runtime_error("a file name is needed (allowed: the settings file to write)");
         }},
        {"--set", [](O& o, S& s, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             const std::string& value = take_value(w, i);
             // Splits at the first "=", so the value may contain more of them. In the one-word
             // form "--set=width=640", option_word has already cut off "--set", and what arrives
             // here is "width=640", which gives key "width" and value "640".
             const std::size_t eq = value.find('=');
             if (eq == std::string::npos) throw std::runtime_error("--set needs KEY=VALUE");
             const std::string key = value.substr(0, eq);
             // Tested before the settings see the key, so that a key that was dropped gets a
             // message saying so.
             if (retired_settings_key(key))
                 throw std::runtime_error("unknown settings key: " + key +
                                          " (no longer a setting; --list-settings lists every key)");
             for (const auto& [word, earlier] : o.given_values)
                 if (word == "--set" && earlier.substr(0, earlier.find('=')) == key) {
                     // given_values holds only options that have already succeeded, because
                     // run_option appends an entry after the handler returns. The --set being
                     // handled is therefore never compared with itself.
                     o.warnings.push_back("--set gives " + key + " more than once; the last value (" +
                                          value.substr(eq + 1) + ") is used");
                     // One warning for each repeat is enough. A key given three times finds two
                     // earlier entries on the third pass but adds only one more warning, two in
                     // all.
                     break;
                 }
             PcSettings before;
             try {
                 // A key name is checked as the window checks its bindings,
                 // so that --save-settings never keeps one it would refuse.
                 before = s;
                 // The change is made in place and then compared with the copy taken just before,
                 // so the key name check can tell what this --set altered. On a refusal the
                 // changed settings are not rolled back; the exception leaves parse_command_line.
                 s.set(key, value.substr(eq + 1));
                 check_changed_key_names(before, s);
             } catch (const std::exception& refused) {
                 // Looks the key up through catalog_row, so that a binding such as "p2_magic"
                 // still gets its players' shared list of values. A key without a row is answered
                 // with a pointer to --list-settings.
                 const SettingInfo* row = catalog_row(key);
                 throw std::runtime_error(std::string(refused.what()) +
                                          (row ? " (allowed for " + key + ": " + row->values + ")"
                                               : std::string(" (--list-settings lists every key)")));
             }
         }},
        {"--preset", [](O&, S& s, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             std::string names;
             for (const PresetInfo& preset : preset_catalog()) names += std::string(preset.name) + ", ";
             // Each catalog name ends in a comma and a blank, so appending "custom" completes the
             // list for the message. The preset is applied at its place in the walk: setting
             // options after it act on top of it, while fields set before it are open to being
             // overwritten by it.
             read_value(take_value(w, i), names + "custom",
                        [&s](const std::string& name) { apply_preset(s, name); });
         }},
    };
}

// The import words.
OptionRows import_options() {
    using O = CommandLineOptions;
    // These rows only record what was asked; the rules between them are applied after the walk, in
    // parse_command_line for --prepare and in check_import_options for the pair. --import-copy and
    // --data-dir are absent from kDiagnosticOptions, as is --import-screen, so they don't count as
    // diagnostic words, unlike the other three.
    return {
        {"--import-roms", path(&O::import_roms)},
        {"--import-disk", path(&O::import_disk)},
        {"--import-copy", flag([](O& o) { o.import_copy = true; })},
        {"--prepare", flag([](O& o) { o.prepare = true; })},
        {"--data-dir", path(&O::data_dir)},
        {"--import-screen", flag([](O& o) { o.import_screen = true; })},
    };
}

// The window-run words and their diagnostics.
OptionRows window_run_options() {
    using O = CommandLineOptions;
    using S = PcSettings;
    // --headless does not ask for a window run by itself; it only sets its own flag, whereas
    // --window and --settings-menu set window_run.
    return {
        {"--window", flag([](O& o) { o.window_run = true; })},
        {"--settings-menu", flag([](O& o) {
             // The menu needs a window run, so the word sets both members. check_board_options
             // later relies on settings_menu to allow the two menu tests.
             o.settings_menu = true;
             o.window_run = true;
         })},
        {"--headless", flag([](O& o) { o.headless = true; })},
        {"--menu-save-test", path(&O::menu_save_test)},
        {"--menu-render-test", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             // The value 0 is accepted, but check_board_options reads a frame count of 0 as the
             // option not being given, so it neither demands --settings-menu nor conflicts with
             // --menu-save-test.
             o.menu_render_frames = read_value(take_value(w, i), "0-100000 frames",
                                               [](const std::string& t) { return bounded(t, 100000); });
         }},
        {"--title-screen", flag([](O& o) { o.title_screen = true; })},
        {"--ui-capture", path(&O::ui_capture)},
        {"--autodetect-quality", flag([](O& o) { o.autodetect_quality = true; })},
        {"--generate-option-previews", flag([](O& o) { o.generate_option_previews = true; })},
        {"--virtual-pad-script", path(&O::virtual_pad_script)},
        {"--virtual-pads", path(&O::virtual_pads)},
        {"--live-input-audit", path(&O::live_input_audit)},
        {"--input-without-focus", flag([](O& o) { o.input_without_focus = true; })},
    };
}

// The display settings.
OptionRows display_options() {
    using O = CommandLineOptions;
    using S = PcSettings;
    // These rows write straight into the run's settings, and the last write to a field wins:
    // "--width 800 --width 1024" ends at 1024. Only --set warns about a repetition. The key passed
    // beside a member selects the catalog row for the message, so it has to name the same setting
    // as the member.
    return {
        {"--width", noted(bounded_setting(&S::width, 16384, "width"), [](O& o) { o.window_size_given = true; })},
        {"--height", noted(bounded_setting(&S::height, 16384, "height"), [](O& o) { o.window_size_given = true; })},
        {"--mode", [](O& o, S& s, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             s.window_mode = take_value(w, i);
             // The mode text alone can't show whether it came from the settings file or from the
             // command line, so the option leaves a mark, as --width and --height do with
             // window_size_given.
             o.window_mode_given = true;
         }},
        {"--aspect", text_setting(&S::aspect_mode)},
        {"--joysticks", text_setting(&S::joystick_mode)},
        {"--vsync", switch_setting(&S::vsync, "vsync")},
        {"--render-cap", bounded_setting(&S::render_cap, 1000, "render_cap")},
        {"--volume", fraction_setting(&S::volume, "volume", "volume")},
        {"--aa", text_setting(&S::anti_aliasing)},
        {"--anisotropy", bounded_setting(&S::anisotropy, 16, "anisotropy")},
        {"--renderer-workers", bounded_setting(&S::render_workers, 8, "render_workers")},
        {"--integer-scale", switch_setting(&S::integer_scaling, nullptr)},
        {"--filter", text_setting(&S::scaling_filter)},
        {"--refresh-hz", bounded_setting(&S::fullscreen_refresh, 1000, "fullscreen_refresh")},
        {"--gamma", fraction_setting(&S::gamma, "gamma", nullptr)},
        {"--sharpness", fraction_setting(&S::sharpness, "sharpness", nullptr)},
        {"--scanlines", fraction_setting(&S::scanline_strength, "scanline_strength", nullptr)},
        {"--fps-overlay", switch_setting(&S::show_performance, nullptr)},
        {"--pause-unfocused", switch_setting(&S::pause_unfocused, nullptr)},
    };
}

// The board and boot words.
OptionRows board_options() {
    using O = CommandLineOptions;
    using S = PcSettings;
    return {
        {"--elf", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             o.program_file = take_value(w, i);
             // check_board_options refuses a typed --elf next to --elf-from-disk by this flag, and
             // the default functions choose the program on the disk only while it is down.
             o.program_file_given = true;
         }},
        {"--elf-from-disk", flag([](O& o) { o.program_from_disk = true; })},
        {"--entry", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             o.entry = read_value(take_value(w, i), "an address from 0 to 0xFFFFFFFF", [](const std::string& t) {
                 const std::uint64_t value = number(t);
                 // Tested on the 64-bit value before it is narrowed. Otherwise 0x100000000 would
                 // lose its upper half and become address 0.
                 if (value > 0xFFFFFFFFu) throw std::runtime_error("entry exceeds 32-bit address space");
                 return static_cast<std::uint32_t>(value);
             });
             // Set after the value was read, so it is true only when `entry` holds an accepted
             // address.
             o.entry_given = true;
         }},
        {"--native-boot", flag([](O& o) { o.native_boot = true; })},
        {"--ram-image", path(&O::ram_image)},
        {"--cpu-state", path(&O::cpu_state)},
        {"--nile-state", path(&O::nile_state)},
        {"--uart-state", path(&O::uart_state)},
        {"--qsn-rom", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             o.qsn_rom = take_value(w, i);
             o.qsn_rom_given = true;
         }},
    };
}

// Run control and tracing.
OptionRows run_control_options() {
    using O = CommandLineOptions;
    using S = PcSettings;
    return {
        {"--steps", count(&O::instruction_budget)},
        {"--cycle-budget", count(&O::cycle_slice)},
        {"--stop-before-pc", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             // The field is 64 bits wide so that all bits set can mean "no stop address";
             // check_run_control_options tests for that. The largest address accepted here is
             // 0xFFFFFFFC, so a given address can't be mistaken for it.
             o.stop_before_pc = read_value(take_value(w, i), "a multiple of 4 from 0 to 0xFFFFFFFC",
                                           [](const std::string& t) {
                 const std::uint64_t value = number(t);
                 // The two lowest bits must be zero for a multiple of 4: 0x80001004 passes, while
                 // 0x80001002 leaves 2 and is refused.
                 if (value > 0xFFFFFFFFu || (value & 3) != 0)
                     throw std::runtime_error("breakpoint requires an aligned 32-bit PC");
                 return value;
             });
         }},
        {"--stop-before-pc-after-cycle", count(&O::stop_before_pc_after_cycle)},
        {"--dispatch-exceptions", flag([](O& o) { o.dispatch_exceptions = true; })},
        {"--trace", path(&O::trace_file)},
        {"--trace-events", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             // Shares its file name field with --trace, so the later of the two names the file.
             // The flag below is not raised again by --trace: "--trace-events a --trace b" writes
             // to b and still leaves out the row for every instruction.
             o.trace_file = take_value(w, i);
             o.trace_every_instruction = false;
         }},
        {"--trace-registers", flag([](O& o) { o.trace_registers = true; })},
        {"--diagnostic-clock", flag([](O& o) { o.diagnostic_clock = true; })},
        {"--interpreter-costs", flag([](O& o) { o.interpreter_costs = true; })},
        {"--drc-hotspots", flag([](O& o) { o.drc_hotspots = true; })},
        {"--no-idle-fast-forward", flag([](O& o) { o.idle_fast_forward = false; })},
        {"--no-idle-loop-runner", flag([](O& o) { o.idle_loop_runner = false; })},
        {"--eager-cpu-clock", flag([](O& o) { o.lazy_cpu_clock = false; })},
        {"--eager-bus-clock", flag([](O& o) { o.quiet_bus_batching = false; })},
        {"--no-native-arithmetic-prefixes", flag([](O& o) { o.native_arithmetic_prefixes = false; })},
        {"--no-quiet-instruction-hooks", flag([](O& o) { o.quiet_instruction_hooks = false; })},
    };
}

// Captures, reports, clock and saves.
OptionRows capture_options() {
    using O = CommandLineOptions;
    using S = PcSettings;
    // Most rows are plain paths or counts whose needs are tested after the walk: an audio capture
    // or a DSP profile is matched with its sound ROM in check_board_options, and the replay audit
    // with its replay in check_run_control_options. That way the options may come in any order.
    return {
        {"--snapshot", path(&O::snapshot)},
        {"--disk-info", path(&O::disk_info)},
        {"--disk-overlay", path(&O::disk_overlay)},
        {"--dsp-profile", path(&O::dsp_profile)},
        {"--dsp-profile-start-cycle", count(&O::dsp_profile_start_cycle)},
        {"--save-sound-program", path(&O::sound_program)},
        {"--audio-capture", path(&O::audio_capture)},
        {"--audio-capture-frames", count(&O::audio_capture_frames)},
        {"--frame-capture", path(&O::frame_capture)},
        {"--frame-gallery", path(&O::frame_gallery)},
        {"--rtc", [](O& o, S&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
             o.rtc_seed = take_value(w, i);
             o.rtc_given = true;
             // Checked here, so that a seed the board would refuse is told
             // at once with the option's name.
             try {
                 // Called only for the exception it may throw. The parsed result is dropped and
                 // the seed is kept as text.
                 parse_rtc_seed(o.rtc_seed);
             } catch (const std::exception& e) {
                 throw std::runtime_error(std::string(e.what()) +
                                          " (allowed: a date and time such as 2001-02-03T04:05:06)");
             }
         }},
        {"--rtc-state", path(&O::rtc_state)},
        {"--nvram-image", path(&O::nvram_image)},
        {"--save-nvram", path(&O::save_nvram)},
        {"--input-replay", path(&O::input_replay)},
        {"--input-replay-audit", path(&O::input_replay_audit)},
    };
}

// The hooks of a test that starts the program: seams for the project's
// tests, which a player has no use for. They leave play mode as it is.
OptionRows test_hook_options() {
    using O = CommandLineOptions;
    // The inner `auto` lets one helper serve hook members of different types, as long as a string
    // can be assigned to them. The text is stored unread, so a malformed number is not noticed
    // here.
    auto text = [](auto TestHooks::*member) -> Handler {
        return [member](O& o, PcSettings&, const std::string&, const std::vector<std::string>& w, std::size_t& i) {
            o.test_hooks.*member = take_value(w, i);
        };
    };
    return {
        {"--test-runnable-clock", flag([](O& o) { o.test_hooks.runnable_clock = true; })},
        {"--test-menu-perf", text(&TestHooks::menu_perf)},
        {"--test-quality-ms", text(&TestHooks::quality_ms)},
        {"--test-quality-env", text(&TestHooks::quality_env)},
        {"--test-movie-capture", text(&TestHooks::movie_capture)},
        {"--test-movie-frames", text(&TestHooks::movie_frames)},
        {"--test-menu-draft", text(&TestHooks::menu_draft)},
        {"--test-menu-draft-level", text(&TestHooks::menu_draft_level)},
        {"--test-menu-restart-note", flag([](O& o) { o.test_hooks.menu_restart_note = true; })},
        {"--test-spfx-dt", text(&TestHooks::spfx_dt)},
        {"--test-spfx-reburst", text(&TestHooks::spfx_reburst)},
        {"--test-spfx-stop-time", flag([](O& o) { o.test_hooks.spfx_stop_time = true; })},
    };
}

// Every option word with its handler, gathered from the groups above.
const std::unordered_map<std::string, Handler>& option_table() {
    // Built on the first call and then kept unchanged for the life of the program, so references
    // to the table and its handlers stay valid. C++ guarantees that the initialization runs once
    // even with several threads.
    static const std::unordered_map<std::string, Handler> table = [] {
        std::unordered_map<std::string, Handler> words;
        // A new group takes effect only when it is added to this list. emplace keeps the first
        // entry for a word, so a word present in two groups would silently use the handler of the
        // group named earlier; keep the words unique. Handlers can be moved out because group()
        // returns a fresh vector that lives until its loop ends.
        for (OptionRows (*group)() : {play_and_folder_options, import_options, window_run_options, display_options,
                                      board_options, run_control_options, capture_options, test_hook_options})
            for (auto& [word, handler] : group()) words.emplace(word, std::move(handler));
        return words;
    }();
    return table;
}

// Any of the four captured-state imports.
bool state_imports_given(const CommandLineOptions& o) {
    // One import is enough to count. check_board_options refuses them together with --native-boot,
    // and the default functions leave native_boot alone when one is present, since the captured
    // state takes the place of the native one.
    return !o.ram_image.empty() || !o.cpu_state.empty() || !o.nile_state.empty() || !o.uart_state.empty();
}

// The option word of a one-word "--option=value", else the whole word.
std::string option_word(const std::string& word) {
    // Only words that start with two dashes are split, and only at the first "=": "--disk=a=b.img"
    // gives "--disk", while "-h=1" stays whole and is later refused as unknown.
    const std::size_t eq = word.find('=');
    if (word.compare(0, 2, "--") != 0 || eq == std::string::npos) return word;
    return word.substr(0, eq);
}

// An option and its value as the messages show them; a value that is empty
// or holds blanks is quoted.
std::string shown_option(const std::string& word, const std::string& value) {
    // Quotes make an empty value visible, as in --disk "", and show where a value like "my
    // disk.img" begins and ends. The loop reads unsigned characters because std::isspace is
    // undefined for negative ones, which bytes above 127 can be as plain char.
    bool quote = value.empty();
    for (const unsigned char c : value)
        if (std::isspace(c)) quote = true;
    return word + " " + (quote ? "\"" + value + "\"" : value);
}

// Runs the option `word` of the table on words[index]; a value it refuses
// ends the run with a message that leads with the option and its value.
void run_option(const Handler& handler, CommandLineOptions& options, PcSettings& settings, const std::string& word,
                const std::vector<std::string>& words, std::size_t& index) {
    // The index is the signal between handler and caller: it moves on by one exactly when
    // take_value succeeded. Both the form of an error message and the record of given values
    // depend on comparing it with this copy.
    const std::size_t at = index;
    try {
        handler(options, settings, word, words, index);
    } catch (const std::exception& refused) {
        // Without a value consumed the message is take_value's, which names
        // the option already.
        if (index == at) throw;
        // After a consumed value, words[index] is that value, so the message can start with it:
        // "--render-cap 5000: value outside supported bounds: 5000", followed by the allowed
        // values when the catalog has them.
        throw std::runtime_error(shown_option(word, words[index]) + ": " + refused.what());
    }
    // Recorded only after the handler succeeded, and only with a value, so flags such as
    // --no-saves never appear. The list keeps command line order. The --set repeat warning,
    // refuse_binding_clashes, validate_run_settings and apply_sound_program_defaults all read it.
    if (index != at) options.given_values.emplace_back(word, words[index]);
}

}  // namespace

// Cuts off a joined value first, so "--steps=500" counts just like "--steps". The names are
// compared whole: an abbreviation does not match.
bool diagnostic_option(const std::string& word) {
    const std::string option = option_word(word);
    for (const char* name : kDiagnosticOptions)
        if (option == name) return true;
    return false;
}

// Starting point of a run, made before the options are walked so that they can override it. The
// located disk fills disk_image without raising disk_given, since nobody typed it. In play mode
// the run has no instruction limit, dispatches guest exceptions and opens a window run; otherwise
// these members keep their initial values.
CommandLineOptions default_options(bool play_mode, bool pure_play, const std::string& located_disk) {
    CommandLineOptions o;
    o.play_mode = play_mode;
    o.pure_play = pure_play;
    if (!located_disk.empty()) o.disk_image = located_disk;
    if (play_mode) {
        o.instruction_budget = kNoLimit;
        o.dispatch_exceptions = true;
        o.window_run = true;
    }
    return o;
}

// Returns a reference into `words`, so the vector must outlive its use. The following word is
// taken whatever it looks like: in "--trace --steps", the text "--steps" becomes the file name.
const std::string& take_value(const std::vector<std::string>& words, std::size_t& index) {
    // Thrown before the index moves. run_option relies on that to see that no value was consumed
    // and to pass this message on without a second mention of the option.
    if (index + 1 >= words.size()) throw std::runtime_error("missing value for " + words[index]);
    return words[++index];
}

std::uint64_t number(const std::string& text) {
    // The standard conversion skips leading white space and then accepts a
    // minus sign, which would wrap a negative value around to a huge one.
    std::size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    // Refuses "-5" and also " -5", since leading blanks were skipped only to find the sign. Text
    // made of nothing but blanks passes this test and is refused by the conversion below.
    if (text.empty() || (first < text.size() && text[first] == '-'))
        throw std::runtime_error("invalid nonnegative number: " + text);
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        // Base 0 lets the prefix choose the base: "10" is 10, "0x10" is 16 and "010" is 8.
        value = std::stoull(text, &used, 0);
    } catch (const std::out_of_range&) {
        // The exception is thrown again with the user's text in it, since the library's own
        // message does not carry the value. The exception type is kept for callers that tell the
        // two cases apart.
        throw std::out_of_range("number beyond 64 bits: " + text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid number: " + text);
    }
    // The whole text has to be used up. "12x" stops after 2 of 3 characters, and "08" stops after
    // 1 of 2, because 8 is no octal digit.
    if (used != text.size()) throw std::runtime_error("invalid number: " + text);
    return value;
}

// The bound itself is allowed: with a bound of 16, "16" passes and "17" is refused. The lower
// limit of 0 comes from number, which takes no negative text.
std::uint64_t bounded(const std::string& text, std::uint64_t bound) {
    const std::uint64_t value = number(text);
    if (value > bound) throw std::runtime_error("value outside supported bounds: " + text);
    return value;
}

namespace {

// One key plays one action of one player, or one cabinet switch; one
// button of a player's controller one action. Judged over every --set
// together (two of them may swap two keys), and said as the --set that gave
// the input.
void refuse_binding_clashes(const PcSettings& given, const PcSettings& settings, const CommandLineOptions& options) {
    // Receives the setting key of the input that clashes, so that the message can be tied to the
    // option that gave it.
    std::string key;
    const std::string clash = binding_clash(given, settings, sdl_scancode_of, &key);
    if (clash.empty()) return;
    // Searches from the end, because the last --set of a key is the one in effect. With "--set K=A
    // --set K=B" the message names the second.
    for (auto it = options.given_values.rbegin(); it != options.given_values.rend(); ++it)
        if (it->first == "--set" && it->second.substr(0, it->second.find('=')) == key)
            throw std::runtime_error(shown_option(it->first, it->second) + ": " + clash);
    // Reached when no --set gave the key found; the clash is then reported without an option in
    // front.
    throw std::runtime_error(clash);
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& words, CommandLineOptions& options,
                                PcSettings& settings, const std::string& data_root) {
    // The settings as they were before any option, kept so that the clash check after the walk can
    // compare them with the result.
    const PcSettings given = settings;
    const auto& table = option_table();
    // Starts at 1 because the first word is the program's own name. run_option moves `i` on to a
    // consumed value, and the loop's step then goes past it.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // These words end the walk at once. Options before them have been applied and may already
        // have thrown, those after them are not looked at, and the clash check and the --prepare
        // step are skipped. A caller must therefore not use the options as a finished set unless
        // the outcome is `run`.
        if (word == "--help" || word == "-h") return ParseOutcome::help;
        if (word == "--list-settings") return ParseOutcome::list_settings;
        if (word == "--version") return ParseOutcome::version;
        const std::string option = option_word(word);
        const auto it = table.find(option);
        if (it == table.end()) {
            // These three are matched as whole words above and have no row in the table, so
            // "--version=1" arrives here as not found. The test gives it a fitting message instead
            // of "unknown option".
            for (const char* alone : {"--help", "--list-settings", "--version"})
                if (option == alone) throw std::runtime_error(option + " takes no value: " + word);
            throw std::runtime_error("unknown option: " + word + " (see --help)");
        }
        if (option == word) {
            run_option(it->second, options, settings, word, words, i);
            continue;
        }
        // "--option=value": the value is the rest of the word.
        const std::vector<std::string> pair = {option, word.substr(option.size() + 1)};
        // The pair imitates two separate words, so handlers work the same for both forms.
        // "--disk=" yields an empty value, not a missing one, and a handler can't reach the next
        // word of the real command line.
        std::size_t at = 0;
        run_option(it->second, options, settings, option, pair, at);
        // A flag leaves the index at 0, so "--no-saves=1" is refused. The flag's effect has
        // already been applied by then, but the exception ends the parse.
        if (at == 0) throw std::runtime_error(option + " takes no value: " + word);
    }
    // Must follow the whole walk: with "--set" swapping two keys, the settings clash after the
    // first of them and agree again after the second.
    refuse_binding_clashes(given, settings, options);
    if (options.prepare) {
        // The import needs a target folder, either from --data-dir or from the data root passed in
        // by the caller.
        if (options.data_dir.empty() && data_root.empty())
            throw std::runtime_error("--prepare needs --data or --data-dir");
        // Typed --disk and --rom-zip take the place of --import-disk and --import-roms here,
        // whatever their order on the command line. Without them the import words keep their own
        // values.
        if (options.disk_given) options.import_disk = options.disk_image;
        if (options.rom_zip_given) options.import_roms = options.rom_zip;
        options.import_copy = true;
    }
    return ParseOutcome::run;
}

void validate_run_settings(const PcSettings& settings, const PcSettings& file_settings,
                           const CommandLineOptions& options) {
    // Keeps the text of the broken rule. The same text is compared below to find the option
    // responsible, so validate() must word a rule the same way each time.
    std::string rule;
    try {
        settings.validate();
        return;
    } catch (const std::runtime_error& broken) {
        rule = broken.what();
    }
    // If the file's own settings already fail, every replay over them could fail for that reason
    // and an innocent option would be blamed. The rule is then reported alone.
    bool file_passes = true;
    try {
        file_settings.validate();
    } catch (const std::runtime_error&) {
        file_passes = false;
    }
    // Each option again, alone over the file's settings: the first that
    // breaks the same rule is the one to name.
    if (file_passes) {
        for (const auto& [word, value] : options.given_values) {
            PcSettings probe = file_settings;
            // Takes the handler's effects on the options, so that the replay can't alter the real
            // ones. Its list of given values is empty, so a replayed --set adds no repeat warning
            // either.
            CommandLineOptions scratch;
            const std::vector<std::string> pair = {word, value};
            std::size_t at = 0;
            try {
                // at() finds the word, because given_values is filled only for options that came
                // from this table. The value sits at index 1 of the pair, where take_value looks
                // for it.
                option_table().at(word)(scratch, probe, word, pair, at);
                probe.validate();
            } catch (const std::exception& broken) {
                // Only the same rule text counts; an option that fails alone for another reason is
                // passed over. With "--width 800 --gamma 9", where only the gamma is refused, the
                // width replays without error and the message begins with "--gamma 9: ".
                if (rule == broken.what()) throw std::runtime_error(shown_option(word, value) + ": " + rule);
            }
        }
    }
    // Also reached when each option passes alone and only their combination breaks the rule, so no
    // single one can be named.
    throw std::runtime_error(rule);
}

void check_run_control_options(const CommandLineOptions& o) {
    // All bits set means that no stop address was given. The cycle count only delays that stop, so
    // by itself it would have nothing to act on.
    if (o.stop_before_pc_after_cycle != 0 && o.stop_before_pc == ~std::uint64_t{0})
        throw std::runtime_error("--stop-before-pc-after-cycle needs --stop-before-pc");
    if (!o.input_replay_audit.empty() && o.input_replay.empty())
        throw std::runtime_error("input replay audit requires --input-replay");
    if (!o.input_replay.empty() && o.settings_menu) throw std::runtime_error("input replay requires game execution");
    // interpreter_costs may come from its own option or from apply_play_defaults or
    // apply_sound_program_defaults, so the result depends on whether one of them has run before
    // this check.
    if (o.drc_hotspots && (!o.interpreter_costs || o.diagnostic_clock))
        throw std::runtime_error(
            "--drc-hotspots requires --interpreter-costs and cannot use --diagnostic-clock");
}

void check_import_options(const CommandLineOptions& o) {
    // Comparing the two empty() results is true when exactly one of the paths is given. --prepare
    // is exempt, so it may go on with just one of the files.
    if (!o.prepare && (o.import_roms.empty() != o.import_disk.empty()))
        throw std::runtime_error("--import-roms and --import-disk go together");
}

void check_save_options(const CommandLineOptions& o) {
    if (o.no_saves && !o.save_dir.empty()) throw std::runtime_error("--no-saves and --save-dir are alternatives");
    // A save folder covers both the disk writes and the CMOS, so any one of the three single-file
    // options is enough to conflict with it.
    if (!o.save_dir.empty() && (!o.disk_overlay.empty() || !o.nvram_image.empty() || !o.save_nvram.empty()))
        throw std::runtime_error(
            "--save-dir replaces --disk-overlay, --nvram-image and --save-nvram; do not combine them");
}

// Takes the options by non-const reference because it also settles them: it can clear program_file
// and can fill in the defaults of a sound program run.
void check_board_options(CommandLineOptions& o) {
    if (!o.menu_save_test.empty() && !o.settings_menu)
        throw std::runtime_error("--menu-save-test needs --settings-menu");
    if (o.menu_render_frames != 0 && !o.settings_menu)
        throw std::runtime_error("--menu-render-test needs --settings-menu");
    if (!o.menu_save_test.empty() && o.menu_render_frames != 0)
        throw std::runtime_error("--menu-save-test and --menu-render-test are alternatives");
    if (o.native_boot && state_imports_given(o))
        throw std::runtime_error(
            "--native-boot replaces --ram-image, --cpu-state, --nile-state and --uart-state; do not combine them");
    // Goes by the flag, not by whether program_file is empty, since that field can hold a default
    // path. Such a path is no conflict and is simply cleared in the next step.
    if (o.program_from_disk && o.program_file_given)
        throw std::runtime_error("--elf-from-disk and --elf are alternatives");
    if (o.program_from_disk) o.program_file.clear();
    if (o.rom_zip_given && o.qsn_rom_given) throw std::runtime_error("--rom-zip and --qsn-rom are alternatives");
    if ((!o.virtual_pad_script.empty() || !o.live_input_audit.empty()) && !o.window_run)
        throw std::runtime_error("--virtual-pad-script and --live-input-audit need a window run");
    // The sound ROM must have been typed for this run: an archive filled in by apply_play_defaults
    // raises neither flag. A frame limit of 0 would capture nothing and is refused as well.
    if (!o.audio_capture.empty() && (o.audio_capture_frames == 0 || (!o.qsn_rom_given && !o.rom_zip_given)))
        throw std::runtime_error("audio capture requires --qsn-rom or --rom-zip and a positive frame limit");
    if (!o.dsp_profile.empty() && !o.qsn_rom_given && !o.rom_zip_given)
        throw std::runtime_error("DSP profile requires --qsn-rom or --rom-zip");
    // Stays last, because it may switch on native_boot and program_from_disk itself. The exclusion
    // checks above thus judge the options before these additions.
    if (!o.sound_program.empty()) apply_sound_program_defaults(o);
}

void apply_sound_program_defaults(CommandLineOptions& o) {
    if (!o.qsn_rom_given && !o.rom_zip_given)
        throw std::runtime_error("--save-sound-program needs --rom-zip or --qsn-rom");
    // window_run is also set by default_options in play mode, so forcing play mode is refused here
    // just as --window is.
    if (o.window_run) throw std::runtime_error("--save-sound-program runs without a window");
    // A budget's value can't show whether it was typed, for a typed number may equal the default.
    // The recorded option words can, so they decide which limits are replaced.
    bool steps = false, cycles = false;
    for (const auto& [word, value] : o.given_values) {
        steps = steps || word == "--steps";
        cycles = cycles || word == "--cycle-budget";
    }
    // The game runs as it does in play, until it starts its sound program or
    // the guest-cycle bound passes.
    if (!steps) o.instruction_budget = kNoLimit;
    // With the instruction limit lifted, this cycle bound is what ends the wait if the sound
    // program never starts. A typed --cycle-budget is kept instead.
    if (!cycles) o.cycle_slice = kSoundProgramCycleBound;
    o.dispatch_exceptions = true;
    // The diagnostic clock is another way of timing the run, so the interpreter costs are turned
    // on only without it.
    if (!o.diagnostic_clock) o.interpreter_costs = true;
    if (!state_imports_given(o)) o.native_boot = true;
    if (!o.program_file_given) {
        // Clears the path as well, because the same step in check_board_options comes before this
        // function is called and would not be repeated.
        o.program_from_disk = true;
        o.program_file.clear();
    }
}

// Fills only what the command line left open, so it belongs after the parse. Typed state imports,
// a typed --elf and a typed sound ROM each keep their default from being applied.
void apply_play_defaults(CommandLineOptions& o, const std::string& located_rom_zip) {
    if (!o.diagnostic_clock) o.interpreter_costs = true;
    if (!state_imports_given(o)) o.native_boot = true;
    // program_file keeps its text here; check_board_options is where the path is cleared once the
    // program comes from the disk.
    if (!o.program_file_given) o.program_from_disk = true;
    // A typed --qsn-rom already supplies the sound ROM, so no archive is added. rom_zip_given
    // stays false for the path set here, whether located or the fallback, which lets the rest of
    // the program tell it from a typed one.
    if (!o.qsn_rom_given && o.rom_zip.empty())
        o.rom_zip = located_rom_zip.empty() ? std::string("roms/tolvank.zip") : located_rom_zip;
}

std::vector<std::string> option_words() {
    // These four are handled in parse_command_line before the table is consulted, so they must be
    // added by hand. Another word of that kind has to be entered in both places.
    std::vector<std::string> words = {"--help", "-h", "--list-settings", "--version"};
    for (const auto& entry : option_table()) words.push_back(entry.first);
    // The table is an unordered map whose iteration order is unspecified; sorting gives callers a
    // stable list.
    std::sort(words.begin(), words.end());
    return words;
}

// Built once, so the returned reference stays valid until the program ends. The text is written by
// hand and not derived from option_table or from the bounds in its rows: a new option, a changed
// range or a changed default has to be entered here too.
const std::string& usage_text() {
    static const std::string text =
    "qel_port plays the arcade game Tolvane Ashkeep on this PC from your own game files.\n"
    "Usage: qel_port [options]\n"
    "With no diagnostic option the game starts for playing: a window with sound, native boot,\n"
    "the program read from roms/tolvank.img and the sound ROM from roms/tolvank.zip (docs/play_mode.md).\n"
    "An option's value may also follow it after \"=\" in the same word: --disk=PATH.\n"
    "  --play                 Force those play defaults together with diagnostic options\n"
    "  --data DIR             Keep settings, game files, saves, caches and logs under one folder\n"
    "  --disk PATH            Raw game disk image (default: roms/tolvank.img near the program)\n"
    "  --rom-zip PATH         ROM archive holding marlosio.bin (default in play: roms/tolvank.zip)\n"
    "  --save-dir PATH        Folder for saves of the CMOS and of disk writes. Play default:\n"
    "                         the per-user TolvaneAK folder, or QEL_SAVE_DIR. --no-saves keeps nothing\n"
    "  --reset-saves          Move the CMOS and disk saves into backup-<date> and start without them; hero\n"
    "                         profiles and achievements stay (as the settings menu's Reset saves)\n"
    "  --mod-pack PATH        Load a QEL_DATA_PACK_1 manifest/directory for texture and data overrides\n"
    "  --version              Print the program version, the build type and the native code built in, and exit\n"
    "  --help, -h             Print this text and exit\n"
    "Import of the game files:\n"
    "  --import-roms ZIP --import-disk DISK  Import the game files into the data folder (CHD or raw disk) and exit\n"
    "  --prepare              Windowless import mode for --disk and --rom-zip (Quillfen); copies raw disks\n"
    "  --import-copy              With a raw disk: copy it into the data folder instead of using it in place\n"
    "  --data-dir DIR             Folder of the imported game files (per-user default, or QEL_DATA_DIR)\n"
    "  --import-screen            Window runs: show the first-run import screen even when game files are found\n"
    "PC settings (options change this run only; the settings file changes only when saved):\n"
    "  --settings PATH        Read PC options (default qel_settings.ini)\n"
    "  --save-settings PATH   Save validated PC options and exit\n"
    "  --settings-menu        Open PC settings without loading the game; save to --settings path\n"
    "                         In game: F1 or controller Guide opens settings and pauses; Escape or\n"
    "                         controller Start opens the pause menu (docs/controls.md)\n"
    "  --set KEY=VALUE        Any key of the settings file for this run (docs/pc_settings_menu.md)\n"
    "  --preset NAME          off|low|medium|high|maximum|arcade_original|arcade_clean|enhanced|enhanced_crt|custom\n"
    "                         for this run\n"
    "  --list-settings        Print every setting, its values, default and status, and exit\n"
    "  --autodetect-quality   Run the first-start quality detection in this run even with saved settings, headless or scripted\n"
    "  --width N --height N --mode windowed|borderless|fullscreen\n"
    "  --aspect original|stretch (default preserves original proportions)\n"
    "  --joysticks 8way|49way  Live window controls (default reference 8-way DIP)\n"
    "  --vsync 0|1 --render-cap N (0 uncapped) --volume 0..1\n"
    "  --aa off|fxaa|fxaa_high --anisotropy 1|2|4|8|16 --renderer-workers 0..8\n"
    "  --integer-scale 0|1 --filter nearest|linear --refresh-hz N (0 automatic)\n"
    "  --gamma 0.5..2.5 --sharpness 0..1 --scanlines 0..0.8 --fps-overlay 0|1\n"
    "  --pause-unfocused 0|1  Optional focus-loss pause\n"
    "Clock and saves:\n"
    "  --rtc YYYY-MM-DDTHH:MM:SS  Explicit RTC seed (default: the PC's local time in play mode,\n"
    "                         2000-01-01T00:00:00 in diagnostic runs)\n"
    "  --rtc-state PATH       Import captured M48T37 counters, SRAM and fractional phase\n"
    "  --nvram-image PATH     Import 32768-byte CMOS image while preserving the RTC seed\n"
    "  --save-nvram PATH      Atomically export CMOS; existing target must be the loaded image\n"
    "  --disk-overlay PATH    Opt-in persistent completed disk writes; verifies original image identity\n"
    "Diagnostic options (any of these selects the bounded, headless diagnostic defaults):\n"
    "  --window               Open SDL2 window with original scanout, audio and mapped controls\n"
    "  --menu-save-test PATH  With --settings-menu: do the menu's Apply & save with PATH as the edited settings, then exit (headless)\n"
    "  --menu-render-test N   With --settings-menu: draw N frames of the open menu offscreen, then exit (headless)\n"
    "  --title-screen         Window runs: show the title screen also in a scripted run (play sessions always do)\n"
    "  --ui-capture DIR       Window runs: save title, pause, confirmation and options pictures (PPM) there\n"
    "  --headless             Window runs (--play, --window, --settings-menu) without a visible window:\n"
    "                         SDL offscreen video, software renderer, dummy audio device, no message boxes\n"
    "  --elf PATH             Original complete extracted ELF (default extract/tolvank_game_complete.elf)\n"
    "  --entry ADDRESS        Override ELF entry for a documented bring-up experiment\n"
    "  --ram-image PATH       Import an exact-size reference RAM capture\n"
    "  --cpu-state PATH       Import named r#/f#/cp0_# registers; omitted fields keep reset values\n"
    "  --nile-state PATH      Import 512-byte partial Nile register/timer/IRQ capture after disk attach\n"
    "  --uart-state PATH      Import captured, explicitly idle NS16550 state before Nile IRQ state\n"
    "  --native-boot          Build the boot ROM hand-off state from built-in constants; replaces\n"
    "                         --ram-image/--cpu-state/--nile-state/--uart-state (docs/native_boot.md)\n"
    "  --elf-from-disk        Read the game executable (/CODE/vmunix) from the --disk image instead of --elf\n"
    "  --virtual-pad-script PATH  Window runs: drive an in-process SDL virtual gamepad from a timed script\n"
    "  --virtual-pads LIST        Window runs: attach several virtual pads (xbox, playstation, nintendo, generic), for padN script lines\n"
    "                             script lines MS attach STYLE 0 padN / MS detach - 0 padN plug a pad in or out (hot-plug)\n"
    "  --live-input-audit PATH    Window runs: write every input value change the game actually read\n"
    "  --input-without-focus      Window runs: accept controller input although the window is not focused\n"
    "  --steps COUNT          Bounded instruction budget (default 100000)\n"
    "  --trace PATH           Instruction/MMIO/exception CSV trace\n"
    "  --trace-events PATH    MMIO/exception trace without every instruction row\n"
    "  --trace-registers      Add full GPR/HI/LO/FCR31/Count R rows to the selected trace\n"
    "  --snapshot PATH        Save CPU registers and full RAM after stop\n"
    "  --stop-before-pc ADDR  Stop before the first exact PC match (diagnostic checkpoint)\n"
    "  --stop-before-pc-after-cycle N  Arm --stop-before-pc only once the CPU cycle count reaches N\n"
    "  --diagnostic-clock     Approximate one CPU cycle per instruction; NOT accuracy validation\n"
    "  --interpreter-costs    Pinned reference interpreter instruction costs; device scheduler parity unverified\n"
    "  --drc-hotspots         Opt-in four exact DRC polling charges; requires interpreter costs\n"
    "  --no-idle-fast-forward  Use scalar polling loops for equivalence diagnostics\n"
    "  --no-idle-loop-runner  Disable the native wait-loop runner for diagnostics\n"
    "  --eager-cpu-clock     Materialize Count/Random every instruction for diagnostics\n"
    "  --eager-bus-clock     Disable quiet CPU bus retirement batching for comparisons\n"
    "  --no-native-arithmetic-prefixes  Use scalar instruction hooks in exact math prefixes\n"
    "  --no-quiet-instruction-hooks  Use original per-instruction bookkeeping for comparisons\n"
    "  --cycle-budget N       Optional CPU slice; finishes an outstanding branch delay slot\n"
    "  --dispatch-exceptions  Dispatch guest exception vectors instead of stopping on first exception\n"
    "  --disk-info PATH       Inspect Kestro fsys image without booting the guest\n"
    "  --qsn-rom PATH         Attach the exact 32768-byte original QSN2 boot ROM (the QSN audio needs it\n"
    "                         and a host playback or capture sink)\n"
    "  --dsp-profile PATH     Save DSP PC counts/program for diagnostics; forces scalar DSP\n"
    "  --dsp-profile-start-cycle N  Begin DSP counts at the specified main-CPU cycle\n"
    "  --save-sound-program PATH  Run the game without a window until it starts the sound program it\n"
    "                         downloads to the DSP, save that program's image and exit (tools/run.sh builds\n"
    "                         its DSP handlers from it); --cycle-budget bounds the wait (default 20e9 cycles)\n"
    "  --audio-capture PATH   Capture actual QSN PCM with rational rates and original channel order\n"
    "  --audio-capture-frames N  Bounded complete-frame capture (default 1000000)\n"
    "  --frame-capture PATH   Save the last real GPU frame as PPM plus PATH.json metadata (GPU frames are\n"
    "                         presented once the original video timing and scanout are configured)\n"
    "  --frame-gallery DIR    Save first/every 300th real scanout after stop (64 frames/128 MiB)\n"
    "  --input-replay PATH    Diagnostic guest-cycle control timeline; replaces live game input\n"
    "  --input-replay-audit PATH  Record exact cycles where replay inputs were sampled\n"
    "Options that begin with --test- steer the project's own tests; docs/switches.md tells them.\n"
    "\n"
    "Started without options, it plays the game in a window; its first start asks for the game files\n"
    "(tolvank.zip and tolvank.chd or tolvank.img) when it finds none.\n"
    "The game's sound comes from the sound ROM in tolvank.zip.\n"
        ;
    return text;
}

}  // namespace qel
