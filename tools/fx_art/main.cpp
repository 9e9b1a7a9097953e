// qel_fx_art FOLDER: writes "decals.png" and "particles.png" into FOLDER
// (made when missing). Exit status 1 with a line on standard error when a
// picture cannot be written.
#include <cstdio>
#include <string>

#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/renderer/effects/special_fx/layers/assets/effect_art.h"

namespace {

// Both pictures are made in memory before the first is written. Each is then repacked from four
// bytes per pixel into one 32-bit word per pixel and handed to the PNG writer. The first failed
// write ends the run, so an earlier picture may already be in the folder.
qel::previews::Image packed(const qel::spfx::Image& image) {
    qel::previews::Image out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.resize(std::size_t(image.width) * image.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const std::uint8_t* p = &image.pixels[i * 4];
        // Shifting fixes the layout whatever the host's byte order: byte 0 lands in the low eight
        // bits, so bytes 10 20 30 FF (hexadecimal) give 0xFF302010.
        out.pixels[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qel_fx_art FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* file;
        qel::spfx::Image image;
    } pictures[] = {{"decals.png", qel::spfx::decal_art()}, {"particles.png", qel::spfx::particle_art()}};
    for (const auto& p : pictures) {
        const std::string path = folder + "/" + p.file;
        if (!qel::previews::write_png(path, packed(p.image))) {
            std::fprintf(stderr, "qel_fx_art: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
