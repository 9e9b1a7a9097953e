// Drawing the HD movie picture: placement with bands, the fade tint, the
// strips around the game's text, the frame chosen for upload, the ImGui draw
// itself and the movie test captures.
#include "runtime/gpu/movies/movie_drawing.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "runtime/gpu/movies/movie_capture.h"
#include "runtime/gpu/movies/movie_env.h"
#include "runtime/gpu/movies/movie_overlay.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/gpu/movies/renderer_heartbeat.h"
#include "tests/support/eventually.h"

namespace qel::movies {
namespace {

namespace fx = fixture;
using test::ScratchDir;

// Follows an HD movie picture from layout to the screen and to capture files. The first tests call
// the pure functions that place the picture and choose a frame. The later ones run a whole
// MovieOverlay: a small pack is loaded, submit tells it what the game shows, decoding goes on in
// the background, and draw uploads and paints inside an ImGui frame. Tests must therefore wait
// with eventually between submit and draw. They share the process-wide renderer_heartbeat_ms,
// which most set ten seconds into the past so that the scene renderer does not count as showing
// the movie.
MovieShown with_boxes(std::initializer_list<TextBox> boxes, int fade = 0) {
    MovieShown s;
    s.shown = true;
    s.fade = fade;
    for (const auto& b : boxes) s.boxes[s.box_count++] = b;
    return s;
}

// The coordinates are compared as floats within a few rounding steps, and the label tells which
// table row failed.
void expect_rect(const MovieRect& r, float x0, float y0, float x1, float y1, const char* what) {
    EXPECT_FLOAT_EQ(r.x0, x0) << what;
    EXPECT_FLOAT_EQ(r.y0, y0) << what;
    EXPECT_FLOAT_EQ(r.x1, x1) << what;
    EXPECT_FLOAT_EQ(r.y1, y1) << what;
}

TEST(MoviePlacement, PictureAndBands) {
    struct Case {
        const char* what;
        MovieViewport view;
        bool integer;
        MovieRect picture;
        std::size_t bands;
    };
    // The picture keeps the 4:3 shape of 512x384. Fitted to 1920x1080 it is 1440 wide, leaving
    // (1920 - 1440) / 2 = 240 on each side. As a whole multiple, 1080 / 384 rounds down to 2, so
    // it is 1024x768 at 448, 156. With framebuffer scale 2 the same layout is halved to 120. In a
    // width of 1025 the one spare pixel gives an offset of 0, so only a right band remains.
    const std::vector<Case> cases = {
        {"1920x1080 fit", {0, 0, 1920, 1080, 1, 1}, false, {240, 0, 1680, 1080}, 2},
        {"1920x1080 whole multiple", {0, 0, 1920, 1080, 1, 1}, true, {448, 156, 1472, 924}, 4},
        {"smaller than 512x384 falls back to the fit", {0, 0, 500, 300, 1, 1}, true, {50, 0, 450, 300}, 2},
        {"framebuffer scale 2", {0, 0, 960, 540, 2, 2}, false, {120, 0, 840, 540}, 2},
        {"non-positive scale counts as 1", {0, 0, 1920, 1080, 0, -1}, false, {240, 0, 1680, 1080}, 2},
        {"viewport offset", {100, 50, 800, 600, 1, 1}, false, {100, 50, 900, 650}, 0},
        {"odd remainder floors", {0, 0, 1025, 768, 1, 1}, false, {0, 0, 1024, 768}, 1},
    };
    for (const auto& c : cases) {
        const auto plan = plan_movie_draw(c.view, c.integer, with_boxes({}));
        expect_rect(plan.picture, c.picture.x0, c.picture.y0, c.picture.x1, c.picture.y1, c.what);
        // A band with no area is left out, so the count shows which sides have a gap.
        EXPECT_EQ(plan.bands.size(), c.bands) << c.what;
    }
    // Integer scaling on 1920x1080: top, bottom, left, right in that order.
    const auto plan = plan_movie_draw({0, 0, 1920, 1080, 1, 1}, true, with_boxes({}));
    // A fatal check, because the lines below index all four bands.
    ASSERT_EQ(plan.bands.size(), 4u);
    expect_rect(plan.bands[0], 0, 0, 1920, 156, "top");
    expect_rect(plan.bands[1], 0, 924, 1920, 1080, "bottom");
    // Top and bottom cover the full width while left and right cover only the picture's rows, so
    // the bands do not overlap at the corners.
    expect_rect(plan.bands[2], 0, 156, 448, 924, "left");
    expect_rect(plan.bands[3], 1472, 156, 1920, 924, "right");
}

TEST(MoviePlacement, FadeTint) {
    struct Case {
        int fade;
        int tint;
    };
    // The tint is 255 minus the fade, with the fade limited to 0 to 255: 100 gives 155, -5 counts
    // as 0 and 300 as 255.
    for (const Case& c : std::vector<Case>{{0, 255}, {254, 1}, {-5, 255}, {255, 0}, {300, 0}, {100, 155}})
        EXPECT_EQ(plan_movie_draw({0, 0, 512, 384, 1, 1}, false, with_boxes({}, c.fade)).tint, c.tint) << c.fade;
}

// Strips as (band rows, columns) in game screen units on a 512 x 384 screen.
struct Span {
    float x0, y0, x1, y1;
    // Exact comparison works because the spans use whole numbers at scale 1.
    bool operator==(const Span&) const = default;
};
std::vector<Span> spans(const MovieShown& s) {
    std::vector<Span> out;
    // The viewport has the size of the game screen, so strip positions equal game coordinates and
    // there are no bands. The loop binds to a member of the returned plan, which keeps the whole
    // temporary alive while it runs.
    for (const auto& st : plan_movie_draw({0, 0, 512, 384, 1, 1}, false, s).strips) {
        // The part of the texture a strip shows must match its place on screen; otherwise the
        // picture would shift beside the text.
        EXPECT_FLOAT_EQ(st.u0 * 512, st.at.x0);
        EXPECT_FLOAT_EQ(st.u1 * 512, st.at.x1);
        EXPECT_FLOAT_EQ(st.v0 * 384, st.at.y0);
        EXPECT_FLOAT_EQ(st.v1 * 384, st.at.y1);
        out.push_back({st.at.x0, st.at.y0, st.at.x1, st.at.y1});
    }
    return out;
}

TEST(MoviePlacement, StripsLeaveHolesOverText) {
    EXPECT_EQ(spans(with_boxes({})), (std::vector<Span>{{0, 0, 512, 384}}));
    // A single box gives a full-width strip above, one on each side and a full-width strip below.
    EXPECT_EQ(spans(with_boxes({{100, 300, 400, 340}})),
              (std::vector<Span>{{0, 0, 512, 300}, {0, 300, 100, 340}, {400, 300, 512, 340}, {0, 340, 512, 384}}));
    // The boxes overlap and come right one first. They must act as one hole from 50 to 300,
    // whatever order they are given in.
    EXPECT_EQ(spans(with_boxes({{150, 300, 300, 340}, {50, 300, 200, 340}})),
              (std::vector<Span>{{0, 0, 512, 300}, {0, 300, 50, 340}, {300, 300, 512, 340}, {0, 340, 512, 384}}));
    // A box reaching the right edge leaves no strip after it; one at the top
    // leaves no band above it.
    EXPECT_EQ(spans(with_boxes({{200, 0, 512, 20}})),
              (std::vector<Span>{{0, 0, 200, 20}, {0, 20, 512, 384}}));
    // Two boxes of different heights split the rows at every edge.
    EXPECT_EQ(spans(with_boxes({{0, 10, 100, 30}, {300, 20, 400, 40}})),
              (std::vector<Span>{{0, 0, 512, 10},
                                 {100, 10, 512, 20},
                                 {100, 20, 300, 30},
                                 {400, 20, 512, 30},
                                 {0, 30, 300, 40},
                                 {400, 30, 512, 40},
                                 {0, 40, 512, 384}}));
}

TEST(MovieUpload, ChoosesTheNewestFrameNotAfterTheShownOne) {
    // The entries are 1x1 with no pixel data, because the choice depends on names and frame
    // numbers alone.
    auto decoded = [](std::initializer_list<std::pair<const char*, int>> frames) {
        std::vector<MovieOverlay::Decoded> out;
        for (const auto& [n, f] : frames) out.push_back({n, f, 1, 1, nullptr});
        return out;
    };
    MovieShown s;
    s.shown = true;
    s.name = "intro";
    struct Case {
        const char* what;
        std::vector<MovieOverlay::Decoded> list;
        std::string texture;
        // An empty texture name with frame -1 means that nothing is uploaded yet. pick is an index
        // into the list, or -1 for no upload.
        int texture_frame, shown, pick;
    };
    // A candidate must belong to the shown movie, must not be later than the shown frame and must
    // improve on the texture. With 10 shown and 8 and 9 decoded, 9 is taken. If the texture
    // already holds 9, an 8 is not uploaded. After a jump back from 90 to 5 the texture is ahead
    // of the game, so it no longer counts and frame 5 is taken. A texture of another movie does
    // not count either, even with the same frame number.
    const std::vector<Case> cases = {
        {"decoder behind", decoded({{"intro", 8}, {"intro", 9}}), "", -1, 10, 1},
        {"exact frame", decoded({{"intro", 11}, {"intro", 10}, {"outro", 10}}), "", -1, 10, 1},
        {"texture holds it", decoded({{"intro", 9}}), "intro", 9, 10, -1},
        {"texture newer but not ahead of the game", decoded({{"intro", 8}}), "intro", 9, 10, -1},
        {"jump back", decoded({{"intro", 90}, {"intro", 5}}), "intro", 90, 5, 1},
        {"texture holds another movie", decoded({{"intro", 3}}), "outro", 3, 4, 0},
        {"nothing of the movie", decoded({{"outro", 1}}), "", -1, 4, -1},
        {"only later frames", decoded({{"intro", 7}}), "", -1, 4, -1},
        {"first of equals", decoded({{"intro", 2}, {"intro", 2}}), "", -1, 4, 0},
    };
    for (const auto& c : cases) {
        s.frame = c.shown;
        EXPECT_EQ(pick_upload(c.list, c.texture, c.texture_frame, s), c.pick) << c.what;
    }
}

// ---- the ImGui draw ----------------------------------------------------------

struct FakeHost : MovieTextureHost {
    int created = 0, updated = 0, destroyed = 0;
    std::vector<std::uint8_t> last;
    // The first texture gets the made-up handle 0x1001, which tests look for in the draw commands.
    // It is never dereferenced.
    void* create_texture(int, int) override { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + ++created)); }
    void update_texture(void*, const std::uint8_t* rgba, int w, int h) override {
        ++updated;
        // The pixels are copied, so a test can compare them after the draw without relying on the
        // overlay's buffer.
        last.assign(rgba, rgba + 4ull * w * h);
    }
    void destroy_texture(void*) override { ++destroyed; }
};

struct ImGuiFrame {
    ImGuiFrame(float w, float h) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        // Without a file name ImGui neither reads nor writes its settings file, so runs do not
        // affect each other.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int fw = 0, fh = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs and which a renderer
        // backend would normally take care of.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &fw, &fh);
    }
    ~ImGuiFrame() { ImGui::DestroyContext(); }
    void begin() { ImGui::NewFrame(); }
    // The frame ends without being rendered. The tests read the background list between begin and
    // end, because the next NewFrame starts it afresh.
    void end() { ImGui::EndFrame(); }
    // Rectangles in the background list: (vertex count, texture id) per command.
    static std::vector<std::pair<unsigned, void*>> commands() {
        std::vector<std::pair<unsigned, void*>> out;
        for (const auto& cmd : ImGui::GetBackgroundDrawList()->CmdBuffer)
            if (cmd.ElemCount > 0) out.emplace_back(cmd.ElemCount, reinterpret_cast<void*>(cmd.TextureId));
        return out;
    }
};

using test::eventually;

struct Movies {
    ScratchDir dir{"qel-movie-draw"};
    explicit Movies(int frames = 70, const std::string& name = "intro") {
        fx::Frames f;
        // Each frame's pattern comes from its own number, so the uploaded pixels tell which frame
        // was decoded.
        for (int i = 0; i < frames; ++i) f.payloads.push_back(fx::webp_lossless(fx::pattern_rgba(8, 6, i), 8, 6));
        fx::write_bytes(dir.path() / (name + ".qelmv"), fx::pack_bytes(1, 8, 6, f));
        // The manifest is written last, when the pack it lists already exists.
        fx::write_manifest(dir.path(), {name});
    }
};

MovieShown shown_frame(int frame, std::uint64_t time, int fade = 0) {
    MovieShown s;
    s.shown = true;
    s.name = "intro";
    s.frame = frame;
    s.fade = fade;
    s.game_time = time;
    return s;
}

TEST(MovieDraw, DrawsTheDecodedFrameWithBandsAndKeepsTheTextureUntilItChanges) {
    Movies movies;
    renderer_heartbeat_ms = steady_ms() - 10000;
    FakeHost host;
    // The context is created before the overlay and the overlay lives in an inner scope, so the
    // overlay is destroyed while ImGui and the host still exist.
    ImGuiFrame gui(1920, 1080);
    MovieEnv env;
    env.ahead = 2;
    {
        MovieOverlay overlay(env);
        overlay.set_texture_host(&host);
        overlay.load_pack(movies.dir.path());
        overlay.set_enabled(true);
        overlay.submit(shown_frame(3, 100));
        // Decoding runs in the background, so the test waits until there is a picture to show.
        ASSERT_TRUE(eventually([&] { return overlay.active(); }));

        gui.begin();
        overlay.draw(false);
        const auto cmds = ImGuiFrame::commands();
        gui.end();
        EXPECT_EQ(host.created, 1);
        EXPECT_EQ(host.updated, 1);
        EXPECT_EQ(host.last, fx::pattern_rgba(8, 6, 3));
        EXPECT_EQ(overlay.showing(), "intro 3");
        // Two bands (left, right) and one image strip, 6 indices each.
        unsigned textured = 0, total = 0;
        for (const auto& [count, id] : cmds) {
            total += count;
            if (id == reinterpret_cast<void*>(0x1001)) textured += count;
        }
        EXPECT_EQ(textured, 6u);
        // A rectangle is two triangles with 6 indices, so two bands and one strip make 18, of
        // which only the strip uses the movie's texture.
        EXPECT_EQ(total, 18u);

        // The same shown frame again: nothing uploaded.
        gui.begin();
        overlay.draw(false);
        gui.end();
        EXPECT_EQ(host.updated, 1);
        // Both draws count as drawn although only the first one uploaded.
        EXPECT_EQ(overlay.statistics().drawn, 2u);

        // Faded to black: nothing drawn and the label empties.
        overlay.submit(shown_frame(4, 200, 255));
        gui.begin();
        overlay.draw(false);
        EXPECT_TRUE(ImGuiFrame::commands().empty());
        gui.end();
        EXPECT_EQ(overlay.showing(), "");

        // The explicit shutdown destroys the texture, and the overlay's destructor at the end of
        // the scope must not do so again.
        overlay.shutdown_imgui();
        EXPECT_EQ(host.destroyed, 1);
    }
    EXPECT_EQ(host.destroyed, 1) << "destroyed once";
}

// The extent of everything drawn with `texture` in the background list.
MovieRect textured_extent(void* texture) {
    const ImDrawList* list = ImGui::GetBackgroundDrawList();
    // The rectangle starts inside out, so the first vertex sets every edge. If nothing uses the
    // texture it stays that way and fails the comparison.
    MovieRect r{1e9f, 1e9f, -1e9f, -1e9f};
    for (const auto& cmd : list->CmdBuffer) {
        if (reinterpret_cast<void*>(cmd.TextureId) != texture) continue;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            // An index is looked up from the command's own offset, since all commands share one
            // index buffer.
            const ImVec2 p = list->VtxBuffer[list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]].pos;
            r.x0 = std::min(r.x0, p.x);
            r.y0 = std::min(r.y0, p.y);
            r.x1 = std::max(r.x1, p.x);
            r.y1 = std::max(r.y1, p.y);
        }
    }
    return r;
}

TEST(MovieDraw, ScriptedGameFramesShowTheirHdFramesInPlace) {
    Movies movies;
    renderer_heartbeat_ms = steady_ms() - 10000;
    FakeHost host;
    ImGuiFrame gui(1920, 1080);
    MovieEnv env;
    env.ahead = 3;
    MovieOverlay overlay(env);
    overlay.set_texture_host(&host);
    overlay.load_pack(movies.dir.path());
    overlay.set_enabled(true);

    struct Step {
        int frame;
        bool integer;
        MovieRect picture;
    };
    const MovieRect fit{240, 0, 1680, 1080}, whole{448, 156, 1472, 924};
    // The script steps forward, switches to integer scaling, skips ahead, jumps back from 9 to 2
    // and then leaps to 30, so both seeking and a change of layout are covered.
    const std::vector<Step> script = {{3, false, fit}, {4, false, fit},  {5, true, whole},
                                      {9, true, whole}, {2, false, fit}, {30, false, fit}};
    std::uint64_t time = 1000;
    for (const Step& st : script) {
        overlay.submit(shown_frame(st.frame, time += 4000000));
        // Waiting for the exact frame matters: active() alone could be true with an older frame,
        // which would then be drawn instead.
        ASSERT_TRUE(eventually([&] {
            for (const auto& [n, f] : overlay.decoded_frames())
                if (n == "intro" && f == st.frame) return true;
            return false;
        })) << st.frame;
        gui.begin();
        overlay.draw(st.integer);
        const MovieRect got = textured_extent(reinterpret_cast<void*>(0x1001));
        gui.end();
        EXPECT_EQ(overlay.showing(), "intro " + std::to_string(st.frame));
        EXPECT_EQ(host.last, fx::pattern_rgba(8, 6, st.frame)) << st.frame;
        expect_rect(got, st.picture.x0, st.picture.y0, st.picture.x1, st.picture.y1, "picture");
    }
    EXPECT_EQ(host.created, 1) << "one texture, updated in place";
    // Each step shows a different frame, so there is one upload per step, six in all.
    EXPECT_EQ(host.updated, static_cast<int>(script.size()));
    EXPECT_EQ(overlay.statistics().drawn_older, 0u);
}

// The first frame is decoded ahead into its own place; the game's frame 0
// shows it rather than nothing.
TEST(MovieDraw, TheFirstFrameShowsFromItsPrefetchedCopy) {
    Movies movies;
    renderer_heartbeat_ms = steady_ms() - 10000;
    FakeHost host;
    ImGuiFrame gui(1920, 1080);
    MovieEnv env;
    env.ahead = 2;
    MovieOverlay overlay(env);
    overlay.set_texture_host(&host);
    overlay.load_pack(movies.dir.path());
    // The prefetched copy must be there before the overlay is enabled, so that frame 0 can be
    // served from it.
    ASSERT_TRUE(eventually([&] { return overlay.first_frames().size() == 1; }));
    overlay.set_enabled(true);
    overlay.submit(shown_frame(0, 100));
    ASSERT_TRUE(eventually([&] { return overlay.active(); }));
    gui.begin();
    overlay.draw(false);
    gui.end();
    EXPECT_EQ(host.updated, 1);
    EXPECT_EQ(host.last, fx::pattern_rgba(8, 6, 0));
    EXPECT_EQ(overlay.showing(), "intro 0");
}

TEST(MovieDraw, NothingIsDrawnWithoutATextureHost) {
    Movies movies;
    renderer_heartbeat_ms = steady_ms() - 10000;
    ImGuiFrame gui(800, 600);
    MovieEnv env;
    env.ahead = 2;
    MovieOverlay overlay(env);
    overlay.load_pack(movies.dir.path());
    overlay.set_enabled(true);
    overlay.submit(shown_frame(3, 100));
    // The overlay becomes active without a host, so the empty command list below is not just a
    // frame that was not ready.
    ASSERT_TRUE(eventually([&] { return overlay.active(); }));
    gui.begin();
    // Without a host not even the black bands are painted, so the game's own picture is not
    // covered.
    overlay.draw(true);
    EXPECT_TRUE(ImGuiFrame::commands().empty());
    gui.end();
}

// ---- movie test captures -------------------------------------------------------

TEST(MovieCapture, NamesOneCapturePerMovieAndTestFrame) {
    Movies movies;
    ScratchDir caps;
    renderer_heartbeat_ms = steady_ms() - 10000;
    // The last argument lists the test frames and the one before it is the folder for captures.
    MovieEnv env = parse_movie_env(nullptr, "2", nullptr, caps.path().c_str(), "45");
    MovieOverlay overlay(env);
    overlay.load_pack(movies.dir.path());
    // Disabled: the game's own picture is captured.
    overlay.submit(shown_frame(44, 100));
    EXPECT_EQ(overlay.capture_due(), "");
    overlay.submit(shown_frame(46, 200));
    // Frame 46 stands in for test frame 45, which the game skipped. The name carries the frame
    // really shown and, with the overlay disabled, the word "original".
    EXPECT_EQ(overlay.capture_due(), (caps.path() / "movie_intro_46_original.ppm").string());
    overlay.submit(shown_frame(47, 300));
    EXPECT_EQ(overlay.capture_due(), "") << "once per movie and test frame";

}

TEST(MovieCapture, SceneRendererShowingTheMovieCountsAsEnhanced) {
    Movies movies;
    ScratchDir caps;
    MovieEnv env = parse_movie_env(nullptr, "2", nullptr, caps.path().c_str(), "10");
    MovieOverlay overlay(env);
    overlay.load_pack(movies.dir.path());
    overlay.set_enabled(true);
    // The recent heartbeat is all that makes this capture "enhanced": the overlay has no texture
    // host and draws nothing itself.
    test_heartbeat::renderer_recent();
    overlay.submit(shown_frame(12, 100));
    EXPECT_EQ(overlay.capture_due(), (caps.path() / "movie_intro_12_enhanced.ppm").string());
    // The heartbeat outlives the test, so it is made old again for those that follow.
    renderer_heartbeat_ms = steady_ms() - 10000;
}

TEST(MovieCapture, EnhancedCaptureUsesTheTextureFrameAndLateFramesAreSkipped) {
    Movies movies;
    ScratchDir caps;
    FakeHost host;
    ImGuiFrame gui(1024, 768);
    renderer_heartbeat_ms = steady_ms() - 10000;
    MovieEnv env = parse_movie_env(nullptr, "2", nullptr, caps.path().c_str(), "45,10");
    MovieOverlay overlay(env);
    overlay.set_texture_host(&host);
    overlay.load_pack(movies.dir.path());
    overlay.set_enabled(true);
    overlay.submit(shown_frame(50, 100));
    EXPECT_EQ(overlay.capture_due(), "") << "texture not holding the movie yet";
    ASSERT_TRUE(eventually([&] { return overlay.active(); }));
    gui.begin();
    overlay.draw(false);
    gui.end();
    // Test frame 45 accepts frames up to 45 + 15 = 60, so 50 fits. It is due only now that the
    // draw has uploaded the movie's texture.
    EXPECT_EQ(overlay.capture_due(), (caps.path() / "movie_intro_50_enhanced.ppm").string());
    // Frame 61 is past 45 + 15; frame 10 fits the second test frame, but a
    // faded picture is not captured.
    overlay.submit(shown_frame(61, 200));
    EXPECT_EQ(overlay.capture_due(), "");
    overlay.submit(shown_frame(10, 300, 255));
    EXPECT_EQ(overlay.capture_due(), "");
    // A picture held still too long is not captured either.
    overlay.submit(shown_frame(12, 400));
    // The frame number is unchanged while the game time moves on by 21929825, which is what makes
    // the picture count as held.
    overlay.submit(shown_frame(12, 400 + 21929825));
    EXPECT_EQ(overlay.capture_due(), "");
}

TEST(MovieCapture, GameMovieNameCannotLeaveTheCaptureFolder) {
    ScratchDir root;
    const auto folder = root.path() / "movies";
    // The pack lies one level above the folder that is loaded, so only a name with "../" can reach
    // it.
    std::filesystem::create_directory(folder);
    fx::Frames f{{fx::webp_lossless(fx::pattern_rgba(8, 6, 0), 8, 6)}, {}};
    // The single picture is repeated to fill the 50 frames that the manifest announces.
    for (int i = 1; i < 50; ++i) f.payloads.push_back(f.payloads[0]);
    fx::write_bytes(root.path() / "sneaky.qelmv", fx::pack_bytes(1, 8, 6, f));
    fx::write_text(folder / "enhanced.ini",
                   "format=1\nmovie.../sneaky=50," + std::to_string(std::filesystem::file_size(root.path() / "sneaky.qelmv")) + "\n");
    ScratchDir caps;
    MovieEnv env = parse_movie_env(nullptr, "2", nullptr, caps.path().c_str(), "45");
    MovieOverlay overlay(env);
    overlay.load_pack(folder);
    // Loading accepts the name, so keeping the capture in its folder is entirely up to how the
    // file name is built.
    ASSERT_TRUE(overlay.available());
    MovieShown s = shown_frame(45, 100);
    s.name = "../sneaky";
    overlay.submit(s);
    const std::filesystem::path due = overlay.capture_due();
    // The slash in the movie name becomes an underscore, which turns "../sneaky" into plain text
    // inside one file name.
    EXPECT_EQ(due.parent_path(), caps.path());
    EXPECT_EQ(due.filename(), "movie_.._sneaky_45_original.ppm");
}

TEST(MovieCapture, WritesThroughTheGuardAndKeepsTheTargetOnRefusal) {
    ScratchDir dir;
    const auto rgba = fx::pattern_rgba(3, 2, 1);
    const std::string path = dir.file("movie_intro_45_enhanced.ppm");
    OutputPathGuard guard;
    // The last argument is the length of a row in bytes: 3 pixels of 4 bytes make 12.
    write_movie_capture(guard, path, rgba.data(), 3, 2, 12);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header takes 11 bytes and the pixels 3 * 2 * 3 = 18, since alpha is not written.
    ASSERT_EQ(text.size(), std::string("P6\n3 2\n255\n").size() + 18);
    EXPECT_EQ(text.substr(0, 11), "P6\n3 2\n255\n");
    // This is the green byte of pixel 4, in the middle of the second row: 11 + 4 * 3 + 1 = 24 in
    // the file and 4 * 4 + 1 = 17 in the source. It would be wrong if alpha were kept or a row
    // misplaced.
    EXPECT_EQ(static_cast<std::uint8_t>(text[11 + 3 * 4 + 1]), rgba[4 * 4 + 1]);

    // A path that is one of the run's inputs is refused and stays as it was.
    const std::string input = dir.file("game.cmos");
    fx::write_text(input, "keep me");
    guard.add_input(input, "CMOS image", false);
    EXPECT_THROW(write_movie_capture(guard, input, rgba.data(), 3, 2, 12), std::runtime_error);
    std::ifstream again(input);
    std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep me");
    // Missing pixels are an error and must not create the file.
    EXPECT_THROW(write_movie_capture(guard, dir.file("x.ppm"), nullptr, 3, 2, 12), std::runtime_error);
    // The two entries are the first capture and game.cmos, so neither failed write left anything
    // behind.
    EXPECT_EQ(dir.entries().size(), 2u) << "no temporary file left";
}

}  // namespace
}  // namespace qel::movies
