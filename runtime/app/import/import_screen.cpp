// Import screen: path entry, the import worker and the page's drawing.
#include "runtime/app/import/import_screen.h"

#include <imgui.h>

#include <cstring>
#include <exception>
#include <utility>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/ui_context.h"
#include "runtime/host/ui/ui_look.h"
#include "runtime/import/importer/manifest.h"

namespace qel {
namespace {

namespace look = ui::look;

ImU32 col(look::Rgb c, std::uint8_t a = 255) { return IM_COL32(c.r, c.g, c.b, a); }

int state_of(import::Stage stage) {
    using S = import::Stage;
    switch (stage) {
    case S::waiting:
    case S::checking_rom_set: return ImportScreen::kCheckingRomSet;
    case S::checking_disk:
    case S::decompressing_chd:
    case S::verifying_disk:
    case S::copying_disk: return ImportScreen::kCheckingDisk;
    default: return ImportScreen::kFinishing;
    }
}

const char* stage_text(int state) {
    switch (state) {
    case ImportScreen::kCheckingRomSet: return "Checking the ROM set...";
    case ImportScreen::kCheckingDisk: return "Checking and copying the disk...";
    default: return "Reading the game program and saving...";
    }
}

void copy_text(char (&to)[1024], const std::string& from) {
    const std::size_t n = std::min(from.size(), sizeof to - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

ImportScreen::ImportScreen(Mode mode, std::filesystem::path data_folder, SDL_Window* window, import::Options options)
    : mode_(mode), data_folder_(std::move(data_folder)), window_(window), options_(std::move(options)) {}

ImportScreen::~ImportScreen() {
    if (progress_) progress_->cancel = true;
    join_worker();
}

void ImportScreen::join_worker() {
    if (worker_.joinable()) worker_.join();
}

void ImportScreen::set_files(const std::string& rom_set, const std::string& disk) {
    copy_text(rom_set_, rom_set);
    copy_text(disk_, disk);
}

bool ImportScreen::start_import() {
    if (state_ != kChoosing && state_ != kError) return false;
    const std::string rom_set = rom_set_, disk = disk_;
    if (rom_set.empty() || disk.empty()) return false;
    join_worker();
    progress_ = std::make_unique<import::Progress>();
    worker_done_ = false;
    error_.clear();
    state_ = kCheckingRomSet;
    worker_ = std::thread([this, rom_set, disk] {
        bool ok = false;
        std::string error;
        import::GameData data;
        try {
            data = import::import_game_data(data_folder_, rom_set, disk, *progress_, options_);
            ok = true;
        } catch (const std::exception& e) {
            error = e.what();
        }
        {
            std::lock_guard<std::mutex> lock(progress_->mutex);
            progress_->error = error;
        }
        std::lock_guard<std::mutex> lock(result_mutex_);
        worker_ok_ = ok;
        worker_error_ = std::move(error);
        worker_data_ = std::move(data);
        worker_done_ = true;
    });
    return true;
}

void ImportScreen::poll() {
    if (!progress_ || state_ == kChoosing || state_ == kDone || state_ == kError) return;
    if (!worker_done_) {
        state_ = state_of(progress_->stage.load());
        return;
    }
    join_worker();
    std::lock_guard<std::mutex> lock(result_mutex_);
    if (worker_ok_) {
        data_ = worker_data_;
        imported_ = true;
        disk_path_ = import::path_text(data_.disk_image);
        rom_set_path_ = import::path_text(data_.rom_zip);
        state_ = kDone;
    } else {
        error_ = worker_error_.empty() ? "The import failed." : worker_error_;
        state_ = kError;
    }
}

void ImportScreen::act_return() {
    poll();
    if (state_ == kChoosing) {
        start_import();
    } else if (state_ == kDone) {
        finished_ = true;
    } else if (state_ == kError) {
        state_ = kChoosing;
    }
}

void ImportScreen::act_escape() {
    poll();
    if (state_ == kChoosing) {
        exit_chosen_ = true;
    } else if (state_ == kError) {
        state_ = kChoosing;
    } else if (state_ != kDone && progress_) {
        progress_->cancel = true;  // the worker ends with the cancellation as its error
    }
}

bool ImportScreen::process_event(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN || e.key.repeat != 0) return false;
    switch (e.key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: act_return(); return true;
    case SDL_SCANCODE_ESCAPE: act_escape(); return true;
    default: return false;
    }
}

void ImportScreen::draw(float s) {
    poll();
    const ImVec2 size = ImGui::GetMainViewport()->Size;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), size, col(look::kScreenBackground));
    const float banner = look::kBannerHeight * s;
    const look::Rgb banner_colour = state_ == kError ? look::kErrorBanner
                                    : state_ == kDone ? look::kDoneBanner
                                                      : look::kAccent;
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(size.x, banner), col(banner_colour));

    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    if (!ImGui::Begin("##qel-import", nullptr, flags)) {
        ImGui::End();
        return;
    }
    ImGui::SetCursorPos(ImVec2(24 * s, 20 * s));
    ui::push_font(ui::Font::Label, 34);
    ImGui::TextUnformatted(mode_ == Mode::first_setup ? "Welcome - import your game files"
                                                      : "Import your game files again");
    ui::pop_font();
    ImGui::SetCursorPos(ImVec2(24 * s, banner + 20 * s));
    ImGui::BeginGroup();
    const float field = std::max(200.0f, size.x - 260 * s);
    if (state_ == kChoosing || state_ == kError) {
        ImGui::TextWrapped("The game runs from your own copy of the arcade files: the ROM set (tolvank.zip) and "
                           "the hard disk (a CHD or raw image). They are checked and copied into %s.",
                           import::path_text(data_folder_).c_str());
        ImGui::Spacing();
        ImGui::SetNextItemWidth(field);
        ImGui::InputText("ROM set", rom_set_, sizeof rom_set_);
        ImGui::SetNextItemWidth(field);
        ImGui::InputText("Disk image", disk_, sizeof disk_);
        ImGui::Spacing();
        ImGui::BeginDisabled(rom_set_[0] == '\0' || disk_[0] == '\0');
        if (ImGui::Button("Import", ImVec2(160 * s, 0))) start_import();
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button(mode_ == Mode::first_setup ? "Exit" : "Cancel", ImVec2(160 * s, 0))) exit_chosen_ = true;
        if (state_ == kError) {
            ImGui::Spacing();
            ImGui::TextColored(ImVec4(1.0f, 0.55f, 0.5f, 1.0f), "The import did not succeed:");
            ImGui::TextWrapped("%s", error_.c_str());
        }
    } else if (state_ == kDone) {
        ImGui::TextUnformatted("Your game files are ready.");
        ImGui::TextWrapped("Disk: %s", disk_path_.c_str());
        ImGui::TextWrapped("ROM set: %s", rom_set_path_.c_str());
        if (ImGui::Button("Continue", ImVec2(160 * s, 0))) finished_ = true;
    } else {
        ImGui::TextUnformatted(stage_text(state_));
        const std::uint64_t total = progress_ ? progress_->total_bytes.load() : 0;
        const std::uint64_t done = progress_ ? progress_->done_bytes.load() : 0;
        ImGui::ProgressBar(total == 0 ? 0.0f : float(double(done) / double(total)), ImVec2(field, 0));
        if (ImGui::Button("Cancel", ImVec2(160 * s, 0)) && progress_) progress_->cancel = true;
    }
    ImGui::EndGroup();
    ImGui::End();
}

}  // namespace qel
