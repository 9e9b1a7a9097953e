// Test helper: a multiplayer screen over a scripted snapshot and a recording
// action sink, its preferences in a private data folder, its clock stepped
// by the test, and headless interface frames whose layout log the test reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/support/scratch_dir.h"

namespace qel::test {

// The defaults give a compatible local-network room with no game running; a ping of -1 stands for
// unknown, which the browser test expects to sort last.
inline MultiplayerRoom room(std::string id, std::string name, std::uint32_t players, std::uint32_t capacity,
                            bool compatible = true, bool lan = true, bool in_game = false, int ping = -1) {
    MultiplayerRoom r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.players = players;
    r.capacity = capacity;
    r.compatible = compatible;
    r.lan = lan;
    r.in_game = in_game;
    r.ping_ms = ping;
    return r;
}

// Nothing is checked here: two members may ask for the same slot, as slot 2 does in the lobby
// seating test.
inline MultiplayerMember member(std::string id, std::string name, std::uint32_t slot, bool local = false,
                                bool host = false, int ping = -1) {
    MultiplayerMember m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.slot = slot;
    m.local = local;
    m.host = host;
    m.ping_ms = ping;
    return m;
}

class MultiplayerScreenTest : public testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("QEL_DATA_ROOT");
        // Kept apart from the text so that TearDown can tell an unset variable from an empty one
        // and unset it again.
        had_root_ = root != nullptr;
        // Copied at once, because the setenv below may invalidate the pointer getenv returned.
        if (had_root_) old_root_ = root;
        ::setenv("QEL_DATA_ROOT", data_.path().c_str(), 1);
        was_logging_ = ui_layout::log().enabled;
        ui_layout::log().enabled = true;
        ::unsetenv("QEL_MENU_PROMPTS");
    }
    void TearDown() override {
        ui_layout::log().enabled = was_logging_;
        if (had_root_)
            ::setenv("QEL_DATA_ROOT", old_root_.c_str(), 1);
        else
            ::unsetenv("QEL_DATA_ROOT");
        ::unsetenv("QEL_MENU_PROMPTS");
    }

    // The callbacks capture the fixture, so the screen must not outlive it. Each snapshot call
    // copies the current snap, so a test can change snap between frames without reopening the
    // screen. Actions pile up in sent until a test clears it.
    std::unique_ptr<MultiplayerScreen> open() {
        auto s = std::make_unique<MultiplayerScreen>([this] { return snap; },
                                                     [this](const MultiplayerScreenAction& a) { sent.push_back(a); });
        s->now_ms = [this] { return clock_ms; };
        s->clipboard_text = [this] { return clipboard; };
        // Goes to copied rather than clipboard, so copying never changes what the screen reads
        // back as clipboard text.
        s->set_clipboard = [this](const std::string& t) { copied = t; };
        return s;
    }

    // One headless frame of the screen; the layout log's rows of it.
    std::string frame(MultiplayerScreen& s, float w = 1280, float h = 720) {
        ctx_.make_current();
        ctx_.begin_frame(w, h, 1.0 / 60);
        s.draw(1.0f);
        ctx_.end_frame();
        // Returned by value, so a test can keep one frame's rows and compare them with a later
        // frame's.
        return ui_layout::log().lines;
    }

    std::vector<MultiplayerScreenActionType> sent_types() const {
        std::vector<MultiplayerScreenActionType> t;
        for (const MultiplayerScreenAction& a : sent) t.push_back(a.type);
        return t;
    }

    std::filesystem::path prefs() const { return data_.path() / "multiplayer.ini"; }

    ScratchDir data_;
    MultiplayerScreenSnapshot snap;
    std::vector<MultiplayerScreenAction> sent;
    std::uint64_t clock_ms = 100000;
    std::string clipboard, copied;
    ui::UiContext ctx_;

private:
    bool had_root_ = false, was_logging_ = false;
    std::string old_root_;
};

// Whether the layout log holds a row of that kind, region and id.
inline bool has_row(const std::string& log, char kind, const std::string& region, const std::string& id) {
    // The closing tab makes the id match to its end: "room:r" does not find a row for
    // "room:r-open".
    return log.find(std::string(1, kind) + "\t" + region + "\t" + id + "\t") != std::string::npos;
}

}  // namespace qel::test
