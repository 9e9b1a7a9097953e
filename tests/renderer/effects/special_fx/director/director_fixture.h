// A small scene for the director's tests: a camera looking down +z from the
// origin onto a 1024 x 768 viewport, four hero seats, and builders for draws
// and classifications.
#pragma once

#include <array>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx::test {

// View space equals world space; x/z = ±1 spans the width, y/z = ±1 the height.
inline SpfxView make_view(float time) {
    SpfxView v;
    v.proj_x = 256.0f;
    v.proj_y = 192.0f;
    v.proj_off_x = 256.0f;
    v.proj_off_y = 192.0f;
    v.width = 1024;
    v.height = 768;
    v.near = 1.0f;
    v.time = time;
    return v;
}

inline DrawInput make_draw(std::uint32_t node, std::uint32_t piece, std::array<float, 3> pos, float radius = 0.2f,
                           float intensity = 1.0f) {
    DrawInput d;
    d.node = node;
    d.model = 1;
    d.tex = 100 + piece;
    d.piece = piece;
    d.add = 1;
    d.pos[0] = pos[0];
    d.pos[1] = pos[1];
    d.pos[2] = pos[2];
    d.radius = radius;
    d.intensity = intensity;
    return d;
}

inline ClassResult make_class(Category category, std::uint8_t weight, std::uint16_t entry) {
    ClassResult c;
    c.active = 1;
    c.category = static_cast<std::uint8_t>(category);
    c.weight = weight;
    c.entry = entry;
    return c;
}

inline SpfxHero make_hero(std::int8_t cls, std::array<float, 3> centre, float height = 2.0f) {
    SpfxHero h;
    h.active = 1;
    h.cls = cls;
    h.slot = cls;
    h.height = height;
    for (int c = 0; c < 3; ++c) {
        h.centre[c] = centre[c];
        h.feet[c] = centre[c];
    }
    h.feet[1] -= height * 0.5f;
    return h;
}

// A director with no environment, its heroes, and a clock for the scene time.
struct Scene {
    std::unique_ptr<SpfxCore> core;
    std::array<SpfxHero, 4> heroes{};
    std::uint64_t frame = 1;
    float time = 10.0f;
    std::FILE* sink = nullptr;

    explicit Scene(std::uint8_t high = 0, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        core = std::make_unique<SpfxCore>([] { return 0.0; });
        core->set_color_log(nullptr);
        sink = std::tmpfile();
        core->set_log_stream(sink);
        core->configure(high, true, true, read_spfx_switches([env](const char* name) -> const char* {
                            for (const auto& [k, v] : env) {
                                if (k == name) return v.c_str();
                            }
                            return nullptr;
                        }));
    }
    ~Scene() {
        if (sink != nullptr) std::fclose(sink);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void begin() { core->begin(make_view(time), heroes.data(), frame); }
    // One whole frame over the given draws, then the clock steps by dt.
    const SpfxFrame& run(const std::vector<std::pair<DrawInput, ClassResult>>& draws, float dt = 1.0f / 60.0f) {
        begin();
        for (const auto& [d, c] : draws) core->add(d, c);
        core->finish();
        ++frame;
        time += dt;
        return core->frame();
    }
    // Everything the director printed so far.
    std::string log() const {
        std::fflush(sink);
        std::string text;
        std::rewind(sink);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0) text.append(buf, n);
        return text;
    }
};

}  // namespace qel::spfx::test
