// GPU Voodoo renderer: the back end's three frame contexts. Each has an
// upload list (texture copies) and a draw list, four persistently mapped
// upload buffers (vertices, plane records, constants, texture staging) and
// the fence value of its last submission. Recording rotates over them, so
// the CPU fills one context while the GPU still reads the other two; it
// waits only when the context it comes back to is still in flight, or when
// an operation needs the GPU idle. Resources that submitted work may still
// read are retired here and released once that work has finished.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/gpu/device/device.h"

namespace qel::gpu {

struct FrameContextSizes {
    uint64_t vertex_bytes = 0;
    uint64_t plane_bytes = 0;
    uint64_t constant_bytes = 0;
    uint64_t staging_bytes = 0;
};

struct FrameContext {
    std::unique_ptr<CommandList> upload_list;
    std::unique_ptr<CommandList> draw_list;
    Resource vertices, planes, constants, staging;
    uint8_t* vertex_memory = nullptr;
    uint8_t* plane_memory = nullptr;
    uint8_t* constant_memory = nullptr;
    uint8_t* staging_memory = nullptr;
    uint64_t fence_value = 0;  // 0: never submitted
};

class FrameContexts {
public:
    static constexpr uint32_t kContexts = 3;

    // Bounded waits of `wait_ms`: one that expires throws DeviceLost.
    FrameContexts(Device& device, const FrameContextSizes& sizes, uint32_t wait_ms);
    // Waits for idle (ignoring failures), releases what is retired and the
    // contexts' buffers.
    ~FrameContexts();
    FrameContexts(const FrameContexts&) = delete;
    FrameContexts& operator=(const FrameContexts&) = delete;

    // The current context, opened for recording: when it is still in flight
    // this waits for its fence (counted) before its lists are reset.
    FrameContext& current();
    uint32_t index() const { return index_; }
    // Bytes used in the current context's staging buffer, and whether its
    // upload list holds recorded copies.
    uint64_t staging_offset = 0;
    bool uploads_pending = false;

    // Closes and executes the current context's upload list (when it holds
    // copies) and then its draw list (closed by the caller), signals, and
    // moves to the next context without waiting for it.
    void submit_current();
    // Signals the next fence value after the work queued so far.
    uint64_t signal();
    // Waits until the fence reaches `value` (counted when it has not).
    void wait_for(uint64_t value, const char* step);
    void wait_idle(const char* step);
    // Immediate work: waits for idle, records `record` on a list of its own,
    // executes it alone and waits for idle again.
    void immediate(const std::function<void(CommandList&)>& record, const char* step);

    // `release` runs once everything submitted so far has finished.
    void retire(std::function<void()> release);
    // Runs the releases whose work has finished.
    void collect();
    // Waits for idle and runs every release (ignoring a failed wait).
    void release_all();

    Fence fence() const { return fence_; }
    uint64_t gpu_waits() const { return gpu_waits_; }
    const FrameContextSizes& sizes() const { return sizes_; }

private:
    void open(FrameContext& context);

    Device& device_;
    FrameContextSizes sizes_;
    uint32_t wait_ms_;
    Fence fence_;
    uint64_t last_fence_ = 0;
    uint64_t gpu_waits_ = 0;
    FrameContext contexts_[kContexts];
    uint32_t index_ = 0;
    bool open_ = false;  // the current context's upload list is reset for recording
    std::unique_ptr<CommandList> immediate_list_;
    struct Retired {
        uint64_t fence_value;
        std::function<void()> release;
    };
    std::vector<Retired> retired_;
};

}  // namespace qel::gpu
