/*
 * Runs the ripple simulation as one compute dispatch per recorded step, reading one state texture
 * and writing the other. The constructor builds the resources in named steps and undoes them all
 * if one fails. `execute` advances the grid on the CPU, copies the resulting constants into the
 * buffer of the frame slot, records the dispatch and then swaps the roles of the textures. Between
 * steps both textures rest in the same readable state, which the barriers around the dispatch rely
 * on.
 */
#include "runtime/renderer/surfaces/gpu/ripple_sim.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/renderer/surfaces/gpu/ripple_shader.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render::surfaces {
namespace {

// Readable by pixel shaders and by other stages, because the compute step reads the state as well.
constexpr gpu::ResourceStates kRead = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;

}  // namespace

RippleSim::RippleSim(gpu::Device& device, gpu::DescriptorHeap heap, RippleSlots slots, const gpu::ShaderCache& cache)
    : device_(device), heap_(heap), slots_(slots) {
    // Each step names what failed; whatever was made goes first.
    const auto step = [&](const char* what, auto&& make) {
        try {
            make();
        } catch (const std::exception& e) {
            // A constructor that throws does not get its destructor run, so the cleanup has to
            // happen here.
            release_all();
            const std::string text = e.what();
            // A message that already begins with "ripple sim" is kept, such as the shader
            // compiler's text; any other is replaced by the step's name, so a failed texture
            // creation reads "ripple sim texture".
            throw std::runtime_error(text.rfind("ripple sim", 0) == 0 ? text : std::string(what));
        }
    };
    compute_ = device_.ray_tracing();
    // Thrown outside `step`, as nothing has been made yet that needs releasing.
    if (compute_ == nullptr) throw std::runtime_error("ripple sim: the device runs no compute shaders");
    step("ripple sim CreateRootSignature", [&] { root_ = device_.create_root_signature(ripple_root_signature()); });
    gpu::ShaderCode code;
    step("ripple sim shader: compile",
         [&] { code = compile_ripple_shader(cache, gpu::binding_layout(ripple_root_signature())).code; });
    step("ripple sim CreateComputePipelineState",
         [&] { pipeline_ = compute_->create_compute_pipeline({root_, code, "ripple sim"}); });
    for (std::size_t k = 0; k < 2; ++k) {
        step("ripple sim texture", [&] {
            gpu::TextureDesc t;
            t.width = t.height = ripple::kGrid;
            t.format = gpu::Format::r16g16b16a16_float;
            t.initial = kRead;
            t.unordered_access = true;
            t.name = k == 0 ? "ripple state A" : "ripple state B";
            textures_[k] = device_.create_texture(t);
            device_.write_descriptor(heap_, k == 0 ? slots_.srv_a : slots_.srv_b, textures_[k]);
            compute_->write_uav(heap_, k == 0 ? slots_.uav_a : slots_.uav_b, textures_[k]);
        });
        step("ripple sim cb", [&] {
            gpu::BufferDesc b;
            b.size = kConstantBytes;
            b.heap = gpu::HeapType::upload;
            b.initial = gpu::state::generic_read;
            b.name = k == 0 ? "ripple constants A" : "ripple constants B";
            buffers_[k] = device_.create_buffer(b);
        });
        step("ripple sim cb map", [&] {
            mapped_[k] = static_cast<std::uint8_t*>(device_.map(buffers_[k]));
            if (mapped_[k] == nullptr) throw std::runtime_error("ripple sim cb map");
        });
    }
}

RippleSim::~RippleSim() { release_all(); }

// Copes with a half-built object, since it tests each handle, and with repeated calls, since it
// empties them. The pipeline goes before the root signature it was created with.
void RippleSim::release_all() {
    for (std::size_t k = 0; k < 2; ++k) {
        if (buffers_[k]) device_.destroy(buffers_[k]);
        if (textures_[k]) device_.destroy(textures_[k]);
        buffers_[k] = {}, textures_[k] = {}, mapped_[k] = nullptr;
    }
    if (pipeline_ && compute_ != nullptr) compute_->destroy(pipeline_);
    pipeline_ = {};
    if (root_) device_.destroy(root_);
    root_ = {};
}

void RippleSim::execute(gpu::CommandList& list, unsigned frame_slot, const ripple::Frame& frame) {
    const auto rt = compute_->commands(list);
    // Leaves before the grid advances, so the CPU grid does not move on without a matching GPU
    // step. After `release_all` the pipeline is empty and this returns too.
    if (!rt || !pipeline_) return;
    const ripple::Constants constants = grid_.advance(frame);
    // Two frames can be in flight; writing just this frame's buffer leaves alone the constants the
    // other may still be reading. Slots 0 and 1 alternate, and slot 5 would map to 1.
    const std::size_t slot = frame_slot & 1u;
    std::memcpy(mapped_[slot], &constants, sizeof constants);

    // With `current_` 0 the step reads A and writes B, and the next one reads B and writes A.
    const int dst = 1 - current_;
    const gpu::Resource target = textures_[static_cast<std::size_t>(dst)];
    list.barrier(target, kRead, gpu::state::unordered_access);
    rt->set_compute_root_signature(root_);
    rt->set_compute_pipeline(pipeline_);
    rt->set_compute_constant_buffer(0, buffers_[slot], 0);
    // Has to be asked before `current_` changes below, or source and destination would be the same
    // texture.
    rt->set_compute_table(1, current_srv());
    rt->set_compute_table(2, dst == 0 ? slots_.uav_a : slots_.uav_b);
    // One group covers 8 x 8 cells, so a grid of 256 takes 32 x 32 groups.
    rt->dispatch(ripple::kGrid / 8, ripple::kGrid / 8, 1);
    list.barrier(target, gpu::state::unordered_access, kRead);
    // From here `current_srv` names the texture just written, for draws recorded after this step.
    current_ = dst;
}

std::unique_ptr<RippleSim> make_ripple_sim(const RippleWanted& wanted, gpu::Device& device, gpu::DescriptorHeap heap,
                                           const gpu::ShaderCache& cache, std::ostream& log) {
    // Not wanted and not buildable both give null; only a failure to build can write to the log.
    if (!wanted.interactive_surfaces || !wanted.advanced_passes || wanted.exact565) return nullptr;
    try {
        return std::make_unique<RippleSim>(device, heap, RippleSlots{}, cache);
    } catch (const std::exception& e) {
        // Failures that `failure_of_the_close` recognises are kept out of the log, but the result
        // is null all the same.
        if (!gpu::failure_of_the_close(e)) log << "scene renderer: interactive surfaces not available: " << e.what() << "\n";
        return nullptr;
    }
}

}  // namespace qel::scene_render::surfaces
