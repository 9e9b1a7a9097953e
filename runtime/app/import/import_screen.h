// Import screen: the setup wizard through which the player hands the program
// the ROM set (tolvank.zip) and the arcade hard disk (the CHD or a raw image).
// It is a full-window host page shown at the first start (no game files yet)
// or later from the menu's re-import action. The files are found by a search
// of the usual folders, picked in the desktop's file dialog or dropped on the
// window; the ROM set is checked on a thread of its own as soon as it is
// chosen, the disk is classified at once, and the import runs on a worker
// thread with progress and cancellation. Every operation but the thread
// bodies and the dialog's answer runs on the main thread.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host/ui/host_screen.h"
#include "runtime/import/importer/game_import.h"

namespace qel {

// The screen's search switch and its test seams. Only the search switch
// comes from the environment (from_process); the picks are set by a test
// that makes the screen with them.
struct ImportScreenSwitches {
    std::optional<std::string> test_pick;   // "zip|disk": chosen at start, nothing searched
    std::optional<std::string> test_copy;   // "1": the disk is copied raw (with a pick only)
    std::optional<std::string> test_start;  // "1": the import starts at once (with a pick only)
    bool no_autodetect = false;             // QEL_IMPORT_NO_AUTODETECT set: no search for the files

    static ImportScreenSwitches from_process();
};

// A path as a user types or pastes it into the screen's path field: spaces
// around it and one pair of quotes around the whole dropped, a "file://"
// address decoded, and "~" or "~/..." taken from `home` (kept when empty).
std::string typed_path(const std::string& text, const std::string& home);

class ImportScreen final : public HostScreen {
public:
    enum class Mode : std::int32_t { FirstRun = 0, Reimport = 1 };
    enum class Step : std::int32_t { Welcome = 0, Files = 1, Installing = 2, Ready = 3 };

    // `base` carries what the import is checked against (the release facts)
    // and how it reaches the disk; the screen's copy switch overrides its
    // copy flag. `switches` unset: read from the environment.
    ImportScreen(Mode mode, std::filesystem::path data_folder, void* window, import::Options base = {},
                 std::optional<ImportScreenSwitches> switches = {});
    // Asks a running import to stop and waits for the worker; a ROM set
    // check still running is not waited for.
    ~ImportScreen() override;
    ImportScreen(const ImportScreen&) = delete;
    ImportScreen& operator=(const ImportScreen&) = delete;

    bool process_event(const SDL_Event& event) override;
    // One frame; also takes the dialog picks and the check result, collects
    // a finished worker and closes the screen after a success.
    void draw(float scale) override;
    bool done() const override { return is_done_; }

    void choose(const std::string& zip, const std::string& disk);
    void set_zip(const std::string& path);
    void set_disk(const std::string& path);
    // The path field of a card (without a file dialog): `text` as typed,
    // taken with typed_path when it is not empty.
    void take_typed(bool rom_set, const std::string& text);
    void start();
    void auto_detect();
    void finish_worker();
    void open_dialog(bool rom_set);
    void go(Step step);
    void back();
    // A made-up state for the interface gallery: "welcome", "files",
    // "files_empty", "installing", "error" or "ready".
    void show_for_test(const std::string& state);
    // Turns the copy switch of a raw image over (the disk note follows).
    void set_copy_raw(bool copy);

    // Takes the dialog picks and the ROM set check's result (the first
    // steps of every frame).
    void take_hand_overs();
    // The frame's own bookkeeping without drawing: hand-overs, worker
    // collection and the close after a success at ImGui time `now`.
    void tick(double now);

    // Whether the desktop offers a file dialog (the Choose buttons show).
    bool dialog_available() const { return dialog_available_; }

    // What the owner and the tests read.
    Mode mode() const { return mode_; }
    Step step() const { return step_; }
    const std::string& zip_path() const { return zip_path_; }
    const std::string& disk_path() const { return disk_path_; }
    const std::string& zip_note() const { return zip_note_; }
    const std::string& disk_note() const { return disk_note_; }
    bool zip_ok() const { return zip_ok_; }
    bool disk_ok() const { return disk_ok_; }
    bool copy_raw() const { return copy_raw_; }
    bool running() const { return running_; }
    bool imported() const { return imported_; }
    bool quit_requested() const { return quit_requested_; }
    bool showcase() const { return showcase_; }
    int furthest_item() const { return furthest_item_; }
    import::Stage stage() const { return progress_.stage.load(); }
    // Imports started so far: a new try that fails at once still counts as
    // a change even though its stage reads the same as the last one's.
    std::uint64_t attempts() const { return attempts_; }
    std::uint64_t done_bytes() const { return progress_.done_bytes.load(); }
    std::uint64_t total_bytes() const { return progress_.total_bytes.load(); }
    std::string error() const;
    const import::GameData& result() const { return result_; }
    // Whether the Files step's "Accept & install" button is enabled.
    bool can_accept() const;
    // The keyboard and controller items of the step in their order, for a
    // walk of the screen's focus (button and card identifiers).
    std::vector<std::string> focus_items() const;

    // The install checklist: whether the disk counts as a CHD, the row the
    // current stage works on (5 past the last, -1 none), whether the
    // Installing step shows a failed or cancelled import, and its five rows.
    bool disk_is_chd() const;
    static int current_row(import::Stage stage);
    bool failure_view() const;
    bool cancel_requested() const { return progress_.cancel.load(); }
    enum class RowState { pending, active, done, failed };
    struct ChecklistRow {
        std::string label;
        bool shown = true;
        RowState state = RowState::pending;
    };
    std::array<ChecklistRow, 5> checklist() const;

private:
    struct Check;
    void draw_frame(float scale);
    void draw_welcome(float& y);
    void draw_files(float& y);
    void draw_installing(float& y);
    void draw_ready(float& y);
    void file_card(const char* label, const std::string& path, const std::string& note, bool ok, bool rom_set, float x,
                   float width, float& y);
    bool footer_button(const char* label, bool enabled, float& limit);

    Mode mode_;
    std::filesystem::path data_folder_;
    void* window_;
    Step step_ = Step::Files;
    std::string zip_path_, disk_path_;
    // The path fields' texts (without a file dialog), following the paths.
    std::array<char, 4096> zip_typed_{}, disk_typed_{};
    bool copy_raw_ = false;
    std::string zip_note_, disk_note_;
    bool zip_ok_ = false, disk_ok_ = false;
    std::shared_ptr<Check> check_;
    mutable import::Progress progress_;
    std::thread worker_;
    bool running_ = false;
    std::uint64_t attempts_ = 0;
    bool is_done_ = false;
    bool imported_ = false;
    bool quit_requested_ = false;
    bool showcase_ = false;
    double done_time_ = 0;
    int step_frames_ = 0;
    // Tab (+1) or Shift+Tab (-1) taken from the events: the focus moves to
    // the next or previous of focus_items() in the next frame.
    int pending_tab_ = 0;
    void move_focus_by_tab();
    int furthest_item_ = -1;
    import::GameData result_;
    int furthest_failed_ = -1;  // written by the worker: the row its import failed in

    import::Options base_;
    std::shared_ptr<const ReleaseFacts> facts_;
    bool dialog_available_ = false;
    // Frame-local geometry shared by the drawing helpers.
    struct Frame;
    Frame* frame_ = nullptr;
    float footer_limit_ = 0;  // how far the footer's prompts may reach this frame
};

// The dialog's answer, from any thread: the picked path goes into the
// process-wide mailbox that the next import screen to draw empties.
void deliver_import_dialog_pick(bool rom_set, const std::string& path);

}  // namespace qel
