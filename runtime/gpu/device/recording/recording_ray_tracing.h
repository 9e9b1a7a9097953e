// The recording device's compute and ray-tracing side: it keeps every call
// in the device's logs as the rest of the recording device does, checks
// what a real device would refuse (a build into a buffer that is not in
// the acceleration-structure state or too small, scratch that is not
// unordered access or misaligned, a dispatch without its root bindings or
// with a pipeline of another root signature, a view that does not fit its
// resource), and computes structure sizes by a fixed rule so that tests
// can predict them:
//   bottom: result 64 bytes per triangle plus 64 per geometry, scratch
//           32 per triangle plus 256, update scratch 16 per triangle plus
//           256;
//   top:    result 64 per instance plus 256, scratch 32 per instance plus
//           256, update scratch 16 per instance plus 256;
// each rounded up to 256 bytes. A structure's address is its buffer's
// handle in the high 32 bits and the byte offset in the low 32 bits.
// Builds and dispatches are only recorded, never carried out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::gpu {

// A view written by write_uav, write_null_view, write_raw_view or
// write_structured_view.
struct RecordedView {
    enum class Kind : std::uint8_t { texture_uav, null, raw, structured } kind = Kind::null;
    Resource resource;
    Format format = Format::unknown;
    bool unordered = false;
    std::uint32_t count = 0;   // raw: 32-bit words; structured: elements
    std::uint32_t stride = 0;  // structured only
};

class RecordingRayTracing final : public RayTracingDevice {
public:
    explicit RecordingRayTracing(RecordingDevice& device);

    RayTracingFeatures features() const override { return device_.ray_tracing_features(); }
    StructureSizes bottom_sizes(std::span<const TriangleGeometry> geometries, BuildFlags flags) override;
    StructureSizes top_sizes(std::uint32_t instances, BuildFlags flags) override;
    std::uint64_t structure_address(Resource buffer, std::uint64_t offset) override;
    ComputePipeline create_compute_pipeline(const ComputePipelineDesc& desc) override;
    void destroy(ComputePipeline pipeline) override;
    void write_uav(DescriptorHeap heap, std::uint32_t slot, Resource texture) override;
    void write_null_view(DescriptorHeap heap, std::uint32_t slot, Format format, bool unordered) override;
    void write_raw_view(DescriptorHeap heap, std::uint32_t slot, Resource buffer, std::uint32_t words,
                        bool unordered) override;
    void write_structured_view(DescriptorHeap heap, std::uint32_t slot, Resource buffer, std::uint32_t count,
                               std::uint32_t stride, bool unordered) override;
    std::unique_ptr<RayTracingList> commands(CommandList& list) override;

    // Test views: the view in a heap slot (null kind and no resource when
    // none was written), a compute pipeline's description, and how many
    // compute pipelines live.
    RecordedView view(DescriptorHeap heap, std::uint32_t slot) const;
    bool has_view(DescriptorHeap heap, std::uint32_t slot) const;
    const ComputePipelineDesc& pipeline_desc(ComputePipeline pipeline) const;
    std::size_t live_pipelines() const { return pipelines_.size(); }

private:
    friend class RecordingRayTracingList;
    RecordingDevice& device_;
    std::map<std::uint32_t, ComputePipelineDesc> pipelines_;
    std::uint32_t next_pipeline_ = 1;
    std::map<std::pair<std::uint32_t, std::uint32_t>, RecordedView> views_;
};

}  // namespace qel::gpu
