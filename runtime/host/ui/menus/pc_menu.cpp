// PC menu shell: page list, the pages that exist, Apply & save, and leaving
// (with the Unsaved changes dialog when the draft holds changes).
#include "runtime/host/ui/menus/pc_menu.h"

#include "runtime/host/ui/menus/pc_menu_host_info.h"

#include <imgui.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/ui_context.h"
#include "runtime/host/ui/ui_look.h"

namespace qel {
namespace {

ImU32 col(ui::look::Rgb c, std::uint8_t a = 255) { return IM_COL32(c.r, c.g, c.b, a); }
// The float form is for ImGui calls that take an ImVec4; 255 becomes 1.0 and the result is opaque.
ImVec4 col4(ui::look::Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

}  // namespace

// The order here is the sidebar order, and page_ is an index into it. The names also select the
// branch in draw_page, so a renamed page needs the same change there.
const std::vector<PcMenu::Page>& PcMenu::pages() {
    static const std::vector<Page> list = {
        {"Display", false},  {"Graphics", false}, {"Enhancements", false}, {"Audio", true},
        {"Controls", false}, {"Gameplay", true},  {"Online", false},       {"About", true},
    };
    return list;
}

namespace {

// A menu callback for the transaction, keeping a failure's own text for
// the caller. An empty apply does nothing (the menu does without it); an
// empty persist stays empty, so that the transaction says saving is
// unavailable rather than that the settings were saved.
SettingsTransaction::Callback step_of(std::function<void(const PcSettings&)> f, std::shared_ptr<std::string> cause,
                                      bool needed = false) {
    // With needed set, an empty function yields an empty callback, which the transaction can tell
    // apart from a step that ran. Otherwise it is wrapped and turns into a no-op.
    if (!f && needed) return {};
    return [f = std::move(f), cause = std::move(cause)](const PcSettings& s) {
        if (!f) return;
        try {
            f(s);
        } catch (const std::exception& e) {
            // The apply and persist steps share one cause string, and the first failure's text is
            // kept until the caller clears it, so a later failure cannot hide what went wrong
            // first.
            if (cause->empty()) *cause = e.what();
            // Rethrown so that the transaction still sees the step fail; the string carries just
            // the text.
            throw;
        }
    };
}

}  // namespace

// transaction_ is built from callbacks_ and cause_, and members are initialised in declaration
// order, so both must be declared before it. cause_ must also already point at a string, because
// the wrapped steps and apply_and_save dereference it.
PcMenu::PcMenu(const PcSettings& settings, PcMenuCallbacks callbacks)
    : settings_(settings),
      draft_(settings),
      callbacks_(std::move(callbacks)),
      transaction_(settings, step_of(callbacks_.apply, cause_), step_of(callbacks_.persist, cause_, true)) {
    // Open on the first page that exists.
    for (std::size_t i = 0; i < pages().size(); ++i)
        if (pages()[i].available) {
            // With the present list this is index 3, Audio.
            page_ = i;
            break;
        }
}

// Edits left in the draft from an earlier visit are replaced by the current settings. The
// transaction itself is not reset, so a running trial carries on.
void PcMenu::open() {
    open_ = true;
    closed_by_itself_ = false;
    leave_dialog_ = leave_quits_ = quit_after_leave_ = false;
    draft_ = settings_;
    error_.clear();
    notice_.clear();
}

// Refused while a capture is running, so callers must check the result or open_ before treating
// the menu as gone.
bool PcMenu::close() {
    if (capturing()) return false;
    open_ = false;
    leave_dialog_ = false;
    return true;
}

// The comparison is with the saved settings, not settings_: values that were applied without being
// saved equal the draft but still count as unsaved. A display trial counts whatever the draft
// holds.
bool PcMenu::has_unsaved_changes() const { return transaction_.in_trial || draft_ != transaction_.saved; }

// Closes through a leave; a leave that came from a window close goes on.
void PcMenu::leave() {
    // Copied first because the next line clears the flag. The quit is passed on only once close
    // has succeeded, so a refused close also drops it.
    const bool quits = leave_quits_;
    leave_dialog_ = leave_quits_ = false;
    if (!close()) return;
    quit_after_leave_ = quits;
}

// True means the menu is closed and the caller may go on; false means it is still open, perhaps
// with the dialog now asking.
bool PcMenu::request_leave(bool quit_after) {
    if (!open_) return true;
    if (leave_dialog_) {
        if (quit_after) return false;  // the dialog already asks; the caller decides
        // A second plain request while the dialog is up acts as Keep editing, so the same key can
        // open and dismiss it.
        choose_leave(LeaveChoice::keep_editing);
        return false;
    }
    // A plain leave during a trial just reverts the display and stays in the menu; a quit reverts
    // and carries on below. When a restore has already failed, reverting is not tried again, and
    // the trial still in progress leads to the dialog.
    if (transaction_.in_trial && !transaction_.restore_failed) {
        revert_display();
        if (!quit_after) return false;
    }
    if (has_unsaved_changes()) {
        leave_dialog_ = true;
        leave_quits_ = quit_after;
        return false;
    }
    // Set before the call because leave reads it to decide whether a quit follows.
    leave_quits_ = quit_after;
    leave();
    return !open_;
}

// Answers count only while the dialog is asked for, so a late or repeated call changes nothing.
void PcMenu::choose_leave(LeaveChoice choice) {
    if (!leave_dialog_) return;
    switch (choice) {
    case LeaveChoice::keep_editing:
        leave_dialog_ = leave_quits_ = false;
        return;
    case LeaveChoice::discard_and_leave:
        leave();
        break;
    case LeaveChoice::apply_and_leave: {
        // Lowered before applying, so that after a failure or the start of a trial the user is
        // back on the page with the message or the Keep and Revert buttons.
        leave_dialog_ = false;
        std::string error;
        // A failed apply leaves draft_ alone, so the edits are still there to correct. The pending
        // quit is cancelled with it.
        if (!apply_and_save(draft_, error)) {
            error_ = error;
            leave_quits_ = false;
            return;
        }
        if (transaction_.in_trial) {
            leave_quits_ = false;  // the display change waits to be kept
            return;
        }
        // leave_quits_ is still as request_leave set it, so a leave that began as a quit goes on
        // as one.
        leave();
        break;
    }
    }
    // Tested rather than assumed, because leave can be refused by a running capture.
    if (!open_) closed_by_itself_ = true;
}

// Reading clears the flag, so one leave leads to one quit.
bool PcMenu::take_quit_after_leave() { return std::exchange(quit_after_leave_, false); }

bool PcMenu::process_event(const SDL_Event&) { return false; }

bool PcMenu::take_closed_by_itself() {
    const bool was = closed_by_itself_;
    closed_by_itself_ = false;
    return was;
}

void PcMenu::set_player_devices(const std::array<std::string, 4>&) {
    // (The Controls page that shows the seats comes later.)
}

// Bad or unavailable indexes are ignored and the current page stays: 1 (Graphics) does nothing, 5
// opens Gameplay.
void PcMenu::select_page(std::size_t index) {
    if (index < pages().size() && pages()[index].available) page_ = index;
}

// On failure it returns the text in error and leaves settings_, draft_ and error_ untouched;
// showing the text is up to the caller. On success both copies follow the transaction.
bool PcMenu::apply_and_save(const PcSettings& settings, std::string& error) {
    cause_->clear();
    // settings may be draft_ itself, as when called from draw, so it is copied here before draft_
    // is rewritten below.
    transaction_.draft = settings;
    const SettingsTransaction::Outcome outcome = transaction_.apply_and_save();
    last_outcome_ = outcome;
    if (outcome == SettingsTransaction::failed) {
        // The callback's own text is preferred, with the transaction's as the fallback. A failed
        // restore outranks both, as the next line overrides the choice.
        error = cause_->empty() ? transaction_.error : *cause_;
        if (transaction_.restore_failed) error = transaction_.error;
        notice_.clear();
        return false;
    }
    // Takes the applied values, not the saved ones, since the two can differ when the outcome is
    // something other than persisted.
    settings_ = transaction_.applied;
    draft_ = settings_;
    error_.clear();
    switch (outcome) {
    case SettingsTransaction::unchanged: notice_ = kNothingToSave; break;
    case SettingsTransaction::persisted: notice_ = kSaved; break;
    default: notice_ = transaction_.status + "."; break;
    }
    return true;
}

// On failure the settings, draft and notice stay as they were. On success the draft is reset to
// the saved values along with settings_.
bool PcMenu::keep_display(std::string& error) {
    cause_->clear();
    if (transaction_.confirm() == SettingsTransaction::failed) {
        error = transaction_.error;
        return false;
    }
    settings_ = draft_ = transaction_.saved;
    notice_ = kSaved;
    return true;
}

// Also drops draft edits, since both copies go back to the saved values. error_ is overwritten
// even with an empty text, which clears an older message.
void PcMenu::revert_display() {
    transaction_.revert();
    settings_ = draft_ = transaction_.saved;
    notice_ = transaction_.status;
    error_ = transaction_.error;
}

void PcMenu::tick() {
    if (!transaction_.in_trial) return;
    transaction_.tick();
    // Getting past this line means the trial ended during this very tick. Copying on other ticks
    // would overwrite the user's edits in draft_ every time. open_ is not consulted, so a trial
    // can also run out with the menu closed.
    if (transaction_.in_trial) return;
    settings_ = draft_ = transaction_.saved;
    notice_ = transaction_.status;
    error_ = transaction_.error;
}

void PcMenu::draw_page(std::size_t page, float s) {
    const Page& p = pages()[page];
    ImGui::TextUnformatted(p.name);
    ImGui::Separator();
    // A std::string makes the tests below compare characters; comparing the raw pointers would
    // not.
    const std::string name = p.name;
    // Leave room for the labels beside the controls.
    ImGui::PushItemWidth(std::min(320.0f * s, ImGui::GetContentRegionAvail().x * 0.55f));
    if (name == "Audio") {
        // The scales differ: half volume is 0.5 for the master but 50 for the two music sliders.
        // All of them edit draft_, and nothing is applied until Apply & save.
        ImGui::SliderFloat("Master volume", &draft_.volume, 0.0f, 1.0f, "%.2f");
        ImGui::SliderFloat("Main-menu music", &draft_.menu_music_volume, 0.0f, 100.0f, "%.0f%%");
        ImGui::SliderFloat("Music", &draft_.audio_music_volume, 0.0f, 100.0f, "%.0f%%");
    } else if (name == "Gameplay") {
        ImGui::Checkbox("Performance overlay", &draft_.show_performance);
        ImGui::Checkbox("Pause while the window has no focus", &draft_.pause_unfocused);
        ImGui::Checkbox("Start opens the pause menu", &draft_.start_opens_pause);
        ImGui::Spacing();
        // The button is drawn even without a host callback; a click then does nothing. Exceptions
        // are caught here because one escaping would skip the PopItemWidth, EndGroup and End calls
        // that ImGui still expects.
        auto action = [&](const char* label, const char* what) {
            if (ImGui::Button(label, ImVec2(320 * s, 0)) && callbacks_.host_action) {
                try {
                    callbacks_.host_action(what);
                } catch (const std::exception& e) {
                    error_ = e.what();
                }
            }
        };
        if (callbacks_.settings_only) {
            // The operator menu is the game's own: without a game there is
            // nothing for the switch to open.
            ImGui::BeginDisabled();
            ImGui::Button("Operator menu", ImVec2(320 * s, 0));
            ImGui::EndDisabled();
            ImGui::SameLine();
            ImGui::TextColored(col4(ui::look::kDisabledText), "%s", kNoGameLine);
        } else {
            action("Operator menu", "operator_menu");
        }
        action("Re-import game files", "reimport");
        ImGui::BeginDisabled();
        ImGui::Button("Players and controllers", ImVec2(320 * s, 0));
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::TextColored(col4(ui::look::kDisabledText), "%s", kLaterLine);
    } else if (name == "About") {
        ImGui::TextUnformatted("Tolvane Ashkeep, native PC port");
        ImGui::TextWrapped("The arcade board runs as a model on this PC; the game files are your own.");
        const PcMenuHostInfo facts = pc_menu_host_info();
        if (facts.filled) {
            ImGui::Spacing();
            auto line = [](const char* label, const std::string& value) {
                // Empty facts get no line. Values go through "%s" so that a percent sign in a path
                // is not read as a format.
                if (!value.empty()) ImGui::TextWrapped("%s: %s", label, value.c_str());
            };
            line("Build", facts.build);
            line("Program", facts.program);
            line("Settings file", facts.settings_file);
            line("Save folder", facts.save_folder);
            // A status is added in brackets when there is one: disk "A" with status "ok" reads "A
            // (ok)".
            line("Game disk", facts.disk + (facts.disk_status.empty() ? "" : " (" + facts.disk_status + ")"));
            line("ROM set", facts.rom_set + (facts.sound_rom_status.empty() ? "" : " (" + facts.sound_rom_status + ")"));
            line("Renderer", facts.renderer);
            line("Notices", facts.notices);
        }
    }
    // Placed after all the branches so that the width pushed above is popped whichever page was
    // drawn.
    ImGui::PopItemWidth();
}

void PcMenu::draw(float s) {
    if (!open_) return;
    namespace look = ui::look;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 size = vp->Size;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    const float header = look::kMenuHeaderHeight * s;
    const float sidebar = look::kMenuSidebarWidth * s;
    // Painted in this order so the header and sidebar cover the full-screen fill. The three
    // windows below have no background of their own and let it show through.
    bg->AddRectFilled(ImVec2(0, 0), size, col(look::kMenuBackground));
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(size.x, header), col(look::kAccent));
    bg->AddRectFilled(ImVec2(0, header), ImVec2(sidebar, size.y), col(look::kMenuSidebar));

    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(size.x, header));
    if (ImGui::Begin("##qel-menu-header", nullptr, flags | ImGuiWindowFlags_NoNav)) {
        ImGui::SetCursorPos(ImVec2(16 * s, 14 * s));
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(20, 16, 8, 255));
        ui::push_font(ui::Font::Label, 24);
        ImGui::TextUnformatted("Settings");
        ui::pop_font();
        ImGui::PopStyleColor();
    }
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(0, header));
    ImGui::SetNextWindowSize(ImVec2(sidebar, size.y - header));
    if (ImGui::Begin("##qel-menu-pages", nullptr, flags)) {
        for (std::size_t i = 0; i < pages().size(); ++i) {
            const Page& p = pages()[i];
            if (!p.available) ImGui::PushStyleColor(ImGuiCol_Text, col4(look::kDisabledText));
            ImGui::BeginDisabled(!p.available);
            // page_ changes before the page window is drawn, so the new page appears in the same
            // frame. Unavailable rows are disabled and cannot be picked.
            if (ImGui::Selectable(p.name, page_ == i)) page_ = i;
            ImGui::EndDisabled();
            // EndDisabled has already run, so the note is not faded a second time. Each push is
            // popped within its own pass, which keeps ImGui's style stack level.
            if (!p.available) {
                ImGui::PopStyleColor();
                ImGui::PushStyleColor(ImGuiCol_Text, col4(look::kDisabledText));
                ImGui::Indent(12 * s);
                ImGui::TextWrapped("%s", kLaterLine);
                ImGui::Unindent(12 * s);
                ImGui::PopStyleColor();
            }
        }
    }
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(sidebar, header));
    ImGui::SetNextWindowSize(ImVec2(size.x - sidebar, size.y - header));
    if (ImGui::Begin("##qel-menu-page", nullptr, flags)) {
        ImGui::SetCursorPos(ImVec2(24 * s, 16 * s));
        // The group keeps the left margin set above; without it, each new line would start back at
        // the window's own edge.
        ImGui::BeginGroup();
        if (!file_notes_.empty()) {
            // The wrap position is an x within the window, not a width. At scale 1 with 1000
            // pixels beside the sidebar it is 24 + 952 = 976, leaving 24 on the right. The 200
            // floor keeps text readable in a narrow window.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(200.0f, size.x - sidebar - 48 * s));
            for (const std::string& note : file_notes_)
                ImGui::TextColored(ImVec4(1.0f, 0.78f, 0.35f, 1.0f), "%s", note.c_str());
            ImGui::PopTextWrapPos();
            ImGui::Separator();
            ImGui::Spacing();
        }
        draw_page(page_, s);
        ImGui::Spacing();
        ImGui::Separator();
        if (ImGui::Button("Apply & save", ImVec2(180 * s, 0))) {
            std::string error;
            if (!apply_and_save(draft_, error)) error_ = transaction_.error.empty() ? error : transaction_.error;
        }
        // Read after the button above, so a trial it starts shows its countdown and buttons in the
        // same frame.
        if (transaction_.in_trial) {
            ImGui::Text("Keep these display settings? Reverting in %d s", transaction_.remaining());
            if (ImGui::Button("Keep", ImVec2(120 * s, 0))) {
                std::string error;
                if (!keep_display(error)) error_ = error;
            }
            ImGui::SameLine();
            if (ImGui::Button("Revert", ImVec2(120 * s, 0))) revert_display();
        }
        // Continues whichever row came last: beside Apply & save normally, beside Revert during a
        // trial.
        ImGui::SameLine();
        // request_leave runs only on a click, and its true result means the menu has closed. The
        // flag then lets the host learn of it through take_closed_by_itself.
        if (ImGui::Button(callbacks_.close_label.c_str(), ImVec2(180 * s, 0)) && request_leave())
            closed_by_itself_ = true;
        if (!error_.empty()) ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.4f, 1.0f), "%s", error_.c_str());
        if (!notice_.empty()) ImGui::TextUnformatted(notice_.c_str());
        ImGui::EndGroup();
        // Called inside the page window because ImGui ties a popup's identifier to the window that
        // opens it. request_leave just sets leave_dialog_, so it can run outside a frame.
        draw_leave_dialog(s);
    }
    ImGui::End();
}

void PcMenu::draw_leave_dialog(float s) {
    static constexpr const char* kId = "Unsaved changes##qel";
    // leave_dialog_ decides and the popup follows: if ImGui closes the popup while the flag is
    // still set, it is opened again on the next draw.
    const bool shown = ImGui::IsPopupOpen(kId);
    if (leave_dialog_ && !shown) ImGui::OpenPopup(kId);
    if (!leave_dialog_ && !shown) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Height 0 fits the content. At scale 1 a 400-pixel viewport gives min(420, 376) = 376.
    ImGui::SetNextWindowSize(ImVec2(std::min(420 * s, vp->Size.x - 24 * s), 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize;
    // EndPopup must not be called when this returns false, hence the plain return.
    if (!ImGui::BeginPopupModal(kId, nullptr, flags)) return;
    // The flag can drop without a button press, for example through a second request_leave. The
    // popup is still open then, and CloseCurrentPopup works only between begin and end.
    if (!leave_dialog_) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::TextUnformatted("Keep your changes?");
    ImGui::TextWrapped("Some settings were changed and not saved yet.");
    ImGui::Spacing();
    const float width = ImGui::GetContentRegionAvail().x;
    LeaveChoice choice = LeaveChoice::keep_editing;
    bool chosen = false;
    if (ImGui::Button("Apply and leave", ImVec2(width, 0))) chosen = true, choice = LeaveChoice::apply_and_leave;
    if (ImGui::Button("Discard and leave", ImVec2(width, 0))) chosen = true, choice = LeaveChoice::discard_and_leave;
    if (ImGui::Button("Keep editing", ImVec2(width, 0))) chosen = true, choice = LeaveChoice::keep_editing;
    // Acted on after all three buttons are drawn, so the dialog is complete in the frame of the
    // click.
    if (chosen) {
        choose_leave(choice);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace qel
