// A drawing back end for tests of the replayed Voodoo state: it keeps every
// call with its arguments and holds defined textures by key.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/gpu/voodoo/backend.h"

namespace qel::gpu::testing {

// One record layout serves every op, so the meaning of args depends on op: fastfill stores left,
// right, top, bottom; lfb_raw stores buffer and fbz_mode; lfb_pipeline stores its mode;
// latch_scanout stores buffer, first, last. Fields an op does not use keep their defaults.
struct BackendCall {
    std::string op;  // define_texture, set_fog_table, triangle, fastfill, lfb_raw, lfb_pipeline, reset
    DrawState state;
    TriangleSetup setup;
    uint64_t key = 0;
    uint32_t args[4] = {};
    std::vector<LfbPixel> pixels;
};

class FakeBackend : public Backend {
public:
    std::vector<BackendCall> calls;
    std::map<uint64_t, DecodedTexture> textures;
    std::vector<uint8_t> latched_dac;  // the DAC tables of the last scan-out latch (empty: none)

    size_t count(const std::string& op) const {
        size_t n = 0;
        for (const BackendCall& c : calls) n += c.op == op;
        return n;
    }
    // The pointers lead into calls, so the next recorded call may reallocate the vector and leave
    // them dangling. Read them before driving the back end further.
    std::vector<const BackendCall*> of(const std::string& op) const {
        std::vector<const BackendCall*> out;
        for (const BackendCall& c : calls)
            if (c.op == op) out.push_back(&c);
        return out;
    }

    void define_texture(uint64_t key, DecodedTexture&& texture) override {
        BackendCall c{"define_texture", {}, {}, key, {}, {}};
        calls.push_back(c);
        // emplace keeps the first texture for a key. Defining key 5 twice records two calls but
        // leaves the first texels in the map.
        textures.emplace(key, std::move(texture));
    }
    bool has_texture(uint64_t key) override { return textures.count(key) != 0; }
    // Only the fact of the call is kept; the table contents are not.
    void set_fog_table(const uint8_t*, const uint8_t*) override { calls.push_back({"set_fog_table", {}, {}, 0, {}, {}}); }
    void triangle(const DrawState& state, const TriangleSetup& setup) override {
        calls.push_back({"triangle", state, setup, 0, {}, {}});
    }
    void fastfill(const DrawState& state, uint32_t l, uint32_t r, uint32_t t, uint32_t b) override {
        calls.push_back({"fastfill", state, {}, 0, {l, r, t, b}, {}});
    }
    void lfb_raw(uint32_t buffer, uint32_t fbz_mode, const LfbPixel* pixels, uint64_t count) override {
        // The pixels are copied, so the caller may reuse its buffer after the call.
        calls.push_back({"lfb_raw", {}, {}, 0, {buffer, fbz_mode, 0, 0}, std::vector<LfbPixel>(pixels, pixels + count)});
    }
    void lfb_pipeline(const DrawState& state, uint32_t mode, const LfbPixel* pixels, uint64_t count) override {
        calls.push_back({"lfb_pipeline", state, {}, 0, {mode, 0, 0, 0}, std::vector<LfbPixel>(pixels, pixels + count)});
    }
    // Recorded only: textures, latched_dac and the earlier calls survive, so has_texture still
    // answers true for keys defined before.
    void reset() override { calls.push_back({"reset", {}, {}, 0, {}, {}}); }
    void set_dimensions(uint32_t w, uint32_t h) override { width_ = w, height_ = h; }
    std::vector<uint32_t> read_color(uint32_t) override { return {}; }
    uint32_t target_width() const override { return width_; }
    uint32_t target_height() const override { return height_; }
    void latch_scanout(uint32_t buffer, uint32_t first, uint32_t last, bool, const uint8_t* dac, uint32_t) override {
        calls.push_back({"latch_scanout", {}, {}, 0, {buffer, first, last, 0}, {}});
        // A null dac gives the empty range null to null, which clears the tables of an earlier
        // latch; otherwise 128 bytes are copied.
        latched_dac.assign(dac, dac == nullptr ? dac : dac + 128);
    }
    void read_scanout(uint32_t, uint32_t, std::vector<uint32_t>&) override {}
    void publish_scanout(uint32_t, uint32_t, uint64_t, uint64_t, uint64_t) override {}
    uint32_t scale() const override { return 1; }
    void finish() override {}
    std::string statistics() const override { return "fake"; }

private:
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace qel::gpu::testing
