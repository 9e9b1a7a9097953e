// Vulkan GPU device internals shared by the device and its command lists:
// the two classes and the helpers both sides use.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/gpu/device/vulkan/command_memory.h"
#include "runtime/gpu/device/vulkan/heap_arrays.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/device/vulkan/vulkan_structures.h"

namespace qel::gpu::vulkan {

// A zeroed Vulkan structure of the given type.
template <class T>
T vk_struct(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

constexpr std::uint64_t kRingBytes = 256 * 1024;
constexpr std::uint32_t kSetsPerPool = 512;
// The most slots a shader-resource heap has: unbounded tables are laid out
// for this many views (the renderer's heap has 16,416).
constexpr std::uint32_t kMaxShaderHeapSlots = 32768;
// Where work drawing into a swap chain's acquired image waits for it: the
// colour output and the copies and clears.
constexpr VkPipelineStageFlags2 kImageWaitStages =
    VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;

std::string result_name(VkResult r);
VkFormat vk_format(Format f);
// The name of the first entry point of a SPIR-V module, or empty.
std::string spirv_entry_name(const std::vector<std::uint8_t>& bytes);
// The SPIR-V words of `bytes` to hand the device: with `unformatted_storage`
// every storage image is declared without a format (the HLSL front end
// derives one from the element type, as float4 gives RGBA32F, where
// Direct3D takes the view's format), and the module asks for reads and
// writes without a format; with `constants_as_storage` every constant
// buffer becomes a read-only storage buffer.
std::vector<std::uint32_t> device_spirv(const std::vector<std::uint8_t>& bytes, bool unformatted_storage,
                                        bool constants_as_storage = false);
// Makes the constant block at `binding` of set 0 of a module (as
// device_spirv gives it) the module's push-constant block.
void constants_to_push(std::vector<std::uint32_t>& words, std::uint32_t binding);
// The {set, binding} of every resource a SPIR-V module declares.
std::vector<std::pair<std::uint32_t, std::uint32_t>> spirv_bindings(const std::vector<std::uint8_t>& bytes);
// The bytes each buffer block of `set` in a module reaches (its last
// member's end, rounded up to 256), by binding; blocks of unknown size
// (ending in an unsized array) are left out.
std::map<std::uint32_t, std::uint64_t> spirv_block_sizes(const std::vector<std::uint8_t>& bytes, std::uint32_t set);
// The first resource of a module that `root` does not bind: a shader that
// reads a register its root signature lacks is refused, as Direct3D
// refuses it, rather than left to the driver.
std::optional<std::pair<std::uint32_t, std::uint32_t>> missing_binding(const std::vector<std::uint8_t>& bytes,
                                                                       const RootSignatureDesc& root);
// The {set, binding} of the first array of resources of a module (a shader
// that indexes the descriptor heap), or none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> heap_array_binding(const std::vector<std::uint8_t>& bytes);
// Refuses (std::invalid_argument naming `who`) a module whose arrays of
// resources its root signature or the device cannot bind: an array on a
// register that the root signature binds alone (the HLSL front end places
// an array on the register it names whatever its space, where another
// view may sit), one longer than its table, or one the device's indexing
// features do not cover (array_refusal).
void check_heap_arrays(const std::vector<std::uint8_t>& bytes, const RootSignatureDesc& root,
                       const DescriptorIndexingOffer& offer, const std::string& who);
// The {set, binding} of every unbounded table of `root`.
std::vector<std::pair<std::uint32_t, std::uint32_t>> unbounded_bindings(const RootSignatureDesc& root);

class VulkanDevice;
class VulkanRayTracing;

class VulkanList final : public CommandList {
public:
    explicit VulkanList(VulkanDevice& device);
    ~VulkanList() override;

    void reset() override;
    void close() override;
    void barrier(std::span<const Barrier> barriers) override;
    void copy_buffer(Resource dst, std::uint64_t dst_offset, Resource src, std::uint64_t src_offset,
                     std::uint64_t size) override;
    void copy_buffer_to_texture(Resource dst, Resource src, std::uint64_t offset, std::uint32_t row_pitch) override;
    void copy_texture_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch, Resource src) override;
    void copy_buffer_to_texture_rows(Resource dst, std::uint32_t first_row, std::uint32_t rows, Resource src,
                                     std::uint64_t offset, std::uint32_t row_pitch) override;
    void copy_buffer_to_texture_level(Resource dst, std::uint32_t level, Resource src, std::uint64_t offset,
                                      std::uint32_t row_pitch) override;
    void copy_texture_level_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch, Resource src,
                                      std::uint32_t level) override;
    void clear_render_target(DescriptorHeap heap, std::uint32_t slot, const float colour[4]) override;
    void set_render_target(DescriptorHeap heap, std::uint32_t slot) override;
    void set_viewport(const Viewport& viewport) override;
    void set_scissor(const Rect& rect) override;
    void set_root_signature(RootSignature root) override;
    void set_pipeline(Pipeline pipeline) override;
    void set_descriptor_heap(DescriptorHeap heap) override;
    void set_table(std::uint32_t parameter, std::uint32_t slot) override;
    void set_constant_buffer(std::uint32_t parameter, Resource buffer, std::uint64_t offset) override;
    void set_constants(std::uint32_t parameter, const void* values, std::uint32_t count, std::uint32_t first) override;
    void set_shader_resource(std::uint32_t parameter, Resource buffer, std::uint64_t offset) override;
    void set_vertex_buffer(Resource buffer, std::uint64_t offset, std::uint32_t size, std::uint32_t stride) override;
    void draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
              std::uint32_t first_instance) override;
    void write_timestamp(QueryHeap heap, std::uint32_t index) override;
    void resolve_timestamps(QueryHeap heap, std::uint32_t first, std::uint32_t count, Resource dst,
                            std::uint64_t offset) override;
    void set_render_target_and_depth(DescriptorHeap heap, std::uint32_t slot, DescriptorHeap depth_heap,
                                     std::uint32_t depth_slot) override;
    void clear_depth(DescriptorHeap heap, std::uint32_t slot, float depth) override;
    void clear_render_target_rect(DescriptorHeap heap, std::uint32_t slot, const float colour[4],
                                  const Rect& rect) override;
    void clear_depth_rect(DescriptorHeap heap, std::uint32_t slot, float depth, const Rect& rect) override;
    void copy_texture_region(Resource dst, Resource src, const Rect& box) override;
    void set_render_targets(std::span<const TargetView> colour, TargetView depth) override;
    void resolve_texture(Resource dst, Resource src) override;
    void set_index_buffer(Resource buffer, std::uint64_t offset, std::uint32_t size) override;
    void draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                      std::int32_t base_vertex, std::uint32_t first_instance) override;

    VkCommandBuffer buffer() const { return buffer_; }
    VkSemaphore done() const { return done_; }
    VulkanDevice& device() const { return device_; }
    // Descriptor sets the current recording allocated and wrote, and how
    // many it bound.
    std::size_t sets_written() const { return sets_written_; }
    std::size_t set_binds() const { return set_binds_; }
    // The draws the current recording made.
    std::size_t draws() const { return draws_; }
    // The single-binding sets the current recording keeps across its uses,
    // and the most it keeps.
    std::size_t kept_sets() const { return kept_sets_.sets.size(); }
    static constexpr std::size_t kMostKeptSets = 8192;

    // The compute side (vulkan_compute.cpp): its root bindings are its own,
    // as in Direct3D; the descriptor heap is the one set_descriptor_heap set.
    void set_compute_root_signature(RootSignature root);
    void set_compute_pipeline(std::uint32_t pipeline);
    void set_compute_table(std::uint32_t parameter, std::uint32_t slot);
    void set_compute_constant_buffer(std::uint32_t parameter, Resource buffer, std::uint64_t offset);
    void set_compute_constants(std::uint32_t parameter, const void* values, std::uint32_t count, std::uint32_t first);
    void set_compute_shader_resource(std::uint32_t parameter, Resource buffer, std::uint64_t offset);
    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    void uav_barrier();
    // Acceleration-structure builds (vulkan_builds.cpp), as RayTracingList
    // describes them; they throw std::logic_error on a device that builds
    // no structures.
    void build_bottom(Resource dst, std::uint64_t dst_offset, std::span<const TriangleGeometry> geometries,
                      BuildFlags flags, Resource scratch, std::uint64_t scratch_offset, Resource src,
                      std::uint64_t src_offset);
    void build_top(Resource dst, std::uint64_t dst_offset, Resource instances, std::uint64_t offset,
                   std::uint32_t count, BuildFlags flags, Resource scratch, std::uint64_t scratch_offset,
                   Resource src, std::uint64_t src_offset);
    // A swap chain's acquired image: the list's next execute first waits
    // for `semaphore` and runs `first` (the image's move into the general
    // layout), in the same submission as the list.
    struct ImageWait {
        VkSemaphore semaphore = VK_NULL_HANDLE;
        VkCommandBuffer first = VK_NULL_HANDLE;
    };
    void wait_before_execute(const ImageWait& wait) { image_wait_ = wait; }
    // The wait no execute has taken yet (taking it clears it).
    ImageWait take_image_wait() {
        const ImageWait w = image_wait_;
        image_wait_ = {};
        return w;
    }
    std::uint64_t next_submission() { return current_submission_ = ++submitted_; }
    bool closed() const { return closed_; }

private:
    struct Binding {
        std::uint64_t a = 0, b = 0;  // buffer id and offset, or heap slot
        bool set = false;
    };
    // The root bindings of one bind point, and the descriptor sets bound
    // there for them (null: none bound since the root signature was set).
    struct RootBindings {
        std::uint32_t root = 0;
        std::vector<Binding> parameters;
        std::vector<std::vector<std::uint32_t>> constants;
        // Where in the ring each parameter's root constants were last
        // copied; kNoRingCopy once they changed.
        std::vector<std::uint64_t> ring_offsets;
        VkDescriptorSet bound[kSetCount] = {};
        std::vector<std::uint32_t> bound_offsets;  // set 0's dynamic offsets, when bound
        bool dirty = true;
        bool push_dirty = true;  // the push constants differ from those pushed
    };
    static constexpr std::uint64_t kNoRingCopy = ~std::uint64_t(0);
    // The most push-constant words a root signature's constants take.
    static constexpr std::uint32_t kMostPushWords = 1024;
    void push_constants(RootBindings& r);
    // A descriptor set's layout and what each of its bindings names; equal
    // keys give the same set, which a recording writes once.
    struct SetKey {
        // The root signature by id: a layout's handle may come back for
        // another root's once the first is gone.
        std::uint32_t root = 0;
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        std::vector<std::uint64_t> words;
        bool operator==(const SetKey&) const = default;
    };
    struct SetKeyHash {
        std::size_t operator()(const SetKey& k) const;
    };
    // The sets of single bindings a recording made, kept across its uses.
    // A key names its objects by id, so a set holds the same descriptors
    // for as long as it is kept; a steady frame then binds the sets of
    // the frame before it and makes none (a CPU driver maps new memory
    // for each set made, and again for each dynamic offset bound).
    struct KeptSet {
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        std::uint64_t used = 0;  // the recording's use that last bound it
    };
    struct KeptPool {
        VkDescriptorPool pool = VK_NULL_HANDLE;  // frees its sets one by one
        std::uint32_t live = 0;                  // sets allocated from it and not freed
    };
    // The kept sets in the order a use of the recording asked for them,
    // each key's words in one array: a steady frame asks for the same sets
    // in the same order as a frame before, and finds each at its place in
    // that order without the table's search. The two uses before are kept,
    // as a recording may serve frames of two kinds in turn (the renderer's
    // two frame contexts over the list's three recordings). Any set gone
    // empties them.
    struct AskedSet {
        std::uint32_t root = 0;
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        std::size_t first = 0, count = 0;  // its words
        VkDescriptorSet set = VK_NULL_HANDLE;
        KeptSet* kept = nullptr;
    };
    struct AskedSets {
        std::vector<AskedSet> sets;
        std::vector<std::uint64_t> words;
        void clear() {
            sets.clear();
            words.clear();
        }
    };
    struct KeptSets {
        std::unordered_map<SetKey, KeptSet, SetKeyHash> sets;
        std::vector<KeptPool> pools;
        AskedSets asked[2];  // by the use before, and the one before it
        AskedSets asking;    // by this use so far
    };
    static void note_asked(AskedSets& asking, const SetKey& key, KeptSet& kept);
    // The shared steps of the graphics and compute root calls.
    void bind_root(RootBindings& r, RootSignature root, const char* op);
    void bind_table(RootBindings& r, std::uint32_t parameter, std::uint32_t slot, const char* op);
    void bind_constant_buffer(RootBindings& r, std::uint32_t parameter, Resource buffer, std::uint64_t offset,
                              const char* op);
    void bind_constants(RootBindings& r, std::uint32_t parameter, const void* values, std::uint32_t count,
                        std::uint32_t first, const char* op);
    void bind_shader_resource(RootBindings& r, std::uint32_t parameter, Resource buffer, std::uint64_t offset,
                              const char* op);
    // Writes and binds the descriptor sets of `r` at `point`.
    void flush(RootBindings& r, VkPipelineBindPoint point, const char* op);
    // The steps of flush over the descriptors it gathers.
    struct FlushSets;
    std::unique_ptr<FlushSets> flush_sets_;  // the one every flush starts again
    void gather_descriptors(RootBindings& r, FlushSets& f, const char* op);
    std::uint64_t describe_constants(RootBindings& r, const RegisterBinding& b, FlushSets& f, VkWriteDescriptorSet& w);
    std::uint64_t describe_structure(const Binding& bound, const RegisterBinding& b, FlushSets& f,
                                     VkWriteDescriptorSet& w, const char* op);
    std::uint64_t describe_buffer(const Binding& bound, const RegisterBinding& b, const RootParameter& p, FlushSets& f,
                                  VkWriteDescriptorSet& w, const char* op);
    // False for an empty slot the bound pipeline never reads.
    bool describe_heap_view(const Binding& bound, const RegisterBinding& b, const RootParameter& p, FlushSets& f,
                            VkWriteDescriptorSet& w, std::uint64_t& id, const char* op);
    void write_sets(RootBindings& r, std::uint32_t set_count, FlushSets& f, VkDescriptorSet sets[], const char* op);
    void bind_sets(RootBindings& r, VkPipelineBindPoint point, std::uint32_t set_count, FlushSets& f,
                   VkDescriptorSet sets[]);
    // An array of heap views in a set: table `parameter` at `binding`, its
    // `count` views from heap slot `base` on.
    struct ArrayRange {
        const RegisterBinding* binding = nullptr;
        const RootParameter* parameter = nullptr;
        std::uint32_t base = 0, count = 0;
    };
    // What one array element names: the object's id (never given out
    // twice) and a buffer view's bytes; {0, 0}: nothing yet.
    using Named = std::pair<std::uint64_t, std::uint64_t>;
    // A set holding arrays, kept by its recording across resets: written
    // whole when made, then only in the elements whose heap slots changed
    // (or whose objects went), so a steady frame writes no descriptor of a
    // heap of thousands of views.
    struct ArraySet {
        SetKey key;  // the heap's id, not its version
        std::uint32_t heap = 0;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        VkDescriptorSet set = VK_NULL_HANDLE;
        std::uint64_t version = 0;   // of the heap, when last brought up to date
        std::uint64_t releases = 0;  // of the device, then
        std::vector<std::vector<Named>> named;  // per array of the set
        std::uint64_t used = 0;  // the recording's use that last bound it
    };
    // Checks the array at `b` (table `p`, bound to `base`) and adds it to
    // the set's key and arrays.
    void note_array(const RegisterBinding& b, const RootParameter& p, std::uint32_t base, std::uint32_t variable_bound,
                    const char* op, std::int64_t heap_slot[], std::uint32_t variable_counts[], SetKey keys[],
                    std::vector<ArrayRange> arrays[]);
    // The write of element `k` of `a`: the heap slot's view when it fits
    // the array, else a zeroed stand-in; false when there is none.
    bool array_element(const ArrayRange& a, std::uint32_t k, const char* op, VkWriteDescriptorSet& w, Named& named,
                       std::deque<VkDescriptorBufferInfo>& buffer_infos, std::deque<VkDescriptorImageInfo>& image_infos);
    // The kept set `set` of root signature `root` for `key` with `arrays`
    // (and the single bindings `writes`), brought up to date with the heap.
    VkDescriptorSet array_set(std::uint32_t root, std::uint32_t set, SetKey& key,
                              std::vector<VkWriteDescriptorSet>& writes, const std::vector<ArrayRange>& arrays,
                              std::uint32_t variable_count, const char* op);
    // Gives back the kept sets of `sets`: all, or those of heaps gone or
    // unused in the last uses of their recording.
    void drop_array_sets(std::vector<ArraySet>& sets, bool all);
    void open(const char* op) const;
    void begin();
    void end_rendering();
    void begin_rendering();
    void flush_bindings();
    // Refuses a draw that reads vertices past the bound vertex buffer view.
    void check_vertices(std::uint32_t vertices, std::uint32_t first_vertex);
    // Refuses a draw whose targets differ from what its pipeline was made for.
    void check_targets();
    VkDescriptorSet allocate(VkDescriptorSetLayout layout);
    // The shared steps of the two builds: `geometries` with one primitive
    // count each into the structure of `type` at `dst_offset` of `dst`.
    void build_structure(VkAccelerationStructureTypeKHR type, Resource dst, std::uint64_t dst_offset,
                         const std::vector<VkAccelerationStructureGeometryKHR>& geometries,
                         const std::vector<std::uint32_t>& counts, BuildFlags flags, Resource scratch,
                         std::uint64_t scratch_offset, Resource src, std::uint64_t src_offset, const char* op,
                         const BuildRange& inputs);

    VulkanDevice& device_;
    // The device's object `id` of `kind`, as VulkanDevice::object finds it
    // (throwing for none), through the objects this list found while no
    // object of the device went: a draw's lookups then take neither the
    // device's table lock nor its search. Ids are never used again, so a
    // found object stays the one of its id until one goes.
    // (A template only because the device's class is declared below; the
    // one kind it takes is VulkanDevice::Object::Kind.)
    template <class Kind>
    auto& object(std::uint32_t id, Kind kind, const char* what);
    bool has(std::uint32_t id);
    struct FoundObject {
        std::uint32_t id = 0;
        void* object = nullptr;  // the VulkanDevice::Object of the id
    };
    static constexpr std::uint32_t kFoundObjects = 64;  // a power of two
    std::array<FoundObject, kFoundObjects> found_{};
    std::uint64_t found_gone_ = 0;  // the device's objects_gone() they were found under
    FoundObject& found_slot(std::uint32_t id);
    // One recording: a command buffer with the descriptor pools and the
    // root-constant ring its commands use, and its last submission.
    struct Recording {
        VkCommandBuffer buffer = VK_NULL_HANDLE;
        std::vector<VkDescriptorPool> pools;
        Resource ring;
        std::uint64_t submission = 0;
        std::vector<ArraySet> array_sets;
        KeptSets kept_sets;
        std::uint64_t uses = 0;
    };
    void new_recording();

    // Each list has its own command pool, so lists on different threads
    // never share one; the driver records its commands into the list's
    // own memory (declared first: it outlasts the pool).
    std::unique_ptr<CommandMemory> command_memory_;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer buffer_ = VK_NULL_HANDLE;
    VkSemaphore done_ = VK_NULL_HANDLE;
    std::uint64_t submitted_ = 0;
    std::uint64_t current_submission_ = 0;
    // Recordings still running or free for the next reset.
    std::vector<Recording> parked_;
    bool closed_ = false;
    bool rendering_ = false;
    std::vector<VkDescriptorPool> pools_;
    std::size_t pool_ = 0;
    // Sets with arrays of descriptors come from pools of their own, made
    // for their size; the recording keeps them (`uses_` counts its uses).
    std::vector<ArraySet> array_sets_;
    std::uint64_t uses_ = 0;
    // `sizes` of the set's types; with `variable`, its one binding has
    // `variable_count` views.
    VkDescriptorSet allocate_array(VkDescriptorSetLayout layout, std::vector<VkDescriptorPoolSize> sizes, bool variable,
                                   std::uint32_t variable_count, VkDescriptorPool& pool);
    Resource ring_;
    std::uint64_t ring_used_ = 0;
    // The sets the current recording wrote past what it keeps, by what they
    // hold (its pools are reset with it).
    std::unordered_map<SetKey, VkDescriptorSet, SetKeyHash> sets_;
    KeptSets kept_sets_;
    // The set for `key`, kept or made (and written) for it.
    VkDescriptorSet single_set(SetKey& key, std::vector<VkWriteDescriptorSet>& writes);
    VkDescriptorSet allocate_kept(VkDescriptorSetLayout layout, VkDescriptorPool& pool);
    VkDescriptorPool make_pool(VkDescriptorPoolCreateFlags flags);
    // A set from `pool`, or null when the pool is full.
    VkDescriptorSet try_allocate(VkDescriptorPool pool, VkDescriptorSetLayout layout);
    // Frees the kept sets unbound for long (`all`: every one, and the pools).
    void drop_kept_sets(KeptSets& kept, bool all);
    std::size_t sets_written_ = 0, set_binds_ = 0, draws_ = 0;
    // Bound state.
    std::uint32_t heap_ = 0;
    RootBindings graphics_, compute_;
    std::uint32_t compute_pipeline_ = 0;
    bool target_set_ = false;
    std::vector<TargetView> targets_;
    TargetView depth_;  // a null heap: no depth view bound
    bool index_buffer_set_ = false;
    std::uint64_t index_buffer_bytes_ = 0;
    std::uint32_t pipeline_ = 0;
    bool vertex_buffer_set_ = false;
    std::uint64_t vertex_buffer_bytes_ = 0;  // from the bound offset on
    // What the last draw's checks of its pipeline and targets found: while
    // the pipeline, the targets, the views in their heaps and the device's
    // objects stay as they were, a draw takes their result without looking
    // the objects up again.
    struct DrawChecks {
        bool valid = false;
        std::uint32_t pipeline = 0;
        std::uint32_t vertex_stride = 0;
        std::uint64_t objects_gone = 0;
        std::uint32_t heaps = 0;
        std::array<const std::uint64_t*, 6> heap_version{};  // of each target's heap
        std::array<std::uint64_t, 6> seen{};
    } checks_;
    bool draw_checks_current() const;
    std::uint32_t vertex_stride();  // of the bound pipeline
    ImageWait image_wait_;
};

// The ray-tracing capabilities of an adapter (its extensions and their
// feature bits, and descriptor indexing) and what the device enables for
// them.
RayTracingPlan query_ray_tracing_plan(VkPhysicalDevice physical);
// The adapter's descriptor-array features from its Vulkan 1.0 and 1.2
// feature records.
DescriptorIndexingOffer indexing_offer(const VkPhysicalDeviceFeatures& f10, const VkPhysicalDeviceVulkan12Features& f12);

class VulkanDevice final : public Device {
public:
    struct Object {
        enum class Kind {
            buffer,
            texture,
            heap,
            root,
            pipeline,
            fence,
            queries,
            texture_heap,
            compute_pipeline
        } kind = Kind::buffer;
        std::string name;
        // Buffers and textures.
        VkBuffer buffer = VK_NULL_HANDLE;
        VkImage image = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkImageView uav_view = VK_NULL_HANDLE;  // level 0 of a texture made for unordered access
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
        BufferDesc buffer_desc;
        TextureDesc texture_desc;
        // Descriptor heaps: the texture id in each slot.
        DescriptorKind heap_kind = DescriptorKind::shader_resource;
        std::vector<std::uint32_t> slots;
        std::vector<std::uint8_t> read_only;  // depth heaps: the view tests without writing
        // Shader-resource heaps: what each slot's view is.
        struct View {
            enum class Kind : std::uint8_t { none, texture, texture_uav, buffer, null } kind = Kind::none;
            std::uint32_t resource = 0;  // texture or buffer; for null views the device's stand-in texture
            std::uint32_t null_buffer = 0;  // null views: the stand-in buffer
            std::uint64_t bytes = 0;        // buffer views: bytes from the buffer's start
            bool unordered = false;
        };
        std::vector<View> views;
        std::uint64_t version = 0;  // counts the writes into the heap's views
        std::vector<std::uint64_t> view_versions;  // the version of each slot's last write
        void wrote_view(std::uint32_t slot) { view_versions[slot] = ++version; }
        // Root signatures.
        RootSignatureDesc root;
        std::vector<RegisterBinding> registers;  // binding_layout(root), made once
        VkDescriptorSetLayout layouts[kSetCount] = {};
        bool has_unordered = false;  // set 3 has bindings
        // Sets in the pipeline layout: 4, or every set with unbounded tables.
        std::uint32_t set_count = 4;
        // Sets that hold arrays: the descriptors of each type they take and
        // their variable-count binding's bound (0: none).
        bool array_set[kSetCount] = {};
        std::vector<VkDescriptorPoolSize> array_sizes[kSetCount];
        std::uint32_t variable_bound[kSetCount] = {};
        // What the constant buffers and root constants of set 0 are bound
        // as; with `dynamic_constants`, dynamic descriptors whose offsets
        // are given at each bind, so a draw that only moves its constants
        // binds the same set again.
        VkDescriptorType constant_type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        bool dynamic_constants = false;
        // The root constants carried as push constants (no descriptor, no
        // copy in memory): the parameter (-1: none), its binding in set 0
        // and the bytes pushed.
        int push_parameter = -1;
        std::uint32_t push_binding = 0, push_bytes = 0;
        VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
        std::vector<VkSampler> samplers;
        VkDescriptorPool sampler_pool = VK_NULL_HANDLE;
        VkDescriptorSet sampler_set = VK_NULL_HANDLE;
        // Pipelines.
        VkPipeline pipeline = VK_NULL_HANDLE;
        std::uint32_t pipeline_root = 0;
        // The {set, binding} its shaders declare: a table register no
        // shader of the bound pipeline declares may name an empty slot, as
        // in Direct3D.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> declared;
        // The bytes its shaders read of each constant buffer of set 0: a
        // constant buffer is bound for no more, as a CPU driver copies what
        // a draw's constant buffers cover.
        std::map<std::uint32_t, std::uint64_t> constant_bytes;
        std::uint32_t vertex_stride = 0;  // 0: the pipeline reads no vertex buffer
        std::uint32_t pipeline_samples = 1;
        std::vector<Format> pipeline_targets;
        Format pipeline_depth = Format::unknown;
        bool pipeline_depth_write = false;
        // Fences and timestamp heaps.
        VkSemaphore semaphore = VK_NULL_HANDLE;
        std::uint64_t last_signal = 0;
        VkQueryPool queries = VK_NULL_HANDLE;
        std::uint32_t query_count = 0;
        // Texture heaps: `memory` of `heap_bytes` of one memory type. A
        // texture placed in one has no `memory` of its own.
        std::uint64_t heap_bytes = 0;
        std::uint32_t heap_memory_type = 0;
        // Buffers: the acceleration structures built into them, by byte
        // offset, and those a later build at the same offset replaced
        // (work still queued may read them; they go with the buffer).
        struct Structure {
            VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
            std::uint64_t size = 0;
            VkAccelerationStructureTypeKHR type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
            bool updatable = false;  // last built with allow_update
        };
        std::map<std::uint64_t, Structure> structures;
        std::vector<VkAccelerationStructureKHR> replaced_structures;
    };

    explicit VulkanDevice(const VulkanOptions& options);
    ~VulkanDevice() override;

    const DeviceInfo& info() const override { return info_; }
    // What the adapter offers for ray tracing (vulkan_ray_tracing.cpp); the
    // build commands count only when the device enabled structures and ray
    // queries and found every entry point they call.
    RayTracingFeatures ray_tracing_features() const override { return ray_tracing_features_; }
    // Compute pipelines, views and dispatches (vulkan_compute.cpp) and
    // structure builds (vulkan_builds.cpp); without build commands the
    // structure calls throw, as the features say.
    RayTracingDevice* ray_tracing() override;
    Resource create_buffer(const BufferDesc& desc) override;
    Resource create_texture(const TextureDesc& desc) override;
    void destroy(Resource resource) override;
    void destroy(DescriptorHeap heap) override;
    void destroy(RootSignature root) override;
    void destroy(Pipeline pipeline) override;
    void destroy(Fence fence) override;
    void destroy(QueryHeap heap) override;
    void* map(Resource buffer) override;
    // Acceleration structures (vulkan_builds.cpp): whether the device
    // enabled them and found their entry points, the entry points, the
    // scratch alignment, a buffer's device address, and the structure of
    // `type` of at least `size` bytes at `offset` of `buffer` (made, or the
    // one there when it fits).
    bool builds_structures() const { return ray_tracing_features_.build_commands; }
    const StructureEntryPoints& structure_calls() const { return structure_calls_; }
    std::uint32_t scratch_alignment() const { return scratch_alignment_; }
    VkDeviceAddress buffer_address(std::uint32_t buffer, const char* op);
    Object::Structure structure_at(std::uint32_t buffer, std::uint64_t offset, VkAccelerationStructureTypeKHR type,
                                   std::uint64_t size, const char* op);
    // The structure built at `offset` of `buffer`, or none.
    std::optional<Object::Structure> built_structure(std::uint32_t buffer, std::uint64_t offset);
    // Notes a recorded build into the structure at `offset` of `buffer`.
    void mark_structure_built(std::uint32_t buffer, std::uint64_t offset, bool updatable);
    DescriptorHeap create_descriptor_heap(DescriptorKind kind, std::uint32_t count) override;
    void write_descriptor(DescriptorHeap heap, std::uint32_t slot, Resource texture) override;
    RootSignature create_root_signature(const RootSignatureDesc& desc) override;
    Pipeline create_pipeline(const PipelineDesc& desc) override;
    std::unique_ptr<CommandList> create_command_list() override;
    QueryHeap create_timestamp_heap(std::uint32_t count) override;
    Fence create_fence(std::uint64_t initial) override;
    void execute(CommandList& list) override;
    void signal(Fence fence, std::uint64_t value) override;
    std::uint64_t completed_value(Fence fence) const override;
    WaitResult wait(Fence fence, std::uint64_t value, std::uint32_t timeout_ms) override;
    bool lost() const override { return lost_; }
    TextureAllocation texture_allocation_info(const TextureDesc& desc, std::uint64_t alignment) override;
    TextureHeap create_texture_heap(std::uint64_t bytes) override;
    Resource create_placed_texture(TextureHeap heap, std::uint64_t offset, const TextureDesc& desc) override;
    void destroy_texture_heap(TextureHeap heap) override;
    bool supports_samples(Format format, std::uint32_t samples) const override;
    bool supports_render_target(Format format) const override;
    bool video_memory(std::uint64_t* usage, std::uint64_t* budget) const override;
    void write_read_only_depth_view(DescriptorHeap heap, std::uint32_t slot, Resource texture) override;

    // For the swap chain, which shares the instance, device and queue (the
    // queue only under queue_mutex()).
    VkInstance instance() const { return instance_; }
    VkPhysicalDevice physical() const { return physical_; }
    VkQueue queue() const { return queue_; }
    std::uint32_t queue_family() const { return family_; }
    std::mutex& queue_mutex() { return queue_mutex_; }
    bool swap_chain_enabled() const { return swap_chain_enabled_; }
    const std::vector<std::string>& instance_extensions() const { return instance_extensions_; }
    const AdapterId& adapter_id() const { return adapter_id_; }
    void mark_lost() const { lost_ = true; }
    // A swap chain's image as a texture of this device (a render target in
    // the general layout while the list drawing into it runs); the swap
    // chain keeps the image, forget_image releases only the device's view.
    Resource adopt_image(VkImage image, const TextureDesc& desc);
    void forget_image(Resource texture);
    // Submits `buffers` in order after `wait` (of a binary semaphore), on
    // the device's queue timeline, signalling `semaphore` at `value` when
    // given; queue_mutex() must be held.
    void submit_after_locked(const VkSemaphoreSubmitInfo& wait, std::span<const VkCommandBuffer> buffers,
                             VkSemaphore semaphore, std::uint64_t value, const std::string& step);

    // Throws for a failed call: DeviceLost for a lost device.
    void check(VkResult r, const std::string& step) const;
    Object& object(std::uint32_t id, Object::Kind kind, const char* what);
    // A buffer or texture.
    Object& find_resource(std::uint32_t id, const char* what);
    bool has(std::uint32_t id) const;
    VkDevice vk() const { return device_; }
    std::uint32_t internal_wait_ms() const { return options_.internal_wait_ms; }
    WaitResult wait_semaphore(VkSemaphore s, std::uint64_t value, std::uint32_t timeout_ms) const;
    // The bound of a wait given in milliseconds, in nanoseconds, as
    // wait_bound_ms stretches it on a CPU implementation.
    std::uint64_t wait_bound_ns(std::uint32_t timeout_ms) const {
        return wait_bound_ms(info_, timeout_ms) * 1000000ull;
    }
    // Storage images may be read and written without a declared format.
    bool unformatted_storage() const { return unformatted_storage_; }
    // The indexing of descriptor arrays the device enabled.
    const DescriptorIndexingOffer& indexing() const { return indexing_; }
    // The most views an unbounded table of `kind` may reach.
    std::uint32_t unbounded_limit(ArrayKind kind) const { return unbounded_limits_[std::size_t(kind)]; }
    // Constant buffers are bound as read-only storage buffers, their
    // shaders changed to match. A CPU implementation (lavapipe) builds a
    // new shader for the values of the uniform buffers that a big shader
    // branches on every time they change, which costs milliseconds per
    // draw; storage buffers it takes as they are.
    bool constants_as_storage() const { return constants_as_storage_; }
    // The zeroed stand-ins that null views name: a 1 x 1 texture of
    // `format` (made for unordered access when `unordered`) and a buffer.
    std::uint32_t null_texture(Format format, bool unordered);
    std::uint32_t null_buffer(bool unordered);
    // Records `record` into a one-time command buffer and runs it to the end.
    void run_once(const std::function<void(VkCommandBuffer)>& record, const std::string& step);
    // The id a new object of the table gets.
    std::uint32_t add_object(std::unique_ptr<Object> o, const std::string& name, const std::string& fallback) {
        return add(std::move(o), name, fallback);
    }
    // The counts of vulkan_counts(); the lists and the compute side add to
    // them from any thread.
    struct Counters {
        std::atomic<std::uint64_t> pipelines{0}, shader_modules{0}, set_layouts{0}, descriptor_pools{0},
            descriptor_sets{0}, descriptors{0}, command_blocks{0};
    };
    Counters& counters() { return counters_; }
    VulkanCounts counts() const;
    // Counts the buffers and textures released: a kept descriptor set that
    // may name one is looked over again when it changed.
    std::uint64_t releases() const { return releases_.load(); }
    // Counts every object that went, of any kind.
    std::uint64_t objects_gone() const { return objects_gone_.load(std::memory_order_acquire); }

private:
    // The construction steps, in their order: the instance with the surface
    // extensions, the adapter, its facts, the device and its queue objects.
    // Each step that fails releases what the earlier ones made and throws
    // DeviceCreationFailed.
    void create_instance();
    void choose_physical_device();
    VkPhysicalDeviceProperties read_adapter_facts();
    bool offers_ray_tracing() const;
    // The optional features the device offers, noted in the device's facts.
    VkPhysicalDeviceFeatures choose_features(const VkPhysicalDeviceProperties& props);
    bool offers_swap_chain() const;
    bool offers_device_extension(const char* name) const;
    void create_logical_device(const VkPhysicalDeviceProperties& props);
    void create_queue_objects();

    // The steps of create_pipeline: what the description asks checked against
    // the adapter, and the shader stages' modules made (kept in `modules`
    // for the caller to destroy; `entries` holds their entry names).
    struct PipelineStage {
        const ShaderCode* code;
        VkShaderStageFlagBits stage;
        const char* name;
    };
    std::vector<Format> check_pipeline(const PipelineDesc& desc, const Object& root);
    std::vector<VkPipelineShaderStageCreateInfo> make_shader_stages(const PipelineDesc& desc, const Object& root,
                                                                    const std::vector<PipelineStage>& wanted,
                                                                    std::vector<VkShaderModule>& modules,
                                                                    std::vector<std::string>& entries);

    std::uint32_t add(std::unique_ptr<Object> o, const std::string& name, const std::string& fallback);
    std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted) const;
    // `device_address`: the memory backs buffers read by device address.
    VkDeviceMemory allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags wanted, const std::string& step,
                            bool device_address = false);
    void submit(VkCommandBuffer buffer, VkSemaphore semaphore, std::uint64_t value, const std::string& step);
    // The same with queue_mutex_ held by the caller.
    void submit_locked(VkCommandBuffer buffer, VkSemaphore semaphore, std::uint64_t value, const std::string& step);
    void release(Object& o);
    // The steps of create_root_signature.
    using RootSetBindings = std::vector<VkDescriptorSetLayoutBinding>[kSetCount];
    using RootSetFlags = std::vector<VkDescriptorBindingFlags>[kSetCount];
    void plan_root_constants(const RootSignatureDesc& desc, Object& root) const;
    void make_root_samplers(const RootSignatureDesc& desc, Object& root);
    void root_set_bindings(const RootSignatureDesc& desc, Object& root, RootSetBindings& sets, RootSetFlags& flags);
    void root_array_sizes(Object& root, const RootSetBindings& sets);
    void make_root_layouts(Object& root, const RootSetBindings& sets, const RootSetFlags& flags);
    // Waits for the queue, then releases object `id` of `kind`.
    void destroy_object(std::uint32_t id, Object::Kind kind, const char* what);
    void wait_idle();
    // wait_idle, before objects are released: a lost device lets them go.
    void drain_before_release();
    void to_general(VkImage image, VkImageAspectFlags aspect);

    VulkanOptions options_;
    DeviceInfo info_;
    RayTracingFeatures ray_tracing_features_;
    RayTracingPlan ray_tracing_plan_;
    StructureEntryPoints structure_calls_;
    std::uint32_t scratch_alignment_ = 256;
    std::mutex structures_mutex_;  // the structure tables of buffers
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::uint32_t family_ = 0;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_{};
    // Every submission also advances this timeline, so the device can wait
    // for all of its work.
    VkSemaphore queue_timeline_ = VK_NULL_HANDLE;
    std::uint64_t queue_value_ = 0;
    std::map<std::uint32_t, std::unique_ptr<Object>> objects_;
    std::atomic<std::uint32_t> next_id_{1};
    mutable std::atomic<bool> lost_{false};
    // The device is used from several threads, as a Direct3D device is: the
    // object table and the queue are guarded (Vulkan leaves the
    // synchronisation of vkQueueSubmit and vkQueuePresentKHR to the caller);
    // a command list belongs to one thread at a time and has its own command
    // and descriptor pools.
    mutable std::mutex objects_mutex_;
    std::mutex queue_mutex_;
    std::mutex setup_mutex_;  // the device's own command pool
    bool swap_chain_enabled_ = false;
    bool memory_budget_ = false;
    std::vector<std::string> instance_extensions_;
    AdapterId adapter_id_;
    VkResult queue_setup_result_ = VK_SUCCESS;
    bool independent_blend_ = false;
    bool anisotropy_ = false;
    float max_anisotropy_ = 1.0f;
    bool unformatted_storage_ = false;
    bool constants_as_storage_ = false;
    // Set 0 may take this many dynamic buffers of the constants' type
    // (0: none), at offsets aligned to 256.
    std::uint32_t dynamic_constants_limit_ = 0;
    std::uint32_t push_constant_bytes_ = 0;
    DescriptorIndexingOffer indexing_;
    std::uint32_t unbounded_limits_[3] = {};
    std::unique_ptr<VulkanRayTracing> compute_;
    Counters counters_;
    std::atomic<std::uint64_t> releases_{0};
    std::atomic<std::uint64_t> objects_gone_{0};
    std::mutex null_mutex_;
    std::map<std::pair<Format, bool>, std::uint32_t> null_textures_;
    std::uint32_t null_buffers_[2] = {0, 0};

    friend class VulkanList;
    friend class VulkanRayTracing;
};

// The compute side of a Vulkan device: compute pipelines and views of
// every kind in shader-resource heaps. The adapters it runs on (lavapipe
// among them) may lack acceleration structures; then the structure calls
// throw std::logic_error, and the features say they are missing.
class VulkanRayTracing final : public RayTracingDevice {
public:
    explicit VulkanRayTracing(VulkanDevice& device) : device_(device) {}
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

private:
    VulkanDevice::Object& view_slot(DescriptorHeap heap, std::uint32_t slot, const char* op);
    VulkanDevice& device_;
};

}  // namespace qel::gpu::vulkan
