// Import screen: the wizard's state, its steps, the ROM set check and import
// threads, the file search, the file dialog's mailbox and the input.
#include "runtime/app/import/import_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <utility>

#include "runtime/app/start/app_switches.h"
#include "runtime/app/import/game_file_search.h"
#include "runtime/host/window/file_dialog.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/import/importer/rom_set_check.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {

// The result of one ROM set check. Each check gets a fresh record and its
// thread keeps its own reference, so a check that outlives its screen, or
// was superseded by a newer choice, writes only where nobody reads.
struct ImportScreen::Check {
    // Set after the message and under the lock. The screen polls it without the lock and then
    // takes the lock to read the message, so it cannot see a half-written text.
    std::atomic<int> status{0};  // 0 pending, 1 passed, 2 failed
    std::mutex lock;
    std::string message;
};

namespace {

// More than a label: can_accept compares the note with this text to know that a check is still
// pending.
const char* const kChecking = "Checking...";

// The dialogs' picks, kept for whichever import screen draws next.
struct Mailbox {
    // The ready flags, not the texts, say that a pick is waiting. A second pick of the same kind
    // made before the screen looks replaces the first.
    std::mutex lock;
    std::string zip, disk;
    bool zip_ready = false, disk_ready = false;
};

std::shared_ptr<Mailbox> mailbox() {
    static const std::shared_ptr<Mailbox> box = std::make_shared<Mailbox>();
    return box;
}

// Searched for once per process and then kept; an empty name means there is no file dialog, and
// the screen falls back to typed paths.
const std::string& dialog_program() {
    static const std::string program = find_file_dialog_program();
    return program;
}

// Sample text for the "error" state of show_for_test; no file is read or hashed for it.
std::string showcase_error() {
    return "tolvank.chd is not the Tolvane Ashkeep 2.52 disk (its SHA-1 is "
           "0123456789abcdef0123456789abcdef01234567; the 2.52 disk's begins 4f1c2a9e...). Choose the right file.";
}

}  // namespace

std::string typed_path(const std::string& text, const std::string& home) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t a = 0, b = text.size();
    while (a < b && space(text[a])) ++a;
    while (b > a && space(text[b - 1])) --b;
    std::string path = text.substr(a, b - a);
    // Needs two characters, so a lone quote is not taken for a pair. Blanks inside the quotes
    // survive, as trimming came first.
    if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') && path.back() == path.front())
        path = path.substr(1, path.size() - 2);
    if (path.rfind("file://", 0) == 0) {
        // A file manager's copied address: file:///dir/name%20with%20space.
        std::string decoded;
        const std::string rest = path.substr(7);
        const std::size_t slash = rest.find('/');
        const std::string local = slash == std::string::npos ? std::string() : rest.substr(slash);
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        for (std::size_t i = 0; i < local.size(); ++i) {
            // Decodes an escape only when two hex digits follow: %20 gives 2 * 16 + 0 = 32, a
            // space. A stray or cut-off percent sign is kept as it stands.
            if (local[i] == '%' && i + 2 < local.size() && hex(local[i + 1]) >= 0 && hex(local[i + 2]) >= 0) {
                decoded += char(hex(local[i + 1]) * 16 + hex(local[i + 2]));
                i += 2;
            } else {
                decoded += local[i];
            }
        }
        path = decoded;
    }
    // Expands a bare ~ and a leading ~/ but not ~name, which would be another user's folder.
    if (!home.empty() && (path == "~" || path.rfind("~/", 0) == 0)) path = home + path.substr(1);
    return path;
}

// Takes just the search switch from the process; the test picks have to be passed to the
// constructor.
ImportScreenSwitches ImportScreenSwitches::from_process() {
    ImportScreenSwitches s;
    s.no_autodetect = read_app_switches().import_no_autodetect;
    return s;
}

// Stores the path and its flag under one lock, so it may be called from any thread;
// take_hand_overs picks them up at the next tick.
void deliver_import_dialog_pick(bool rom_set, const std::string& path) {
    const std::shared_ptr<Mailbox> box = mailbox();
    std::lock_guard<std::mutex> lock(box->lock);
    if (rom_set) {
        box->zip = path;
        box->zip_ready = true;
    } else {
        box->disk = path;
        box->disk_ready = true;
    }
}

ImportScreen::ImportScreen(Mode mode, std::filesystem::path data_folder, void* window, import::Options base,
                           std::optional<ImportScreenSwitches> switches)
    : mode_(mode), data_folder_(std::move(data_folder)), window_(window), base_(std::move(base)) {
    // The screen keeps its own shared copy of the facts, because a detached ROM set check may
    // still use them after the screen is gone. base_ is pointed at that copy so the import and the
    // checks judge by the same facts.
    facts_ = std::make_shared<const ReleaseFacts>(base_.facts != nullptr ? *base_.facts : release_facts());
    base_.facts = facts_.get();
    dialog_available_ = !dialog_program().empty();
    const ImportScreenSwitches s = switches ? *switches : ImportScreenSwitches::from_process();
    // The test pick has the form zip|disk, where either side may be empty; without the bar nothing
    // is chosen. Giving one also turns the automatic search off.
    if (s.test_pick) {
        const std::size_t bar = s.test_pick->find('|');
        if (bar != std::string::npos) {
            const std::string zip = s.test_pick->substr(0, bar), disk = s.test_pick->substr(bar + 1);
            if (!zip.empty()) set_zip(zip);
            if (!disk.empty()) set_disk(disk);
        }
        // The disk note follows the copy switch, as when it is turned over.
        set_copy_raw(s.test_copy && *s.test_copy == "1");
        // Goes straight to start(), which does nothing unless both paths are set.
        if (s.test_start && *s.test_start == "1") start();
    } else if (!s.no_autodetect) {
        auto_detect();
    }
}

ImportScreen::~ImportScreen() {
    // The worker uses this object's members, so it is asked to cancel and then waited for. The
    // detached ROM set checks hold no pointer to the screen and are not waited for.
    progress_.cancel = true;
    if (worker_.joinable()) worker_.join();
}

// An empty argument leaves the earlier choice of that file in place.
void ImportScreen::choose(const std::string& zip, const std::string& disk) {
    if (!zip.empty()) set_zip(zip);
    if (!disk.empty()) set_disk(disk);
}

namespace {

// Cuts the text to the 4095 bytes that fit before the terminator. This shortens what the text
// field shows; the full path is kept apart from it.
void copy_into(std::array<char, 4096>& field, const std::string& text) {
    const std::size_t n = std::min(text.size(), field.size() - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field.begin());
    field[n] = '\0';
}

}  // namespace

void ImportScreen::take_typed(bool rom_set, const std::string& text) {
    const char* home = qel::start_value("HOME");
    const std::string path = typed_path(text, home != nullptr ? home : "");
    // Paths cannot change during an import, and an emptied field keeps the earlier choice.
    if (path.empty() || running_) return;
    if (rom_set) set_zip(path);
    else set_disk(path);
}

void ImportScreen::set_zip(const std::string& path) {
    zip_path_ = path;
    copy_into(zip_typed_, path);
    // The earlier result no longer applies to the new path, so the tick mark goes until a check
    // has passed.
    zip_ok_ = false;
    // A folder is said as the disk's field says it, not as a missing file.
    if (std::error_code ec; std::filesystem::is_directory(import::text_path(path), ec)) {
        // Lets go of a check still running for the earlier path, whose result would otherwise
        // replace this note.
        check_.reset();
        zip_note_ = "This is a folder: choose the ROM set file in it (tolvank.zip)";
        return;
    }
    zip_note_ = kChecking;
    check_ = std::make_shared<Check>();
    // Checked on a thread of its own so that the screen keeps drawing. The captures are copies or
    // shared references and leave out the screen itself, which is what allows the thread to be
    // detached.
    std::thread([check = check_, facts = facts_, zip = import::text_path(path)] {
        try {
            import::verify_rom_set(zip, *facts);
            std::lock_guard<std::mutex> lock(check->lock);
            check->message = "ROM set checked";
            check->status = 1;
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(check->lock);
            check->message = e.what();
            check->status = 2;
        }
    }).detach();
}

// Judges the disk at once on the calling thread from its kind and, for a CHD, its header. The
// contents are left to the import.
void ImportScreen::set_disk(const std::string& path) {
    disk_path_ = path;
    copy_into(disk_typed_, path);
    const std::filesystem::path file = import::text_path(path);
    const std::string kind = import::disk_kind(file, *facts_);
    disk_ok_ = kind == "CHD" || kind == "raw";
    // A CHD is good only when its header names the release: a file that
    // merely starts like one gets what is wrong with it instead of a tick.
    const std::string problem =
        kind == "CHD" ? import::chd_header_problem(file, file.filename().string(), *facts_) : std::string();
    if (!problem.empty()) {
        disk_ok_ = false;
        disk_note_ = problem;
    } else if (kind == "CHD")
        disk_note_ = "CHD image: unpacked into the data folder once (3.2 GB free space)";
    else if (kind == "raw")
        disk_note_ = copy_raw_ ? "Raw image: copied into the data folder (3.2 GB)"
                               : "Raw image: used where it is (keep the file there)";
    else if (std::error_code ec; std::filesystem::is_directory(file, ec))
        disk_note_ = "This is a folder: choose the disk image file in it (tolvank.chd or tolvank.img)";
    else if (!std::filesystem::exists(file, ec))
        disk_note_ = "The disk image was not found: " + path;
    else
        disk_note_ = "Not a CHD or raw hard disk image";
}

void ImportScreen::set_copy_raw(bool copy) {
    copy_raw_ = copy;
    // The note for a raw image depends on the switch, so the disk is judged again to reword it.
    if (!disk_path_.empty()) set_disk(disk_path_);
}

void ImportScreen::start() {
    if (running_ || zip_path_.empty() || disk_path_.empty()) return;
    // Assigning a new thread to one that is still joinable would end the program.
    if (worker_.joinable()) worker_.join();
    // Leftovers of an earlier attempt have to go before the new thread starts: a set cancel flag
    // would stop the retry, and a set finished flag would make finish_worker treat it as ended and
    // block in join.
    progress_.cancel = false;
    progress_.finished = false;
    {
        std::lock_guard<std::mutex> lock(progress_.mutex);
        progress_.error.clear();
    }
    progress_.done_bytes = 0;
    progress_.total_bytes = 0;
    progress_.stage = import::Stage::checking_rom_set;
    running_ = true;
    ++attempts_;
    step_ = Step::Installing;
    std::cout << "Import: started (ROM set " << zip_path_ << ", disk " << disk_path_ << ")\n" << std::flush;
    import::Options options = base_;
    options.copy_raw_disk = copy_raw_;
    // The paths and options are copied, so later changes on the screen do not reach a running
    // import. result_ is written by this thread and must not be read before the join in
    // finish_worker.
    worker_ = std::thread([this, zip = zip_path_, disk = disk_path_, options] {
        try {
            result_ = import::import_game_data(data_folder_, import::text_path(zip), import::text_path(disk),
                                               progress_, options);
        } catch (const std::exception& e) {
            // The import leaves the stage it failed in; the failure and the
            // end are recorded here, the end last.
            if (!progress_.finished.load()) {
                {
                    std::lock_guard<std::mutex> lock(progress_.mutex);
                    progress_.error = e.what();
                }
                // Taken from the stage before the next line overwrites it, since failed and
                // cancelled have no row. It is a plain field, made visible to the main thread by
                // finished being set after it.
                furthest_failed_ = current_row(progress_.stage.load());
                progress_.stage = progress_.cancel.load() ? import::Stage::cancelled : import::Stage::failed;
                progress_.finished = true;
            }
        }
    });
}

void ImportScreen::auto_detect() {
    // The two files are searched for independently, so the search may fill in one field and leave
    // the other for the user.
    const FoundGameFiles found = find_game_files(game_file_folders(SearchPlaces::of_process()));
    if (!found.rom_set.empty()) set_zip(found.rom_set);
    if (!found.disk.empty()) set_disk(found.disk);
    if (found.rom_set.empty() && found.disk.empty()) return;
    std::cout << "Setup: found " << found.rom_set << (!found.rom_set.empty() && !found.disk.empty() ? " and " : "")
              << found.disk << "\n"
              << std::flush;
}

void ImportScreen::finish_worker() {
    if (!running_ || !progress_.finished.load()) return;
    // Joined before result_ is read, because the import can set finished before its return value
    // has been stored.
    worker_.join();
    running_ = false;
    const import::Stage stage = progress_.stage.load();
    if (stage == import::Stage::done) {
        imported_ = true;
        // Start of the short wait in tick; without an ImGui context, as in a test, it counts from
        // zero.
        done_time_ = ImGui::GetCurrentContext() != nullptr ? ImGui::GetTime() : 0.0;
        go(Step::Ready);
        std::cout << "Import: done (" << import::path_text(result_.disk_image) << ")\n" << std::flush;
        return;
    }
    // The row the import failed in, even when no frame saw it working.
    if (furthest_failed_ > furthest_item_) furthest_item_ = furthest_failed_;
    std::cout << "Import: " << (stage == import::Stage::cancelled ? "cancelled" : "failed") << ": " << error() << "\n"
              << std::flush;
}

void ImportScreen::open_dialog(bool rom_set) {
    if (!dialog_available_) return;
    static const std::vector<FileDialogFilter> rom_filters{{"Arcade ROM set (tolvank.zip)", "zip"},
                                                           {"All files", "*"}};
    static const std::vector<FileDialogFilter> disk_filters{{"Hard disk (CHD or raw image)", "chd;img;raw;bin;hdd"},
                                                            {"All files", "*"}};
    // The answer goes to the mailbox, which outlives any screen.
    show_open_file_dialog(dialog_program(), rom_set ? "Choose the ROM set" : "Choose the hard disk image",
                          rom_set ? rom_filters : disk_filters, [rom_set](std::optional<std::string> picked) {
                              // A dialog closed without a choice delivers nothing, so the earlier
                              // path stays. The callback captures no pointer to the screen.
                              if (picked) deliver_import_dialog_pick(rom_set, *picked);
                          });
}

void ImportScreen::go(Step step) {
    step_ = step;
    step_frames_ = 0;
}

void ImportScreen::back() {
    switch (step_) {
    case Step::Welcome:
        quit_requested_ = true;
        is_done_ = true;
        break;
    case Step::Files:
    case Step::Installing:
        // During an import this asks for cancellation and stays on the step: the worker has to
        // wind down first, and finish_worker then leads to the failure view. A second press closes
        // the screen once nothing runs.
        if (step_ == Step::Installing && running_) {
            progress_.cancel = true;
            break;
        }
        if (mode_ == Mode::FirstRun) quit_requested_ = true;
        is_done_ = true;
        break;
    // Nothing to go back to after a finished import; tick closes the screen by itself.
    case Step::Ready: break;
    }
}

void ImportScreen::show_for_test(const std::string& state) {
    // Marks the state as a sample: tick then skips the worker and the closing timer, and
    // disk_is_chd goes by the note, because the sample paths need not exist.
    showcase_ = true;
    zip_path_ = "C:/Users/Player/Downloads/tolvank.zip";
    zip_ok_ = true;
    zip_note_ = "ROM set checked";
    disk_path_ = "C:/Users/Player/Downloads/tolvank/tolvank.chd";
    disk_ok_ = true;
    disk_note_ = "CHD image: unpacked into the data folder once (3.2 GB free space)";
    // A check still running from the search must not replace the sample.
    check_.reset();
    if (state == "welcome") {
        step_ = Step::Welcome;
    } else if (state == "files") {
        step_ = Step::Files;
    } else if (state == "files_empty") {
        step_ = Step::Files;
        zip_path_.clear();
        disk_path_.clear();
        zip_note_.clear();
        disk_note_.clear();
        zip_ok_ = disk_ok_ = false;
    } else if (state == "installing") {
        step_ = Step::Installing;
        running_ = true;
        progress_.stage = import::Stage::decompressing_chd;
        progress_.total_bytes = 3221225472ull;
        // About 43 percent of the total above: 1395864371 / 3221225472 = 0.433.
        progress_.done_bytes = 1395864371ull;
        std::lock_guard<std::mutex> lock(progress_.mutex);
        progress_.item = "tolvank.chd";
    } else if (state == "error") {
        step_ = Step::Installing;
        progress_.stage = import::Stage::failed;
        // Row 1 is the disk check, the step that the sample error speaks of.
        furthest_item_ = 1;
        std::lock_guard<std::mutex> lock(progress_.mutex);
        progress_.error = showcase_error();
    } else if (state == "ready") {
        step_ = Step::Ready;
        imported_ = true;
    }
}

void ImportScreen::take_hand_overs() {
    {
        // Picks are taken before the check's result is looked at: a new ROM set replaces check_,
        // so the result for the superseded file is not shown beside the new path.
        const std::shared_ptr<Mailbox> box = mailbox();
        std::lock_guard<std::mutex> lock(box->lock);
        if (box->zip_ready) {
            set_zip(box->zip);
            box->zip_ready = false;
        }
        if (box->disk_ready) {
            set_disk(box->disk);
            box->disk_ready = false;
        }
    }
    if (check_ && check_->status.load() != 0) {
        // Taken once: the screen lets go of this check's record.
        const std::shared_ptr<Check> check = std::move(check_);
        std::lock_guard<std::mutex> lock(check->lock);
        zip_ok_ = check->status.load() == 1;
        zip_note_ = check->message;
    }
}

void ImportScreen::tick(double now) {
    take_hand_overs();
    if (showcase_) return;
    finish_worker();
    // Leaves the finished step visible for a second: an import done at 12.0 closes the screen at
    // the first tick after 13.0. The argument must come from the same clock as done_time_,
    // ImGui's.
    if (imported_ && now - done_time_ > 1.0) is_done_ = true;
}

std::string ImportScreen::error() const {
    // The worker may write the text at the same time, so a copy is made under the lock and
    // returned by value.
    std::lock_guard<std::mutex> lock(progress_.mutex);
    return progress_.error;
}

bool ImportScreen::can_accept() const {
    // A ROM set whose check is still pending is accepted, since the import begins by checking it
    // again; a failed check has replaced the note and blocks. The disk must have been judged good.
    return !zip_path_.empty() && !disk_path_.empty() && disk_ok_ && (zip_ok_ || zip_note_ == kChecking);
}

bool ImportScreen::disk_is_chd() const {
    if (showcase_) return disk_note_.rfind("CHD", 0) == 0;
    return import::disk_kind(import::text_path(disk_path_), *facts_) == "CHD";
}

// Turns a stage into its row in checklist(). Done gives 5, one past the last row. Failed and
// cancelled give -1, which is why the row of a failure is remembered separately.
int ImportScreen::current_row(import::Stage stage) {
    switch (stage) {
    case import::Stage::checking_rom_set: return 0;
    case import::Stage::checking_disk: return 1;
    case import::Stage::decompressing_chd: return 2;
    case import::Stage::verifying_disk: return 1;
    case import::Stage::copying_disk: return 2;
    case import::Stage::reading_program: return 3;
    case import::Stage::saving: return 4;
    case import::Stage::done: return 5;
    default: return -1;
    }
}

// Both conditions count: the worker stores the failed stage shortly before finish_worker clears
// running_, and the view waits for the latter.
bool ImportScreen::failure_view() const {
    const import::Stage stage = progress_.stage.load();
    return !running_ && (stage == import::Stage::failed || stage == import::Stage::cancelled);
}

std::array<ImportScreen::ChecklistRow, 5> ImportScreen::checklist() const {
    const bool chd = disk_is_chd();
    std::array<ChecklistRow, 5> rows;
    rows[0].label = "Check the ROM set";
    rows[1].label = "Check the disk image";
    rows[2].label = chd ? "Unpack the disk image" : "Copy the disk image";
    // A raw image used where it is has nothing to unpack or copy, so its row is hidden.
    rows[2].shown = chd || copy_raw_;
    rows[3].label = "Read the game program";
    rows[4].label = "Save";
    const import::Stage stage = progress_.stage.load();
    const int current = current_row(stage);
    const bool failure = failure_view();
    const int f = furthest_item_;
    // Brings the furthest row into 0 to 4 and moves a failure off the hidden row: with f = 2 and
    // no copying, the disk check (1) is marked instead.
    const int failed_row = f <= 0 ? 0 : f == 1 ? 1 : f == 2 ? (rows[2].shown ? 2 : 1) : f == 3 ? 3 : 4;
    for (int i = 0; i < 5; ++i) {
        ChecklistRow& r = rows[std::size_t(i)];
        // While a CHD is unpacked current is 2, so rows 0 and 1 are done, row 2 is active and the
        // rest keep their default. After a failure current is -1, so no row counts as done and the
        // failed one alone is marked.
        if (stage == import::Stage::done || (current >= 0 && i < current))
            r.state = RowState::done;
        else if (failure && i == failed_row)
            r.state = RowState::failed;
        else if (running_ && i == current)
            r.state = RowState::active;
    }
    return rows;
}

// Lists the focusable widgets of the step in Tab order. The texts must equal the labels the
// widgets are drawn with, including the part after ##, because move_focus_by_tab computes ImGui
// ids from them.
std::vector<std::string> ImportScreen::focus_items() const {
    switch (step_) {
    case Step::Welcome: return {"Start setup"};
    case Step::Files: {
        std::vector<std::string> items;
        if (dialog_available_ && !running_) {
            items.push_back("Choose...##roms");
            items.push_back("Choose...##disk");
        } else if (!running_) {
            items.push_back("##typedroms");
            items.push_back("##typeddisk");
        }
        // The copy switch has a meaning for raw images alone, so Tab skips it for a CHD.
        if (disk_ok_ && import::disk_kind(import::text_path(disk_path_), *facts_) == "raw") items.push_back("##copyraw");
        items.push_back("Accept & install");
        return items;
    }
    case Step::Installing:
        if (!running_ && (stage() == import::Stage::failed || stage() == import::Stage::cancelled))
            return {"Choose files"};
        // Nothing can be focused while the import runs; process_event then lets Tab pass
        // unhandled.
        return {};
    case Step::Ready: return {mode_ == Mode::FirstRun ? "Play" : "Close"};
    }
    return {};
}

void ImportScreen::move_focus_by_tab() {
    const int step = pending_tab_;
    // Cleared before the early return below, so one key press moves the focus at most once.
    pending_tab_ = 0;
    const std::vector<std::string> items = focus_items();
    ImGuiContext& g = *GImGui;
    // Must run while the window that holds the widgets is being drawn, as GetID depends on the
    // current window and its id stack.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (step == 0 || items.empty() || window == nullptr) return;
    const int n = int(items.size());
    int at = -1;
    for (int i = 0; i < n; ++i) {
        const ImGuiID id = window->GetID(items[std::size_t(i)].c_str());
        if (id == g.NavId || (g.ActiveId != 0 && id == g.ActiveId)) at = i;
    }
    // Wraps around at both ends: with 3 items, (2 + 1 + 3) % 3 = 0 and (0 - 1 + 3) % 3 = 2. Adding
    // n keeps the sum from going negative. With no item focused, Tab takes the first and Shift+Tab
    // the last.
    const int next = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
    // A field being typed in is left first: its text is taken as when the
    // field is left any other way.
    if (g.ActiveId != 0) ImGui::ClearActiveID();
    ImGui::SetFocusID(window->GetID(items[std::size_t(next)].c_str()), window);
    // Shows the keyboard highlight and keeps a resting mouse pointer from taking over the hover.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    ui::show_focus();
}

bool ImportScreen::process_event(const SDL_Event& e) {
    if (e.type == SDL_DROPFILE) {
        // A drop during an import is refused, as the files in use must not change.
        if (e.drop.file == nullptr || running_) return false;
        const std::string name = e.drop.file;
        std::string lower = name;
        // The cast matters: tolower is undefined for the negative values that bytes of UTF-8 names
        // can have as char.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Needs at least one character before .zip. Whatever else is dropped goes to the disk
        // field, whose note says what is wrong with it.
        if (lower.size() >= 5 && lower.compare(lower.size() - 4, 4, ".zip") == 0)
            set_zip(name);
        else
            set_disk(name);
        if (step_ == Step::Welcome) go(Step::Files);
        return true;
    }
    // Tab and Shift+Tab walk the fields and buttons, from a field being
    // typed in too (ImGui's own Tab kept to the field it was in).
    if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_TAB && !focus_items().empty()) {
        // Only the direction is kept here; the focus moves when move_focus_by_tab runs during
        // drawing, where the widget ids can be computed.
        pending_tab_ = (e.key.keysym.mod & KMOD_SHIFT) != 0 ? -1 : 1;
        return true;
    }
    // Escape in a path field leaves the field; it does not go back.
    const bool typing = ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput;
    // Key repeats are ignored, so holding Escape does not cancel an import and then also close the
    // screen.
    const bool escape = e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
                        e.key.keysym.scancode == SDL_SCANCODE_ESCAPE && !typing;
    const bool east = e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_B;
    if (escape || east) {
        back();
        return true;
    }
    return false;
}

}  // namespace qel
