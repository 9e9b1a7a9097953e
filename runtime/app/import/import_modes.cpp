// Import modes and the game-file gate. An import run ends the process in
// every outcome; its progress is printed by one thread that only reads the
// import's shared record while the main thread runs the import.
#include "runtime/app/import/import_modes.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "runtime/app/start/start_switches.h"
#include "runtime/disk/fsys_disk.h"
#include "runtime/import/importer/recorded_routines.h"
#include "runtime/widescreen_gameplay/program_digests.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using import::Stage;

// Whole percent, rounded down, or -1 while the total is unknown: 47 of 200 bytes gives 23.
int percent_of(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return -1;
    return int(done * 100 / total);
}

// Maps a stage and its byte count onto one bar from 0 to 1: base is where the stage starts, weight
// how much of the bar it fills. A half-unpacked disk gives 0.10 + 0.65 * 0.5 = 0.425. A stage
// without a span, such as a failed one, gives 0.
double launcher_fraction(Stage stage, std::uint64_t done, std::uint64_t total) {
    struct Span {
        double base, weight;
    };
    Span span{};
    switch (stage) {
    case Stage::done: return 1.0;
    case Stage::checking_rom_set: span = {0.01, 0.04}; break;
    case Stage::checking_disk: span = {0.05, 0.05}; break;
    case Stage::decompressing_chd:
    case Stage::verifying_disk:
    case Stage::copying_disk: span = {0.10, 0.65}; break;
    case Stage::reading_program: span = {0.75, 0.05}; break;
    case Stage::saving: span = {0.97, 0.02}; break;
    default: return 0.0;
    }
    // An unknown total leaves the bar at the stage's base, and the cap keeps a count beyond the
    // total from running past the stage's span.
    double ratio = total == 0 ? 0.0 : double(done) / double(total);
    if (ratio > 1.0) ratio = 1.0;
    return span.base + span.weight * ratio;
}

// The given path, made absolute, as the manifest records its sources.
std::string absolute_text(const std::string& given) {
    // An empty result stands for no path or one that could not be made absolute; matches() takes
    // it as no match.
    if (given.empty()) return {};
    std::error_code ec;
    const fs::path a = fs::absolute(import::text_path(given), ec);
    return ec ? std::string() : import::path_text(a);
}

// Compares path texts, not files: a link to the recorded file, or another spelling of its path,
// counts as different, and with both sources given the import then runs again.
bool matches(const std::string& given, const std::string& recorded) {
    const std::string a = absolute_text(given);
    return !a.empty() && a == recorded;
}

int reject(const std::string& message, const char* wrong_input, std::ostream& out) {
    // The launcher's line comes first and has to stay one line, so line breaks in the message
    // become spaces there; the text after it keeps them. wrong_input brings its own trailing
    // space.
    if (wrong_input) {
        std::string flat = message;
        for (char& c : flat)
            if (c == '\r' || c == '\n') c = ' ';
        out << wrong_input << flat << "\n";
    }
    out << "Import: REJECTED\n" << message << "\n" << std::flush;
    return 3;
}

// The already-built check of a launcher import; returns an exit code when
// the run ends here, -1 when the import must run.
int prepare_check(const CommandLineOptions& o, const ImportRun& run, std::ostream& out) {
    import::GameData data;
    // The release facts are dereferenced here, so import_options.facts must be set before a
    // --prepare run.
    const bool loaded = import::load(run.folder, data, nullptr, *run.import_options.facts);
    const bool disk = o.disk_given, roms = o.rom_zip_given;
    // A loaded import is enough when no source was named, or when both were named and are the
    // recorded ones. One source alone is rejected below even if an import exists, because the pair
    // cannot be compared.
    if (loaded && ((!disk && !roms) ||
                   (disk && roms && matches(o.import_disk, data.source_disk) &&
                    matches(o.import_roms, data.source_roms)))) {
        if (run.launcher)
            out << "progress 1 Already built\n" << std::flush;
        else
            out << "Import: already built in " << import::path_text(run.folder) << "\n" << std::flush;
        return 0;
    }
    if (disk && roms) return -1;
    if (disk) return reject("--prepare needs --rom-zip (tolvank.zip)", run.launcher ? "wrong-input rom-set " : nullptr, out);
    if (roms)
        return reject("--prepare needs --disk (tolvank.chd or tolvank.img)", run.launcher ? "wrong-input disk " : nullptr,
                      out);
    return reject("--prepare needs --disk and --rom-zip (no existing verified import was found in the data folder)",
                  nullptr, out);
}

// The progress thread, joined before any result line is printed.
class ProgressThread {
public:
    // The thread holds references to progress and out, so both must outlive this object.
    ProgressThread(import::Progress& progress, bool launcher, std::ostream& out)
        : thread_([this, &progress, launcher, &out] { watch_import_progress(stop_, progress, launcher, out); }) {}
    ~ProgressThread() { stop(); }
    void stop() {
        // May be called twice: the error path stops the thread before printing and the destructor
        // then finds nothing left to join.
        stop_.exchange(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    // Declared before thread_ so that it is initialized before the thread starts reading it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

fs::path imported_files_folder(const CommandLineOptions& o, const fs::path& data_root) {
    if (!o.data_dir.empty()) return import::text_path(o.data_dir);
    if (!data_root.empty()) return data_root / "game";
    return import::default_data_folder();
}

bool is_import_run(const CommandLineOptions& o) {
    return o.prepare || !o.import_roms.empty() || !o.import_disk.empty();
}

ImportRun ImportRun::from(const CommandLineOptions& o, const fs::path& data_root, const ProcessEnvironment& env) {
    ImportRun run;
    run.folder = imported_files_folder(o, data_root);
    run.data_root = data_root;
    // A variable that is set but empty counts as unset, which lets a caller switch the launcher
    // protocol off without removing it.
    run.launcher = !env.get("QUILLFEN").value_or("").empty();
    run.castle_refresh = !read_start_switches(env).no_castle_refresh;
    run.import_options.copy_raw_disk = o.import_copy;
    return run;
}

std::string launcher_progress_line(Stage stage, std::uint64_t done, std::uint64_t total, const std::string& item) {
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, "%.3f", launcher_fraction(stage, done, total));
    std::string line = std::string("progress ") + fraction + " " + import::stage_text(stage);
    if (!item.empty()) line += ": " + item;
    return line + "\n";
}

std::string console_progress_line(Stage stage, std::uint64_t done, std::uint64_t total, const std::string& item) {
    std::string line = std::string("Import: ") + import::stage_text(stage) + " " + item;
    // Shown in steps of ten, matching how often watch_import_progress prints: 47 becomes 40%. An
    // unknown total (-1) leaves the number out.
    const int percent = percent_of(done, total);
    if (percent >= 0) line += " " + std::to_string(percent / 10 * 10) + "%";
    return line + "\n";
}

// Searches the message text, with case, which is why both spellings of the verbs are listed.
// run_import_mode relies on it to avoid blaming the ROM set or disk for a full or unwritable data
// folder, so a new write error text needs its marker here.
bool names_a_data_folder_failure(const std::string& message) {
    // Every way a write into the data folder can fail, in the import's own
    // texts and in those of the writers it uses.
    for (const char* marker : {"Not enough free space", "Cannot create ", "cannot create ", "Cannot replace ",
                               "cannot replace ", "Cannot write ", "cannot write ", "cancelled"})
        if (message.find(marker) != std::string::npos) return true;
    return false;
}

void watch_import_progress(const std::atomic<bool>& stop, import::Progress& progress, bool launcher,
                           std::ostream& out) {
    if (stop.load()) return;
    int last_stage = -1, last_percent = -1;
    while (!stop.load()) {
        // The three values are read one after another, not as one snapshot, so a line printed
        // around a stage change may pair the new stage with the old counts.
        const Stage stage = progress.stage.load();
        const std::uint64_t done = progress.done_bytes.load();
        const std::uint64_t total = progress.total_bytes.load();
        const int percent = percent_of(done, total);
        // The first pass prints because no stage equals -1. Division truncates toward zero, so an
        // unknown percentage (-1) falls into the same tenth as 0 to 9 and going from one to the
        // other prints nothing.
        if (int(stage) != last_stage || percent / 10 != last_percent / 10) {
            std::string item;
            {
                // The item is a string shared with the import thread; it is copied under the lock,
                // and the slower printing happens after the lock is released.
                std::lock_guard<std::mutex> lock(progress.mutex);
                item = progress.item;
            }
            out << (launcher ? launcher_progress_line(stage, done, total, item)
                             : console_progress_line(stage, done, total, item))
                << std::flush;
            last_stage = int(stage);
            last_percent = percent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int run_import_mode(const CommandLineOptions& o, ImportRun& run, std::ostream& out) {
    if (o.prepare) {
        // A code of 0 or 3 ends the run here; -1 means both sources were given and no matching
        // import exists.
        const int code = prepare_check(o, run, out);
        if (code >= 0) return code;
    }
    // is_import_run is true with just one of the two paths, so the pair is checked here. This
    // throws instead of returning 3, as no input was judged.
    if (o.import_roms.empty() || o.import_disk.empty())
        throw std::runtime_error("--import-roms and --import-disk go together");

    import::Progress progress;
    // Set again so that an ImportRun filled in without from() follows the options too.
    run.import_options.copy_raw_disk = o.import_copy;
    if (run.launcher) out << "progress 0 Checking the arcade disk and ROM set\n" << std::flush;
    import::GameData data;
    {
        ProgressThread watcher(progress, run.launcher, out);
        try {
            data = import::import_game_data(run.folder, import::text_path(o.import_roms),
                                            import::text_path(o.import_disk), progress, run.import_options);
        } catch (const std::exception& e) {
            // Stopped before anything is printed, so that a progress line cannot land in the
            // middle of the rejection.
            watcher.stop();
            const std::string message = e.what();
            // Read before the stage is overwritten with failed or cancelled below: where the
            // import stopped tells which input to blame.
            const Stage stage = progress.stage.load();
            const char* wrong_input = nullptr;
            // The launcher is told of a wrong input only when the failure is about one. The disk
            // test is a range and so depends on the order in which Stage declares its values; a
            // failure while saving names neither input.
            if ((o.prepare || run.launcher) && !names_a_data_folder_failure(message)) {
                if (stage == Stage::checking_rom_set)
                    wrong_input = "wrong-input rom-set ";
                else if (stage >= Stage::checking_disk && stage <= Stage::reading_program)
                    wrong_input = "wrong-input disk ";
            }
            {
                std::lock_guard<std::mutex> lock(progress.mutex);
                progress.error = message;
            }
            // The error text and the final stage are stored before finished, so whoever sees
            // finished set can read both.
            progress.stage.exchange(progress.cancel.load() ? Stage::cancelled : Stage::failed);
            progress.finished.exchange(true);
            return reject(message, wrong_input, out);
        }
        watcher.stop();
    }
    out << "Import: done. Disk image " << import::path_text(data.disk_image) << " (" << data.disk_source
        << "), ROM set " << import::path_text(data.rom_zip) << ", program " << import::path_text(data.executable)
        << "\n";
    // The checkpoint is an extra: an absent or failing preparer changes the printed line, not the
    // exit code, since the import itself is complete.
    if (o.prepare && !run.data_root.empty() && run.castle_refresh) {
        const bool started = run.start_castle_preparer && run.start_castle_preparer(run.data_root, data);
        out << "Import: "
            << (started ? "preparing the first start's castle checkpoint in the background"
                        : "castle checkpoint not prepared (the first start boots normally)")
            << "\n";
    }
    if (run.launcher) out << "progress 1 Ready\n";
    out << std::flush;
    return 0;
}

void use_recorded_digests(const import::GameData& data) {
    // Digests are handed over only when the text parses; otherwise the ones already in force stay
    // as they are.
    widescreen::Digests digests;
    if (widescreen::parse_digests_text(data.digests.widescreen_routines, digests))
        widescreen::set_recorded_digests(digests);
}

namespace {

// An import made before the widescreen routines' digests were recorded
// gets them now, once, from the program it kept.
void complete_recorded_digests(import::GameData& data, const ReleaseFacts& facts, std::ostream& out) {
    // Does nothing once digests are recorded, so the work is not repeated at later starts. A
    // failure is reported but does not stop the run.
    if (!data.digests.widescreen_routines.empty()) return;
    std::string why;
    if (import::complete_widescreen_digests(data, facts, &why))
        out << "Game files: the widescreen routines' digests were taken from the imported program and recorded\n";
    else
        out << "Game files: the widescreen routines' digests could not be taken from the imported program (" << why
            << "); import the game files again for widescreen gameplay\n";
}

}  // namespace

GameFileGate run_game_file_gate(CommandLineOptions& o, const fs::path& folder, const fs::path& data_root,
                                bool legacy_files, bool import_screen_available, std::ostream& out,
                                const ReleaseFacts& facts) {
    GameFileGate gate;
    // The widescreen patch's digests recorded with the folder's import serve
    // whatever disk the run plays: the install holds guest RAM to them.
    if (o.pure_play || !data_root.empty() || !o.data_dir.empty()) {
        import::GameData imported;
        if (import::load(folder, imported, nullptr, facts)) {
            complete_recorded_digests(imported, facts, out);
            use_recorded_digests(imported);
        }
    }
    // Runs that are no plain play run, or that name their own files, get a gate with both flags
    // off and their options untouched.
    if (!o.play_mode || o.settings_menu || !o.disk_info.empty() || !o.save_settings.empty() || o.disk_given ||
        o.rom_zip_given || o.qsn_rom_given)
        return gate;
    // An explicit request for the screen wins over an import that would load; the gate then leaves
    // the options' files alone.
    if (o.import_screen) {
        gate.open_import_screen = o.window_run && import_screen_available;
        return gate;
    }
    if (!(o.pure_play || !data_root.empty() || !o.data_dir.empty())) return gate;
    std::string error;
    // Loaded again, now into the gate and with the error text, which the message below prints when
    // no import can be used.
    if (import::load(folder, gate.data, &error, facts)) {
        gate.loaded = true;
        o.disk_image = import::path_text(gate.data.disk_image);
        o.rom_zip = import::path_text(gate.data.rom_zip);
        out << "Game files: imported " << gate.data.imported_at << " (" << gate.data.disk_source << ") in "
            << import::path_text(folder) << "\n";
        return gate;
    }
    // Outside pure play, a pair of files found near the program is enough to go on without the
    // screen; pure play ignores that pair.
    if ((o.pure_play || !legacy_files) && import_screen_available) {
        out << "Game files: " << (error.empty() ? std::string("none") : error)
            << "; the first-run import screen opens\n";
        gate.open_import_screen = o.window_run;
    }
    return gate;
}

void list_disk(const std::string& image, std::ostream& out) {
    // The disk is opened from the image on each call, and a failure to read it is not caught here.
    const FsysDisk disk(image, 0);
    out << "Kestro fsys: " << disk.image_size() << " bytes, " << disk.entries().size() << " paths\n";
    for (const FsysEntry& e : disk.entries())
        if (!e.directory && (e.path == "/CODE/vmunix" || e.path.find("VERSION") != std::string::npos))
            out << e.path << " " << e.size << " bytes\n";
}

}  // namespace qel
