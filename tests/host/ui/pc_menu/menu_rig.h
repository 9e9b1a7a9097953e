// A headless PC menu: one interface context, the menu over a settings file
// in a scratch folder (its profiles live beside it), a stepped clock, and
// keys and controller buttons fed as SDL events the way the interface shell
// feeds them (the menu first, then the interface's own input).
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/support/scratch_dir.h"

namespace qel::test {

class MenuRig {
public:
    // `wire` may add the host's other callbacks (controllers, host actions).
    explicit MenuRig(PcSettings saved = {}, const std::function<void(PcMenuCallbacks&)>& wire = {}) : ctx_(1.0f) {
        settings_file = (dir.path() / "qel_settings.ini").string();
        PcMenuHostInfo info;
        info.settings_file = settings_file;
        info.filled = true;
        set_pc_menu_host_info(info);
        PcMenuCallbacks cb;
        cb.apply = [this](const PcSettings& s) {
            ++applies;
            applied = s;
        };
        cb.persist = [this](const PcSettings& s) {
            if (!persist_error.empty()) throw std::runtime_error(persist_error);
            s.save(settings_file);
            ++saves;
        };
        if (wire) wire(cb);
        ctx_.make_current();
        menu = std::make_unique<PcMenu>(saved, std::move(cb), [this] { return clock; });
    }
    ~MenuRig() { set_pc_menu_host_info(PcMenuHostInfo{}); }

    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ctx_.make_current();
            // The presses before a frame that sets the menu's focus (its
            // first, a new tab's) wait for the frame after, as the shell
            // feeds them.
            if (menu->focus_due()) ctx_.input().hold_presses();
            ctx_.begin_frame(1280, float(height), 1.0 / 60);
            menu->draw();
            ctx_.end_frame();
            clock += 1.0 / 60;
        }
    }
    bool send(const SDL_Event& e) {
        if (menu->process_event(e)) return true;
        ctx_.input().on_event(e);
        return false;
    }
    // A press and release, each followed by a frame.
    bool key(SDL_Scancode sc) {
        const bool consumed = send(key_event(sc, true));
        frame();
        send(key_event(sc, false));
        frame();
        return consumed;
    }
    void hold(SDL_Scancode sc, bool down) {
        send(key_event(sc, down));
    }
    bool pad(SDL_GameControllerButton b) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = std::uint8_t(b);
        const bool consumed = send(e);
        frame();
        e.type = SDL_CONTROLLERBUTTONUP;
        send(e);
        frame();
        return consumed;
    }
    static SDL_Event key_event(SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = sc;
        return e;
    }
    PcMenu::Impl& impl() { return menu->impl(); }
    ui::UiContext& context() { return ctx_; }

    ScratchDir dir{"qel-menu"};
    std::string settings_file;
    double clock = 100;
    int height = 720;  // the display's; a tall one shows a long page whole
    int applies = 0, saves = 0;
    std::string persist_error;  // not empty: the save fails with this text
    PcSettings applied;
    std::unique_ptr<PcMenu> menu;

private:
    ui::UiContext ctx_;
};

}  // namespace qel::test
