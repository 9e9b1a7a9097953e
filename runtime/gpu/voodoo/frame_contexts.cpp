// GPU Voodoo renderer: the rotation of the back end's frame contexts.
#include "runtime/gpu/voodoo/frame_contexts.h"

#include <string>

namespace qel::gpu {

// Recording goes round a ring of contexts ordered by one fence whose value rises by one per
// signal. current() opens a context lazily, submit_current() executes it, stamps it with the
// signalled value and steps on, and open() waits for that stamp before the mapped buffers are
// handed out again. Retired releases carry the last signalled value and run from collect() once
// the fence has reached it.
FrameContexts::FrameContexts(Device& device, const FrameContextSizes& sizes, uint32_t wait_ms)
    : device_(device), sizes_(sizes), wait_ms_(wait_ms) {
    auto upload = [&](uint64_t size, const std::string& name, uint8_t*& memory) {
        const Resource r = device_.create_buffer({size, HeapType::upload, state::generic_read, name});
        memory = static_cast<uint8_t*>(device_.map(r));
        return r;
    };
    try {
        fence_ = device_.create_fence(0);
        immediate_list_ = device_.create_command_list();
        for (uint32_t i = 0; i < kContexts; ++i) {
            FrameContext& c = contexts_[i];
            const std::string n = " " + std::to_string(i);
            c.upload_list = device_.create_command_list();
            c.draw_list = device_.create_command_list();
            c.vertices = upload(sizes.vertex_bytes, "voodoo vertices" + n, c.vertex_memory);
            c.planes = upload(sizes.plane_bytes, "voodoo planes" + n, c.plane_memory);
            c.constants = upload(sizes.constant_bytes, "voodoo constants" + n, c.constant_memory);
            c.staging = upload(sizes.staging_bytes, "voodoo staging" + n, c.staging_memory);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the buffers made so far are
        // destroyed here; handles not yet filled test false and are skipped.
        for (FrameContext& c : contexts_)
            for (Resource r : {c.vertices, c.planes, c.constants, c.staging})
                if (r) device_.destroy(r);
        throw;
    }
}

FrameContexts::~FrameContexts() {
    release_all();
    for (FrameContext& c : contexts_)
        for (Resource r : {c.vertices, c.planes, c.constants, c.staging})
            if (r) device_.destroy(r);
}

void FrameContexts::open(FrameContext& context) {
    // A stamp of 0 returns at once. If the first three submissions signal 1, 2 and 3, the fourth
    // opening returns to context 0 and waits for 1.
    wait_for(context.fence_value, "Voodoo frame context");
    collect();
    // Only the upload list is reset here; the draw list is left to the caller.
    context.upload_list->reset();
    staging_offset = 0;
    uploads_pending = false;
    open_ = true;
}

FrameContext& FrameContexts::current() {
    FrameContext& c = contexts_[index_];
    if (!open_) open(c);
    return c;
}

void FrameContexts::submit_current() {
    FrameContext& c = current();
    c.upload_list->close();
    // Copies run ahead of the draws that may sample the textures they fill.
    if (uploads_pending) device_.execute(*c.upload_list);
    device_.execute(*c.draw_list);
    c.fence_value = signal();
    index_ = (index_ + 1) % kContexts;
    open_ = false;
    // The next context opens now when the GPU is done with it; otherwise
    // the wait is left to its first use.
    if (device_.completed_value(fence_) >= contexts_[index_].fence_value) open(contexts_[index_]);
}

uint64_t FrameContexts::signal() {
    device_.signal(fence_, last_fence_ + 1);
    // The count rises only after the signal call returns, so a signal that throws leaves no value
    // behind that wait_idle() would wait for in vain.
    return ++last_fence_;
}

void FrameContexts::wait_for(uint64_t value, const char* step) {
    if (value == 0 || device_.completed_value(fence_) >= value) return;
    ++gpu_waits_;
    wait_or_throw(device_, fence_, value, wait_ms_, step);
}

void FrameContexts::wait_idle(const char* step) {
    wait_for(last_fence_, step);
    collect();
}

void FrameContexts::immediate(const std::function<void(CommandList&)>& record, const char* step) {
    // This covers submitted work only; what the current context has recorded but not submitted
    // runs later.
    wait_idle(step);
    immediate_list_->reset();
    record(*immediate_list_);
    immediate_list_->close();
    device_.execute(*immediate_list_);
    signal();
    wait_idle(step);
}

// The tag is the last value already signalled, so a resource used by the context still being
// recorded must be retired after its submission.
void FrameContexts::retire(std::function<void()> release) { retired_.push_back({last_fence_, std::move(release)}); }

void FrameContexts::collect() {
    if (retired_.empty()) return;
    const uint64_t done = device_.completed_value(fence_);
    std::vector<Retired> keep;
    std::vector<Retired> run;
    for (Retired& r : retired_) (r.fence_value <= done ? run : keep).push_back(std::move(r));
    // The list is settled before any release runs, so a release may itself call retire().
    retired_ = std::move(keep);
    for (Retired& r : run) r.release();
}

void FrameContexts::release_all() {
    try {
        wait_for(last_fence_, "Voodoo back end shutdown");
    } catch (...) {
    }
    std::vector<Retired> run = std::move(retired_);
    retired_.clear();
    for (Retired& r : run) r.release();
}

}  // namespace qel::gpu
