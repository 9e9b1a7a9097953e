// A game disk for the renderer tests whose pictures are each of one colour:
// a picture is described and read by its id at its size and is its own
// frame; a texture set has the names and model folder given (none
// otherwise), and the calls for names are counted.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/scene/scene_frame.h"
#include "tests/renderer/core/frame_scene.h"

namespace qel::scene_render::test {

class SolidDisk : public TextureSupply {
public:
    struct Picture {
        std::uint32_t id = 0;
        std::uint16_t width = 0, height = 0;
        std::uint32_t rgba = 0;  // its one colour, red in the high byte
    };
    struct Set {
        std::uint32_t set = 0;
        std::vector<std::string> names;
        std::string model_dir;
    };

    explicit SolidDisk(std::vector<Picture> pictures, std::vector<Set> sets = {})
        : pictures_(std::move(pictures)), sets_(std::move(sets)) {}

    bool describe(const scene::GuestRam&, std::uint32_t id, scene::TextureDesc& desc) override {
        const Picture* p = picture(id);
        if (p == nullptr) return false;
        desc = {};
        desc.id = id;
        desc.width = p->width;
        desc.height = p->height;
        return true;
    }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string&) override {
        return load(ram, id, image);
    }
    bool load(const scene::GuestRam&, std::uint32_t id, scene::Image& image) override {
        const Picture* p = picture(id);
        if (p == nullptr) return false;
        image.width = p->width;
        image.height = p->height;
        image.rgba = solid(p->width, p->height, p->rgba);
        return true;
    }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        ++asked;
        const Set* s = find_set(set);
        return s != nullptr ? s->names : std::vector<std::string>{};
    }
    std::string model_dir(const scene::GuestRam&, std::uint32_t set) override {
        const Set* s = find_set(set);
        return s != nullptr ? s->model_dir : std::string();
    }

    int asked = 0;  // the calls for a set's names

private:
    const Picture* picture(std::uint32_t id) const {
        for (const Picture& p : pictures_)
            if (p.id == id) return &p;
        return nullptr;
    }
    const Set* find_set(std::uint32_t set) const {
        for (const Set& s : sets_)
            if (s.set == set) return &s;
        return nullptr;
    }

    std::vector<Picture> pictures_;
    std::vector<Set> sets_;
};

}  // namespace qel::scene_render::test
