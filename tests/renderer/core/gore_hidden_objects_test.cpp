// The object pass on the recording device leaves out what the frame's gore
// hides: objects whose key the gore took over (a body that burst or died
// into gore), and objects whose node the limb tracker draws instead; the
// exact arcade picture draws the game's own objects all the same.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/capture_gore.h"
#include "runtime/scene/gore/gore_settings.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr std::uint32_t kMesh = 0x80110000u;
constexpr std::uint32_t kNodes[3] = {0x80300000u, 0x80300100u, 0x80300200u};

std::uint64_t key_of(const scene::SceneObject& o) { return std::uint64_t{o.node} | std::uint64_t{o.serial} << 32; }

struct HiddenFrame {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    explicit HiddenFrame(bool exact = false) {
        RenderOptions o = test::small_options();
        o.exact565 = exact ? 1 : 0;
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup());
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(1.0f, test::kRedTexture, 255));
        for (int i = 0; i < 3; ++i) {
            scene::SceneObject o = test::object_at(kNodes[i], kMesh, -3.0f + 3.0f * float(i), 0, 10);
            o.serial = 7u + std::uint32_t(i);
            frame.objects.push_back(o);
            frame.draw_order.push_back(std::uint16_t(i));
        }
    }
    ~HiddenFrame() { impl.reset(); }
    // The indexed draws of one rendered frame (one per drawn object here).
    int render() {
        const std::size_t before = device.executed().size();
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.time = 5;
        impl->render(req, caller.views, nullptr);
        int draws = 0;
        for (std::size_t i = before; i < device.executed().size(); ++i) draws += device.executed()[i].op == "draw_indexed";
        return draws;
    }
};

TEST(GoreHiddenObjects, TheObjectPassLeavesOutWhatTheGoreHides) {
    const struct {
        const char* what;
        std::vector<int> taken;          // objects whose key is taken
        std::vector<std::uint32_t> nodes;  // hidden nodes
        bool other_serial;               // the taken key has another serial than the object's
        int hidden;
    } cases[] = {
        {"nothing hidden", {}, {}, false, 0},
        {"a taken key", {1}, {}, false, 1},
        {"the node with another serial is another object", {1}, {}, true, 0},
        {"a hidden node is the limb tracker's to replace: drawn", {}, {kNodes[2]}, false, 0},
        {"a hidden node nobody draws", {}, {0x80300300u}, false, 0},
        {"taken keys and hidden nodes together", {0, 2}, {kNodes[1], kNodes[2]}, false, 2},
    };
    HiddenFrame f;
    const int all = f.render();
    ASSERT_GE(all, 3) << "each object is drawn";
    for (const auto& c : cases) {
        f.frame.gore.clear();
        for (int i : c.taken)
            f.frame.gore.taken_objects.push_back(key_of(f.frame.objects[std::size_t(i)]) +
                                                 (c.other_serial ? std::uint64_t{1} << 32 : 0));
        f.frame.gore.hidden_nodes = c.nodes;
        EXPECT_EQ(f.render(), all - c.hidden * (all / 3)) << c.what;
        EXPECT_EQ(f.impl->object_pass->counters.gore_hidden, std::uint32_t(c.hidden)) << c.what;
        EXPECT_EQ(f.impl->object_pass->counters.objects, 3u) << c.what << ": every entry is still walked";
    }
    // The exact arcade picture draws what the game drew.
    HiddenFrame exact(true);
    const int exact_all = exact.render();
    exact.frame.gore.taken_objects = {key_of(exact.frame.objects[0])};
    exact.frame.gore.hidden_nodes = {kNodes[1]};
    EXPECT_EQ(exact.render(), exact_all);
    EXPECT_EQ(exact.impl->object_pass->counters.gore_hidden, 0u);
}

// A monster dies through the capture's gore tracker with the body object of
// the frame as its part: the death frame hides the body it took over; the
// dying body is drawn again the frame after, with dismemberment on too (its
// nodes are marked for the limb tracker, and nothing replaces them yet).
TEST(GoreHiddenObjects, ACapturedDeathHidesItsBody) {
    for (const bool dismember : {false, true}) {
        std::vector<std::uint8_t> bytes(scene::kGuestRamSize);
        const auto put = [&](std::uint32_t at, auto v) { std::memcpy(bytes.data() + at, &v, sizeof v); };
        put(gore::guest::game_state, gore::guest::in_play);
        put(gore::guest::level_word0, 3u);
        put(gore::guest::slot_count, 1u);
        put(gore::guest::model_sets + 4u, 0x80000100u);  // model set 1 is loaded
        gore::CaptureGore tracker;
        tracker.set_level(scene::GoreLevel::high);
        tracker.set_enhancements(dismember ? gore::enhance::dismemberment : 0u);
        HiddenFrame f;
        f.frame.objects.resize(1);
        f.frame.draw_order = {0};
        scene::SceneObject& body = f.frame.objects[0];
        body.model_set = 1;
        const int drawn = f.render();
        ASSERT_GT(drawn, 0);
        float t = 3.0f;
        const auto capture = [&](std::uint32_t state, float health) {
            const std::uint32_t rec = gore::guest::monsters;
            put(rec + gore::monster::kind, 1u);
            put(rec + gore::monster::node, kNodes[0]);
            put(rec + gore::monster::state, state);
            put(rec + gore::monster::health, health);
            put(rec + gore::monster::size, 2.0f);
            put(rec + gore::monster::position + 8, 10.0f);
            t += 1.0f / 60;
            scene::FrameState st;
            st.ram_21cf58 = t;
            st.ram_21cf5c = 1.0f / 60;
            tracker.observe(scene::GuestRam{bytes.data()}, st, f.frame.gore, f.frame.objects);
            return f.render();
        };
        EXPECT_EQ(capture(1, 100), drawn) << "alive";
        EXPECT_EQ(capture(10, 0), 0) << "the death frame hides the body; dismember " << dismember;
        ASSERT_EQ(f.frame.gore.taken_objects.size(), 1u);
        EXPECT_EQ(f.frame.gore.taken_objects[0], key_of(body));
        EXPECT_EQ(capture(10, 0), drawn) << "still dying; dismember " << dismember;
        EXPECT_EQ(f.frame.gore.hidden_nodes.empty(), !dismember);
        EXPECT_EQ(capture(0, 0), drawn) << "the slot is empty: nothing hidden";
    }
}

}  // namespace
}  // namespace qel::scene_render
