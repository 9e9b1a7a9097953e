// Owning references to GPU-layer objects: released on reset and on
// destruction, moved but never copied. Every GPU object of the ray-traced
// lighting is held this way, so a constructor that throws part-way gives
// back what it made.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/gpu/device/device.h"

namespace qel::rt {

template <class H>
class Ref {
public:
    Ref() = default;
    Ref(gpu::Device& device, H handle) : device_(&device), handle_(handle) {}
    Ref(Ref&& o) noexcept : device_(o.device_), handle_(std::exchange(o.handle_, H{})) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            device_ = o.device_;
            handle_ = std::exchange(o.handle_, H{});
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }

    void reset() {
        if (handle_) release(*device_, handle_);
        handle_ = H{};
    }
    H get() const { return handle_; }
    explicit operator bool() const { return bool(handle_); }

private:
    static void release(gpu::Device& d, gpu::Resource r) { d.destroy(r); }
    static void release(gpu::Device& d, gpu::Pipeline p) { d.destroy(p); }
    static void release(gpu::Device& d, gpu::RootSignature r) { d.destroy(r); }
    static void release(gpu::Device& d, gpu::QueryHeap q) { d.destroy(q); }
    static void release(gpu::Device& d, gpu::ComputePipeline p) {
        if (gpu::RayTracingDevice* rt = d.ray_tracing()) rt->destroy(p);
    }

    gpu::Device* device_ = nullptr;
    H handle_{};
};

// Runs `make`, turning any failure into std::runtime_error
// "<name> failed (<the device's message>)".
template <class F>
auto created(const std::string& name, F&& make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::exception& e) {
        throw std::runtime_error(name + " failed (" + e.what() + ")");
    }
}

}  // namespace qel::rt
