// Application main: the composition root of qel_port. The stages run in
// their fixed order; those whose subsystems this build does not have yet are
// kept in their place and end a game run with a plain error.
#include "runtime/app/app_main.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/app/app_log.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/platform/process/test_hooks.h"
#include "runtime/session/fast_boot/background_children.h"
#include "runtime/app/start/command_line.h"
#include "runtime/app/start/data_folder.h"
#include "runtime/app/exit_watchdog.h"
#include "runtime/app/run/start/fast_boot_start.h"
#include "runtime/app/run/game_run.h"
#include "runtime/app/run/host_facts.h"
#include "runtime/app/run/start/process_start.h"
#include "runtime/app/settings_menu_run.h"
#include "runtime/app/start/start_switches.h"
#include "runtime/app/start/version_text.h"
#include "runtime/app/saves/achievement_start.h"
#include "runtime/app/saves/saves.h"
#include "runtime/gpu/frame_gallery.h"
#include "runtime/gpu/voodoo/voodoo_live_renderer.h"
#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/host/platform/platform_environment.h"
#include "runtime/import/content_pack.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/import/native_renderer.h"
#include "runtime/app/import/import_modes.h"
#include "runtime/app/import/game_file_advice.h"
#include "runtime/import/chd/chd_image.h"
#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/import/game_files.h"
#include "runtime/app/message_box.h"
#include "runtime/platform/memory/guest_ram.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/host/settings/binding_clashes.h"
#include "runtime/host/settings/settings_apply.h"
#include "runtime/settings/presets/named_presets.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_file_report.h"

namespace qel {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Run-wide state of one run.
struct AppRun {
    Clock::time_point program_start;
    bool boot_probe = false;
    bool castle_preparer = false;
    bool background_preparer_log_off = false;
    bool play_mode = true;
    bool message_boxes = false;
    fs::path program;
    fs::path current_folder;
    fs::path located_disk;
    fs::path located_rom_zip;
    fs::path located_chd;
    fs::path data_root;
    SettingsLocation settings_location;
    bool quality_detection = false;
    const ReleaseFacts* facts = &release_facts();
    // The program's parts above the run's start-up, which main made.
    ProgramParts parts;
};

void phase(const AppRun& run, const char* name) {
    if (run.boot_probe) std::cout << "Timing: phase " << name << " " << ms_since(run.program_start) << " ms\n";
}

// The auto-player truncates its record and log when the replay loads: each
// is an output of the run, so that neither can be one of its inputs (the
// replay itself, the disk) or another output.
void plan_autoplay_outputs(const ProcessEnvironment& env, const CommandLineOptions& options, OutputPathGuard& guard) {
    const StartSwitches switches = read_start_switches(env);
    if (options.input_replay.empty() || switches.autoplay.value_or("").empty()) return;
    for (const auto& [path, role] : {std::pair{switches.autoplay_record, "auto-player record"},
                                     std::pair{switches.autoplay_log, "auto-player log"}}) {
        if (path.empty()) continue;
        guard.add_output(path, role);
        guard.validate_output(path, role);
    }
}

// What the advice about missing game files names: the folders searched, and
// a CHD given with --disk or found beside a missing raw image.
GameFileAdviceInputs advice_inputs(const AppRun& run, const CommandLineOptions& options,
                                   const fs::path& imported_folder) {
    GameFileAdviceInputs in;
    in.program = run.program;
    in.current_folder = run.current_folder;
    in.imported_folder = imported_folder;
    in.data_root = run.data_root;
    in.data_dir = options.data_dir;
    in.display = PlatformEnvironment::from_process().display;
    auto absolute = [](const fs::path& p) {
        std::error_code ec;
        const fs::path a = fs::absolute(p, ec);
        return ec ? p : a.lexically_normal();
    };
    if (options.disk_given) {
        const fs::path disk = import::text_path(options.disk_image);
        std::string extension = disk.extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only a file with a CHD's header is one; a name alone is not.
        if (import::is_chd_file(disk)) in.chd = absolute(disk);
        else if (extension == ".chd") in.named_chd = absolute(disk);
    } else if (run.located_disk.empty() && !run.located_chd.empty()) {
        if (import::is_chd_file(run.located_chd)) in.chd = run.located_chd;
        else in.named_chd = run.located_chd;
    }
    if (options.rom_zip_given)
        in.rom_set = absolute(import::text_path(options.rom_zip));
    else
        in.rom_set = run.located_rom_zip;
    return in;
}

// Stages 1 to 4: the program-start time, the boot probe and castle
// preparer, play mode, and the game files near the program.
void start_the_run(AppRun& run, const std::vector<std::string>& words, const char* argv0, ProcessEnvironment& env) {
    // 1. Program start; standard output flushed after every operation.
    run.program_start = Clock::now();
    std::cout << std::unitbuf;

    // 2. Boot probe and castle preparer.
    run.boot_probe = boot_probe_enabled(env);
    const std::optional<std::string> castle = read_start_switches(env).prepare_castle_cache;
    run.castle_preparer = castle.has_value();
    run.background_preparer_log_off = castle && *castle == "background";

    // 3. Play mode from the pre-scan.
    run.play_mode = prescan_play_mode(words, run.boot_probe || run.castle_preparer);

    // 4. Search folders and the game files near the program.
    run.program = executable_path(argv0);
    {
        std::error_code ec;
        fs::path current = fs::current_path(ec);
        if (ec) current.clear();
        run.current_folder = current;
        const std::vector<fs::path> folders = search_folders(current, run.program);
        run.located_disk = locate(folders, "roms/tolvank.img");
        run.located_rom_zip = locate(folders, "roms/tolvank.zip");
        // Only for the advice of a start that finds no usable disk.
        run.located_chd = locate(folders, "roms/tolvank.chd");
    }
}

// What the PC menu shows of this run (stage 14).
HostFactsInputs host_facts_inputs(const AppRun& run, const CommandLineOptions& options, const PcSettings& settings,
                                  const fs::path& save_folder, const fs::path& imported_folder,
                                  const BoardInputs& board_inputs, const ProcessEnvironment& env) {
    HostFactsInputs facts_in;
    facts_in.program = run.program;
    facts_in.settings_file = run.settings_location.path;
    facts_in.save_folder = save_folder;
    facts_in.disk = options.disk_image;
    facts_in.rom_set = options.rom_zip;
    facts_in.imported_rom_set = imported_folder / import::kRomSetName;
    {
        std::error_code ec;
        facts_in.notices = locate(search_folders(fs::current_path(ec), run.program), "THIRD_PARTY_NOTICES.md");
    }
    facts_in.renderer = settings.renderer;
    facts_in.game_runs = !options.settings_menu;
    facts_in.program_verified = !board_inputs.program_bytes.empty();
    facts_in.sound_rom_verified = !board_inputs.sound_rom_bytes.empty();
    facts_in.release_version = run.facts->version;
    facts_in.release_disk_bytes = run.facts->raw_disk_size;
    // The renderer record's reading of the variable's words, which the
    // scene source's start follows too.
    if (const std::optional<std::string> scene = read_start_switches(env).scene_source)
        facts_in.scene_source = switch_on(
            renderer_record_with({}, {{"QEL_SCENE_SOURCE", *scene}}).scene_source.value, facts_in.scene_source);
    return facts_in;
}

// Stages 1 to 20 of one run, in their order, with the run-wide records
// they hand on; each stage that may end the run returns its exit code.
// Exceptions go to the outermost handler.
class Start {
public:
    Start(AppRun& run, const std::vector<std::string>& words, const char* argv0, std::unique_ptr<SessionLog>& log)
        : run(run), words(words), argv0(argv0), log(log) {}

    int operator()() {
        start_the_run(run, words, argv0, env);
        headless_exempt = run.boot_probe || run.castle_preparer;
        settle_data_and_log();
        load_settings();
        if (const std::optional<int> code = read_options()) return *code;
        if (const std::optional<int> code = import_modes()) return *code;
        game_file_gate();
        if (const std::optional<int> code = saves_and_outputs()) return *code;
        if (const std::optional<int> code = pc_layer_runs()) return *code;
        return game_run();
    }

private:
    void settle_data_and_log();                 // 5, 6
    void load_settings();                       // 7
    std::optional<int> read_options();          // 8 to 10
    std::optional<int> import_modes();          // 11
    void game_file_gate();                      // 12
    std::optional<int> saves_and_outputs();     // 13
    std::optional<int> pc_layer_runs();         // 14: option previews
    int game_run();                             // 14 to 20; a settings-menu run ends at 14

    AppRun& run;
    const std::vector<std::string>& words;
    const char* argv0;
    std::unique_ptr<SessionLog>& log;
    ProcessEnvironment& env = process_environment();
    bool headless_exempt = false;
    std::optional<DataFolderError> data_folder_problem;
    SettingsLoadReport settings_report;
    std::vector<std::string> key_clash_notes;  // the menu's lines of the binding clashes settled
    PcSettings settings;
    PcSettings loaded_settings;
    CommandLineOptions options;
    fs::path imported_folder;
    GameFileGate gate;
    bool import_pending = false;
    BoardInputs board_inputs;
    GameFileChecks checks;
    PlaySaves play_saves;
    SaveFolderSetup save_setup;
    OutputPathGuard guard;
    std::unique_ptr<FrameGallery> gallery;
    HostFactsInputs facts_in;
};

void Start::settle_data_and_log() {
    // 5. Data root, exported for child processes. No thread runs yet, so the
    // environment may still be written. A data folder that cannot be
    // written stops the run once the options are read: --help and
    // --list-settings need none.
    try {
        run.data_root = settle_data_root(find_data_root(words, env, run.program), env);
    } catch (const DataFolderError& e) {
        data_folder_problem = e;
        run.data_root = e.root();
    }

    // 6. Session log, opened with the program's version. Without a data
    // root it goes to the per-user folder, when that can be made: a run
    // started from a desktop menu has no console to read.
    if (!data_folder_problem && !run.background_preparer_log_off) {
        SessionLogOptions log_options;
        const std::string version = version_text();
        log_options.first_lines = version.substr(0, version.find('\n')) + "\n";
        if (!run.data_root.empty()) {
            try {
                log = SessionLog::open(run.data_root, log_options);
            } catch (const DataFolderError& e) {
                data_folder_problem = e;
            }
        } else if (const fs::path user = user_data_path(); !user.empty()) {
            try {
                log = SessionLog::open(user, log_options);
            } catch (const DataFolderError&) {
                // The run needs no per-user folder: it goes on without a log.
            }
        }
    }

}

void Start::load_settings() {
    // 7. Settings.
    run.settings_location =
        find_settings_path(words, run.data_root, run.play_mode, run.located_disk, run.located_rom_zip, env);
    run.message_boxes = run.play_mode && !read_start_switches(env).launcher;
    if (!run.settings_location.link.empty())
        std::cout << "Settings file " << run.settings_location.link << " is a symbolic link: "
                  << run.settings_location.path << " is read and saved\n";
    // A line that cannot be read is skipped with a warning (its setting
    // keeps its default) and kept for the next save, so that one bad line
    // does not lock the user out of the menu that can mend it.
    settings = PcSettings::load(run.settings_location.path, settings_report);
    for (const std::string& warning : settings_load_warnings(settings_report))
        std::cerr << "WARNING: " << warning << "\n";
    // One input plays one binding: what the player wrote wins over a
    // default, and the later of two of the player's lines wins.
    for (const SettledBinding& b : settle_binding_clashes(settings, settings_report.given_lines)) {
        const std::string at = b.line == 0 ? "" : ", line " + std::to_string(b.line);
        std::cerr << "WARNING: settings file " << run.settings_location.path << at << ": " << b.words << ".\n";
        key_clash_notes.push_back((b.line == 0 ? "" : "Line " + std::to_string(b.line) + ": ") + b.words);
    }
    loaded_settings = settings;
    phase(run, "settings_loaded");
    run.quality_detection = quality_detection_wanted(run.settings_location.path);

}

std::optional<int> Start::read_options() {
    // 8. Every option, in order.
    const bool pure_play = prescan_pure_play(words, run.play_mode, headless_exempt);
    options = default_options(run.play_mode, pure_play, run.located_disk.string());
    const ParseOutcome outcome = parse_command_line(words, options, settings, run.data_root.string());
    for (const std::string& warning : options.warnings) std::cerr << "WARNING: " << warning << "\n";
    if (outcome != ParseOutcome::run && data_folder_problem)
        std::cerr << "Note: " << data_folder_problem->what() << " This run writes no log.\n";
    switch (outcome) {
    case ParseOutcome::help:
        std::cout << usage_text();
        return 0;
    case ParseOutcome::list_settings:
        std::cout << pc_menu::settings_listing();
        return 0;
    case ParseOutcome::version:
        std::cout << version_text();
        return 0;
    case ParseOutcome::run:
        break;
    }
    if (data_folder_problem) throw *data_folder_problem;
    test_hooks() = options.test_hooks;
    if (options.headless || !options.menu_save_test.empty() || options.menu_render_frames != 0)
        run.message_boxes = false;

    // 9. Launcher hand-off, preset name, validation.
    apply_launcher_hand_off(settings, options.window_mode_given, env);
    if (settings.preset != "custom" && !preset_matches(settings, settings.preset)) settings.preset = "custom";
    validate_run_settings(settings, loaded_settings, options);

    // 10. Content data pack, then the first combination checks.
    std::string mod_pack = options.mod_pack;
    if (mod_pack.empty()) mod_pack = read_start_switches(env).mod_pack;
    if (!mod_pack.empty()) {
        // The native renderer interface holds the pack for the process.
        if (!qel_native_renderer_load_data_pack(mod_pack.c_str()))
            throw std::runtime_error("cannot load mod pack " + mod_pack + ": " + qel_native_renderer_error());
        std::error_code ec;
        const fs::path absolute = fs::absolute(mod_pack, ec);
        std::cout << "Mod pack: " << (ec ? fs::path(mod_pack) : absolute).string() << "\n";
    }
    check_run_control_options(options);

    return std::nullopt;
}

std::optional<int> Start::import_modes() {
    // 11. Import modes: import-only runs end here.
    check_import_options(options);
    imported_folder = imported_files_folder(options, run.data_root);
    if (is_import_run(options)) {
        ImportRun import_run = ImportRun::from(options, run.data_root, env);
        import_run.import_options.facts = run.facts;
        // An import run makes no record of its settings: the preparer is
        // given the renderer options the environment gave at start.
        import_run.start_castle_preparer = [this](const fs::path& root, const import::GameData& data) {
            return start_castle_preparer_after_import(root, run.program, {data.disk_image, data.rom_zip},
                                                      launch_config_text(settings), start_given_record(), std::cerr);
        };
        return run_import_mode(options, import_run, std::cout);
    }

    return std::nullopt;
}

void Start::game_file_gate() {
    // 12. Game-file gate. Runs that only touch settings or list a disk leave
    // play mode here; a play run takes its files from the import when one
    // loads, and needs the disk image and the ROM set.
    if (options.settings_menu || !options.disk_info.empty() || !options.save_settings.empty())
        options.play_mode = run.play_mode = false;
    // The interactive settings menu is a window: without a display nobody
    // could see or close it. Its test forms draw offscreen.
    if (options.settings_menu && !options.headless && options.menu_save_test.empty() &&
        options.menu_render_frames == 0 && !PlatformEnvironment::from_process().display) {
        const std::string driver = env.get("SDL_VIDEODRIVER").value_or("");
        const std::string why = driver == "offscreen" || driver == "dummy"
                                    ? "SDL_VIDEODRIVER=" + driver + " shows no window"
                                    : std::string("DISPLAY and WAYLAND_DISPLAY are not set");
        throw std::runtime_error("--settings-menu needs a display, and this session has none (" + why +
                                 "). Start it from the desktop, or change settings without a window with --set "
                                 "KEY=VALUE --save-settings FILE.");
    }
    // Without usable files a window run shows the first-run import screen
    // once its window is open, and goes on with what it imported (or ends
    // there); its game files are verified then.
    gate =
        run_game_file_gate(options, imported_folder, run.data_root,
                           !run.located_disk.empty() && !run.located_rom_zip.empty(),
                           options.window_run && !options.headless && PlatformEnvironment::from_process().display,
                           std::cout, *run.facts);
    import_pending = gate.open_import_screen && !options.headless;
    // No fast boot before the game files exist.
    if (import_pending) options.import_screen = true;
    checks.facts = run.facts;
    checks.advice = game_file_advice(advice_inputs(run, options, imported_folder));
    {
        GameFileAdviceInputs rom_set_inputs = advice_inputs(run, options, imported_folder);
        rom_set_inputs.about_rom_set = true;
        checks.rom_set_advice = game_file_advice(rom_set_inputs);
    }
    if (options.play_mode) apply_play_defaults(options, run.located_rom_zip.string());
    if (options.play_mode && !import_pending) {
        if (gate.loaded) {
            checks.recorded_program_sha256 = gate.data.digests.executable_sha256;
            checks.recorded_sound_rom_sha256 = gate.data.digests.sound_rom_sha256;
        }
        board_inputs.program_bytes = verify_and_read_game_executable(options.disk_image, checks);
        if (!options.rom_zip.empty())
            verify_and_read_rom_set(options.rom_zip, board_inputs.sound_rom_bytes, board_inputs.boot_eprom_bytes,
                                    board_inputs.boot_eprom_error, checks);
        phase(run, "game_files_verified");
    }

}

std::optional<int> Start::saves_and_outputs() {
    // 13. RTC seed, preparer bound, save folder, output guard, settings-only runs.
    const SaveEnvironment save_env = read_save_environment(env);
    settle_rtc_seed(options, save_env);
    if (run.castle_preparer || read_start_switches(env).attract_demo_prepare)
        arm_exit_deadline(1, 600000, "the background checkpoint preparer");
    const SavePlaces places = save_places(run.data_root, run.located_disk, run.located_rom_zip);
    const fs::path save_folder = choose_save_folder(options, places, save_env);
    try {
        save_setup =
            set_up_save_folder(save_folder, options, play_saves, save_env, hero_files(), std::cout, std::cerr);
    } catch (const SaveFolderUnavailable& e) {
        // A player at a desktop cannot add the options the message names:
        // the box offers the session without saves, or the exit.
        const auto ask = [](const std::string& text) {
            return show_choice_box(kGameTitle, text, {"Play without saves", "Exit"});
        };
        if (!run.message_boxes || !error_box_display_present() || !offer_play_without_saves(e.what(), options, ask, std::cout))
            throw;
        save_setup = {};
    }
    if (save_setup.end_preparer) return 0;
    if (save_setup.read_only) board_inputs.disk_overlay = save_setup.read_only_overlay;
    const StartSwitches players = read_start_switches(env);
    start_achievements(save_setup.folder, {run.castle_preparer || players.attract_demo_prepare.has_value(),
                                           !options.input_replay.empty(), players.autoplay.has_value(),
                                           save_setup.read_only});
    // A castle preparer of a launch that may not fast boot has nothing to do.
    if (castle_preparer_ends_early(settings, read_fast_boot_environment(env))) return 0;
    check_board_options(options);
    guard = make_output_path_guard();
    if (!options.frame_gallery.empty()) gallery = std::make_unique<FrameGallery>();
    RunGameFiles game_files{run.program, run.located_disk, run.located_rom_zip, {}, save_setup.folder,
                            default_save_folders(places, save_env)};
    if (gate.loaded)
        game_files.imported = {gate.data.manifest, gate.data.disk_image, gate.data.rom_zip, gate.data.executable};
    register_run_files(
        guard, options, run.settings_location.path,
        [&](OutputPathGuard& g) {
            if (gallery) gallery->plan_outputs(options.frame_gallery, g);
            plan_autoplay_outputs(env, options, g);
        },
        game_files);
    // The diagnostics' logs and dumps are checked against the run's files.
    publish_run_guard(guard);
    if (!options.save_settings.empty()) {
        guard.add_output(options.save_settings, "settings");
        settings.save(options.save_settings, &guard);
        std::cout << "Saved PC settings: " << options.save_settings << "\n";
        return 0;
    }
    if (!options.disk_info.empty()) {
        list_disk(options.disk_info, std::cout);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> Start::pc_layer_runs() {
    // 14. The PC layer. The host facts the PC menu shows.
    facts_in = host_facts_inputs(run, options, settings, save_setup.folder, imported_folder,
                                                        board_inputs, env);
    // The menu's Preview images row reaches the job through its service.
    previews::install_job_service();
    // An option-preview run makes no window: it drives the preview job with
    // the host facts' paths and build text and ends there.
    if (options.generate_option_previews) {
        const PcMenuHostInfo facts = fill_host_facts(facts_in);
        PreviewJobConfig job_config;
        job_config.program = facts.program;
        job_config.settings_path = facts.settings_file;
        job_config.build = facts.build;
        const StartSwitches switches = read_start_switches(env);
        job_config.data_root = switches.data_root.value_or("");
        job_config.disk = facts.disk;
        job_config.rom_set = facts.rom_set;
        job_config.hardware = previews::Hardware{-1, ""};  // not tested here: the child reports it
        job_config.allow_cpu_device = switches.gpu_allow_cpu_device;
        ProcessPreviewJob job;
        return run_option_previews(job, job_config, std::cout, std::cerr);
    }
    // A settings-menu run goes on with the game run's start of the PC layer
    // (its one window included) and ends in the menu, before the board.
    return std::nullopt;
}

int Start::game_run() {
    // 14 to 20: the board, its routes, the run report, the run and the
    // shutdown with its reports and saves.
    GameRunStart start;
    start.options = &options;
    start.settings = &settings;
    start.guard = &guard;
    start.environment = &env;
    start.play_saves = &play_saves;
    start.board_inputs = std::move(board_inputs);
    start.program = run.program;
    start.save_folder = save_setup.folder;
    if (save_setup.read_only) start.saves_kept_elsewhere = save_setup.folder;
    start.settings_file = run.settings_location.path;
    start.file_settings = &loaded_settings;
    start.settings_file_notes = settings_load_menu_notes(settings_report);
    if (!key_clash_notes.empty() && start.settings_file_notes.empty())
        start.settings_file_notes.push_back("Settings file " + run.settings_location.path + ":");
    for (const std::string& line : key_clash_notes) start.settings_file_notes.push_back(line);
    // The re-import writes where this run reads imported files from: the
    // data root's game folder, --data-dir or the per-user folder.
    start.data_folder = imported_folder;
    start.host_facts = facts_in;
    start.game_file_checks = checks;
    start.program_start = run.program_start;
    if (import_pending) {
        start.first_run_import_folder = imported_folder;
        start.facts = run.facts;
        start.add_imported_inputs = [this](const std::vector<fs::path>& files) {
            for (const fs::path& file : files) guard.add_input(file, "imported game files", false);
            publish_run_guard(guard);
        };
    }
    start.message_boxes = run.message_boxes;
    start.quality_detection = run.quality_detection;
    start.gallery = gallery.get();
    start.boot_probe = run.boot_probe;
    if (const std::optional<double> hold = read_start_switches(env).boot_probe_hold) start.probe_hold_seconds = *hold;
    if (log) start.close_session_log = [l = &log] { l->reset(); };
    start.parts = run.parts;
    return run_game_to_its_end(start);
}

int run_stages(AppRun& run, const std::vector<std::string>& words, const char* argv0,
               std::unique_ptr<SessionLog>& log) {
    return Start(run, words, argv0, log)();
}

}  // namespace

bool boot_probe_enabled(const ProcessEnvironment& env) {
    return read_start_switches(env).boot_probe;
}

int handle_failure(const std::exception& failure, bool boxes_allowed, const ProcessEnvironment& env,
                   const ErrorBox& box) {
    std::cerr << "ERROR: " << failure.what() << "\n" << std::flush;
    background_children_stop();
    const StartSwitches switches = read_start_switches(env);
    if (boxes_allowed && !switches.no_message_box && !switches.launcher && box) {
        // The user may read the box for as long as they like: a shutdown
        // deadline still armed from the run would otherwise end the process
        // under them with that stage's exit code instead of this failure's.
        lift_exit_deadline();
        box(kGameTitle, failure.what());
    }
    return 1;
}

int qel_main(int argc, char** argv) { return qel_main(argc, argv, release_facts(), ProgramParts{}); }

int qel_main(int argc, char** argv, const ProgramParts& parts) { return qel_main(argc, argv, release_facts(), parts); }

int qel_main(int argc, char** argv, gpu::SceneSourceLink& scene_source) {
    return qel_main(argc, argv, release_facts(), ProgramParts{&scene_source});
}

int qel_main(int argc, char** argv, const ReleaseFacts& facts) {
    return qel_main(argc, argv, facts, ProgramParts{});
}

int qel_main(int argc, char** argv, const ReleaseFacts& facts, gpu::SceneSourceLink& scene_source) {
    return qel_main(argc, argv, facts, ProgramParts{&scene_source});
}

int qel_main(int argc, char** argv, const ReleaseFacts& facts, const ProgramParts& parts) {
    // Before anything that may start a thread.
    start_process();
    // The graphics device makes its GPU renderer through this factory when
    // the settings ask for the GPU renderer.
    gpu::LiveRenderer::set_factory(&gpu::make_live_renderer);
    std::vector<std::string> words(argv, argv + argc);
    if (words.empty()) words.emplace_back("qel_port");
    std::unique_ptr<SessionLog> log;
    AppRun run;
    run.facts = &facts;
    run.parts = parts;
    int code = 1;
    try {
        code = run_stages(run, words, argc > 0 ? argv[0] : nullptr, log);
    } catch (const std::exception& failure) {
        // Without a display the "ERROR: " line already says it all; a box
        // written to standard error would only repeat it.
        code = handle_failure(failure, run.message_boxes && error_box_display_present(), process_environment(),
                              show_error_box);
    }
    log.reset();
    // A run that ended before its teardown (an early end, a failure) still
    // stops the GPU renderer's feed and thread here; after the teardown this
    // finds nothing left to stop.
    graphics::VoodooDevice::stop_live_renderer();
    return code;
}

}  // namespace qel
