/*
 * Stands in when no vendor upscaler is used, stretching the colour picture to the output size with
 * one bilinear compute pass. `createNull` builds the pipeline and a heap of two descriptors;
 * `evaluate` points these at the frame's textures and records the dispatch. The shader is compiled
 * once and shared by all instances, while the root signature, pipeline and heap belong to the
 * instance and are freed by its destructor.
 */
#include "runtime/gpu/upscale/null_upscaler.h"

#include <mutex>

#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale {
namespace {

// Indices into the parameter list of `NullUpscaler::rootSignature`, which must keep this order.
enum CopyRoot : std::uint32_t { kConstants = 0, kSource = 1, kDestination = 2 };

// Compiled once per process: every copy runs the same code.
const gpu::ShaderCode* copyShader() {
    // process-wide: compiled once per process: every copy runs the same code
    static std::once_flag once;
    static gpu::ShaderCode code;
    // The exception is caught inside, so the call counts as done: a failed compile is remembered
    // as empty code and not tried again. Threads that arrive meanwhile wait for the result.
    std::call_once(once, [] {
        try {
            const std::string text = gpu::shader_text("runtime/gpu/upscale/copy.hlsl");
            gpu::CompileRequest r;
            r.source = text;
            r.source_name = "copy";
            r.entry = "main";
            r.profile = "cs_5_0";
            r.bindings = gpu::binding_layout(NullUpscaler::rootSignature());
            code = gpu::compile_hlsl(r);
        } catch (const std::exception&) {
            code = {};
        }
    });
    return code.empty() ? nullptr : &code;
}

}  // namespace

// Used for both the shader's bindings and the device object, so the two always agree.
gpu::RootSignatureDesc NullUpscaler::rootSignature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    gpu::RootParameter destination{Kind::table, 0, 1, gpu::Visibility::all};
    destination.unordered = true;
    d.parameters = {{Kind::constants, 0, 2, gpu::Visibility::all}, {Kind::table, 0, 1, gpu::Visibility::all},
                    destination};
    gpu::StaticSampler s;
    s.reg = 0;
    s.filter = gpu::Filter::linear;
    s.point_mips = true;
    // Clamping keeps samples at the border from blending in the opposite edge.
    s.address = gpu::AddressMode::clamp;
    s.visibility = gpu::Visibility::all;
    d.samplers = {s};
    return d;
}

NullUpscaler::~NullUpscaler() {
    if (!device_) return;
    if (heap_) device_->destroy(heap_);
    // A pipeline exists only if the device had a compute interface when `createNull` ran, so the
    // pointer is used without a test.
    if (pipeline_) device_->ray_tracing()->destroy(pipeline_);
    if (root_) device_->destroy(root_);
}

// Records no barriers: the caller brings the colour in a readable state and the output in a
// writable one.
bool NullUpscaler::evaluate(gpu::CommandList& list, const Resources& resources, const FrameData&) {
    if (!resources.colour || !resources.output) return false;
    gpu::RayTracingDevice* rt = device_->ray_tracing();
    try {
        const std::unique_ptr<gpu::RayTracingList> cl = rt->commands(list);
        if (!cl) return false;
        device_->write_descriptor(heap_, 0, resources.colour);
        rt->write_uav(heap_, 1, resources.output);
        list.set_descriptor_heap(heap_);
        cl->set_compute_root_signature(root_);
        cl->set_compute_pipeline(pipeline_);
        // The scale from output pixels to the 0..1 range of texture coordinates, so the shader
        // needs no render size.
        const float inverse[2] = {1.0f / float(outputWidth), 1.0f / float(outputHeight)};
        cl->set_compute_constants(kConstants, inverse, 2, 0);
        cl->set_compute_table(kSource, 0);
        cl->set_compute_table(kDestination, 1);
        // Rounded up to whole groups of 8: a height of 1083 takes 136 groups, the last of them
        // partly outside the picture.
        cl->dispatch((outputWidth + 7) / 8, (outputHeight + 7) / 8, 1);
        return true;
    } catch (const std::exception& e) {
        detail::logMsg(2, "bilinear copy: recording failed: %s", e.what());
        return false;
    }
}

// Only numbers change, as no object here depends on the size; the next `evaluate` picks them up. A
// zero render size becomes the output size, axis by axis.
bool NullUpscaler::resize(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh) {
    outputWidth = ow;
    outputHeight = oh;
    renderWidth = rw ? rw : ow;
    renderHeight = rh ? rh : oh;
    return true;
}

namespace detail {

std::unique_ptr<Upscaler> createNull(const CreateParams& params, std::string* error) {
    auto up = std::unique_ptr<NullUpscaler>(new NullUpscaler);
    up->technique = Technique::none;
    up->quality = Quality::native_aa;
    up->description = "no upscaler (bilinear copy)";
    // Set before anything is created, since the destructor frees nothing without it.
    up->device_ = params.device;
    up->resize(params.renderWidth, params.renderHeight, params.outputWidth, params.outputHeight);
    const gpu::ShaderCode* code = copyShader();
    if (!code) {
        setError(error, "copy shader did not compile");
        return nullptr;
    }
    gpu::RayTracingDevice* rt = params.device ? params.device->ray_tracing() : nullptr;
    try {
        // Thrown to share the failure path below; it comes before the first creation, so there is
        // nothing to free.
        if (!rt) throw std::runtime_error("no compute");
        up->root_ = params.device->create_root_signature(NullUpscaler::rootSignature());
        up->pipeline_ = rt->create_compute_pipeline({up->root_, *code, "bilinear copy"});
        up->heap_ = params.device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 2);
    } catch (const std::exception&) {
        setError(error, "copy pipeline creation failed");
        return nullptr;  // the destructor gives back what was made
    }
    return up;
}

}  // namespace detail
}  // namespace qel::upscale
