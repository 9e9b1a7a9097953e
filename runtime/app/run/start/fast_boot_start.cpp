// Fast boot at start: the launch rules, the boot preparation's wait, and the
// stage after the run report that restores a checkpoint or boots natively.
#include "runtime/app/run/start/fast_boot_start.h"

#include <exception>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/app/start/command_line.h"
#include "runtime/app/start/data_folder.h"
#include "runtime/app/start/start_switches.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/import/boot/native_boot.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/session/game_status.h"
#include "runtime/session/session_flags.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Decides whether a run may start from a castle checkpoint, obtains that checkpoint, and brings
// the machine to its first instruction. The launch rules come first, then the boot preparation is
// awaited and taken into the FastBootState, and after the run report run_fast_boot_stage restores
// the checkpoint or boots natively. A run without a checkpoint may wait for a preparer that is
// already working, or is marked to prepare the castle itself. FastBootState carries the outcome
// between these steps, and a set exit_code tells that a preparer process has nothing more to do.
bool state_imports_given(const CommandLineOptions& o) {
    return !o.ram_image.empty() || !o.cpu_state.empty() || !o.uart_state.empty() || !o.nile_state.empty() ||
           o.entry_given;
}

// The question is tied to the castle's path and key, so a preparer working for another key is not
// meant. A caller passes 0 ms to ask only, and 1 ms where the preparer should also be raised in
// priority.
PendingState pending_of(FastBootServices& services, const CastleBootCache& castle, std::uint32_t ms) {
    if (services.pending) return services.pending(castle.path, castle.key, ms);
    return pending_state(castle.path, castle.key, ms);
}

// Success needs both a zero return code and a process id written to pid, so callers set pid to 0
// first and test both.
std::uint32_t spawn_of(FastBootServices& services, const RendererRecord& renderer, pid_t* pid) {
    if (services.spawn_refresh) return services.spawn_refresh(renderer, pid);
    return castle_refresh_spawn(renderer, {}, false, 0, pid);
}

// Holds references only and lives for one call of run_fast_boot_stage; whatever must outlast that
// call is written to the FastBootState.
class Stage {
public:
    Stage(FastBootState& state, const FastBootInputs& inputs, Machine& machine, FastBootServices& services,
          std::ostream& out, std::ostream& err)
        : s_(state), in_(inputs), m_(machine), services_(services), out_(out), err_(err) {}

    void phase(const char* name) {
        if (in_.boot_probe) out_ << "Timing: phase " << name << " " << ms_since(in_.program_start) << " ms\n";
    }

    // Steps 2 to 9; false when this preparer process ends here.
    bool castle_section() {
        // Not configured means no usable boot preparation was taken earlier, so it is done here,
        // on this thread. Its error is rethrown for run_fast_boot_stage to report, after which the
        // run still boots natively.
        if (!s_.configured) {
            BootPrepResult prep = prepare_boot(in_.prep);
            if (prep.error) std::rethrow_exception(prep.error);
            take_boot_preparation(s_, prep);
        }
        phase("castle_key");

        const bool preparer = in_.env.castle_preparer;
        // A play run waits only if a preparer is running for this key; otherwise it goes on
        // without a checkpoint and prepares the castle itself.
        if (s_.checkpoint.empty() && !preparer && pending_of(services_, s_.castle, 0) == PendingState::running) {
            s_.checkpoint = wait_for_castle_preparer(s_.castle, services_);
            phase("castle_waited");
        }

        if (preparer) {
            // Only a preparer started with the value "background" gives way to another one. A
            // preparer started with a different value carries on even while one is running.
            if (in_.env.background_preparer && pending_of(services_, s_.castle, 0) == PendingState::running) {
                s_.exit_code = 0;   // another preparer works for this key
                return false;
            }
            s_.flyover_wanted = !in_.env.no_flyover_boot;
            // The castle checkpoint alone is not enough when fly-overs are wanted. If it exists
            // but the done file does not match the key, this process continues, restores the
            // castle and makes the fly-over pass.
            if (!s_.checkpoint.empty() && (!s_.flyover_wanted || cache_key_matches(s_.done_file, s_.castle))) {
                s_.exit_code = 0;   // everything for this key exists
                return false;
            }
            // The mark is set before the long work starts, so that other starts can find this
            // preparer while it runs.
            castle_pending_mark(s_.castle.path, s_.castle.key, 0, in_.guard);
            s_.pending_mark = s_.castle.path.string();
        }
        phase("castle_read");

        if (s_.checkpoint.empty()) {
            // Returning true with nothing restored lets run_fast_boot_stage go on to the native
            // boot, from which the castle is then prepared.
            s_.castle_to_prepare = true;
            return true;
        }
        restore();
        return true;
    }

    void restore() {
        const bool preparer = in_.env.castle_preparer;
        try {
            // Transactional: a checkpoint the machine refuses leaves it as
            // board assembly made it, and the run prepares the castle afresh.
            m_.load_network_state(s_.checkpoint, true);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            err_ << "Castle cache unavailable: the checkpoint was refused: " << e.what() << "\n";
            // Clearing these puts the state back to that of a run that found no checkpoint;
            // restored stays false, so the native boot is not skipped.
            s_.checkpoint.clear();
            s_.realm = -1;
            s_.castle_to_prepare = true;
            return;
        }
        // Set before the record is written below, which can throw. run_fast_boot_stage then
        // reports the error but does not load the program over the restored machine.
        s_.restored = true;
        if (m_.program_path.empty()) m_.program_path = in_.disk_image + ":/CODE/vmunix";
        // The clock is set after the load so that the run's own seed holds and not the time kept
        // in the checkpoint. The start address is likewise read from the restored CPU.
        m_.set_rtc(in_.rtc_seed);
        s_.start_pc = static_cast<std::uint32_t>(m_.ctx.pc);
        // flyover_wanted is set only for a preparer, so a play run does not make this pass.
        s_.flyover_pass = s_.flyover_wanted;
        if (s_.realm >= 0) {
            // Realm 3 is stored as the text "3" and a line end. A negative realm means plain
            // castle gameplay and leaves the earlier record as it is.
            const std::string text = std::to_string(s_.realm) + "\n";
            const OutputPathGuard checks = in_.guard ? *in_.guard : *run_guard();
            checks.validate_output(s_.last_file.string(), "fly-over record");
            write_file_durably(s_.last_file, text.data(), text.size());
        }
        if (!preparer) {
            if (services_.set_game_status) services_.set_game_status(game_status(m_, false));
            if (s_.realm >= 0)
                out_ << "Fast boot: restored fly-over of realm " << s_.realm << " at " << ms_since(in_.program_start)
                     << " ms\n" << std::flush;
            else
                out_ << "Fast boot: restored castle gameplay at " << ms_since(in_.program_start) << " ms\n"
                     << std::flush;
        }
        s_.castle_to_prepare = false;
        // A play run that got its castle checkpoint starts the missing fly-over work for later
        // starts, unless the set is complete for this key, a switch forbids it, or a preparer is
        // already running.
        if (!preparer && !cache_key_matches(s_.done_file, s_.castle) && !in_.env.no_flyover_boot &&
            !in_.env.no_castle_refresh && pending_of(services_, s_.castle, 0) != PendingState::running) {
            pid_t pid = 0;
            if (spawn_of(services_, in_.renderer, &pid) == 0 && pid != 0) {
                // The mark carries the child's process id, because the child and not this run does
                // the work.
                castle_pending_mark(s_.castle.path, s_.castle.key, pid, in_.guard);
                out_ << "Fast boot: the fly-over checkpoints are prepared in the background\n" << std::flush;
            }
        }
    }

private:
    FastBootState& s_;
    const FastBootInputs& in_;
    Machine& m_;
    FastBootServices& services_;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace

FastBootEnvironment read_fast_boot_environment(const ProcessEnvironment& env) {
    FastBootEnvironment e;
    const StartSwitches switches = read_start_switches(env);
    e.no_fast_boot = switches.no_fast_boot;
    e.no_flyover_boot = switches.no_flyover_boot;
    e.no_castle_refresh = switches.no_castle_refresh;
    const std::optional<std::string>& preparer = switches.prepare_castle_cache;
    // Being set is enough to make a preparer, even with empty text; the value only decides whether
    // it is a background one.
    e.castle_preparer = preparer.has_value();
    e.background_preparer = preparer && *preparer == "background";
    return e;
}

FastBootLaunch fast_boot_launch(const CommandLineOptions& o, const PcSettings& settings,
                                const FastBootEnvironment& env, bool play_saves_on) {
    FastBootLaunch l;
    // allowed covers fast boot in general. castle below is narrower and implies it: options that
    // bring their own machine state, entry, mods or clock rule out the checkpoint but not the fast
    // native boot.
    l.allowed = o.window_run && !o.settings_menu && o.native_boot && settings.skip_boot && o.input_replay.empty() &&
                !env.no_fast_boot;
    l.castle = l.allowed && !o.import_screen && play_saves_on && o.program_from_disk && !o.rom_zip.empty() &&
               !state_imports_given(o) && o.mod_pack.empty() && !o.rtc_given && o.rtc_state.empty();
    return l;
}

bool castle_preparer_ends_early(const PcSettings& settings, const FastBootEnvironment& env) {
    // Under either condition fast_boot_launch gives allowed as false, so a preparer would have no
    // castle section to run.
    return env.castle_preparer && (!settings.skip_boot || env.no_fast_boot);
}

BootPrepInputs boot_prep_inputs(const CommandLineOptions& options, const PcSettings& settings,
                                const FastBootEnvironment& env, const fs::path& save_folder,
                                const fs::path& own_program) {
    BootPrepInputs in;
    in.read_program = false;
    in.disk_image = options.disk_image;
    in.rom_set = options.rom_zip;
    in.fast_boot = true;
    in.save_folder = save_folder;
    in.own_program = own_program;
    // This text goes into the castle key. start_castle_preparer_after_import must be given the
    // same text, or its mark would be for a different key.
    in.key_text = launch_config_text(settings);
    in.flyover_boot = !env.no_flyover_boot && !env.castle_preparer;
    return in;
}

std::optional<BootPrepResult> wait_for_boot_preparation(std::future<BootPrepResult>& job,
                                                        const std::function<bool()>& pump,
                                                        std::chrono::milliseconds period) {
    // With a pump the wait is cut into slices of one period, and the pump runs after each slice
    // that ends without a result. Without one the hour-long slices simply repeat until the job is
    // done. The job must not be a deferred future, which never becomes ready through wait_for.
    while (job.wait_for(pump ? period : std::chrono::hours(1)) != std::future_status::ready)
        if (pump && !pump()) return std::nullopt;
    BootPrepResult result = job.get();
    // The ROM set is verified before the caches are touched: without its
    // bytes the failure is about the game files and stops the start-up.
    if (result.error && result.sound_rom.empty()) std::rethrow_exception(result.error);
    return result;
}

void take_boot_preparation(FastBootState& state, BootPrepResult& prep) {
    // A failed or unconfigured result is ignored and leaves configured false, so the castle
    // section prepares again and reports the error there if it recurs.
    if (!prep.configured || prep.error) return;
    state.castle = std::move(prep.castle);
    state.flyovers = std::move(prep.flyovers);
    state.done_file = std::move(prep.flyover_set_record);
    state.last_file = std::move(prep.last_flyover_record);
    state.checkpoint = std::move(prep.state);
    state.realm = prep.realm;
    state.configured = true;
}

bool start_castle_preparer_after_import(const fs::path& data_root, const fs::path& own_program,
                                        const ImportedGameFiles& files, const std::string& key_text,
                                        const RendererRecord& renderer, std::ostream& err,
                                        const PreparerSpawn& spawn) {
    const std::vector<std::string> arguments{"--data", import::path_text(data_root)};
    pid_t pid = 0;
    const std::uint32_t code =
        spawn ? spawn(arguments, renderer, &pid) : castle_refresh_spawn(renderer, arguments, false, 0, &pid);
    // Without a child process no mark is written, since a mark would make a later start wait for
    // nobody.
    if (code != 0 || pid == 0) return false;
    try {
        // The play start's default save folder and its castle key: the same
        // files and launch text, and no play saves yet.
        const fs::path saves = data_root / "saves";
        fs::create_directories(saves);
        CastleBootCache castle;
        castle.configure(saves, own_program, files.disk_image, files.rom_set, key_text);
        castle_pending_mark(castle.path, castle.key, pid);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // The child is already running, so a failed mark is only reported and the function still
        // returns true.
        err << "Castle checkpoint mark skipped: " << e.what() << "\n";
    }
    return true;
}

std::vector<std::uint8_t> wait_for_castle_preparer(const CastleBootCache& castle, FastBootServices& services) {
    pending_of(services, castle, 1);   // raises the preparer to normal priority
    const Clock::time_point until = Clock::now() + services.castle_wait;
    while (Clock::now() < until) {
        // The key is compared before loading so that a checkpoint left from another configuration
        // is not used. An empty load does not end the wait.
        if (castle.stored_key() == castle.key) {
            std::vector<std::uint8_t> checkpoint = castle.load();
            if (!checkpoint.empty()) return checkpoint;
        }
        // The preparer may have finished between the check above and this one, so the cache is
        // read once more before giving up.
        if (pending_of(services, castle, 0) != PendingState::running) return castle.load();
        // The window stays answered while the preparer works; a quit ends
        // the wait, and the main loop then ends the run.
        if (services.pump && !services.pump()) return {};
        std::this_thread::sleep_for(services.castle_poll);
    }
    // Time ran out. The empty result makes the caller prepare the castle itself.
    return {};
}

void run_fast_boot_stage(FastBootState& state, const FastBootInputs& inputs, Machine& machine,
                         const DeferredProgram& program, FastBootServices& services, std::ostream& out,
                         std::ostream& err) {
    Stage stage(state, inputs, machine, services, out, err);
    if (inputs.launch.castle) {
        try {
            // False means exit_code is already set and the machine has no program to run, so the
            // native boot must not follow.
            if (!stage.castle_section()) return;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            err << "Castle cache unavailable: " << e.what() << "\n";
        }
    }

    // A restored checkpoint already holds the program in memory, so loading it again would
    // overwrite the running state. Otherwise the program that was held back is loaded now, and its
    // bytes must have been kept.
    if (!program.placed && !state.restored) {
        if (!program.bytes || program.bytes->empty())
            throw std::runtime_error("the game program was not placed and no program bytes are kept");
        load_elf_image(machine, *program.bytes, inputs.disk_image + ":/CODE/vmunix");
        native_boot_cpu_and_ram(machine, *program.bytes);
        native_boot_devices(machine);
        // Read only after the CPU has been set up, as that step decides where execution begins.
        state.start_pc = static_cast<std::uint32_t>(machine.ctx.pc);
    }

    // Reached when the castle section did not apply or failed before choosing any work; the
    // preparer then ends with exit code 0.
    if (inputs.env.castle_preparer && !state.castle_to_prepare && !state.flyover_wanted) {
        out << "Castle cache preparation skipped for this launch configuration\n" << std::flush;
        state.exit_code = 0;
        return;
    }
    // The flag is 1 for an allowed launch that boots natively, and for a preparer that restored
    // the castle and still wants fly-overs. A play run that restored its checkpoint gets 0, as it
    // has no boot left to shorten.
    g_fast_boot.store(inputs.launch.allowed && (state.restored ? state.flyover_wanted : true) ? 1 : 0);
}

}  // namespace qel
