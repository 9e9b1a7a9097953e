// Import screen: the full-window page on which the player hands over the ROM
// set and the disk (at the first start, or later to import them again). The
// player types or pastes the two paths; Import runs the game-file import on a
// worker thread while the page shows its stage and progress; the import's own
// message is shown when it fails, and the page stays open for another try.
// Keys: Return imports, continues or goes back; Escape exits, cancels or
// goes back.
#pragma once

#include <SDL.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/host/ui/host_screen.h"
#include "runtime/import/importer/game_import.h"

namespace qel {

class ImportScreen final : public HostScreen {
public:
    enum class Mode { first_setup, reimport };
    // States read by the application.
    static constexpr int kChoosing = 0;
    static constexpr int kCheckingRomSet = 3;
    static constexpr int kCheckingDisk = 4;
    static constexpr int kFinishing = 5;
    static constexpr int kDone = 8;
    static constexpr int kError = 9;

    ImportScreen(Mode mode, std::filesystem::path data_folder, SDL_Window* window, import::Options options = {});
    ~ImportScreen() override;  // cancels a running import and waits for it
    ImportScreen(const ImportScreen&) = delete;
    ImportScreen& operator=(const ImportScreen&) = delete;

    bool process_event(const SDL_Event& event) override;
    void draw(float ui_scale) override;
    bool done() const override { return finished_ || exit_chosen_; }

    // The paths as if typed.
    void set_files(const std::string& rom_set, const std::string& disk);
    // Starts the import of the two paths; false when one is empty or an
    // import runs.
    bool start_import();
    // Takes the worker's news; the drawing does it too.
    void poll();

    int state() const { return state_; }
    bool finished() const { return finished_; }
    bool imported() const { return imported_; }
    bool exit_chosen() const { return exit_chosen_; }
    const std::string& error() const { return error_; }
    const std::string& imported_disk_path() const { return disk_path_; }
    const std::string& imported_rom_set_path() const { return rom_set_path_; }
    const import::GameData& imported_data() const { return data_; }
    Mode mode() const { return mode_; }

private:
    void act_return();
    void act_escape();
    void join_worker();

    Mode mode_;
    std::filesystem::path data_folder_;
    SDL_Window* window_;
    import::Options options_;
    char rom_set_[1024] = {};
    char disk_[1024] = {};
    int state_ = kChoosing;
    bool finished_ = false;
    bool imported_ = false;
    bool exit_chosen_ = false;
    std::string error_;
    std::string disk_path_, rom_set_path_;
    import::GameData data_;

    std::unique_ptr<import::Progress> progress_;
    std::thread worker_;
    std::mutex result_mutex_;
    std::atomic<bool> worker_done_{false};
    bool worker_ok_ = false;
    std::string worker_error_;
    import::GameData worker_data_;
};

}  // namespace qel
