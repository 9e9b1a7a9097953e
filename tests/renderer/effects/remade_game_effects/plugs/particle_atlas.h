// A white "particles.png" in a scratch folder that QEL_SPFX_ASSETS names
// while the object lives, so the renderer's particle layer finds its atlas.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "tests/support/scratch_dir.h"

namespace qel::scene_render::test {

// Tie the object's life to the rendering that needs the atlas: the environment variable is
// process-wide, so two of these alive at once would share one value and the first to go would
// clear it for both.
class ParticleAtlas {
public:
    ParticleAtlas() : dir_("qel-spfx-particles") {
        std::vector<std::uint8_t> png;
        const std::vector<std::uint8_t> white(16 * 16 * 4, 255);
        // STBI_WRITE_NO_STDIO leaves out the library's own file writers, so the encoder hands its
        // bytes to this callback, which appends them because they may arrive in several pieces.
        stbi_write_png_to_func(
            [](void* out, void* data, int size) {
                auto* to = static_cast<std::vector<std::uint8_t>*>(out);
                auto* bytes = static_cast<std::uint8_t*>(data);
                to->insert(to->end(), bytes, bytes + size);
            },
            &png, 16, 16, 4, white.data(), 16 * 4);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the variable names its folder.
        std::ofstream(dir_.path() / "particles.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        ::setenv("QEL_SPFX_ASSETS", dir_.path().c_str(), 1);
    }
    ~ParticleAtlas() { ::unsetenv("QEL_SPFX_ASSETS"); }
    ParticleAtlas(const ParticleAtlas&) = delete;
    ParticleAtlas& operator=(const ParticleAtlas&) = delete;

private:
    qel::test::ScratchDir dir_;
};

}  // namespace qel::scene_render::test
