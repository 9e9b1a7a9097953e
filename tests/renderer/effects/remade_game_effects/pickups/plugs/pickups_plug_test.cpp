// The pickup effects in a frame on the recording device: made only with a
// prop pack and without the switch's "0" (a failed creation is one line and
// the frame goes on without them); a growth potion in the item table leaves
// its own draw out and is drawn by the pickup pass after the objects, with
// the scene depth readable round it; a kept draw stays; the instances go
// into the reactive mask after the delivery; the stamps are written and
// resolved in frames without items too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

// The item record's root and the first square's object share this node, which is how the renderer
// finds that the square belongs to the item.
constexpr std::uint32_t kItemNode = 0x80300000u;
constexpr std::uint32_t kOtherNode = 0x80300100u;
// Both squares use this one mesh, so the node alone tells the item's draw from the other.
constexpr std::uint32_t kMesh = 0x80100000u;

// Gives the index in the whole recording, not counted from `from`, so results can be compared with
// each other to check the order of calls. -1 means no call starts with the prefix.
std::ptrdiff_t first_at(const std::vector<gpu::RecordedCall>& calls, std::size_t from, const std::string& prefix) {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].text.starts_with(prefix)) return std::ptrdiff_t(i);
    return -1;
}

// A renderer on a recording device with two squares in view, the first on the item's node. A test
// sets env values and device refusals, calls make(), puts an item into the guest table if it wants
// one, and then renders and reads the recorded calls.
struct PickupFrame {
    qel::test::ScratchDir dir{"qel-pickups-plug"};
    gpu::RecordingDevice device;
    // Declared after the device it is made on, so it is destroyed before it.
    CallerTargets caller{device, 64, 48};
    gpu::Resource mask;
    gpu::DescriptorHeap mask_heap;
    test::FakeEnvironment env;
    // Null until make() or the test itself creates the renderer.
    std::unique_ptr<SceneRenderer::Impl> impl;
    effects::testing::GuestTables guest;
    scene::SceneFrame frame;

    PickupFrame() {
        const std::string pack = dir.file("pickups.qelprop");
        // One model is enough for a pack that loads; its name matches no potion used here, so the
        // potions' own effects come from their styles.
        props::test::write_bytes(pack, props::test::pack_bytes(1, {props::test::pyramid("key")}));
        env.values["QEL_SCENE_PROPS"] = "1";
        env.values["QEL_SCENE_PROPS_PACK"] = pack;
        // The same 64 x 48 as the caller's targets.
        mask = device.create_texture({64, 48, gpu::Format::r8_unorm, true, gpu::state::render_target, "mask"});
        mask_heap = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device.write_descriptor(mask_heap, 0, mask);
        // Two squares: the item's, and one of no item.
        frame.objects.push_back(test::object_at(kItemNode, kMesh, 0, 0, 20));
        frame.objects.push_back(test::object_at(kOtherNode, kMesh, 3, 0, 25));
        frame.draw_order = {0, 1};
    }
    ~PickupFrame() {
        // The renderer goes first, while the mask and the device are still there. Left to the
        // member's own destruction, it would outlive the mask, which is destroyed in this body.
        impl.reset();
        device.destroy(mask_heap);
        device.destroy(mask);
    }
    void make() {
        // The environment is handed over here, so a test must set its variables before this call.
        impl = std::make_unique<SceneRenderer::Impl>(small_options(), DeviceBinding{&device}, env.lookup());
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        // The texture and the mesh are stored under the ids that the two objects refer to, so both
        // squares can be drawn.
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(1.0f, test::kRedTexture, 255));
    }
    // Item slot 0: a kind-1 item of this name whose root node is the first square's.
    void item(const std::string& name) { guest.object(0, guest.definition(1, 0, name), kItemNode, 0, 0, 0, 0, 0); }

    // Renders one frame and returns the calls recorded since the device was made, with `first` set
    // to where this frame begins. Searches must start there, or they would find an earlier frame's
    // calls.
    std::vector<gpu::RecordedCall> render(bool with_mask, std::size_t& first) {
        first = device.executed().size();
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = guest.ram();
        // The log test finds this time again as "t 3.0000".
        req.values.time = 3;
        OutputTargets out = caller.views;
        if (with_mask) out.mask = {mask_heap, 0};
        impl->render(req, out, nullptr);
        return device.executed();
    }
    // Counts the squares: they are indexed draws, while the pickup quads are plain draws and don't
    // count here.
    std::size_t scene_draws(const std::vector<gpu::RecordedCall>& calls, std::size_t from) const {
        return std::size_t(std::count_if(calls.begin() + std::ptrdiff_t(from), calls.end(),
                                         [](const gpu::RecordedCall& c) { return c.op == "draw_indexed"; }));
    }
    // The recorded text of binding the pickup pass's root signature, which marks where the pass
    // begins. It may be asked for only when the pickups were made.
    std::string pickup_root() const { return "set_root_signature g" + std::to_string(impl->pickups->gpu->root().id); }
};

TEST(PickupsPlug, MadeWithAPropPackUnlessTheSwitchSaysZero) {
    struct Case {
        const char* pack;  // null: no pack named
        const char* value;  // QEL_SCENE_PICKUP_FX; null: unset
        bool made;
    };
    // The pack column only says whether props are switched on; its text isn't used. As in the
    // switch's own test, only a leading zero turns the effects off, so "0ff" does and "false"
    // doesn't.
    const Case cases[] = {{"yes", nullptr, true}, {"yes", "0", false}, {"yes", "0ff", false},
                          {"yes", "false", true}, {nullptr, nullptr, false}};
    for (const Case& c : cases) {
        PickupFrame f;
        // The pack's path stays set, so it is the missing props switch that leaves the pickups
        // out.
        if (c.pack == nullptr) f.env.values.erase("QEL_SCENE_PROPS");
        if (c.value != nullptr) f.env.values["QEL_SCENE_PICKUP_FX"] = c.value;
        f.make();
        EXPECT_EQ(f.impl->pickups != nullptr, c.made) << (c.value ? c.value : "unset");
        if (f.impl->pickups) {
            // The effect kinds are 0 to 23, so index 24 is the one behind them.
            EXPECT_TRUE(f.impl->pickups->gpu->pipeline(24)) << "the mask pipeline too";
        }
    }
    PickupFrame exact;
    RenderOptions o = small_options();
    o.exact565 = 1;
    // make() always uses the plain small options, so the renderer is created directly here.
    exact.impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&exact.device}, exact.env.lookup());
    EXPECT_EQ(exact.impl->pickups, nullptr) << "the exact mode loads no props and makes no pickups";
}

TEST(PickupsPlug, AFailedCreationIsOneLineAndTheFrameGoesOn) {
    PickupFrame f;
    // Must come before make(), which creates the pipelines. A single refused kind is enough to
    // give up the pickups as a whole.
    f.device.refuse_named("pickup fx kind 7");
    testing::internal::CaptureStderr();
    f.make();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.impl->pickups, nullptr);
    EXPECT_NE(err.find("scene renderer: effect pickups not available: pickup fx: pipeline failed"), std::string::npos)
        << err;
    // The item is there, but without the pickups nothing may hide its square, or the potion would
    // vanish from the frame.
    f.item("GROWPOT");
    std::size_t first = 0;
    const auto calls = f.render(false, first);
    EXPECT_EQ(f.scene_draws(calls, first), 2u) << "both squares drawn as the game draws them";
}

TEST(PickupsPlug, AGrowthPotionIsDrawnByThePickupPassInsteadOfItsOwnDraw) {
    PickupFrame f;
    f.make();
    ASSERT_NE(f.impl->pickups, nullptr);
    std::size_t first = 0;
    // The first frame has no item and is the one to compare with: same renderer, both squares
    // drawn.
    auto calls = f.render(false, first);
    EXPECT_EQ(f.scene_draws(calls, first), 2u);
    EXPECT_EQ(first_at(calls, first, f.pickup_root()), -1) << "no item: the pass binds nothing";

    f.item("GROWPOT");
    calls = f.render(false, first);
    EXPECT_EQ(f.scene_draws(calls, first), 1u) << "the potion's own draw is left out";
    const std::ptrdiff_t root = first_at(calls, first, f.pickup_root());
    ASSERT_GE(root, 0);
    // The pass: the scene colour alone, the depth readable, then one draw of
    // the effect and light-pool quads for the one instance; the depth is back
    // for writing before the next draw of the scene.
    const std::ptrdiff_t targets = first_at(calls, first, "set_render_targets");
    ASSERT_GE(targets, 0);
    // Twelve vertices are two quads of six, and x1 is the single instance.
    const std::ptrdiff_t draw = first_at(calls, std::size_t(root), "draw 12 x1");
    ASSERT_GT(draw, root);
    std::ptrdiff_t to_read = -1, to_write = -1;
    // Walks back from the start of the pass to the nearest barrier, the one that makes the depth
    // readable; the loop after it looks forward from the draw for the barrier that makes it
    // writable again.
    for (std::ptrdiff_t i = root; i >= std::ptrdiff_t(first); --i)
        if (calls[std::size_t(i)].op == "barrier") {
            to_read = i;
            break;
        }
    for (std::size_t i = std::size_t(draw); i < calls.size(); ++i)
        if (calls[i].op == "barrier") {
            to_write = std::ptrdiff_t(i);
            break;
        }
    ASSERT_GE(to_read, 0);
    ASSERT_GT(to_write, draw);
    // The recorded order alone doesn't tell which resource the barriers were for; the depth's
    // state at the end does.
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
    // The instance: the potion's style round the square's bounds.
    ASSERT_EQ(f.impl->pickups->instances.size(), 1u);
    const effects::PickupFxGpuInst& inst = f.impl->pickups->instances[0];
    EXPECT_EQ(inst.kind_seed[0], 0.0f);
    EXPECT_FLOAT_EQ(inst.pos_rad[2], 20.0f);
    // square_mesh(1.0) reaches one unit to each side, so the extent is 2 and the radius 1.2.
    EXPECT_FLOAT_EQ(inst.pos_rad[3], 0.6f * 2.0f) << "size 0.6 of the 2-unit extent";
    EXPECT_EQ(inst.kind_seed[2], 0.0f) << "the effect replaces the game's draw";
    // The count is kept per frame slot, and the slot's low bit picks the entry.
    EXPECT_EQ(f.impl->pickups->drawn[std::size_t(f.impl->frame_slot) & 1], 1u);
}

// With the pickup log on, the pass names each placed instance once per frame.
TEST(PickupsPlug, TheLogNamesThePlacedPotionOnlyWhenAsked) {
    for (const bool logged : {false, true}) {
        // Names the round in a failure message, since both run through the same checks.
        SCOPED_TRACE(logged ? "log 1" : "log off");
        PickupFrame f;
        if (logged) f.env.values["QEL_SCENE_PICKUP_FX_LOG"] = "1";
        f.make();
        ASSERT_NE(f.impl->pickups, nullptr);
        f.item("GROWPOT");
        std::size_t first = 0;
        testing::internal::CaptureStderr();
        f.render(false, first);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string at = "pickup fx at: t 3.0000 GROWPOT px ";
        const std::size_t found = err.find(at);
        if (!logged) {
            EXPECT_EQ(found, std::string::npos) << err;
            continue;
        }
        ASSERT_NE(found, std::string::npos) << err;
        // Searching on from just past the first hit shows that there is no second line.
        EXPECT_EQ(err.find(at, found + 1), std::string::npos) << "one line for the one instance";
    }
}

TEST(PickupsPlug, AKeptDrawStaysUnderTheEffect) {
    PickupFrame f;
    f.make();
    // MULTIICON is a style whose own draw is kept, unlike GROWPOT: both squares are still drawn
    // and the instance carries 1 where the growth potion has 0.
    f.item("MULTIICON");
    std::size_t first = 0;
    const auto calls = f.render(false, first);
    EXPECT_EQ(f.scene_draws(calls, first), 2u);
    EXPECT_GE(first_at(calls, first, "draw 12 x1"), 0);
    ASSERT_EQ(f.impl->pickups->instances.size(), 1u);
    EXPECT_EQ(f.impl->pickups->instances[0].kind_seed[2], 1.0f);
}

TEST(PickupsPlug, AHubKeyPlacedThisFrameGetsItsSparkle) {
    PickupFrame f;
    f.make();
    scene::Mat34 key = {1, 0, 0, 0, 2, 0, 0, 0, 1, 4, -1, 12};  // two units tall
    // Has to be called before render(). The guest table holds no item, so the one instance can
    // only come from this key.
    f.impl->note_hub_key(key, 'C');
    std::size_t first = 0;
    auto calls = f.render(false, first);
    ASSERT_EQ(f.impl->pickups->instances.size(), 1u);
    const effects::PickupFxGpuInst& inst = f.impl->pickups->instances[0];
    EXPECT_EQ(inst.kind_seed[0], 16.0f);
    // The letter sets the seed: C is the third, index 2, which gives 2 x 0.0909 + 0.05 = 0.2318.
    EXPECT_FLOAT_EQ(inst.kind_seed[1], 2 * 0.0909f + 0.05f);
    // The key's Y axis is 2 long, so its height scales both values: the centre is at -1 + 1.12 =
    // 0.12 and the radius is 1.5.
    EXPECT_FLOAT_EQ(inst.pos_rad[1], -1 + 0.56f * 2);
    EXPECT_FLOAT_EQ(inst.pos_rad[3], 0.75f * 2);
    EXPECT_FLOAT_EQ(inst.mo[2], 12.0f) << "the plain view leaves the world matrix as it is";
    EXPECT_GE(first_at(calls, first, "draw 12 x1"), 0);
    // The list is the frame's: the next frame has no key.
    calls = f.render(false, first);
    EXPECT_TRUE(f.impl->pickups->instances.empty());
    EXPECT_EQ(first_at(calls, first, "draw 12"), -1);
}

TEST(PickupsPlug, APotionsModelEffectAndGlintSitOnItsPropModel) {
    PickupFrame f;
    // The pack's model stands for the red potion's small card.
    props::test::PackModel model = props::test::pyramid("POT_RED");
    model.flags = props::prop_flags::kSmallCard;
    // Overwrites the pack that the constructor wrote, at the same path, and so must be done before
    // make() loads it.
    props::test::write_bytes(f.env.values["QEL_SCENE_PROPS_PACK"], props::test::pack_bytes(1, {model}));
    f.make();
    auto card = test::square_mesh(1.0f, test::kRedTexture, 255);
    card->stream_type = 9;
    // Replaces the square that make() stored under this id. The new one has stream type 9, so that
    // it can be taken for the small card the pack's model stands for.
    f.impl->resources->adopt_mesh(kMesh, std::move(card));
    f.item("POT_RED");
    std::size_t first = 0;
    const auto calls = f.render(false, first);
    // The potion pulse (kind 18) and the glint (16), sorted by kind; no
    // style effect (the row's kind is a model effect's).
    const auto& insts = f.impl->pickups->instances;
    // Indices 0 and 1 below rely on the sort by kind: the glint is built after the pulse but comes
    // first in the list.
    ASSERT_EQ(insts.size(), 2u);
    EXPECT_EQ(insts[0].kind_seed[0], 16.0f);
    EXPECT_EQ(insts[1].kind_seed[0], 18.0f);
    EXPECT_EQ(insts[1].c0[3], 0.0f) << "the row's variant";
    EXPECT_EQ(insts[0].c0[3], 2.0f) << "the sparkle row's variant (potions)";
    // Both placed by the prop library's placement of the model: the same
    // axes, the model standing near the card.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(insts[0].my[a], insts[1].my[a]);
    EXPECT_GT(insts[0].c1[3], 0.0f) << "the placed model's height";
    // The model is placed near the card at z = 20 but needn't stand exactly on it, hence the wide
    // tolerance.
    EXPECT_NEAR(insts[0].mo[2], 20.0f, 3.0f);
    EXPECT_EQ(f.scene_draws(calls, first), 2u) << "a model effect keeps the game's draw";
    std::size_t draws = 0;
    // Adds one for each matching call; with a single instance per kind, the draws are both x1.
    for (std::size_t i = first; i < calls.size(); ++i) draws += calls[i].text.starts_with("draw 12 x1");
    EXPECT_EQ(draws, 2u) << "one draw per kind";
}

TEST(PickupsPlug, TheOnlyFilterAndTheMask) {
    PickupFrame f;
    // The filter works on the instances and not on the item: the potion's effect is dropped, yet
    // its square stays hidden.
    f.env.values["QEL_SCENE_PICKUP_FX_ONLY"] = "FX_SPARKLE";
    f.make();
    f.item("GROWPOT");
    std::size_t first = 0;
    auto calls = f.render(true, first);
    EXPECT_EQ(first_at(calls, first, "draw 12"), -1) << "only glints asked for";
    EXPECT_EQ(f.scene_draws(calls, first), 1u) << "the potion's own draw stays left out";
    EXPECT_EQ(first_at(calls, first, "draw 6 x"), -1) << "nothing drawn, nothing for the mask";

    // A second fixture without the filter, as the variable is read when the renderer is made.
    PickupFrame g;
    g.make();
    g.item("GROWPOT");
    calls = g.render(true, first);
    const std::ptrdiff_t mask_bind =
        first_at(calls, first, "set_render_targets h" + std::to_string(g.mask_heap.id) + "[0]");
    // The mask's own heap id tells this bind from those of the scene and of the caller's targets.
    ASSERT_GE(mask_bind, 0);
    // Six vertices are one quad: the mask gets the effect's quad without the light pool's.
    const std::ptrdiff_t mask_draw = first_at(calls, std::size_t(mask_bind), "draw 6 x1");
    EXPECT_GT(mask_draw, mask_bind) << "the instance into the mask after the delivery";
    EXPECT_GT(mask_draw, first_at(calls, first, "draw 12 x1"));
}

TEST(PickupsPlug, TheStampsAreResolvedInEveryFrame) {
    PickupFrame f;
    // Set before make(), so that the device has timestamps to offer when the pickups create their
    // heap.
    f.device.set_timestamp_step(1000);
    f.make();
    ASSERT_TRUE(f.impl->pickups->gpu->timestamps());
    // The round without items runs first on the same renderer, since the item would stay in the
    // guest table afterwards.
    for (const bool items : {false, true}) {
        if (items) f.item("GROWPOT");
        std::size_t first = 0;
        const auto calls = f.render(false, first);
        // The pickups' heap is resolved last; both of its stamps were
        // written this frame (back to back without items, round the pass
        // with them).
        std::ptrdiff_t resolve = -1;
        // Each hit overwrites the one before, so the frame's last resolve is left.
        for (std::size_t i = first; i < calls.size(); ++i)
            if (calls[i].op == "resolve_timestamps") resolve = std::ptrdiff_t(i);
        ASSERT_GE(resolve, 0);
        const std::string& line = calls[std::size_t(resolve)].text;  // "resolve_timestamps qN[0+2] -> ..."
        // The text before the heap's name, "resolve_timestamps " with its space, is 19 characters
        // long; the name runs from there up to the bracket.
        const std::string heap = line.substr(19, line.find('[') - 19);
        const std::ptrdiff_t s0 = first_at(calls, first, "write_timestamp " + heap + "[0]");
        const std::ptrdiff_t s1 = first_at(calls, first, "write_timestamp " + heap + "[1]");
        ASSERT_GE(s0, 0) << heap;
        ASSERT_GT(s1, s0);
        EXPECT_LT(s1, resolve);
        // With an item, the pass's own calls stand between the two stamps, so they can't be
        // neighbours.
        EXPECT_EQ(s1 == s0 + 1, !items) << "back to back only when nothing was drawn between";
        // The frame keeps stamps in a heap of its own, and finding that one here would prove
        // nothing about the pickups.
        EXPECT_NE(heap, "q" + std::to_string(f.impl->queries.id)) << "not the frame's own heap";
    }
}

TEST(PickupsPlug, TheGpuTimeIsReadWithTheTimingOption) {
    PickupFrame f;
    f.device.set_timestamp_step(1000);
    f.env.values["QEL_SCENE_PICKUP_FX_LOG"] = "1";
    RenderOptions o = small_options();
    // make() has no way to pass this option, so its setup is repeated here with the renderer made
    // from `o`.
    o.synchronous = 1;
    f.impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&f.device}, f.env.lookup());
    const auto red = test::solid(4, 4, 0xE02010FFu);
    SceneResources& r = *f.impl->resources;
    r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
    r.adopt_mesh(kMesh, test::square_mesh(1.0f, test::kRedTexture, 255));
    f.item("GROWPOT");
    testing::internal::CaptureStderr();
    std::size_t first = 0;
    // Sixty frames fill exactly one timing window, so a single frame without a measured time would
    // leave the line unprinted.
    for (int i = 0; i < 60; ++i) f.render(false, first);
    const std::string err = testing::internal::GetCapturedStderr();
    // The measured time itself isn't compared, only that the line has the one effect and the full
    // window.
    EXPECT_NE(err.find("pickup fx: 1 effects, GPU "), std::string::npos) << err;
    EXPECT_NE(err.find("(mean of 60)"), std::string::npos) << err;
}

}  // namespace
}  // namespace qel::scene_render
