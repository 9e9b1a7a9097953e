// The ImGui compat layer: the texture registry's change records, the alpha
// atlas conversion, overlay snapshots of real ImGui frames, the menu fade and
// our own input state (edges, clearing, latched pad buttons), and the
// interface capture file.
#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/host/ui/overlay_snapshot.h"
#include "runtime/host/ui/texture_registry.h"
#include "runtime/host/ui/ui_capture.h"
#include "runtime/host/ui/ui_context.h"
#include "runtime/host/ui/ui_input.h"
#include "runtime/platform/files/output_path_guard.h"
#include "tests/support/scratch_dir.h"

namespace qel::ui {
namespace {

// The pixel count is given apart from any width and height, so a test can also hand over a count
// that does not fit the size.
std::vector<std::uint32_t> pixels(std::size_t n, std::uint32_t v = 0xFF0000FFu) { return std::vector<std::uint32_t>(n, v); }

// take_changes() drains the registry: it returns the records gathered since the previous call, so
// each call here stands for one frame's hand-over to the drawing side.
TEST(TextureRegistry, SendsATextureOnlyWhenNewOrChangedAndDestroysItAfterAnUnusedFrame) {
    TextureRegistry r;
    const std::uint64_t a = r.create(2, 1, pixels(2));
    const std::uint64_t b = r.create(1, 1, pixels(1));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    auto first = r.take_changes();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, a);
    EXPECT_EQ(first[0].width, 2u);
    EXPECT_TRUE(r.take_changes().empty()) << "an unchanged texture is not sent again";

    // An update keeps the id and the size, here 2 by 1. The check below reads the second pixel, so
    // a record with just its first pixel renewed would not pass.
    r.update(a, pixels(2, 0x11223344u));
    auto second = r.take_changes();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].pixels[1], 0x11223344u);

    // Drawn in the frame it is destroyed in: it stays for that frame.
    r.destroy(b);
    // The mark comes after destroy() and still counts: the take that follows gives no destroy
    // record, and b lives on until a take with no mark before it.
    r.mark_used(b);
    EXPECT_TRUE(r.take_changes().empty());
    // Nothing has marked b since the previous take, so the destroy comes out here. After that the
    // registry no longer knows the id.
    auto third = r.take_changes();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_TRUE(third[0].destroys());
    EXPECT_EQ(third[0].id, b);
    EXPECT_FALSE(r.contains(b));
    // a and b took 1 and 2. The next id is 3 although 2 has been given up, so an old key cannot
    // come to mean a new texture.
    EXPECT_EQ(r.create(1, 1, pixels(1)), 3u) << "ids are never reused";
}

// Here b is created and destroyed before the first take, so neither its pixels nor its end has to
// be told to the drawing side.
TEST(TextureRegistry, ATextureNeverSentLeavesNoDestroyRecordAndResendAllSendsTheLiveOnes) {
    TextureRegistry r;
    const std::uint64_t a = r.create(1, 1, pixels(1));
    const std::uint64_t b = r.create(1, 1, pixels(1));
    r.destroy(b);
    auto first = r.take_changes();
    // A destroy may come out one take later than the call, so two takes are looked at: a stray
    // record for b would make the first hold two or the second hold one.
    auto second = r.take_changes();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, a);
    EXPECT_TRUE(second.empty()) << "the drawing side never had it";
    r.resend_all();
    auto again = r.take_changes();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, a);
    // A size of 2 by 2 needs four pixels and gets three; below, a is 1 by 1 and gets four. Too few
    // and too many are both refused by an exception.
    EXPECT_THROW(r.create(2, 2, pixels(3)), std::invalid_argument);
    EXPECT_THROW(r.update(a, pixels(4)), std::invalid_argument);
}

// Two windows give two draw lists; the snapshot's offsets must point at the
// right vertices once the lists are laid end to end.
OverlaySnapshot two_window_frame(UiContext& ui) {
    ui.begin_frame(640, 480, 1.0 / 60);
    // The position is set anew in each frame, so the layout does not depend on earlier frames. The
    // second window's x of 300 is what the snapshot test measures against.
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("one");
    ImGui::TextUnformatted("first window");
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(300, 200));
    ImGui::Begin("two");
    ImGui::TextUnformatted("second window");
    ImGui::Button("press");
    ImGui::End();
    return ui.end_frame();
}

// Walks the commands as a drawing side would, from command to index to vertex, and checks each
// step against the size of the array it reads.
TEST(OverlaySnapshot, CommandsIndexTheConcatenatedListsAndTheAtlasIsSentOnce) {
    UiContext ui;
    // ImGui shows a new auto-sized window from its second frame on.
    const OverlaySnapshot warm_up = two_window_frame(ui);
    ASSERT_EQ(warm_up.textures.size(), 1u) << "the font atlas goes with the first frame";
    const std::uint64_t atlas = warm_up.textures[0].id;
    EXPECT_GT(warm_up.textures[0].width, 0u);
    EXPECT_EQ(warm_up.textures[0].pixels.size(), std::size_t(warm_up.textures[0].width) * warm_up.textures[0].height);

    const OverlaySnapshot frame = two_window_frame(ui);
    EXPECT_TRUE(frame.textures.empty()) << "pixels go only with a creation or update";
    // One command per window is the least expected. The assertion also guards the use of back()
    // further down, which needs a command to be there.
    ASSERT_GE(frame.commands.size(), 2u);
    EXPECT_EQ(frame.display_size[0], 640.0f);
    std::uint32_t last_first_index = 0;
    std::uint32_t largest_vertex = 0;
    for (const OverlayCommand& c : frame.commands) {
        EXPECT_EQ(c.texture_key, atlas);
        EXPECT_GE(c.first_index, last_first_index);
        last_first_index = c.first_index;
        // Checked before the loop reads the indices. The sum is made in size_t so that a large
        // first_index cannot wrap round in 32 bits and pass.
        ASSERT_LE(std::size_t(c.first_index) + c.element_count, frame.indices.size());
        for (std::uint32_t i = 0; i < c.element_count; ++i) {
            // Indices count from the start of their own list and vertex_offset moves them into the
            // joined array: with an offset of 100, index 5 means vertex 105.
            const std::uint32_t v = c.vertex_offset + frame.indices[c.first_index + i];
            ASSERT_LT(v, frame.vertex_count());
            largest_vertex = std::max(largest_vertex, v);
        }
    }
    // Were the second list's offset left out, its indices would fall among the first vertices and
    // the largest would stay short of the end.
    EXPECT_EQ(largest_vertex + 1, frame.vertex_count()) << "the last list's commands reach its last vertex";
    // The second window's vertices lie where its command points.
    const OverlayCommand& last = frame.commands.back();
    float x = 0;
    // A vertex takes 20 bytes and starts with its x as a float. The vertices are plain bytes, so
    // the value is copied out rather than read through a float pointer.
    std::memcpy(&x, frame.vertices.data() + std::size_t(last.vertex_offset + frame.indices[last.first_index]) * 20, 4);
    EXPECT_GE(x, 300.0f);
}

TEST(OverlaySnapshot, MenuFadeScalesVertexAlphaWithAnEaseOut) {
    // The fade is full at 0.18, so 0.09 is half way, and 0.875 is 1 - 0.5 * 0.5 * 0.5: quick at
    // first, slow at the end. In the last of these checks a stretch of 2 puts 0.18 at the same
    // half way.
    EXPECT_FLOAT_EQ(menu_fade_factor(0.09, 1.0), 0.875f);
    EXPECT_FLOAT_EQ(menu_fade_factor(0.0), 0.0f);
    EXPECT_FLOAT_EQ(menu_fade_factor(0.18), 1.0f);
    EXPECT_FLOAT_EQ(menu_fade_factor(0.18, 2.0), 0.875f) << "slow motion stretches the fade";
    OverlaySnapshot s;
    s.vertices.assign(2 * OverlaySnapshot::kVertexBytes, 0);
    // Bytes 19 and 39 are the last of the two 20-byte vertices, where the alpha lies. 200 * 0.875
    // is 175, and 255 * 0.875 is 223.125, kept as 223.
    s.vertices[19] = 200;
    s.vertices[39] = 255;
    fade_vertices(s, 0.875f);
    EXPECT_EQ(s.vertices[19], 175);
    EXPECT_EQ(s.vertices[39], 223);
}

// The event's own modifier field stays zero, so a test that wants Ctrl has to send Ctrl's key
// events as well.
SDL_Event key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

TEST(UiInput, AQuickTapIsSeenOnceAndClearForgetsHeldInput) {
    UiContext ui;
    UiInput& in = ui.input();
    in.on_event(key(SDL_SCANCODE_RETURN, true));
    in.on_event(key(SDL_SCANCODE_RETURN, false));
    // Asked before any frame has begun and after the release: pressed() remembers the edge,
    // whereas held() tells the present state.
    EXPECT_TRUE(in.pressed(SDL_SCANCODE_RETURN));
    ui.begin_frame(100, 100, 0.016);
    EXPECT_TRUE(ImGui::IsKeyPressed(SDL_SCANCODE_RETURN)) << "pressed and released between frames";
    ui.end_frame();
    // The tap's release is put off to this second frame, since the first had to show the key down
    // for ImGui to notice it.
    ui.begin_frame(100, 100, 0.016);
    EXPECT_FALSE(ImGui::IsKeyDown(SDL_SCANCODE_RETURN));
    ui.end_frame();

    // No key-up is ever sent for Down, and the typed character waits for a frame. The clear has to
    // drop both, or the next frame would act on them.
    in.on_event(key(SDL_SCANCODE_DOWN, true));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "x");
    in.on_event(text);
    ui.clear_queued_input();
    EXPECT_FALSE(in.held(SDL_SCANCODE_DOWN));
    ui.begin_frame(100, 100, 0.016);
    EXPECT_FALSE(ImGui::IsKeyDown(SDL_SCANCODE_DOWN));
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 0);
    ui.end_frame();
}

SDL_Event mouse(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10;
    e.button.y = 10;
    return e;
}

// Regression: a press that came in the frame after a quick tap merged with
// it, so the popup a tap of Return opened never saw the second Return.
TEST(UiInput, EveryPressIsSeenAsItsOwnPressHoweverQuicklyTheyFollow) {
    // Per frame, what happens before it: 'd' down, 'u' up.
    struct Case {
        const char* name;
        // One string per frame, its events sent in order before that frame begins. An empty string
        // is a frame without new events.
        std::vector<std::string> frames;
        int presses;
    };
    // The empty frames at the end give put-off events time to show. For "dudu" the four frames
    // show down, up, down, up, which makes two presses; with fewer frames the second could be
    // missed.
    const std::vector<Case> cases{
        {"a tap in each of two frames", {"du", "du", "", ""}, 2},
        {"a tap in each of three frames", {"du", "du", "du", "", ""}, 3},
        {"held, then let go and pressed again before a frame", {"d", "", "ud", "", "u", ""}, 2},
        {"held, let go and tapped before a frame", {"d", "udu", "", ""}, 2},
        {"held over frames", {"d", "", "", "u", ""}, 1},
        {"a tap, a frame, a tap", {"du", "", "du", ""}, 2},
        {"two taps before one frame", {"dudu", "", "", ""}, 2},
    };
    for (const bool on_mouse : {false, true}) {
        for (const Case& c : cases) {
            // A fresh context for each case, so that no held or waiting input passes from one to
            // the next.
            UiContext ui;
            UiInput& in = ui.input();
            int presses = 0;
            for (const std::string& events : c.frames) {
                for (const char ev : events)
                    in.on_event(on_mouse ? mouse(ev == 'd') : key(SDL_SCANCODE_RETURN, ev == 'd'));
                ui.begin_frame(100, 100, 0.016);
                // Key repeat is turned off, so a key held over several frames counts once.
                presses += on_mouse ? int(ImGui::IsMouseClicked(0)) : int(ImGui::IsKeyPressed(SDL_SCANCODE_RETURN, false));
                ui.end_frame();
            }
            EXPECT_EQ(presses, c.presses) << c.name << (on_mouse ? " (mouse)" : " (key)");
        }
    }
}

// Regression: on a slow frame the whole of a Ctrl+S (Ctrl down, S down, S
// up, Ctrl up) came before one frame, which then showed S without Ctrl, so
// the save shortcut was lost. A press keeps the modifiers it was made with.
TEST(UiInput, AShortcutPressedBetweenTwoFramesKeepsItsModifier) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<SDL_Scancode, bool>>> frames;  // events before each frame
        // This list and the next have one entry per frame. Where both are false, no press of S is
        // expected in that frame.
        std::vector<bool> s_with_ctrl;  // per frame: S pressed with Ctrl seen
        std::vector<bool> s_alone;      // per frame: S pressed without Ctrl seen
    };
    const SDL_Scancode C = SDL_SCANCODE_LCTRL, S = SDL_SCANCODE_S;
    // In the second case frame 0 shows the first S, frame 1 its release and frame 2 the second S,
    // still with Ctrl although Ctrl's release was sent before frame 0.
    const std::vector<Case> cases{
        {"all of it before one frame", {{{C, true}, {S, true}, {S, false}, {C, false}}, {}}, {true, false}, {false, false}},
        {"Ctrl let go before the frame that shows a second S",
         {{{C, true}, {S, true}, {S, false}, {S, true}, {S, false}, {C, false}}, {}, {}},
         {true, false, true},
         {false, false, false}},
        {"S after Ctrl was let go", {{{C, true}, {C, false}, {S, true}, {S, false}}, {}}, {false, false}, {true, false}},
        {"held Ctrl across frames", {{{C, true}}, {{S, true}}, {{S, false}, {C, false}}}, {false, true, false}, {false, false, false}},
    };
    for (const Case& c : cases) {
        UiContext ui;
        UiInput& in = ui.input();
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            for (const auto& [sc, down] : c.frames[f]) in.on_event(key(sc, down));
            ui.begin_frame(100, 100, 0.016);
            // S and KeyCtrl are read within the same frame, as a shortcut check would do, so a
            // modifier that came a frame early or late would fail.
            const bool s = ImGui::IsKeyPressed(S, false);
            EXPECT_EQ(s && ImGui::GetIO().KeyCtrl, c.s_with_ctrl[f]) << c.name << ", frame " << f;
            EXPECT_EQ(s && !ImGui::GetIO().KeyCtrl, c.s_alone[f]) << c.name << ", frame " << f;
            ui.end_frame();
        }
    }
}

// clear() makes the buttons down at that moment mute, and set_pads() lifts this button by button
// once it sees one up.
TEST(UiInput, APadButtonHeldAcrossAClearActsOnlyAfterItsRelease) {
    UiInput in;
    Pads pads{};
    // The second pad is used, so the result also shows that navigation does not listen to the
    // first pad alone.
    pads[1].buttons = pad_bits::kAttack | pad_bits::kDown;
    in.set_pads(pads);
    EXPECT_EQ(in.nav_buttons(), pad_bits::kAttack | pad_bits::kDown);
    in.clear();
    in.set_pads(pads);
    EXPECT_EQ(in.nav_buttons(), 0u) << "the press that opened the page does not act on it";
    // Attack is up and Down still held: this call frees Attack but reports nothing, as Down has
    // not been let go since the clear.
    pads[1].buttons = pad_bits::kDown;
    in.set_pads(pads);
    EXPECT_EQ(in.nav_buttons(), 0u) << "still held";
    pads[1].buttons = pad_bits::kAttack;
    in.set_pads(pads);
    EXPECT_EQ(in.nav_buttons(), pad_bits::kAttack) << "released and pressed again";
}

TEST(UiCapture, APictureIsSavedAsPpmAndAGuardedPathThatIsRefusedReportsFailed) {
    test::ScratchDir dir("ui_capture");
    const std::string shot = (dir.path() / "shots" / "menu.ppm").string();
    // Stands in for reading the screen: 2 by 1 pixels of three bytes each, hence six bytes, all
    // different so that a swapped order would show.
    const CaptureReader two_pixels = [](int& w, int& h, std::vector<std::uint8_t>& rgb) {
        w = 2, h = 1, rgb = {1, 2, 3, 4, 5, 6};
        return true;
    };
    std::ostringstream saved;
    EXPECT_TRUE(save_ui_capture(two_pixels, shot, nullptr, saved));
    EXPECT_EQ(saved.str(), "UI capture " + shot + ": saved\n");
    // Opened as binary so that no byte is translated. The file is a text header with the size and
    // the largest value, then the raw colour bytes.
    std::ifstream file(shot, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06")
        << "the missing folder is made";

    const std::string input = (dir.path() / "tolvank.img").string();
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the guard and the save come to it.
    std::ofstream(input) << "disk";
    OutputPathGuard guard;
    // Registering the file as an input is what makes it a forbidden target. The save then has to
    // return false and report it, leaving the file's contents alone.
    guard.add_input(input, "disk image", false);
    std::ostringstream out;
    EXPECT_FALSE(save_ui_capture(nullptr, input, &guard, out));
    EXPECT_EQ(out.str(), "UI capture " + input + ": failed\n");
    std::ifstream back(input);
    std::string contents;
    back >> contents;
    EXPECT_EQ(contents, "disk") << "the input is untouched";
}

}  // namespace
}  // namespace qel::ui
