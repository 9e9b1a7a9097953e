// The broken-barrel scan before the objects and the object pass leaving out
// the explosion puffs drawn over a barrel that just broke, on the recording
// device with a guest object table holding one broken barrel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

// The set number sits in the upper 16 bits and the index within the set in the lower, so
// kExplosion is 0x70001. The indexes must match the order of the names returned for set 7 below: 0
// is WOOD01, 1 is EXPLBIG3.
constexpr std::uint32_t kWood = (7u << 16) | 0, kExplosion = (7u << 16) | 1;

// Names for set 7 only; the textures themselves are adopted.
class NamedSet final : public TextureSupply {
public:
    // The supply hands out no texels: this, read and load all refuse, so a texture can be drawn
    // only if the scene adopted it beforehand.
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        if (set != 7) return {};
        return {"WOOD01", "EXPLBIG3"};
    }
};

// Member order matters here: impl holds pointers to device and names, so it is declared after both
// and destroyed before them.
struct BarrelScene {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    NamedSet names;
    test::FakeEnvironment env;
    std::filesystem::path path;
    std::unique_ptr<SceneRenderer::Impl> impl;
    effects::testing::GuestTables guest;
    scene::SceneFrame frame;

    explicit BarrelScene(RenderOptions o = test::small_options()) {
        // The process id keeps test processes running at the same time from sharing one log file.
        path = std::filesystem::temp_directory_path() / ("qel_barrel_audit_" + std::to_string(::getpid()) + ".txt");
        // Set before the renderer is built, since its constructor is handed the lookup over these
        // values.
        env.values["QEL_SCENE_AUDIT"] = path.string();
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup(), &names);
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        for (std::uint32_t id : {kWood, kExplosion})
            impl->resources->adopt_texture(id, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0,
                                           -1, 0);
        // The two meshes are the same size and differ only in texture, so the explosion and the
        // wood placed at one spot can be told apart only by that.
        impl->resources->adopt_mesh(0x80100000u, test::square_mesh(0.5f, kExplosion));
        impl->resources->adopt_mesh(0x80100100u, test::square_mesh(0.5f, kWood));
        // A broken barrel (subtype 43, flags bit 0) at world (1, 0, 10).
        const std::uint32_t def = guest.definition(2, 43, "BARREL");
        guest.object(0, def, 1, 0, 0, 0, 1, 0);
        // The barrel is 1 unit from the explosion and the wood at x = 0, and 19 units from the
        // explosion at x = 20.
        guest.put3(guest.record(0) + 0x48, 1.0f, 0.0f, 10.0f);
        // An explosion over the barrel, one 20 units away, wood over the barrel.
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 10));
        frame.objects.push_back(test::object_at(0x80200040u, 0x80100000u, 20, 0, 10));
        frame.objects.push_back(test::object_at(0x80200080u, 0x80100100u, 0, 0, 10));
        frame.draw_order = {0, 1, 2};
    }
    ~BarrelScene() { std::filesystem::remove(path); }
    void render() {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = guest.ram();
        req.values.time = 1.0f;
        impl->render(req, caller.views, nullptr);
    }
    // Reads the whole log while the renderer is still alive; a file that can't be opened gives an
    // empty string.
    std::string audit_text() const {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST(BarrelsPlug, TheExplosionPuffOverABrokenBarrelIsLeftOutAndOthersAreDrawn) {
    BarrelScene s;
    if (!s.impl->audit.on()) GTEST_SKIP() << "the audit log is named by another variable";
    s.render();
    EXPECT_EQ(s.impl->broken_barrels.barrels().size(), 1u);
    // Three objects less the one suppressed puff. The count takes in every indexed draw of the
    // frame, not just those of the objects.
    EXPECT_EQ(s.device.executed_lines("draw_indexed").size(), 2u) << "the far explosion and the wood";
    const std::string text = s.audit_text();
    // The lines are matched by node address, which shows that the near puff went and the far one
    // stayed; the draw count alone could not tell which.
    EXPECT_NE(text.find("B 80200000 0 13 EXPLBIG3 wood_barrel_puff_suppressed"), std::string::npos) << text;
    EXPECT_NE(text.find("B 80200040 0 13 EXPLBIG3 drawn"), std::string::npos) << text;
}

TEST(BarrelsPlug, TheExactPathNeitherScansNorLeavesAnythingOut) {
    RenderOptions o = test::small_options();
    o.exact565 = 1;
    BarrelScene s(o);
    s.render();
    EXPECT_TRUE(s.impl->broken_barrels.barrels().empty());
    // The puff that the other test sees left out is drawn here too, from the same scene.
    EXPECT_EQ(s.device.executed_lines("draw_indexed").size(), 3u);
}

}  // namespace
}  // namespace qel::scene_render
