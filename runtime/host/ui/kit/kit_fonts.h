// The kit's fonts of one interface context: the atlas in use and its baked
// sizes, the sizes asked for since the last build, the two faces, the atlas
// users' hooks and a build under way. The context owns them and hands them to
// the kit through ImGui's IO user data, so that the kit's font calls work on
// the fonts of the context they draw in; without such a context they find no
// fonts (font() is null, text is drawn from ImGui's own font).
#pragma once

#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/host/ui/kit/ui_kit.h"

struct ImGuiWindow;

namespace qel::ui {

struct KitFonts {
    KitFonts();
    // Lets a build under way go (its worker stopped, its atlas gone).
    ~KitFonts();
    KitFonts(const KitFonts&) = delete;
    KitFonts& operator=(const KitFonts&) = delete;

    struct Baked {
        int face;
        long key;  // screen pixels × 64
        ImFont* font;
        std::uint64_t used;  // the frame it was last drawn in
    };
    struct Pending {
        int face;
        long key;
        std::uint64_t frame;  // the last frame that asked for it
    };
    // A build under way: the atlas it declared (with the kit's fonts there)
    // for the atlas it replaces, and its texels once they are made.
    struct NextAtlas {
        ImFontAtlas* atlas = nullptr;
        ImFontAtlas* replaces = nullptr;
        std::vector<Baked> baked;
        AtlasOrder order;
        AtlasTexels texels;
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::thread worker;
    };
    struct Pushed {
        ImGuiWindow* window;
        float window_scale;
    };

    ImFontAtlas* atlas = nullptr;
    bool embedded = false;
    std::vector<Baked> baked;
    std::vector<Pending> pending;
    ImFont* fonts[2] = {nullptr, nullptr};
    ImFont* loaded[2] = {nullptr, nullptr};
    std::uint32_t generation = 0;
    bool dirty = false;        // sizes are pending
    bool hooks_dirty = false;  // an atlas user or a reload asks for a build
    std::uint64_t frame = 0;
    std::uint64_t built_frame = ~std::uint64_t(0);
    std::map<int, AtlasHook> hooks;
    std::unique_ptr<NextAtlas> next;
    std::vector<Pushed> pushed;
};

// Makes `fonts` the kit's fonts of ImGui's current context (null: none).
void attach_kit_fonts(KitFonts* fonts);
// Whether `fonts` owe their context a new atlas: sizes or an atlas user ask
// for a build, or one is under way on its worker (on a loaded machine that
// takes seconds, the frames meanwhile drawing with the atlas in use).
bool atlas_change_pending(const KitFonts& fonts);

}  // namespace qel::ui
