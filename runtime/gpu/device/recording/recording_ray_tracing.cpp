// Recording device: compute pipelines, views, dispatches and acceleration-
// structure builds, with the checks a real device would need.
#include "runtime/gpu/device/recording/recording_ray_tracing.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace qel::gpu {

namespace {

// Checks compute and ray-tracing calls, then logs the accepted ones as a RecordedCall: a name,
// numeric arguments, raw bytes and a line of text. RecordingRayTracing keeps the pipelines and
// heap views and reads or changes them under the device lock. commands() hands out a
// RecordingRayTracingList, which tracks the root signature, pipeline and bound root parameters for
// one command list. A caller sets the root signature first, then its parameters, and can dispatch
// once a matching pipeline is set too. Checks throw before anything is logged, so a refused call
// leaves no entry.
std::string hex(std::uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

std::string at(Resource r, std::uint64_t offset) { return "r" + std::to_string(r.id) + "+" + std::to_string(offset); }

// The division drops a remainder in each geometry by itself: index counts of 4 and 5 give 1 + 1 =
// 2 triangles, not 3. build_bottom refuses such counts, but a plain size query accepts them.
std::uint64_t triangles(std::span<const TriangleGeometry> geometries) {
    std::uint64_t n = 0;
    for (const TriangleGeometry& g : geometries) n += g.index_count / 3;
    return n;
}

}  // namespace

RecordingRayTracing::RecordingRayTracing(RecordingDevice& device) : device_(device) {}

// The flags are ignored, so they never change a size. Two geometries with 10 triangles in total
// need 640 + 128 = 768 result bytes, 320 + 256 = 576 scratch bytes rounded up to 768, and 160 +
// 256 = 416 update bytes rounded up to 512. build_bottom calls this again for its own check, so a
// buffer sized from here fits.
StructureSizes RecordingRayTracing::bottom_sizes(std::span<const TriangleGeometry> geometries, BuildFlags) {
    const auto lock = device_.lock_device();
    const std::uint64_t t = triangles(geometries);
    return {structure_aligned(64 * t + 64 * geometries.size()), structure_aligned(32 * t + 256),
            structure_aligned(16 * t + 256)};
}

StructureSizes RecordingRayTracing::top_sizes(std::uint32_t instances, BuildFlags) {
    const auto lock = device_.lock_device();
    // Widened before multiplying, since 64 times a large 32-bit count could wrap. With 10
    // instances the three sizes are 896, 576 and 416, rounded up to 1024, 768 and 512; with none,
    // each is 256.
    const std::uint64_t n = instances;
    return {structure_aligned(64 * n + 256), structure_aligned(32 * n + 256), structure_aligned(16 * n + 256)};
}

std::uint64_t RecordingRayTracing::structure_address(Resource buffer, std::uint64_t offset) {
    const auto lock = device_.lock_device();
    const BufferDesc& d = device_.buffer_desc(buffer);
    // An offset equal to the size is refused too, as no structure can start there; an empty buffer
    // therefore has no valid offset.
    if (offset >= d.size || offset % kStructureAlignment != 0)
        throw std::logic_error("structure_address: offset " + std::to_string(offset) + " does not name a place in " +
                               d.name);
    // The id is widened first because shifting a 32-bit value by 32 is undefined. Buffer 5 at
    // offset 512 gives 0x500000200.
    return std::uint64_t(buffer.id) << 32 | offset;
}

ComputePipeline RecordingRayTracing::create_compute_pipeline(const ComputePipelineDesc& desc) {
    const auto lock = device_.lock_device();
    device_.root_desc(desc.root);
    if (desc.cs.empty()) throw std::invalid_argument("create_compute_pipeline: " + desc.name + " has no shader code");
    // Makes one chosen creation fail as if memory had run out, picked by pipeline name. An empty
    // refused name switches this off, so an unnamed pipeline is not caught by it.
    if (!device_.refused_name_.empty() && desc.name == device_.refused_name_)
        throw std::runtime_error("create_compute_pipeline: out of memory (refused)");
    // Taken only after the checks, so a refused creation uses up no id. destroy does not give ids
    // back, which keeps an old handle from naming a newer pipeline.
    const std::uint32_t id = next_pipeline_++;
    pipelines_[id] = desc;
    device_.record({"create_compute_pipeline", {id, desc.root.id}, {},
                    "create_compute_pipeline c" + std::to_string(id) + " " + desc.cs.entry + " " + desc.name});
    return ComputePipeline{id};
}

void RecordingRayTracing::destroy(ComputePipeline pipeline) {
    const auto lock = device_.lock_device();
    // erase looks up and removes in one step, so destroying the same handle twice throws. A
    // command list that still has this pipeline set fails at its next dispatch, when pipeline_desc
    // no longer finds it.
    if (pipelines_.erase(pipeline.id) == 0)
        throw std::logic_error("destroy: handle " + std::to_string(pipeline.id) + " names no compute pipeline");
    device_.record({"destroy_compute_pipeline", {pipeline.id}, {}, "destroy c" + std::to_string(pipeline.id)});
}

void RecordingRayTracing::write_uav(DescriptorHeap heap, std::uint32_t slot, Resource texture) {
    const auto lock = device_.lock_device();
    device_.descriptor(heap, slot);  // the slot exists
    const TextureDesc& t = device_.texture_desc(texture);
    if (!t.unordered_access) throw std::logic_error("write_uav: " + t.name + " was not made for unordered access");
    // Heap id and slot together form the key. Writing a slot again replaces its view here, while
    // the log keeps both calls. The format comes from the texture, not from the caller.
    views_[{heap.id, slot}] = {RecordedView::Kind::texture_uav, texture, t.format, true, 0, 0};
    device_.record({"write_uav", {heap.id, slot, texture.id}, {},
                    "write_uav h" + std::to_string(heap.id) + "[" + std::to_string(slot) + "] = r" +
                        std::to_string(texture.id)});
}

void RecordingRayTracing::write_null_view(DescriptorHeap heap, std::uint32_t slot, Format format, bool unordered) {
    const auto lock = device_.lock_device();
    device_.descriptor(heap, slot);
    // A null view has no resource to take a format from, so the caller must give one; a format of
    // 0 bytes per texel counts as unknown.
    if (bytes_per_texel(format) == 0) throw std::logic_error("write_null_view needs a known format");
    views_[{heap.id, slot}] = {RecordedView::Kind::null, {}, format, unordered, 0, 0};
    device_.record({"write_null_view", {heap.id, slot, std::uint64_t(format), unordered}, {},
                    "write_null_view h" + std::to_string(heap.id) + "[" + std::to_string(slot) + "] format " +
                        std::to_string(unsigned(format)) + (unordered ? " uav" : " srv")});
}

void RecordingRayTracing::write_raw_view(DescriptorHeap heap, std::uint32_t slot, Resource buffer,
                                         std::uint32_t words, bool unordered) {
    const auto lock = device_.lock_device();
    device_.descriptor(heap, slot);
    const BufferDesc& b = device_.buffer_desc(buffer);
    // The product is taken in 64 bits, because 0x40000000 words times 4 would wrap to 0 in 32 bits
    // and pass. A 1024-byte buffer holds at most 256 words, counted from its start.
    if (std::uint64_t(words) * 4 > b.size) throw std::logic_error("write_raw_view: " + b.name + " is too small");
    if (unordered && !b.unordered_access)
        throw std::logic_error("write_raw_view: " + b.name + " was not made for unordered access");
    // Raw views store a stride of 4, the bytes in a word, so count times stride is the view's size
    // in bytes just as for a structured view.
    views_[{heap.id, slot}] = {RecordedView::Kind::raw, buffer, Format::r32_typeless, unordered, words, 4};
    device_.record({"write_raw_view", {heap.id, slot, buffer.id, words, unordered}, {},
                    "write_raw_view h" + std::to_string(heap.id) + "[" + std::to_string(slot) + "] = r" +
                        std::to_string(buffer.id) + " words " + std::to_string(words)});
}

void RecordingRayTracing::write_structured_view(DescriptorHeap heap, std::uint32_t slot, Resource buffer,
                                                std::uint32_t count, std::uint32_t stride, bool unordered) {
    const auto lock = device_.lock_device();
    device_.descriptor(heap, slot);
    const BufferDesc& b = device_.buffer_desc(buffer);
    // A zero stride needs its own test, since any count times 0 would fit. In a 256-byte buffer 10
    // elements of 24 bytes fit (240), but 11 do not (264).
    if (stride == 0 || std::uint64_t(count) * stride > b.size)
        throw std::logic_error("write_structured_view: " + b.name + " does not hold the elements");
    if (unordered && !b.unordered_access)
        throw std::logic_error("write_structured_view: " + b.name + " was not made for unordered access");
    views_[{heap.id, slot}] = {RecordedView::Kind::structured, buffer, Format::unknown, unordered, count, stride};
    device_.record({"write_structured_view", {heap.id, slot, buffer.id, count, stride, unordered}, {},
                    "write_structured_view h" + std::to_string(heap.id) + "[" + std::to_string(slot) + "] = r" +
                        std::to_string(buffer.id) + " " + std::to_string(count) + " x " + std::to_string(stride)});
}

// Returns a copy, so later writes to the slot do not change it. An unwritten slot gives a default
// view whose kind is null, the same kind write_null_view stores; has_view tells the two apart.
RecordedView RecordingRayTracing::view(DescriptorHeap heap, std::uint32_t slot) const {
    const auto lock = device_.lock_device();
    const auto found = views_.find({heap.id, slot});
    return found == views_.end() ? RecordedView{} : found->second;
}

bool RecordingRayTracing::has_view(DescriptorHeap heap, std::uint32_t slot) const {
    const auto lock = device_.lock_device();
    return views_.count({heap.id, slot}) != 0;
}

// The reference points into the map. Adding other pipelines leaves it valid, but destroying this
// one ends it, so do not keep it across a destroy.
const ComputePipelineDesc& RecordingRayTracing::pipeline_desc(ComputePipeline pipeline) const {
    const auto lock = device_.lock_device();
    const auto found = pipelines_.find(pipeline.id);
    if (found == pipelines_.end()) throw std::logic_error("pipeline_desc names no compute pipeline");
    return found->second;
}

// Binding state for one command list. It holds references to the ray-tracing device and the list,
// so it must not outlive either. Each method checks its arguments against the device's
// descriptions, updates the state and then appends the call.
class RecordingRayTracingList final : public RayTracingList {
public:
    RecordingRayTracingList(RecordingRayTracing& rt, CommandList& list) : rt_(rt), list_(list) {}

    void set_compute_root_signature(RootSignature root) override {
        rt_.device_.root_desc(root);
        root_ = root;
        // Root parameter indices have meaning only within one signature, so all bindings are
        // dropped, even when the same signature is set again. Parameters must be bound after this
        // call. The pipeline stays set.
        bound_.clear();
        add({"set_compute_root_signature", {root.id}, {}, "set_compute_root_signature g" + std::to_string(root.id)});
    }

    void set_compute_pipeline(ComputePipeline pipeline) override {
        // Looked up before the assignment, so an unknown handle throws and leaves the earlier
        // pipeline in place. Whether the pipeline fits the root signature is left to dispatch, so
        // the two may be set in either order.
        rt_.pipeline_desc(pipeline);
        pipeline_ = pipeline;
        add({"set_compute_pipeline", {pipeline.id}, {},
             "set_compute_pipeline c" + std::to_string(pipeline.id) + " " + rt_.pipeline_desc(pipeline).name});
    }

    void set_compute_constant_buffer(std::uint32_t parameter, Resource buffer, std::uint64_t offset) override {
        parameter_of(parameter, RootParameter::Kind::constant_buffer, "set_compute_constant_buffer");
        const BufferDesc& b = rt_.device_.buffer_desc(buffer);
        // Constant buffers start on 256-byte boundaries inside the buffer: one of 1024 bytes
        // accepts 0, 256, 512 and 768.
        if (offset % 256 != 0 || offset >= b.size)
            fail("set_compute_constant_buffer offset " + std::to_string(offset) + " is misaligned or past " + b.name);
        bound_[parameter] = true;
        add({"set_compute_constant_buffer", {parameter, buffer.id, offset}, {},
             "set_compute_constant_buffer " + std::to_string(parameter) + " " + at(buffer, offset)});
    }

    void set_compute_constants(std::uint32_t parameter, const void* values, std::uint32_t count,
                               std::uint32_t first) override {
        const RootParameter& p = parameter_of(parameter, RootParameter::Kind::constants, "set_compute_constants");
        // Allows a partial update. With 8 values in the parameter, first 6 and count 2 pass, while
        // count 3 fails.
        if (std::uint64_t(first) + count > p.count) fail("set_compute_constants writes past the parameter's values");
        // One write of any part marks the whole parameter as bound; single values are not tracked.
        bound_[parameter] = true;
        RecordedCall c{"set_compute_constants", {parameter, count, first}, {}, {}};
        const auto* bytes = static_cast<const std::uint8_t*>(values);
        // The values are copied, so the caller may reuse its memory after the call. It must point
        // to at least count times 4 readable bytes.
        c.bytes.assign(bytes, bytes + std::size_t(count) * 4);
        c.text = "set_compute_constants " + std::to_string(parameter) + " [" + std::to_string(first) + "]";
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t v = 0;
            // Goes from the highest byte down to read each value as little-endian: bytes 01 02 00
            // 00 are printed as 0x201.
            for (int k = 3; k >= 0; --k) v = v << 8 | c.bytes[4 * i + std::size_t(k)];
            c.text += " " + hex(v);
        }
        add(std::move(c));
    }

    void set_compute_shader_resource(std::uint32_t parameter, Resource buffer, std::uint64_t offset) override {
        const RootParameter& p =
            parameter_of(parameter, RootParameter::Kind::shader_resource, "set_compute_shader_resource");
        const BufferDesc& b = rt_.device_.buffer_desc(buffer);
        if (offset >= b.size) fail("set_compute_shader_resource offset passes the end of " + b.name);
        // The state matters only for parameters declared as acceleration structures; other buffers
        // are accepted here in any state.
        if (p.structure && rt_.device_.state_of(buffer) != state::raytracing_acceleration_structure)
            fail("set_compute_shader_resource binds " + b.name + " as an acceleration structure outside that state");
        bound_[parameter] = true;
        add({"set_compute_shader_resource", {parameter, buffer.id, offset}, {},
             "set_compute_shader_resource " + std::to_string(parameter) + " " + at(buffer, offset)});
    }

    void set_compute_table(std::uint32_t parameter, std::uint32_t slot) override {
        parameter_of(parameter, RootParameter::Kind::table, "set_compute_table");
        bound_[parameter] = true;
        add({"set_compute_table", {parameter, slot}, {},
             "set_compute_table " + std::to_string(parameter) + " slot " + std::to_string(slot)});
    }

    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) override {
        if (!root_) fail("dispatch without a compute root signature");
        if (!pipeline_) fail("dispatch without a compute pipeline");
        const ComputePipelineDesc& p = rt_.pipeline_desc(pipeline_);
        // Signatures are compared by id, so one with equal contents but another handle is still
        // refused.
        if (p.root.id != root_.id) fail("dispatch with " + p.name + ", made for another root signature");
        const RootSignatureDesc& root = rt_.device_.root_desc(root_);
        // Requires every parameter of the signature to be bound, whether or not the shader reads
        // it.
        for (std::uint32_t i = 0; i < root.parameters.size(); ++i)
            if (!bound_.count(i)) fail("dispatch of " + p.name + " with root parameter " + std::to_string(i) + " unbound");
        if (x == 0 || y == 0 || z == 0) fail("dispatch of " + p.name + " with an empty group count");
        add({"dispatch", {x, y, z, pipeline_.id}, {},
             "dispatch " + p.name + " " + std::to_string(x) + "x" + std::to_string(y) + "x" + std::to_string(z)});
    }

    void uav_barrier() override { add({"uav_barrier", {}, {}, "uav_barrier"}); }

    void build_bottom(Resource dst, std::uint64_t dst_offset, std::span<const TriangleGeometry> geometries,
                      BuildFlags flags, Resource scratch, std::uint64_t scratch_offset, Resource src,
                      std::uint64_t src_offset) override {
        if (geometries.empty()) fail("build_bottom without geometries");
        const StructureSizes sizes = rt_.bottom_sizes(geometries, flags);
        // Destination, scratch and source are checked before the geometries. Nothing is appended
        // until all of these pass, so a bad last geometry leaves no partial record.
        check_build("build_bottom", dst, dst_offset, sizes, flags, scratch, scratch_offset, src);
        std::string text = "build_bottom " + at(dst, dst_offset) + " flags " + hex(flags) + " scratch " +
                           at(scratch, scratch_offset);
        if (flags & build::perform_update) text += " update from " + at(src, src_offset);
        // Six numbers come first, then eight for each geometry, so geometry i starts at argument 6
        // + 8 * i. The source of an update appears only in the text.
        RecordedCall c{"build_bottom", {dst.id, dst_offset, flags, scratch.id, scratch_offset, geometries.size()}, {}, {}};
        for (const TriangleGeometry& g : geometries) {
            // The last vertex must have its full stride inside the buffer: 3 vertices of stride 16
            // need 48 bytes, even if the position fills less.
            check_range("build_bottom vertices", g.vertex_buffer, g.vertex_offset,
                        std::uint64_t(g.vertex_count) * g.vertex_stride);
            // Indices are taken as 32-bit, 4 bytes each.
            check_range("build_bottom indices", g.index_buffer, g.index_offset, std::uint64_t(g.index_count) * 4);
            if (g.index_count % 3 != 0) fail("build_bottom with an index count that is not a multiple of 3");
            text += " | v " + at(g.vertex_buffer, g.vertex_offset) + " n" + std::to_string(g.vertex_count) + " s" +
                    std::to_string(g.vertex_stride) + " i " + at(g.index_buffer, g.index_offset) + " n" +
                    std::to_string(g.index_count) + (g.opaque ? " opaque" : "");
            c.args.insert(c.args.end(), {g.vertex_buffer.id, g.vertex_offset, g.vertex_count, g.vertex_stride,
                                         g.index_buffer.id, g.index_offset, g.index_count, g.opaque});
        }
        c.text = text;
        add(std::move(c));
    }

    void build_top(Resource dst, std::uint64_t dst_offset, Resource instances, std::uint64_t offset,
                   std::uint32_t count, BuildFlags flags, Resource scratch, std::uint64_t scratch_offset, Resource src,
                   std::uint64_t src_offset) override {
        const StructureSizes sizes = rt_.top_sizes(count, flags);
        check_build("build_top", dst, dst_offset, sizes, flags, scratch, scratch_offset, src);
        // Only the place and size of the instance data are checked; its contents, and the bottom
        // structures they refer to, are not read. A count of 0 needs no instance bytes but still a
        // 256-byte result.
        check_range("build_top instances", instances, offset, std::uint64_t(count) * kInstanceBytes);
        if (offset % 16 != 0) fail("build_top instance descriptions are not 16-byte aligned");
        std::string text = "build_top " + at(dst, dst_offset) + " instances " + at(instances, offset) + " x" +
                           std::to_string(count) + " flags " + hex(flags) + " scratch " + at(scratch, scratch_offset);
        if (flags & build::perform_update) text += " update from " + at(src, src_offset);
        add({"build_top", {dst.id, dst_offset, instances.id, offset, count, flags, scratch.id, scratch_offset}, {}, text});
    }

private:
    // Being noreturn lets parameter_of and the other checks use a value right after a failed test
    // without a fallback path.
    [[noreturn]] void fail(const std::string& message) const { throw std::logic_error("command list: " + message); }
    void add(RecordedCall call) { rt_.device_.append_command(list_, std::move(call)); }

    // Gives back the parameter so callers can check more, such as its value count or structure
    // flag. The kind must match exactly, so a table cannot be set as constants.
    const RootParameter& parameter_of(std::uint32_t index, RootParameter::Kind kind, const char* op) const {
        if (!root_) fail(std::string(op) + " before a compute root signature was set");
        const auto& params = rt_.device_.root_desc(root_).parameters;
        if (index >= params.size() || params[index].kind != kind)
            fail(std::string(op) + " names root parameter " + std::to_string(index) + ", which is not of that kind");
        return params[index];
    }

    void check_range(const char* what, Resource buffer, std::uint64_t offset, std::uint64_t bytes) const {
        const BufferDesc& b = rt_.device_.buffer_desc(buffer);
        // A range may end exactly at the buffer's end: 36 bytes at offset 220 fit in 256 bytes,
        // but not at 221.
        if (offset + bytes > b.size)
            fail(std::string(what) + ": " + std::to_string(bytes) + " bytes at " + std::to_string(offset) +
                 " pass the end of " + b.name);
    }

    // Shared by both builds, which differ only in how their sizes are computed. States are those
    // the device holds for the buffers when the build is recorded.
    void check_build(const char* op, Resource dst, std::uint64_t dst_offset, const StructureSizes& sizes,
                     BuildFlags flags, Resource scratch, std::uint64_t scratch_offset, Resource src) const {
        RecordingDevice& d = rt_.device_;
        const BufferDesc& out = d.buffer_desc(dst);
        if (d.state_of(dst) != state::raytracing_acceleration_structure)
            fail(std::string(op) + " into " + out.name + ", which is not in the acceleration-structure state");
        // The full result size is required for an update as well; only the scratch need shrinks.
        if (dst_offset % kStructureAlignment != 0 || dst_offset + sizes.result > out.size)
            fail(std::string(op) + ": " + std::to_string(sizes.result) + " bytes at " + std::to_string(dst_offset) +
                 " do not fit " + out.name);
        const BufferDesc& s = d.buffer_desc(scratch);
        const bool update = (flags & build::perform_update) != 0;
        const std::uint64_t need = update ? sizes.update_scratch : sizes.scratch;
        // Both are needed: the buffer must have been made for unordered access and be in that
        // state now.
        if (!s.unordered_access || d.state_of(scratch) != state::unordered_access)
            fail(std::string(op) + ": scratch " + s.name + " is not an unordered-access buffer in that state");
        if (scratch_offset % kStructureAlignment != 0 || scratch_offset + need > s.size)
            fail(std::string(op) + ": " + std::to_string(need) + " scratch bytes at " + std::to_string(scratch_offset) +
                 " do not fit " + s.name);
        // The flag and the source must agree both ways. An update in place, with the source and
        // destination in the same buffer, passes.
        if (update && !src) fail(std::string(op) + ": an update needs the structure it updates");
        if (!update && src) fail(std::string(op) + ": a source structure is given without perform_update");
    }

    RecordingRayTracing& rt_;
    CommandList& list_;
    RootSignature root_;
    ComputePipeline pipeline_;
    // Only the keys count: dispatch asks whether an index is present and never reads the value.
    std::map<std::uint32_t, bool> bound_;
};

std::unique_ptr<RayTracingList> RecordingRayTracing::commands(CommandList& list) {
    const auto lock = device_.lock_device();
    // A list of another device gives null instead of an exception, so callers must test the
    // result. Each successful call returns a new object with nothing bound, even for the same
    // list.
    if (!device_.owns(list)) return nullptr;
    return std::make_unique<RecordingRayTracingList>(*this, list);
}

}  // namespace qel::gpu
