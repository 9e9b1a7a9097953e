// The HD movie frame in a frame on the recording device: a movie-picture blit
// draws with the overlay's picture (copied into the one movie texture); the
// same picture again uploads nothing, a new picture of the same size refills
// the same texture, a new size makes a new one; a path outside "movies/", a
// short picture, a refused hook or another blit class keep the game's
// texture; a cache flush makes the texture anew.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/core/solid_disk.h"

namespace qel::scene_render {
namespace {

using test::small_options;

// Texture set 5, picture 0x12 of a movie: 16 x 8 texels of one colour.
constexpr std::uint32_t kMovieTexture = 0x00050012u;
constexpr std::uint32_t kPath = 0x80300000u;

class MovieDisk final : public test::SolidDisk {
public:
    MovieDisk() : SolidDisk({{kMovieTexture, 16, 8, 0x2060C0FFu}}) {}
};

// A picture of `w` x `h` whose texels count up from `seed`.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<std::uint8_t> p(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t(seed + i);
    return p;
}

struct MovieFrameScene {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    MovieDisk disk;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);
    // What the overlay hands: its picture, serial and answer; the calls.
    std::vector<std::uint8_t> pixels = picture(4, 2, 1);
    std::uint32_t width = 4, height = 2;
    std::int32_t serial = 7;
    bool answer = true;
    std::vector<std::string> asked;

    MovieFrameScene() {
        impl = std::make_unique<SceneRenderer::Impl>(small_options(), DeviceBinding{&device}, env.lookup(), &disk);
        impl->movie_hook = [this](const char* name, int number, rules::MovieFrame& out) {
            asked.push_back(std::string(name) + "#" + std::to_string(number));
            out.pixels = std::make_shared<const std::vector<std::uint8_t>>(pixels);
            out.width = width;
            out.height = height;
            out.serial = serial;
            return answer;
        };
        path("movies/attract");
        blit(2);
    }
    void path(const std::string& p) {
        const std::uint32_t slot = 3, table = rules::kMovieTable + 40 * slot;
        std::memcpy(&ram[rules::kMovieSlotWord], &slot, 4);
        std::memcpy(&ram[table], &kPath, 4);
        std::memset(&ram[kPath & 0x7FFFFF], 0, 64);
        std::memcpy(&ram[kPath & 0x7FFFFF], p.c_str(), p.size());
    }
    void blit(std::uint8_t kind) {
        scene::BlitRecord b;
        b.texture = kMovieTexture;
        b.kind = kind;
        b.x = 0;
        b.y = 0;
        b.w = 512;
        b.h = 384;
        b.params[2] = 1.0f;
        b.params[4] = 1.0f;
        b.word_48 = 0xFFFFFFFFu;
        frame.blits = {b};
    }
    void render() {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        impl->render(req, caller.views, nullptr);
        impl->wait();
        EXPECT_EQ(impl->stats.blits, 1u);
    }
    // The movie textures made so far and the live one's texels.
    std::vector<gpu::Resource> movie_textures() {
        std::vector<gpu::Resource> out;
        for (std::uint32_t id = 1; id < 8192; ++id) {
            try {
                if (device.texture_desc(gpu::Resource{id}).name == "HD movie frame") out.push_back(gpu::Resource{id});
            } catch (const std::exception&) {
            }
        }
        return out;
    }
    // The texture in the movie texture's slot.
    gpu::Resource current() {
        return device.descriptor(impl->resources->textures().host().srv, impl->movie_slot.tex().srv);
    }
    std::size_t copies_into(gpu::Resource texture) {
        std::size_t n = 0;
        for (const std::string& line : device.executed_lines("copy_buffer_to_texture_level"))
            if (line.find("level r" + std::to_string(texture.id) + "[0]") != std::string::npos) ++n;
        return n;
    }
};

TEST(MovieFrame, AMoviePictureBlitDrawsWithTheOverlaysPictureInTheMovieTexture) {
    MovieFrameScene s;
    s.render();
    ASSERT_EQ(s.asked, std::vector<std::string>{"attract#18"}) << "the name after movies/, the frame from the id";
    const std::vector<gpu::Resource> made = s.movie_textures();
    ASSERT_EQ(made.size(), 1u);
    const gpu::TextureDesc& desc = s.device.texture_desc(made[0]);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(desc.height, 2u);
    EXPECT_EQ(desc.format, gpu::Format::r8g8b8a8_unorm);
    EXPECT_EQ(s.device.texture_bytes(made[0]), s.pixels);
    EXPECT_EQ(s.device.state_of(made[0]), gpu::state::pixel_shader_resource);
    const Tex& tex = s.impl->movie_slot.tex();
    EXPECT_TRUE(tex.valid && tex.opaque);
    EXPECT_EQ(s.device.descriptor(s.impl->resources->textures().host().srv, tex.srv).id, made[0].id);
    EXPECT_EQ(s.impl->movie_state.serial, 7);
    EXPECT_EQ(s.impl->movie_state.name, "attract");
}

TEST(MovieFrame, TheSamePictureUploadsOnceANewOneRefillsANewSizeMakesANewTexture) {
    MovieFrameScene s;
    s.render();
    const std::uint32_t slot = s.impl->movie_slot.tex().srv;
    s.render();  // the same serial: nothing uploaded
    std::vector<gpu::Resource> made = s.movie_textures();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(s.copies_into(made[0]), 1u);

    s.serial = 8;
    s.pixels = picture(4, 2, 90);
    s.render();  // a new picture of the same size: the same texture, refilled
    made = s.movie_textures();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(s.copies_into(made[0]), 2u);
    EXPECT_EQ(s.device.texture_bytes(made[0]), s.pixels);
    EXPECT_EQ(s.impl->movie_slot.tex().srv, slot) << "no new slot for a refill";

    s.serial = 9;
    s.width = 8;
    s.pixels = picture(8, 2, 30);
    s.render();  // a new size: a new texture
    const gpu::Resource wide = s.current();
    EXPECT_NE(wide.id, made[0].id);
    EXPECT_EQ(s.device.texture_desc(wide).width, 8u);
    EXPECT_EQ(s.device.texture_desc(wide).name, "HD movie frame");
    EXPECT_EQ(s.device.texture_bytes(wide), s.pixels);
    EXPECT_EQ(s.impl->movie_state.width, 8u);
}

TEST(MovieFrame, WithoutAUsablePictureTheBlitKeepsTheGamesTexture) {
    struct Case {
        const char* what;
        const char* path;
        std::uint8_t kind;
        bool answer;
        std::size_t bytes;  // of the 4 x 2 picture's 32
        bool asked;
    };
    const Case cases[] = {
        {"a path outside movies/", "pictures/attract", 2, true, 32, false},
        {"exactly movies/", "movies/", 2, true, 32, false},
        {"a refused hook call", "movies/attract", 2, false, 32, true},
        {"a short picture", "movies/attract", 2, true, 31, true},
        {"a plain blit", "movies/attract", 0, true, 32, false},
        {"the designated picture", "movies/attract", 3, true, 32, false},
    };
    for (const Case& c : cases) {
        MovieFrameScene s;
        s.path(c.path);
        s.blit(c.kind);
        s.answer = c.answer;
        s.pixels.resize(c.bytes);
        s.render();
        EXPECT_EQ(s.asked.size(), c.asked ? 1u : 0u) << c.what;
        EXPECT_TRUE(s.movie_textures().empty()) << c.what;
        EXPECT_FALSE(s.impl->movie_state.exists) << c.what;
    }
}

TEST(MovieFrame, ACacheFlushMakesTheMovieTextureAnew) {
    MovieFrameScene s;
    s.render();
    ASSERT_EQ(s.movie_textures().size(), 1u);
    const gpu::Resource first = s.current();
    s.impl->flush_caches();
    EXPECT_FALSE(s.impl->movie_state.exists) << "the flush resets the movie state";
    s.render();  // the same picture, but the slot was handed out again
    const gpu::Resource again = s.current();
    EXPECT_NE(again.id, first.id);
    EXPECT_EQ(s.device.texture_desc(again).name, "HD movie frame");
    EXPECT_EQ(s.device.texture_bytes(again), s.pixels);
}

}  // namespace
}  // namespace qel::scene_render
