// The first-run import screen by keyboard, in a 1920 x 1080 window under a
// private X server (a desktop without a file dialog, so each card has a path
// field): the two path fields keep to their own columns inside the body at
// this size and at 1280 x 720; Tab walks the focus to the disk's field, Enter
// starts the typing there, Escape drops the half-typed text (the card keeps
// its path), and a folder typed and taken with Enter gets its own note. The
// events go through the window's own queue and the platform's routing, as a
// player's do.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "runtime/app/import/first_run_import.h"
#include "runtime/app/import/import_screen.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/import/import_fixture.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1920x1200x24");

namespace fs = std::filesystem;
using namespace import_test;
using test::push_key;

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The last frame's rectangle of the layout line that starts with `head`.
std::optional<Box> box_of(const std::string& lines, const std::string& head) {
    const std::size_t at = lines.rfind(head);
    if (at == std::string::npos) return std::nullopt;
    Box b;
    std::istringstream(lines.substr(at + head.size())) >> b.x0 >> b.y0 >> b.x1 >> b.y1;
    return b;
}

class ImportScreenKeys : public ::testing::Test {
protected:
    void SetUp() override {
        facts_ = small_release_facts();
        fs::create_directories(dir_.path() / "in" / "roms");
        disk_ = (dir_.path() / "in" / "tolvank.img").string();
        write_fixture_disk(disk_, facts_, fixture_program(facts_));
        options_.facts = &facts_;
    }
    std::shared_ptr<ImportScreen> make_screen(Platform& p) {
        ImportScreenSwitches switches;
        switches.no_autodetect = true;
        return std::make_shared<ImportScreen>(ImportScreen::Mode::FirstRun, dir_.path() / "game", p.native_window(),
                                              options_, switches);
    }
    void type_text(Platform& p, const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(p.native_window());
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
    }

    test::ScratchDir dir_{"import_keys"};
    ReleaseFacts facts_;
    std::string disk_;
    import::Options options_;
};

TEST_F(ImportScreenKeys, PathFieldsKeepTheirColumnsAndTakeEnterAndEscapeAtFullHd) {
    QEL_REQUIRE_DISPLAY();
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{1920, 1080}, Size{1280, 720}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        Platform p(test::window_settings(size.w, size.h), nullptr, false, false, test::sdl_window_options());
        auto screen = make_screen(p);
        if (screen->dialog_available()) GTEST_SKIP() << "this desktop has a file dialog: the path fields are not shown";
        screen->choose("", disk_);
        ui_layout::Log& layout = ui_layout::log();
        const bool was = layout.enabled;
        layout.enabled = true;
        FirstRunImportLoop loop;
        std::ostringstream log;
        loop.out = &log;

        enum Step { measuring, tabbing, entering, typing, escaping, folder, taking, left } step = measuring;
        int passes = 0, since = 0, tabs = 0;
        ImGuiID nav_at_end = 0, disk_id_seen = 0;
        std::optional<Box> body, rom, disk;
        bool typing_started = false, escape_ended_typing = false;
        std::string path_after_escape, note_after_escape, folder_note;
        const std::string folder_path = (dir_.path() / "in" / "roms").string();
        loop.pause = [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++passes;
            ++since;
            ImGuiContext* g = ImGui::GetCurrentContext();
            const bool text_input = g != nullptr && ImGui::GetIO().WantTextInput;
            ImGuiWindow* window = ImGui::FindWindowByName("##qel_setup");
            const ImGuiID disk_field = window != nullptr ? window->GetID("##typeddisk") : 0;
            const bool disk_focused = g != nullptr && disk_field != 0 && g->NavId == disk_field;
            if (g != nullptr) nav_at_end = g->NavId;
            const bool rom_focused = g != nullptr && window != nullptr && g->NavId == window->GetID("##typedroms");
            disk_id_seen = disk_field;
            switch (step) {
            case measuring:
                if (screen->step() != ImportScreen::Step::Files || since < 5) break;
                body = box_of(layout.lines, "R\tbody\tbody\t");
                rom = box_of(layout.lines, "\tpath:ROM set (tolvank.zip)\t");
                disk = box_of(layout.lines, "\tpath:Hard disk (tolvank.chd)\t");
                step = tabbing;
                since = 0;
                break;
            case tabbing:
                if (disk_focused) {
                    step = entering;
                    since = 0;
                } else if (since >= 6 && tabs < 12) {
                    // Tab brings the focus to the ROM set's field, the
                    // arrow to the disk's beside it.
                    if (rom_focused) push_key(p, SDL_SCANCODE_RIGHT, SDLK_RIGHT);
                    else push_key(p, SDL_SCANCODE_TAB, SDLK_TAB);
                    ++tabs;
                    since = 0;
                }
                break;
            case entering:
                if (since == 3) push_key(p, SDL_SCANCODE_RETURN, SDLK_RETURN);
                if (since < 10) break;
                typing_started = text_input;
                type_text(p, "/mnt/half");
                step = typing;
                since = 0;
                break;
            case typing:
                if (since < 6) break;
                push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
                step = escaping;
                since = 0;
                break;
            case escaping:
                if (since < 10) break;
                escape_ended_typing = !text_input && screen->step() == ImportScreen::Step::Files && !screen->done();
                path_after_escape = screen->disk_path();
                note_after_escape = screen->disk_note();
                // Typed anew: a folder, taken with Enter.
                push_key(p, SDL_SCANCODE_RETURN, SDLK_RETURN);
                step = folder;
                since = 0;
                break;
            case folder:
                // Enter's typing starts with the card's path selected: the
                // typed text replaces it.
                if (since == 14) type_text(p, folder_path.c_str());
                if (since < 20) break;
                push_key(p, SDL_SCANCODE_RETURN, SDLK_RETURN);
                step = taking;
                since = 0;
                break;
            case taking:
                if (since < 10) break;
                folder_note = screen->disk_note();
                // The field was left with Enter: Escape now leaves the screen.
                push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
                step = left;
                break;
            case left: break;
            }
            if (passes > 1500) push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        };
        const FirstRunImportResult r = run_first_run_import(p, screen, dir_.path() / "game", loop);
        layout.enabled = was;
        EXPECT_EQ(r.end, FirstRunImportResult::End::exit_chosen);

        ASSERT_TRUE(body && rom && disk) << "no layout of the path fields";
        EXPECT_LE(rom->x1, disk->x0) << "the two path fields run into one another";
        EXPECT_GE(rom->x0, body->x0);
        EXPECT_LE(disk->x1, body->x1 + 0.5f) << "the disk's field ends past the page's edge";

        EXPECT_TRUE(typing_started) << "Enter on the focused field did not start the typing (" << tabs << " tabs)";
        EXPECT_TRUE(escape_ended_typing) << "Escape did not end the typing, or left the screen";
        EXPECT_EQ(path_after_escape, disk_) << "Escape took the half-typed text";
        EXPECT_EQ(note_after_escape.rfind("Raw image: ", 0), 0u) << note_after_escape;
        EXPECT_EQ(folder_note, "This is a folder: choose the disk image file in it (tolvank.chd or tolvank.img)");
        EXPECT_EQ(step, left) << "nav " << nav_at_end << " disk field " << disk_id_seen;
    }
}

}  // namespace
}  // namespace qel
