// GPU Voodoo renderer: the renderer thread's own model of the Voodoo2 (one
// FBI, two TMUs), fed the recorded register stream. It keeps the register
// files, texture memories and derived drawing state, and turns triangle,
// fast-fill, texture and frame-buffer commands into Backend calls.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/graphics/glide/packet_decoder.h"
#include "runtime/gpu/voodoo/backend.h"

namespace qel::gpu {

class VoodooState {
public:
    struct Cached {
        uint64_t validated_at = 0;
        uint64_t table_generation = 0;
        TextureBinding binding;
    };

    struct Tmu {
        std::array<uint32_t, 256> regs{};
        int64_t starts = 0, startt = 0, startw = 0, dsdx = 0, dtdx = 0, dwdx = 0, dsdy = 0, dtdy = 0, dwdy = 0;
        std::vector<uint8_t> memory;
        std::array<uint32_t, 256> palette{};
        std::array<uint32_t, 256> palette_argb{};
        std::array<std::array<uint32_t, 256>, 2> ncc{};
        uint8_t ncc_dirty[2] = {1, 1};
        uint64_t write_counter = 1;
        uint64_t table_generation = 1;
        std::vector<uint64_t> page_stamps;
        uint8_t regs_dirty = 1;
        uint32_t width_mask = 255, height_mask = 255, lod_mask = 511;
        std::array<uint32_t, 9> lod_offset{};
        std::unordered_map<uint64_t, Cached> cache;
    };

    // One setup vertex: x, y, z, wb, r, g, b, a, s0, t0, w0, s1, t1, w1.
    using SetupVertex = std::array<float, 14>;

    explicit VoodooState(Backend* backend = nullptr);

    // Power-on state (record kind 13); drops queued writes and a pending
    // checkpoint frame buffer.
    void reset();
    void set_backend(Backend* backend);
    Backend* backend() const { return backend_; }
    // The 13-word layout record; throws "short layout record".
    void set_layout(const uint32_t* words, uint64_t count);
    void set_init_enable(uint32_t value) { init_enable_ = value; }
    void write_register(uint32_t chips, uint32_t reg, uint32_t value);
    bool fill_draw_state(DrawState& ds) const;

    // Triangles, the setup unit, vertex packets and swaps.
    void triangle();
    void begin_triangle();
    void draw_triangle();
    void setup_and_draw_triangle();
    void vertex_packet(const uint32_t* words, uint64_t count);
    void swap(uint32_t value);

    // Texture memory and texture preparation.
    void write_texture(uint32_t address, uint32_t value);
    TextureBinding prepare_texture(unsigned tmu);

    // Linear frame-buffer writes and rasterizer checkpoints.
    void write_lfb(uint32_t address, uint32_t data, uint32_t mask);
    void flush_lfb();
    void restore_checkpoint(const uint32_t* words, uint64_t count);
    void flush_checkpoint_fb();

    // Read access for the renderer thread and tests.
    const std::array<uint32_t, 256>& fbi_regs() const { return fbi_regs_; }
    const Tmu& tmu(unsigned i) const { return tmus_[i & 1]; }
    uint32_t front_buffer() const { return front_buffer_; }
    uint32_t back_buffer() const { return back_buffer_; }
    uint32_t buffer_count() const { return buffer_count_; }
    uint32_t y_origin() const { return y_origin_; }
    uint32_t row_pixels() const { return row_pixels_; }
    uint32_t lfb_stride() const { return lfb_stride_; }
    uint64_t fog_generation() const { return fog_generation_; }
    const SetupVertex& setup_vertex(unsigned i) const { return setup_vertices_[i % 3]; }
    uint32_t setup_count() const { return setup_count_; }
    int64_t fbi_startw() const { return fbi_startw_; }

private:
    void recompute_texture(Tmu& t);
    void fastfill();
    void continue_vertex(const SetupVertex& v);
    SetupVertex setup_vertex_from_registers() const;
    void decode_ncc(Tmu& t, unsigned table);
    void send_fog_if_needed();

    Backend* backend_ = nullptr;
    // Checkpoint frame buffer not yet drawn.
    std::vector<uint8_t> checkpoint_fb_;
    std::array<uint32_t, 3> checkpoint_color_{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t checkpoint_aux_ = 0;

    glide::Decoder decoder_{glide::Limits{65536, 7}};
    glide::Packet packet_;
    std::array<uint32_t, 256> fbi_regs_{};
    int64_t fbi_startw_ = 0, fbi_dwdx_ = 0, fbi_dwdy_ = 0;
    std::array<Tmu, 2> tmus_;
    uint8_t fog_blend_[64] = {};
    uint8_t fog_delta_[64] = {};
    uint64_t fog_generation_ = 1;
    bool fog_sent_ = false;
    std::array<SetupVertex, 3> setup_vertices_{};
    uint32_t setup_count_ = 0;
    uint32_t init_enable_ = 0;
    uint32_t front_buffer_ = 0, back_buffer_ = 1, buffer_count_ = 2;
    uint32_t y_origin_ = 0;
    uint32_t row_pixels_ = 0;
    uint32_t lfb_stride_ = 10;

    std::vector<LfbPixel> raw_queue_;
    uint32_t raw_buffer_ = 0, raw_fbz_mode_ = 0;
    std::vector<LfbPixel> pipeline_queue_;
    DrawState pipeline_state_;
    uint32_t pipeline_lfb_mode_ = 0;
};

}  // namespace qel::gpu
