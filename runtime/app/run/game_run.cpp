// A game run: board assembly, device routes, the run report, the fast-boot
// stage, the run itself and the shutdown. Runs without a window play the
// game on the main thread, unpaced; window runs play it on the run thread,
// paced, while the main thread pumps the window, carries the players'
// controls to the board (live input, unless an input replay drives them) and
// presents the frames; the board's sound goes to the window's audio path.
#include "runtime/app/run/game_run.h"

#include <chrono>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>

#include <SDL2/SDL.h>

#include "runtime/app/exit_watchdog.h"
#include "runtime/app/start/command_line.h"
#include "runtime/app/import/first_run_import.h"
#include "runtime/app/message_box.h"
#include "runtime/app/import/import_screen.h"
#include "runtime/app/start/release_check.h"
#include "runtime/app/settings_menu_run.h"
#include "runtime/app/run/start/attract_demo_start.h"
#include "runtime/app/run/start/fast_boot_start.h"
#include "runtime/app/run/front_end_adapters.h"
#include "runtime/app/run/host_facts.h"
#include "runtime/app/start/start_switches.h"
#include "runtime/import/release_facts.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/app/run/main_loop.h"
#include "runtime/app/run/party_glue.h"
#include "runtime/app/run/service_party.h"
#include "runtime/app/run/profile_launch.h"
#include "runtime/app/run/platform_adapters.h"
#include "runtime/app/run/platform_loop_adapter.h"
#include "runtime/app/run/start/quality_detection_start.h"
#include "runtime/app/run/start/replay_resume.h"
#include "runtime/app/run/start/slice_options.h"
#include "runtime/app/run/run_live_links.h"
#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/design/sound_engine_facade.h"
#include "runtime/audio/title_music.h"
#include "runtime/audio/title_theme.h"
#include "runtime/gpu/stage_glue/stage_glue.h"
#include "runtime/host/present/gpu_window_presenter.h"
#include "runtime/host/settings/menu_callbacks.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/host/ui/screens/pages/hall_portraits.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/select3d/renderer/select3d_renderer.h"
#include "runtime/session/input/live_input.h"
#include "runtime/session/run_hook.h"
#include "runtime/session/input/run_hook_inputs.h"
#include "runtime/app/run/start/native_code.h"
#include "runtime/app/routes/device_routes.h"
#include "runtime/app/routes/pad_script_route.h"
#include "runtime/app/routes/sound_program_capture.h"
#include "runtime/app/run/run_report.h"
#include "runtime/app/saves/hero_files.h"
#include "runtime/app/saves/play_saves.h"
#include "runtime/app/saves/saves.h"
#include "runtime/app/shutdown/shutdown_run.h"
#include "runtime/gpu/frame_gallery.h"
#include "runtime/gpu/device/gpu_context.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/graphics/raster/service/setup_validation.h"
#include "runtime/graphics/voodoo/live_renderer.h"
#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "runtime/cpu/registry.h"
#include "runtime/import/boot/native_boot.h"
#include "runtime/import/digest.h"
#include "runtime/profile/profile_play.h"
#include "runtime/profile/profile_store.h"
#include "runtime/session/board_reset.h"
#include "runtime/session/input/controller_feedback.h"
#include "runtime/session/console_play.h"
#include "runtime/session/fast_boot/background_children.h"
#include "runtime/session/fast_boot/boot_checkpoint_caches.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "runtime/session/game_services.h"
#include "runtime/session/game_status.h"
#include "runtime/session/run_context.h"
#include "runtime/session/run_thread.h"
#include "runtime/session/attract/attract_curtain.h"
#include "runtime/session/front_end.h"
#include "runtime/session/session_environment.h"
#include "runtime/session/session_flags.h"

namespace qel {
namespace {

// The menu's line for a run on a save folder another copy keeps.
std::string saves_not_kept_note(const std::filesystem::path& folder) {
    return "Saves: another copy of the game is using the save folder " + folder.string() +
           "; this copy keeps none of its saves (unlocks, heroes, progress).";
}

using Clock = std::chrono::steady_clock;

std::uint64_t saturated_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The run context: the slice rules (counted from the machine as the
// fast-boot stage left it), the fast-boot flags and the board resets that
// replay native boot.
void set_up_run_context(RunContext& run, const CommandLineOptions& options, const AssembledBoard& board,
                        const SessionEnvironment& session_env, const FastBootState& fast, bool fast_boot_allowed) {
    Machine& m = run.machine;
    run.slice_options = slice_options_from(options);
    run.cycle_limit = options.cycle_slice != 0 ? saturated_add(m.ctx.cycles, options.cycle_slice) : 0;
    run.instruction_limit = saturated_add(m.ctx.instructions, options.instruction_budget);
    run.breakpoint_arming_cycle = options.stop_before_pc_after_cycle;
    run.resume_pc = fast.start_pc;
    run.replay_checkpoint_raw = session_env.replay_checkpoint_raw;
    run.compress_checkpoint = [](const std::vector<std::uint8_t>& c) { return net::compress_checkpoint(c); };
    run.preparing_castle = session_env.preparing_castle;
    // Fly-overs are prepared only by a castle preparer (the stage decides).
    run.flyovers_wanted = fast.flyover_wanted;
    run.flyover_phase = fast.flyover_pass;
    run.flyover_set_record_path = fast.done_file;
    run.reset.fast_boot = fast_boot_allowed;

    run.reset.native_boot = options.native_boot;
    run.reset.boot_image = board.program_bytes;
    run.reset.native_boot_board_reset = [](Machine& machine, const std::vector<std::uint8_t>& image) {
        native_boot_board_reset(machine, image);
    };
    run.reset.native_boot_devices = [](Machine& machine) { native_boot_devices(machine); };
    run.reset.save_paths.cmos_path = options.save_nvram;
    run.reset.save_paths.disk_overlay_path = options.disk_overlay;
}

ShutdownFrames frames_of(VideoRoute& video, const OutputPathGuard& guard, Platform* platform) {
    ShutdownFrames f;
    if (platform) f.present_latest = [&video, platform] { platform->present_frame(video.latest()); };
    f.latest = [&video]() -> std::optional<FrameShape> {
        const std::shared_ptr<const VideoFrame> frame = video.latest();
        if (!frame) return std::nullopt;
        return FrameShape{frame->width, frame->height, frame->pixels.size()};
    };
    f.save_last = [&video, &guard](const std::string& path) { return video.save_last(path, &guard); };
    return f;
}

ShutdownPlatform platform_of(Platform& platform) {
    ShutdownPlatform p;
    p.presentation_diagnostics = [&platform] {
        const PresentationDiagnostics d = platform.presentation_diagnostics();
        return PresentationCounts{d.frames_presented, d.frames_drawn, d.frames_submitted};
    };
    p.presenter_report = [&platform] { platform.report_presenter(); };
    p.title = [&platform](const std::string& text) { platform.title(text); };
    p.pump = [&platform] { platform.pump(); };
    p.hide = [&platform] { platform.hide(); };
    p.quit_by_signal = [&platform] { return platform.quit_by_signal(); };
    p.window_loss_words = [&platform] { return platform.window_loss_stop_words(); };
    p.show_error = [&platform](const std::string& title, const std::string& text) {
        platform.show_error(title, message_box_text(text));
    };
    p.audio_diagnostics = [&platform] { return platform.audio_diagnostics(); };
    p.output_level = [] {
        const HostOutputLevel level = host_output_level_stats();
        return HostLevelReport{host_output_gain_db(), level.frames, level.limited_frames, level.peak_in,
                               level.peak_out};
    };
    return p;
}

LiveInputAuditData live_input_audit_of(const LiveInput& live) {
    LiveInputAuditData data;
    data.reads = live.port_reads();
    data.changes.reserve(live.port_changes().size());
    for (const LivePortChange& c : live.port_changes()) data.changes.push_back({c.cycle, c.port, c.value});
    return data;
}

// The replay audit; a read the replay refused fails the run's reports.
InputReplayAuditData replay_audit_of(const ReplayInput& replay) {
    if (!replay.failure().empty()) throw std::runtime_error(replay.failure());
    return replay.audit();
}

ShutdownAudio audio_of(AudioRoute& audio) {
    ShutdownAudio a;
    a.finish_stem_captures = [&audio] {
        for (auto& capture : audio.stem_captures) capture->finish();
    };
    a.stems_in_use = [&audio] { return !audio.stem_captures.empty() || !audio.roles.empty(); };
    a.finish_capture = [&audio]() -> std::optional<CaptureResult> {
        if (!audio.capture) return std::nullopt;
        audio.capture->finish();
        return CaptureResult{audio.capture->frames_written(), audio.capture->blocks_written()};
    };
    return a;
}

// Whether a window run may draw on the GPU: a visible window whose
// presenter is not held to the SDL renderer, or the GPU Voodoo renderer
// (QEL_RENDERER when set, else the settings' renderer).
bool gpu_paths_possible(const CommandLineOptions& options, const PcSettings& settings,
                        const ProcessEnvironment& env) {
    const StartSwitches switches = read_start_switches(env);
    const bool presenter = !options.headless && switches.presenter != "sdl";
    // The renderer record's reading of the variable's words.
    const std::optional<RasterMode> renderer =
        switches.renderer ? renderer_record_with({}, {{"QEL_RENDERER", *switches.renderer}}).renderer.value
                          : std::nullopt;
    const bool voodoo = renderer ? (*renderer == RasterMode::gpu || *renderer == RasterMode::both)
                                 : settings.renderer != "software";
    return presenter || voodoo;
}

// One game run: its objects, made in this order and released in the
// reverse order, and its stages in the order they run. The stages of the PC
// layer come first (host facts, background jobs, the window, the boot
// preparation's result, the first-run import, quality detection), then the
// board and its routes, the run report, the fast-boot stage, attract demos,
// the run itself and the shutdown.
class GameRun {
public:
    explicit GameRun(GameRunStart& start) : start(start), options(*start.options), settings(*start.settings) {}

    int operator()();

private:
    // The PC layer.
    void publish_host_facts();
    void start_background_jobs();  // the shared GPU context, the boot preparation, the title theme
    void open_window();
    void apply_host_settings();    // the audio boost, the sound design and the outputs' guard
    void take_boot_preparation_result();
    std::optional<int> first_run_import();  // the exit status when the player gave up
    // The exit status when the window was closed (or the program asked to
    // end) before the game started: nothing ran, so nothing is saved.
    std::optional<int> closed_before_the_game();
    void start_quality_detection();
    void announce_headless_drivers();
    // The settings-menu run's end: the menu in the run's window.
    int settings_menu();
    // The board and its routes.
    void assemble_the_board();
    void install_routes();
    void print_report();
    std::optional<int> fast_boot_stage();   // the exit status of a preparer with nothing to do
    void start_attract_demos_of_run();
    void resume_replay_run();
    // The run.
    void set_up_run();
    void run_without_window();
    void link_live_input_and_hook();
    void link_game_services();
    void link_attract_demos();
    void link_hook_services();
    void run_window_main_loop();
    // The end.
    void shutdown_reports(ShutdownRun& end);
    void shutdown_owners(ShutdownRun& end);

    GameRunStart& start;
    CommandLineOptions& options;
    const PcSettings& settings;
    std::ostream& out = std::cout;
    // The run's renderer record, made by the time the board is assembled.
    RendererRecord run_record;

    PcMenuHostInfo host_facts;
    FastBootEnvironment fast_env;
    bool saves_on = false;
    FastBootInputs fast_in;
    std::future<BootPrepResult> boot_prep;
    AttractDemoStartEnvironment demo_env;
    std::shared_ptr<std::future<std::vector<std::int16_t>>> title_theme;
    // The menu's saves share their state with the first-run import, which
    // writes the saved settings.
    std::optional<MenuSettingsPersister> menu_saves;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<RunPartyGlue> party;  // the platform's party feed; goes before the platform
    // The primary display's height in pixels, learnt from the window's
    // platform as the board is assembled and handed to the board with each
    // renderer record; 0 in a run with no display.
    int screen_height = 0;
    FastBootState fast;
    AssembledBoard board;
    std::unique_ptr<PlatformSinkAdapter> sound_sink;
    std::unique_ptr<GalleryObserver<FrameObserver>> gallery_observer;
    DeviceRoutes routes;
    std::unique_ptr<PadScriptRoute> pad_script;
    std::function<bool(const std::vector<std::string>&, const std::filesystem::path&)> demo_launcher;
    std::optional<AttractDemoPreparation> demo_preparation;
    AttractDemoStart demo_start;
    std::optional<ReplayResumed> resumed;
    SessionEnvironment session_env;
    std::unique_ptr<RunContext> run_;
    std::unique_ptr<CastleBootCaches> caches;
    std::unique_ptr<FastBootWatch> watch_;
    std::unique_ptr<SoundProgramCapture> sound_capture;
    // The fly-over phase's director walks the realms still to capture.
    FlyoverDirectorMarks flyover_marks;
    FlyoverCaptureDirector flyover_capture{flyover_marks};
    AttractExtras attract_extras;
    std::future<RunResult> run_thread;
    RunResult result;
    std::unique_ptr<RunHook> hook;
    ControllerFeedbackState feedback_state;  // the hook's controller feedback memory
    std::unique_ptr<PlatformLoopAdapter> loop_platform;
    std::unique_ptr<SessionPlatformAdapter> session_platform;
    std::unique_ptr<LiveInputHostAdapter> live_host;
    std::unique_ptr<LiveInput> live;
    std::unique_ptr<RunHookInputs> run_inputs;
    std::unique_ptr<RunServiceLinks> service_links;
    std::unique_ptr<RunConsoleLinks> console_links;
    std::unique_ptr<ConsolePlay> console_play;
    std::unique_ptr<GameServices> game_services;
    std::unique_ptr<AttractDemos> attract_demos;
    std::unique_ptr<TitleReleaseCheck> release_check;
    std::unique_ptr<PlatformFrontEndHost> front_end_host;
    std::unique_ptr<LiveFrontEndInput> front_end_input;
    ProfileHeroSaves hero_saves;
    // At start the save folder held the game's saves but no hero profiles.
    bool saves_before_profile = g_saves_before_profile;
    std::unique_ptr<FrontEndPassState> front_end_state;
    std::unique_ptr<FrontEndPass> front_end_pass;
};


int GameRun::operator()() {
    // The scene recorder, then widescreen gameplay, act first at the guest's
    // frame and view events: they listen before the settings bridge may
    // start the scene source.
    start.parts.scene_recorder->start();
    start.parts.widescreen->start();
    start.parts.hero_renderer->start();
    publish_host_facts();
    start_background_jobs();
    open_window();
    apply_host_settings();
    take_boot_preparation_result();
    if (const std::optional<int> status = closed_before_the_game()) return *status;
    if (const std::optional<int> status = first_run_import()) return *status;
    start_quality_detection();
    announce_headless_drivers();
    if (options.settings_menu) return settings_menu();
    assemble_the_board();
    install_routes();
    print_report();
    if (const std::optional<int> status = fast_boot_stage()) return *status;
    if (const std::optional<int> status = closed_before_the_game()) return *status;
    start_attract_demos_of_run();
    resume_replay_run();
    set_up_run();
    if (!platform) {
        run_without_window();
    } else {
        link_live_input_and_hook();
        link_game_services();
        link_attract_demos();
        link_hook_services();
        run_window_main_loop();
    }
    ShutdownRun end;
    shutdown_reports(end);
    shutdown_owners(end);
    return shut_down_run(end);
}

void GameRun::publish_host_facts() {
    // The host facts the PC menu shows, published again once the boot
    // preparation or the first-run import has verified the game files.
    host_facts = fill_host_facts(start.host_facts);
    set_pc_menu_host_info(host_facts);

}

void GameRun::start_background_jobs() {
    // The renderer record is made of the settings and the environment before
    // any thread of the run starts (the scene source starts here when they
    // ask for it). Runs without a window make it at board assembly.
    if (window_run_bridges_renderer_settings(options, read_start_switches(*start.environment).scene_offscreen))
        bridge_renderer_settings(settings, *start.parts.scene_source);

    // Window runs make the shared GPU device on a thread of its own while the
    // window opens, when its GPU presenter or the GPU Voodoo renderer may
    // draw on it.
    if (options.window_run && !options.settings_menu && gpu_paths_possible(options, settings, *start.environment)) {
        // The vendor kits hook the device's creation, so their provider goes first.
        gpu::install_device_provider_early(applied_renderer_record(settings));
        gpu::prewarm_shared_context();
    }

    // The fast-boot preparation picks its checkpoint on a thread of its own
    // while the window opens.
    fast_env = read_fast_boot_environment(*start.environment);
    saves_on = start.play_saves && start.play_saves->on();
    fast_in.launch = fast_boot_launch(options, settings, fast_env, saves_on && !start.save_folder.empty());
    fast_in.env = fast_env;
    fast_in.boot_probe = start.boot_probe;
    fast_in.program_start = start.program_start;
    fast_in.disk_image = options.disk_image;
    fast_in.rtc_seed = options.rtc_seed;
    fast_in.guard = start.guard;
    if (fast_in.launch.castle) {
        fast_in.prep = boot_prep_inputs(options, settings, fast_env, start.save_folder, start.program);
        fast_in.prep.checks = start.game_file_checks;
    }
    if (fast_in.launch.castle) boot_prep = start_boot_preparation(fast_in.prep);

    // The title theme: read from the game disk on a thread of its own while
    // the window opens, and handed to the title music once it is ready.
    demo_env = read_attract_demo_start_environment(*start.environment);
    title_theme = std::make_shared<std::future<std::vector<std::int16_t>>>();
    {
        TitleThemeConditions theme;
        theme.window_run = options.window_run && !options.settings_menu && start.first_run_import_folder.empty();
        theme.pure_play = options.pure_play;
        theme.title_screen = options.title_screen;
        theme.native_boot = options.native_boot;
        theme.input_replay = !options.input_replay.empty();
        theme.background_preparer = fast_env.castle_preparer || !demo_env.prepare.empty();
        theme.no_title_theme = read_start_switches(*start.environment).no_title_theme;
        if (title_theme_wanted(theme)) *title_theme = start_title_theme_read(options.disk_image);
    }

}

void GameRun::open_window() {
    // The window, before the board: headless runs and the menu tests draw
    // offscreen with the software renderer and no sound device. The menu's
    // saves share their state with the first-run import, which writes the
    // saved settings. A settings-menu run's window shows only the menu.
    if (options.window_run) {
        const bool menu_test =
            options.settings_menu && (!options.menu_save_test.empty() || options.menu_render_frames != 0);
        if (options.headless || menu_test) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
            SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        }
        // A window run, the settings menu's among them, takes the GPU
        // presenter when a Vulkan device is present (QEL_PRESENTER=sdl keeps
        // the SDL renderer); headless runs and the menu tests draw offscreen
        // with the SDL renderer.
        Platform::Options platform_options;
        platform_options.window_size_given = options.window_size_given;
        platform_options.scene_source = start.parts.scene_source;
        platform_options.ui_gallery = start.parts.ui_gallery;
        platform_options.end_process = end_process_now;
        if (!options.headless && !menu_test)
            platform_options.gpu_presenter = gpu_window_presenter_factory(std::cerr);
        // The menu's Apply & save writes the settings file (durably, once the
        // change held): the file's own settings with only the menu's changes
        // on top, as --set, --preset and the window options hold for this run
        // only.
        std::function<void(const PcSettings&)> save_settings;
        if (!start.settings_file.empty() || options.settings_menu) {
            menu_saves.emplace(start.settings_file.string(), start.guard,
                               start.file_settings ? *start.file_settings : settings, settings);
            save_settings = *menu_saves;
        }
        // The settings menu's window stays visible even when headless: its
        // passes are counted as presentations.
        platform = std::make_unique<Platform>(settings, std::move(save_settings), options.settings_menu,
                                              options.headless && !options.settings_menu,
                                              std::move(platform_options));
        // The multiplayer service, created on first need, searches the LAN
        // at the settings' address and port.
        party = std::make_unique<RunPartyGlue>(*platform, service_party_factory(settings), out);
        if (options.input_without_focus) platform->set_input_without_focus(true);
        // Interface captures go through the run's guard; --ui-capture takes
        // a picture of each host page.
        platform->set_output_guard(start.guard);
        std::vector<std::string> notes = start.settings_file_notes;
        if (!start.saves_kept_elsewhere.empty()) {
            // Said where the player looks: once in the window, and above the
            // menu's pages.
            platform->tell_saves_not_kept();
            notes.insert(notes.begin(), saves_not_kept_note(start.saves_kept_elsewhere));
        }
        platform->set_settings_file_notes(std::move(notes));
        if (!options.ui_capture.empty()) platform->set_ui_capture_dir(options.ui_capture);
        platform->set_import_screen_factory([window = platform->native_window()](const std::string& folder) {
            return std::make_shared<ImportScreen>(ImportScreen::Mode::Reimport, import::text_path(folder), window);
        });
    }

    if (start.boot_probe && platform)
        out << "Timing: phase platform_created " << ms_since(start.program_start) << " ms\n";
    if (platform && start.window_opened) start.window_opened(*platform);

}

void GameRun::apply_host_settings() {
    // The host audio's settings; in a window run also the sound-design engine.
    apply_audio_boost(settings);
    sound_engine_set_output_guard(start.guard);
    if (start.guard) {
        host_pcm_output().set_guard(*start.guard);
        // The graphics chip's record dump and the rasterizer's setup log are
        // made later by the device; they check their paths with the run's
        // guard, which knows the run's inputs.
        graphics::set_voodoo_dump_guard(*start.guard);
        graphics::set_setup_log_guard(*start.guard);
    }
    if (platform && !options.settings_menu) apply_sound_design(settings);

}

void GameRun::take_boot_preparation_result() {
    // The preparation's verified ROM set replaces the gate's; its checkpoint
    // lets board assembly leave the program to the fast-boot stage.
    if (boot_prep.valid()) {
        std::optional<BootPrepResult> waited =
            wait_for_boot_preparation(boot_prep, [this] { return !platform || platform->pump(); });
        if (!waited) {
            // The user quit while the files were read; the start-up ends
            // before the board is made.
            boot_prep = {};
            return;
        }
        BootPrepResult prep = std::move(*waited);
        if (!prep.sound_rom.empty()) {
            start.board_inputs.sound_rom_bytes = std::move(prep.sound_rom);
            start.board_inputs.boot_eprom_bytes = std::move(prep.boot_eprom);
            start.board_inputs.boot_eprom_error = std::move(prep.boot_eprom_error);
        }
        apply_boot_preparation_statuses(host_facts, !prep.program.empty(), !start.board_inputs.sound_rom_bytes.empty(),
                                        release_facts().version);
        set_pc_menu_host_info(host_facts);
        take_boot_preparation(fast, prep);
        start.board_inputs.fast_boot_ready = !fast.checkpoint.empty();
    }

}

std::optional<int> GameRun::closed_before_the_game() {
    if (!platform || !platform->quit_requested()) return std::nullopt;
    out << "Start-up: the window was closed before the game started; nothing to save\n" << std::flush;
    if (!fast.pending_mark.empty()) castle_pending_clear(fast.pending_mark);
    g_fast_boot.store(0);
    background_children_stop();
    return 0;
}

std::optional<int> GameRun::first_run_import() {
    if (platform && !start.data_folder.empty()) platform->set_data_folder(import::path_text(start.data_folder));

    // The first-run import screen in the run's window: the run goes on with
    // the imported files as if it had found them at start.
    if (platform && !start.first_run_import_folder.empty()) {
        const std::string named_disk = options.disk_image;
        const int status =
            first_run_import_at_start(*platform, options, start.first_run_import_folder, start.facts, out);
        if (status >= 0) return status;
        if (options.disk_image != named_disk) {
            if (menu_saves) menu_saves->file_settings().save(start.settings_file.string(), start.guard);
            platform->apply_settings(settings);
            if (start.add_imported_inputs)
                start.add_imported_inputs({options.disk_image, options.rom_zip,
                                           start.first_run_import_folder / import::kExecutableName,
                                           start.first_run_import_folder / import::kManifestName});
        }
        start.board_inputs.program_bytes = verify_and_read_game_executable(options.disk_image, start.game_file_checks);
        if (!options.rom_zip.empty())
            verify_and_read_rom_set(options.rom_zip, start.board_inputs.sound_rom_bytes,
                                    start.board_inputs.boot_eprom_bytes, start.board_inputs.boot_eprom_error,
                                    start.game_file_checks);
        if (options.disk_image != named_disk) {
            apply_first_run_import_statuses(host_facts, options.disk_image, options.rom_zip, release_facts().version);
            set_pc_menu_host_info(host_facts);
        }
    }

    return std::nullopt;
}

void GameRun::start_quality_detection() {
    // The first-start quality detection measures the attract sequence's
    // scene once the game draws it, and saves what fits this PC.
    if (platform) {
        QualityDetectionFacts quality;
        quality.play_mode = options.play_mode;
        quality.window = true;
        quality.forced = options.autodetect_quality;
        quality.pure_play = options.pure_play;
        quality.headless = options.headless;
        quality.input_replay = !options.input_replay.empty();
        quality.first_start = start.quality_detection;
        quality.settings_saved = !start.settings_file.empty();
        quality.quality_source = settings.quality_source;
        if (quality_detection_starts(quality)) platform->start_quality_autodetect();
    }

}

void GameRun::announce_headless_drivers() {
    // A headless run says which SDL drivers stand in for the window and the
    // sound device.
    if (!platform || !options.headless) return;
    const char* video = SDL_GetCurrentVideoDriver();
    const char* audio = SDL_GetCurrentAudioDriver();
    out << "Headless: no visible window (SDL video driver " << (video ? video : "none") << ", audio driver "
        << (audio ? audio : "none") << ")\n";
}

int GameRun::settings_menu() {
    // The settings-menu run stays in the PC menu over the run's window (or
    // runs one of its bounded tests) and ends there; no board is made.
    if (!platform) throw std::logic_error("a settings-menu run has no window");
    return run_settings_menu(*platform, options, start.settings_file.string(), out);
}

void GameRun::assemble_the_board() {
    // The board.
    start.board_inputs.play_saves = start.play_saves && start.play_saves->on();
    start.board_inputs.window_run = options.window_run;
    // A run without a window, or a headless one, knows no display: a render
    // scale of "match" is then 1.
    screen_height = platform ? platform->primary_display_height() : 0;
    start.board_inputs.screen_height = screen_height;
    board = assemble_board(options, settings, std::move(start.board_inputs), *start.guard, out, std::cerr,
                           *start.parts.scene_source);
    if (start.play_saves && start.play_saves->on()) start.play_saves->set_last_cmos(board.cmos_baseline);
    if (!board.program_bytes.empty()) out << settle_native_code(sha256_hex(board.program_bytes.data(), board.program_bytes.size())).line << "\n";

    // The run's renderer record, as the settings bridge made it (a window
    // run's at its start, any other's at board assembly); a run that never
    // bridges has the one the environment gave at start. The parts of the
    // run that start children or read the view aspect take it from here.
    const bool bridged = !options.window_run || window_run_bridges_renderer_settings(
                                                    options, read_start_switches(*start.environment).scene_offscreen);
    run_record = bridged ? applied_renderer_record(settings) : start_given_record();
    start.parts.widescreen->take_record(run_record);

}

void GameRun::install_routes() {
    // The routes; in a window run the board's sound goes to the window's
    // audio path.
    if (platform) sound_sink = std::make_unique<PlatformSinkAdapter>(*platform);
    RouteLinks links;
    links.machine = board.machine.get();
    links.platform = sound_sink.get();
    links.fast_boot = &g_fast_boot;
    links.guard = start.guard;
    links.replay_bots = start.parts.replay_bots;
    if (start.gallery) {
        gallery_observer = std::make_unique<GalleryObserver<FrameObserver>>(*start.gallery);
        links.gallery = gallery_observer.get();
    }
    routes = install_device_routes(options, settings, read_route_environment(*start.environment), links);

    // A window run's virtual pad script: read, and its pads attached, before
    // the run report (without a window it is not read).
    if (platform && !options.virtual_pad_script.empty())
        pad_script = std::make_unique<PadScriptRoute>(*platform, options.virtual_pad_script,
                                                      !options.virtual_pads.empty(), options.virtual_pads, out);

}

void GameRun::print_report() {
    // The run report.
    RunReport report;
    report.ram_bytes = board.machine->ram_size();
    report.translated_units = translated_function_count();
    report.entry = board.start_address;
    report.instruction_budget = options.instruction_budget;
    report.clock = clock_profile_text(options);
    report.window_run = options.window_run;
    report.ready_ms = ms_since(start.program_start);
    print_run_report(out, report, settings);

}

std::optional<int> GameRun::fast_boot_stage() {
    // The fast-boot stage: a checkpoint restored, or the program placed and
    // booted natively when assembly left it; a castle preparer with nothing
    // to do ends here.
    fast.start_pc = board.start_address;
    FastBootServices fast_services;
    if (platform) {
        fast_services.pump = [this] { return platform->pump(); };
        fast_services.set_game_status = [this](std::uint32_t word) { platform->set_game_status(word); };
    }
    DeferredProgram deferred;
    deferred.placed = board.program_loaded;
    deferred.bytes = &board.program_bytes;
    fast_in.renderer = run_record;
    // The castle and fly-over checkpoints are saved by runs of this launch
    // under their slices' options, and a checkpoint is refused by a machine
    // on another execution profile: the machine takes those options before
    // the stage restores one.
    board.machine->options = slice_options_from(options);
    run_fast_boot_stage(fast, fast_in, *board.machine, deferred, fast_services, out, std::cerr);
    if (fast.exit_code) {
        if (!fast.pending_mark.empty()) castle_pending_clear(fast.pending_mark);
        g_fast_boot.store(0);
        return *fast.exit_code;
    }

    return std::nullopt;
}

void GameRun::start_attract_demos_of_run() {
    // Attract demos at start: this process's demo when it is a demo
    // preparer, otherwise the play run's ready demos and the preparer chain
    // for the missing ones.
    const DemoCacheInputs demo_cache_inputs{start.program, options.disk_image, options.rom_zip,
                                            options.interpreter_costs, options.dispatch_exceptions};
    DemoPreparerLaunch demo_launch;
    demo_launch.disk = options.disk_image;
    demo_launch.rom_set = options.rom_zip;
    demo_launch.guard = start.guard;
    demo_launch.renderer = run_record;
    demo_launcher = [demo_launch](const std::vector<std::string>& paths, const std::filesystem::path& folder) {
        return spawn_attract_demo_preparers(paths, folder, demo_launch);
    };
    demo_preparation = start_attract_demo_preparer(demo_env, !options.input_replay.empty(), demo_cache_inputs, out);
    if (!demo_preparation) {
        const AttractDemoRunFacts demo_facts{platform != nullptr, options.play_mode || options.title_screen,
                                             options.native_boot, !options.input_replay.empty(),
                                             fast_env.castle_preparer, start.save_folder};
        AttractDemoStartServices demo_services;
        demo_services.spawn = demo_launcher;
        demo_start = start_attract_demos(demo_facts, demo_env, start.program, demo_cache_inputs, demo_services, out,
                                         std::cerr);
    }

}

void GameRun::resume_replay_run() {
    // Replay resume: a replay run starts from a checkpoint of an earlier run
    // of the same replay, on the replay's clock.
    if (const std::string resume = replay_resume_path(*start.environment); !resume.empty() && routes.replay) {
        resumed = resume_replay(resume, *board.machine, *routes.replay, slice_options_from(options), out);
        fast.start_pc = resumed->start_pc;
    }

}

// The run's context: its slice rules, the fast-boot caches and watch, the
// fly-over director and the board resets' play-save services.
void GameRun::set_up_run() {
    Machine& machine = *board.machine;
    session_env = read_session_environment(*start.environment);
    run_ = std::make_unique<RunContext>(machine);
    RunContext& run = *run_;
    set_up_run_context(run, options, board, session_env, fast, fast_in.launch.allowed);
    if (resumed) run.cycle_limit = resumed_cycle_limit(options.cycle_slice, resumed->origin);
    if (routes.replay) {
        run.input_replay_active = true;
        run.replay_base_cycle = routes.replay->origin();
        run.replay_checkpoints = routes.replay_checkpoints;
    }
    if (!options.sound_program.empty()) {
        sound_capture = std::make_unique<SoundProgramCapture>(options.sound_program, out);
        run.watch_cycles = SoundProgramCapture::kCheckCycles;
        run.watch = [capture = sound_capture.get()] { return capture->check(); };
    }
    if (fast.configured) {
        caches = std::make_unique<CastleBootCaches>(fast.castle, fast.flyovers, start.guard);
        run.caches = caches.get();
    }
    watch_ = std::make_unique<FastBootWatch>(machine, run, out);
    FastBootWatch& watch = *watch_;
    // The fly-over phase's director walks the realms still to capture.
    run.flyover_director = &flyover_marks;
    watch.director = &flyover_capture;
    watch.castle_checkpoint_wanted = fast.configured && fast.castle_to_prepare;
    watch.program_start_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.program_start.time_since_epoch()).count();
    if (start.play_saves) {
        PlaySaves& saves = *start.play_saves;
        run.reset.services.backup_play_saves = [](const std::filesystem::path& folder, bool wipe) {
            backup_play_saves(folder, wipe);
        };
        run.reset.services.factory_nvram = [&saves] {
            factory_nvram();
            saves.set_last_cmos({});
        };
        // A New Game forgets the heroes and makes the one named for it.
        run.reset.services.profile_wipe = [] { hero_files().profile_wipe(); };
        run.reset.services.profile_create = [](const std::string& hero) { profile::create(hero); };
        run.reset.services.heroes_open = [](const std::filesystem::path& file) {
            hero_files().heroes_open(file.string());
        };
        // New Game and board resets empty the seats and forget what profile
        // play reported and brought in.
        run.reset.services.clear_seats = [] { profile_play::clear_seats(); };
        run.reset.services.reset_tracking = [] { profile_play::reset_tracking(); };
    }
}

// Without a window the game runs on the main thread, unpaced, and only a
// replay route drives the controls.
void GameRun::run_without_window() {
    result = run_game(*run_);
    // Only a run that used its cycles up says the game started no sound
    // program (a later capture would wait in vain): a run that stopped
    // before says why, and the capture may be tried again.
    if (sound_capture && !sound_capture->saved()) {
        if (result.kind == "cycle_slice")
            std::cerr << "Sound program: the game did not start a downloaded sound program within "
                      << options.cycle_slice << " guest cycles; no image saved\n";
        else
            std::cerr << "Sound program: the run stopped (" << result.kind << ": " << result.message
                      << ") before the game started a downloaded sound program; no image saved\n";
    }
    // Frames the GPU renderer still draws reach the host before the end.
    if (const FrameDrainFn drain = pending_frame_drain.load()) drain();
}

// A window run: live input carries the pads to the board, the run hook paces
// the game on the run thread, and the main thread runs the window's loop.
void GameRun::link_live_input_and_hook() {
    Machine& machine = *board.machine;
    RunContext& run = *run_;
    // Live input carries the pads to the board; with a replay route it
    // still pumps the window, holds and closes the game, but the replay
    // answers the guest's reads.
    MultiplayerGlue* party_glue = party ? &party->glue() : nullptr;
    // The game's own saves reach a file through the play saves or the run's
    // explicit CMOS and overlay options.
    const bool saves_written = saves_on || !options.save_nvram.empty() || !options.disk_overlay.empty();
    live_host = std::make_unique<LiveInputHostAdapter>(*platform, party_glue, saves_written);
    live = std::make_unique<LiveInput>(*live_host, settings.joystick_mode == "49way", routes.replay != nullptr);
    link_run_to_live_input(run, *live);
    // The party's network thread wakes the run thread waiting for the
    // agreed inputs of a tick.
    if (party_glue) party_glue->set_wake([l = live.get()] { l->wake(); });
    session_platform = std::make_unique<SessionPlatformAdapter>(*platform, party_glue);
    // The run thread serves the party's synchronization stops and the board
    // resets through the same platform as the hook.
    run.platform = session_platform.get();

    // The run hook paces the game and serves it between slices; the
    // attract extras and the periodic play saves ride on it, so guest
    // RAM and the board are only touched on the run thread.
    hook = std::make_unique<RunHook>(machine, live->pause(), run.rebase_pacing);
    hook->configure(session_env);
    hook->play_mode = options.play_mode;
    hook->platform = session_platform.get();
    hook->settings = &settings;
    hook->replay_path = options.input_replay;
    // Rumble and turbo cues from the players' records in guest RAM.
    hook->rumble_target = &platform->rumble_target();
    hook->feedback_state = &feedback_state;
    // The scene source's workers hold back their pre-warm work while the
    // pacing is behind; the game starts without that pressure.
    hook->scene_pacing_pressure = [scene_source = start.parts.scene_source](bool on) {
        scene_source->set_pacing_pressure(on);
    };
    start.parts.scene_source->set_pacing_pressure(false);
}

void GameRun::link_game_services() {
    Machine& machine = *board.machine;
    RunContext& run = *run_;
    PlaySaves* saves = start.play_saves && start.play_saves->on() ? start.play_saves : nullptr;
    // The game services and the console-style play between slices: the
    // periodic and commit saves, reports, the game status word, the
    // movie probe, hero roster and achievement feeds, combat cues, the
    // health prompt, the boss pace and the party's hold on saves.
    service_links = std::make_unique<PlatformServiceLinks>(*platform);
    console_links = std::make_unique<RunConsoleLinks>();
    if (saves) {
        service_links->play_save = [saves](Machine& m, bool forced) { saves->periodic(m, forced); };
        console_links->play_save = service_links->play_save;
    }
    console_links->capture = [](Machine& m, unsigned seat_mask) { profile_capture(m, seat_mask); };
    console_links->health_offer = [p = platform.get()](std::int64_t price, const std::array<std::uint32_t, 4>& gold) {
        p->set_health_offer(price, gold);
    };
    console_links->hint_players = [p = platform.get()](const std::array<int, 4>& health, unsigned mask) {
        p->set_hint_players(health, mask);
    };
    console_links->health_refusal = [p = platform.get()](int player, std::uint32_t needed, std::uint32_t held) {
        p->note_health_refusal(player, needed, held);
    };
    console_play = std::make_unique<ConsolePlay>(machine, run, out);
    console_play->links = console_links.get();
    console_play->platform = session_platform.get();
    console_play->play_mode = options.play_mode;
    console_play->with_window = true;
    console_play->replay_path = options.input_replay;
    game_services = std::make_unique<GameServices>(machine, run, out);
    game_services->links = service_links.get();
    game_services->console = console_play.get();
    game_services->platform = session_platform.get();
    game_services->play_mode = options.play_mode;
    game_services->log_streams = read_game_service_switches(*start.environment).log_streams;
    game_services->state_reports = !options.ui_capture.empty() || !options.virtual_pads.empty();
    game_services->kill_sound_enabled = settings.audio_kill_sound != "off";
}

void GameRun::link_attract_demos() {
    Machine& machine = *board.machine;
    RunContext& run = *run_;
    // The attract demos: their stops on the run thread, their share of
    // the hook (recording in a preparer, playback and the title director).
    attract_demos = std::make_unique<AttractDemos>(machine);
    attract_demos->replay_bots = start.parts.replay_bots;
    attract_demos->install(run);
    attract_demos->ready_demos = std::move(demo_start.ready);
    attract_demos->attract_enabled.store(demo_start.ran);
    attract_demos->port_override = &live->ioasic_override;
    attract_demos->serial_override = &live->sio_override;
    attract_demos->game_status = [status_platform = platform.get()] { return status_platform->game_status(); };
    attract_demos->game_status_shown = &game_services->saved_game_status;
    if (demo_preparation) {
        prepare_demo_run(*attract_demos, std::move(*demo_preparation), demo_env.switches, demo_launcher);
        hook->recording_demo = true;
    }
    game_services->attract_demos = [demos = attract_demos.get()](std::uint64_t cpu) { demos->between_slices(cpu); };
}

void GameRun::link_hook_services() {
    // The attract demos plug in through game_services->attract_demos.
    GameServices* services = game_services.get();
    hook->services.before_game_rate = [services](std::uint64_t cycles) { services->before_game_rate(cycles); };
    hook->services.before_feedback = [this, services](std::uint64_t cycles) {
        services->before_feedback(cycles);
        attract_extras.apply(*board.machine);
    };
    hook->services.after_feedback = [services](std::uint64_t cycles) { services->after_feedback(cycles); };
    watch_->platform = session_platform.get();
    hook->services.fast_boot_watch = [w = watch_.get()](std::uint64_t cycles) { return (*w)(cycles); };
    LiveInput* live_input = live.get();
    hook->services.hand_over_inputs = [live_input](std::uint64_t cycles) {
        live_input->guest_cycle.store(cycles, std::memory_order_relaxed);
        return live_input->take_inputs();
    };
    // The hook's inputs in full: render options, the hand-over with the
    // fast boot's Fight presses, and the heroes of players who left a party.
    {
        RunHookInputs::Links input_links;
        input_links.live = live_input;
        input_links.machine = board.machine.get();
        Platform* render_source = platform.get();
        input_links.applied = [render_source] { return render_source->applied_settings(); };
        input_links.screen_height = screen_height;
        SessionPlatform* party = session_platform.get();
        input_links.party_active = [party] { return party->multiplayer_active(); };
        input_links.party_synchronizing = [party] { return party->multiplayer_synchronizing(); };
        input_links.out = &out;
        run_inputs = std::make_unique<RunHookInputs>(std::move(input_links));
        RunHookInputs* inputs = run_inputs.get();
        hook->services.hand_over_inputs = [inputs](std::uint64_t cycles) { return (*inputs)(cycles); };
    }
    hook->install();
}

void GameRun::run_window_main_loop() {
    LiveInput* live_input = live.get();

    loop_platform = std::make_unique<PlatformLoopAdapter>(*platform);
    MainLoop loop;
    loop.platform = loop_platform.get();
    loop.frames = routes.video.get();
    loop.fast_boot = &g_fast_boot;
    loop.attract_extras = &attract_extras;
    loop.headless = options.headless;
    loop.ui_capture_dir = options.ui_capture;
    loop.poll_input = [live_input] { live_input->poll_host(); };
    // The audio settings follow the menu: after a host poll that put new
    // settings in force, their choices are read once and handed to the host
    // audio. Settings in force passed their check where they were read (the
    // file, the menu's Apply), which refuses a word outside a choice's.
    loop.poll_input = [poll = std::move(loop.poll_input), audio_platform = platform.get(),
                       seen = std::uint64_t{0}]() mutable {
        poll();
        const std::uint64_t generation = audio_platform->settings_generation();
        if (generation == seen) return;
        seen = generation;
        apply_audio_boost(audio_platform->settings());
        apply_sound_design(audio_platform->settings());
    };
    if (pad_script) {
        PadScriptRoute* script = pad_script.get();
        loop.before_input = [script, live_input] { script->step(live_input->guest_cycle.load()); };
        loop.scripted_input = true;
        loop.primary_virtual_pad = [script] { return script->primary_pad(); };
    }
    loop.request_exit = [live_input] { live_input->pause().request_quit(); };
    // The front-end pass, right after the host poll: the pause page's
    // Add Health presses a coin in through the injector and Exit to Menu
    // restarts the board through the session's exit flag; it also tells
    // the attract director whether it may run.
    live->set_switch_flag(options.input_without_focus);
    {
        FrontEndRunFacts facts;
        facts.title_flow = (options.pure_play || options.title_screen) && options.native_boot && !routes.replay;
        facts.title_page = PlatformFrontEndHost::has_title_page();
        if (saves_on) facts.cmos_path = start.play_saves->cmos_path();
        front_end_state = std::make_unique<FrontEndPassState>(front_end_pass_state(facts, *start.environment));
        front_end_host = std::make_unique<PlatformFrontEndHost>(*platform, party ? &party->glue() : nullptr);
        front_end_input = std::make_unique<LiveFrontEndInput>(*live);
        front_end_pass = std::make_unique<FrontEndPass>(*front_end_state, *front_end_host, *front_end_input,
                                                        hero_saves,
                                                        FrontEndPass::Flags::process(saves_before_profile),
                                                        attract_curtain());
        front_end_pass->start();
        loop.front_end_pass = [pass = front_end_pass.get(), each = start.main_pass, shown = platform.get()] {
            (*pass)();
            if (each) each(*shown);
        };
    }
    // The release check: once per run, on its own thread, from the first
    // title screen on, only when the settings and environment allow it.
    const StartSwitches switches = read_start_switches(*start.environment);
    const std::optional<std::string>& presence = switches.online_presence;
    const std::optional<std::string>& launcher = switches.launcher_name;
    release_check = std::make_unique<TitleReleaseCheck>(
        release_check_wanted(settings.update_check, presence ? presence->c_str() : nullptr,
                             launcher ? launcher->c_str() : nullptr),
        [this] { return std::make_unique<UpdateChecker>(nullptr, release_endpoint_from(settings)); });
    TitleReleaseCheck* check = release_check.get();
    Platform* title_platform = platform.get();
    // The title's update badge follows what the check found.
    loop.release_check_pass = [check, title_platform] {
        check->pass(title_shown_in_status(title_platform->game_status()));
        title_platform->front_end().update_available = check->update_available();
    };
    // The title theme, once its read is done.
    loop.release_check_pass = [pass = std::move(loop.release_check_pass), theme = title_theme, title_platform,
                               log = &out] {
        if (pass) pass();
        hand_over_title_theme(*theme, *log,
                              [title_platform](std::vector<std::int16_t> pcm, std::uint32_t rate, float gain) {
                                  title_platform->title_music().set_title_music(std::move(pcm), rate, gain);
                              });
    };
    // The hero overlay's service (notes and portraits of saved heroes),
    // then the 3D hero select's.
    loop.hero_overlay_pass = [host = std::make_shared<PlatformOverlayHost>(*platform), title_platform] {
        const double now = steady_seconds();
        hero_overlay::overlay().service(*host, now);
        select3d::service(*title_platform);
    };
    loop.boot_probe = start.boot_probe;
    loop.probe_hold_seconds = start.probe_hold_seconds;
    loop.program_start = start.program_start;
    loop.out = &out;

    run_thread = run_thread_start([r = run_.get()] { return run_game(*r); });
    run_main_loop(loop, run_thread);
}

void GameRun::shutdown_reports(ShutdownRun& end) {
    end.program_start = start.program_start;
    end.watchdog = start.watchdog;
    end.take_result = [this] {
        if (run_thread.valid()) result = run_thread.get();
        return RunStop{result.kind, result.message, result.pc, result.word, result.instructions, result.cycles};
    };
    end.run_thread = platform != nullptr;
    if (platform) {
        end.drain_frames = [] {
            if (const FrameDrainFn drain = pending_frame_drain.load()) drain();
        };
    }
    // The scene side's presenters and source end here, before main returns
    // (see SceneSourceLink::stop).
    end.stop_offscreen_presenter = [scene_source = start.parts.scene_source] { scene_source->stop(); };
    end.castle_preparer = fast_env.castle_preparer;
    end.castle_prepared = run_->checkpoint_saved;
    end.attract_preparer = !demo_env.prepare.empty() && !options.input_replay.empty();
    if (attract_demos) {
        AttractDemos* demos = attract_demos.get();
        end.attract_prepared = demos->demo_reproduces;
        end.take_attract_demo_active = [demos] {
            const bool was = demos->playing;
            demos->playing = false;
            demo_active.store(false);
            return was;
        };
        end.attract_checkpoint = &demos->saved_state;
    }
    end.pending_mark = fast.pending_mark;
    end.clear_pending_mark = [](const std::string& path) { castle_pending_clear(path); };
    if (hook) end.pacing_given_up_us = hook->lag_given_up_us;
    end.machine = board.machine.get();
    end.guard = start.guard;
    end.environment = start.environment;
    end.board_resets = run_->reset.reset_count;
    end.message_boxes = start.message_boxes;
    end.headless = options.headless;
    end.drc_hotspots = options.drc_hotspots;
    end.input_replay_audit = options.input_replay_audit;
    end.live_input_audit = options.live_input_audit;
    end.dsp_profile_path = options.dsp_profile;
    end.audio_capture = options.audio_capture;
    end.frame_capture = options.frame_capture;
    end.frame_gallery = options.frame_gallery;
    end.snapshot = options.snapshot;
    if (start.gallery) {
        FrameGallery& gallery = *start.gallery;
        const OutputPathGuard* guard = start.guard;
        end.save_gallery = [&gallery, guard](const std::string& folder) {
            GalleryReport report;
            report.paths = gallery.save(folder, guard);
            report.scanouts_observed = gallery.observed();
            report.byte_budget = gallery.byte_limit();
            report.retained_bytes = gallery.retained_bytes();
            report.omitted = gallery.omitted();
            return report;
        };
    }
    if (routes.dsp_profile) {
        DspProfile& profile = *routes.dsp_profile;
        end.dsp_profile = [&profile, this] {
            return dsp_profile_view(profile, board.machine->ctx.cycles, {});
        };
    }
    if (routes.audio) end.audio = audio_of(*routes.audio);
    if (routes.video) end.frames = frames_of(*routes.video, *start.guard, platform.get());
    if (platform) end.platform = platform_of(*platform);
    if (routes.replay) {
        const ReplayInput& replay = *routes.replay;
        end.replay = [&replay] { return replay_audit_of(replay); };
    }
    if (live) {
        const LiveInput& live_input = *live;
        end.live_input = [&live_input] { return live_input_audit_of(live_input); };
    }
}

void GameRun::shutdown_owners(ShutdownRun& end) {
    // The final saves: the play saves, or the files --disk-overlay and
    // --save-nvram name in a run without them.
    end.play_saves = start.play_saves && start.play_saves->on();
    if (start.play_saves) {
        end.final_saves = [this] {
            // A hero save that failed moments ago is not left for a retry
            // that never comes.
            hero_files().save_now();
            write_final_play_saves(*board.machine, *start.play_saves, options.disk_overlay, options.save_nvram, out);
        };
    }
    end.live_input_owner = [this] {
        // The run context's links to the live input go first.
        run_->input_quit = nullptr;
        run_->reset_party_clock = nullptr;
        if (party) party->glue().set_wake(nullptr);
        run_->platform = nullptr;
        live.reset();  // its board input callbacks go with it
        live_host.reset();
    };
    end.replay_checkpoints = [this] { run_->replay_checkpoints.clear(); };
    if (routes.replay) {
        end.replay_owner = [this] {
            routes.replay.reset();
            routes.replay_checkpoints.clear();
        };
    }
    if (routes.dsp_profile) {
        end.dsp_profile_owner = [this] {
            routes.dsp_profile->uninstall();
            routes.dsp_profile.reset();
        };
    }
    end.frame_store_owner = [this] { routes.video.reset(); };
    end.audio_owner = [this] { routes.audio.reset(); };
    end.machine_owner = [this] { board.machine.reset(); };
    // The ready attract demos, the fly-over and castle caches and the
    // program's bytes are not needed once the game has stopped.
    end.local_lists = [this] {
        if (attract_demos) std::vector<ReadyDemo>().swap(attract_demos->ready_demos);
        std::vector<ReadyDemo>().swap(demo_start.ready);
        run_->caches = nullptr;
        caches.reset();
        std::vector<std::uint8_t>().swap(run_->reset.boot_image);
        std::vector<std::uint8_t>().swap(board.program_bytes);
    };
    // The boot preparation's result: its checkpoint and caches.
    end.boot_prep_owner = [this] {
        fast = FastBootState{};
        boot_prep = {};
    };
    end.title_theme_owner = [this] { title_theme.reset(); };
    end.session_log_owner = start.close_session_log;
    // The Hall's portrait worker stops before the window goes: it reads the
    // disk and the texture packs, which the program's end takes down. The
    // virtual pads go before the window's SDL. Once the window is gone it
    // writes no capture: none of the hero overlay's stays behind.
    end.platform_owner = [this] {
        hall_portraits::stop_portrait_worker();
        pad_script.reset();
        party.reset();
        platform.reset();
        hero_overlay::overlay().end_run();
    };
}

}  // namespace

int run_game_to_its_end(GameRunStart& start) { return GameRun(start)(); }

}  // namespace qel
