// The 2D pass's test fixture: blits at a place and size, services that
// describe textures by id (sizes, readiness, HUD keys, HD HUD art), and a
// pass over a draw recorder with its constant ring and vertex ring.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "runtime/renderer/passes/blit_pass.h"

namespace qel::scene_render::blit_test {

using scene::BlitRecord;

constexpr float kTol = 1e-3f;

inline BlitRecord blit_at(std::int32_t x, std::int32_t row, std::int32_t w, std::int32_t h, std::uint32_t tex = 1) {
    BlitRecord b;
    b.texture = tex;
    b.x = x;
    b.y = row;
    b.w = w;
    b.h = h;
    b.params[1] = 0;  // s0, s1, t0, t1
    b.params[2] = 1;
    b.params[3] = 0;
    b.params[4] = 1;
    return b;
}

// Textures by id: described sizes, readiness.
struct Services final : BlitServices {
    bool describe(std::uint32_t id, BlitTexels& out) override {
        const auto it = sizes.find(id);
        if (it == sizes.end()) return false;
        out = it->second;
        return true;
    }
    bool texture(std::uint32_t id, Tex& out) override {
        if (not_ready.count(id)) return false;
        out.valid = true;
        out.srv = id;
        out.width = sizes[id].width;
        out.height = sizes[id].height;
        if (const auto key = keys.find(id); key != keys.end()) out.hud_key = key->second;
        return true;
    }
    // HD HUD art by slot and the players' panel pictures: slot, width and
    // height of the art.
    struct Art {
        std::uint32_t srv = 0, width = 0, height = 0;
    };
    static bool art_of(const std::map<int, Art>& table, int key, Tex& out) {
        const auto it = table.find(key);
        if (it == table.end()) return false;
        out.valid = true;
        out.srv = it->second.srv;
        out.width = it->second.width;
        out.height = it->second.height;
        return true;
    }
    bool hud_art(int slot, Tex& out) override { return art_of(art, slot, out); }
    bool panel_picture(int player, Tex& out) override { return art_of(panels, player, out); }
    std::map<std::uint32_t, std::uint64_t> keys;
    std::map<int, Art> art;
    std::map<int, Art> panels;
    // The movie frame: slot `movie_srv` in place of the game's texture while
    // `movie_on`; the blits it was asked for.
    bool movie_texture(const BlitRecord& blit, const Tex& game, Tex& out) override {
        movie_asked.push_back(blit.texture);
        if (!movie_on) return false;
        out = game;
        out.srv = movie_srv;
        return true;
    }
    std::map<std::uint32_t, BlitTexels> sizes{{1, {64, 64, false}}, {16, {16, 16, false}}, {2, {64, 32, false}}};
    std::map<std::uint32_t, bool> not_ready;
    bool shop_lettering(const scene::SceneFrame&, std::vector<rules::ShopGlyph>& out, Tex& font) override {
        if (glyphs.empty()) return false;
        out = glyphs;
        font.valid = true;
        font.srv = 700;
        font.width = 1024;  // the 256 x 128 font at four times its size
        font.height = 512;
        return true;
    }
    std::vector<rules::ShopGlyph> glyphs;
    bool movie_on = true;
    std::uint32_t movie_srv = 900;
    std::vector<std::uint32_t> movie_asked;
};

struct Fixture {
    explicit Fixture(std::size_t ring_bytes = kVertexRingBytes)
        : constants(kDrawConstantRingBytes),
          vertices(ring_bytes),
          submitter({}, [](const DrawStateA&, const DrawSwitches&, const DrawModes&) { return gpu::Pipeline{1}; },
                    sink),
          ring(vertices.data(), vertices.size()),
          pass(submitter, sink, ring, services) {
        submitter.set_ring(constants.data());
        submitter.begin_frame();
        view.screen_depth = 2.0f;
        input.frame = &frame;
        input.view = &view;
    }
    const SceneVertex& vertex(std::uint32_t i) const {
        return *reinterpret_cast<const SceneVertex*>(vertices.data() + std::size_t{i} * kSceneVertexStride);
    }
    DrawConstants slot(std::uint32_t i) const {
        DrawConstants cb;
        std::memcpy(&cb, constants.data() + std::size_t{kDrawConstantSlot} * i, sizeof cb);
        return cb;
    }
    std::vector<std::byte> constants;
    std::vector<std::byte> vertices;
    DrawRecorder sink;
    DrawSubmitter submitter;
    VertexRing ring;
    Services services;
    BlitPass pass;
    scene::SceneFrame frame;
    ViewState view;
    BlitPassInput input;
};


// The texture-0 slots bound for the frame's draws.
inline std::vector<std::uint32_t> texture0_slots(const DrawRecorder& sink) {
    std::vector<std::uint32_t> slots;
    for (const SinkRecord& r : sink.of(SinkCall::table))
        if (r.a == scene_root::texture0) slots.push_back(r.b);
    return slots;
}

}  // namespace qel::scene_render::blit_test
