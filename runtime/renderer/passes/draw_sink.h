// DrawSink: what the frame passes bind and draw, as a narrow interface
// between the passes and the command list. The renderer's core implements it
// over its command list; DrawRecorder keeps every call as a record, which
// tests read.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/gpu/device/types.h"

namespace qel::scene_render {

class DrawSink {
public:
    virtual ~DrawSink() = default;
    virtual void set_pipeline(gpu::Pipeline pipeline) = 0;
    // Root parameter 0 at slot `slot` of the frame's draw-constant ring.
    virtual void bind_draw_constants(std::uint32_t slot) = 0;
    // A descriptor table root parameter (2, 3 or 5) at a shader-visible
    // heap index.
    virtual void bind_table(std::uint32_t root_parameter, std::uint32_t index) = 0;
    // The frame's upload vertex ring as vertex buffer 0 (stride 44).
    virtual void bind_upload_vertices() = 0;
    // The static mesh vertices as vertex buffer 0 (stride 44).
    virtual void bind_static_vertices() = 0;
    // One instance of `count` vertices from vertex `first` of the bound buffer.
    virtual void draw(std::uint32_t first, std::uint32_t count) = 0;
    // One instance of `count` indices of the shared index buffer from
    // `first_index` on, each added to `base_vertex`.
    virtual void draw_indexed(std::uint32_t first_index, std::uint32_t count, std::int32_t base_vertex) = 0;
    // Copies the colour target into its read copy (the exact path's
    // destination read), with the state changes around it.
    virtual void copy_destination() = 0;
};

enum class SinkCall : std::uint8_t {
    pipeline,
    constants,
    table,
    bind_vertices,
    draw,
    copy_destination,
    bind_static,
    draw_indexed
};

struct SinkRecord {
    SinkCall call{};
    std::uint32_t a = 0;  // pipeline id, slot, root parameter, first vertex or first index
    std::uint32_t b = 0;  // descriptor index, vertex count or index count
    std::int32_t c = 0;   // base vertex
    bool operator==(const SinkRecord&) const = default;
};

class DrawRecorder final : public DrawSink {
public:
    void set_pipeline(gpu::Pipeline pipeline) override { records.push_back({SinkCall::pipeline, pipeline.id, 0}); }
    void bind_draw_constants(std::uint32_t slot) override { records.push_back({SinkCall::constants, slot, 0}); }
    void bind_table(std::uint32_t root_parameter, std::uint32_t index) override {
        records.push_back({SinkCall::table, root_parameter, index});
    }
    void bind_upload_vertices() override { records.push_back({SinkCall::bind_vertices, 0, 0}); }
    void bind_static_vertices() override { records.push_back({SinkCall::bind_static, 0, 0}); }
    void draw(std::uint32_t first, std::uint32_t count) override { records.push_back({SinkCall::draw, first, count}); }
    void draw_indexed(std::uint32_t first_index, std::uint32_t count, std::int32_t base_vertex) override {
        records.push_back({SinkCall::draw_indexed, first_index, count, base_vertex});
    }
    void copy_destination() override { records.push_back({SinkCall::copy_destination, 0, 0}); }

    // The records of one kind, in order.
    std::vector<SinkRecord> of(SinkCall call) const;
    void clear() { records.clear(); }

    std::vector<SinkRecord> records;
};

}  // namespace qel::scene_render
