// Vulkan GPU device: command recording (barriers, copies, rendering,
// descriptor sets for root bindings, timestamps).
#include <algorithm>
#include <deque>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "runtime/gpu/device/vulkan/vulkan_internal.h"

namespace qel::gpu::vulkan {

namespace {

// Where and how a resource in a Direct3D state is used.
struct Access {
    // Both masks go unchanged into one half of a barrier. access_of leaves no stage mask at zero,
    // because in synchronization2 an empty stage mask orders nothing and the barrier would lose
    // that half.
    VkPipelineStageFlags2 stages = 0;
    VkAccessFlags2 access = 0;
};

// Turns a set of state bits into the union of the stages and accesses they stand for; barrier()
// calls it once for the state before and once for the state after. For example
// non_pixel_shader_resource | pixel_shader_resource gives the vertex, compute and fragment stages
// with one shader-read access.
Access access_of(ResourceStates s) {
    // The whole value is compared here, not one bit. Common does not tell which use came before or
    // comes next, so it gets the widest scope: every command, reading and writing.
    if (s == state::common)
        return {VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
    Access a;
    // Results are ORed together, so the order of the calls below does not matter and two bits that
    // name the same stage may overlap.
    auto add = [&](ResourceStates bit, VkPipelineStageFlags2 st, VkAccessFlags2 ac) {
        if (s & bit) {
            a.stages |= st;
            a.access |= ac;
        }
    };
    // One Direct3D bit covers two uses, so the vertex input stage stands for vertex buffers and
    // the three shader stages for constant buffers.
    add(state::vertex_and_constant_buffer,
        VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
            VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
        VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_UNIFORM_READ_BIT);
    add(state::index_buffer, VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT, VK_ACCESS_2_INDEX_READ_BIT);
    add(state::render_target, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    // Storage may be written from a shader of any stage, hence all commands. Read and write are
    // both named, so a barrier from unordered_access to unordered_access orders one writer before
    // the next.
    add(state::unordered_access, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    // Depth may be tested and written before or after the fragment shader runs, so both test
    // stages are needed; the same holds for depth_read.
    add(state::depth_write,
        VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    // Depth reading can be joined with pixel_shader_resource: the two bits together let the depth
    // tests and a sampling fragment shader read the texture after one barrier.
    add(state::depth_read,
        VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    add(state::non_pixel_shader_resource,
        VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
        VK_ACCESS_2_SHADER_READ_BIT);
    add(state::pixel_shader_resource, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
    add(state::copy_dest, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    add(state::copy_source, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    add(state::resolve_dest, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    add(state::resolve_source, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    // A state made up of none of the bits above still gets a full stage mask, so that the barrier
    // keeps its ordering.
    if (a.stages == 0) a = {VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT};
    return a;
}

}  // namespace

// Builds a list that is ready to record: command pool, timeline semaphore, a first recording, and
// then begin(). The pool is created with the callbacks of command_memory_, and Vulkan wants
// matching callbacks when it is destroyed, so command_memory_ has to outlive the pool.
VulkanList::VulkanList(VulkanDevice& device)
    : device_(device), command_memory_(std::make_unique<CommandMemory>(&device.counters().command_blocks)) {
    auto pci = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // reset() resets one command buffer while others from this pool may still run. Vulkan allows
    // that only for a pool created with this flag.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = device_.family_;
    device_.check(vkCreateCommandPool(device_.vk(), &pci, command_memory_->callbacks(), &command_pool_),
                  "vkCreateCommandPool");
    auto type = vk_struct<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
    // A timeline semaphore counts up, so one semaphore serves all recordings: a recording has
    // ended once the counter reaches its submission number. A recording that was never executed
    // has number 0, which the counter has reached from the start.
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    auto sci = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    sci.pNext = &type;
    // The destructor does not run when a constructor throws, so the catch block has to release
    // what exists by then. The command pool is made outside the try because nothing needs
    // releasing if it fails; destroying it also frees a command buffer allocated from it.
    try {
        device_.check(vkCreateSemaphore(device_.vk(), &sci, nullptr, &done_), "vkCreateSemaphore");
        new_recording();
        begin();
    } catch (...) {
        if (done_) vkDestroySemaphore(device_.vk(), done_, nullptr);
        if (ring_ && has(ring_.id)) device_.destroy(ring_);
        vkDestroyCommandPool(device_.vk(), command_pool_, command_memory_->callbacks());
        throw;
    }
}

// Picks the entry of a small direct-mapped table for an id. The mask needs kFoundObjects to be a
// power of two: with 64 entries, ids 5 and 69 would both land in entry 5. The entry may therefore
// belong to another id, and callers must compare f.id.
VulkanList::FoundObject& VulkanList::found_slot(std::uint32_t id) {
    // Read before any lookup: an object that goes after it is looked up
    // again at the next call.
    const std::uint64_t gone = device_.objects_gone();
    // The counter does not say which object went, so the whole table is emptied. Otherwise an
    // entry could hand out a pointer to an object that no longer exists.
    if (gone != found_gone_) {
        found_.fill({});
        found_gone_ = gone;
    }
    return found_[id & (kFoundObjects - 1)];
}

// Finds an object by id and kind, first in the table of found_slot and then in the device, whose
// answer replaces the entry. A hit of another kind falls through to the device's lookup, which is
// given the kind and the caller's name. The table keeps plain pointers, so an object must stay at
// its address until objects_gone() changes.
template <class Kind>
auto& VulkanList::object(std::uint32_t id, Kind kind, const char* what) {
    static_assert(std::is_same_v<Kind, VulkanDevice::Object::Kind>);
    FoundObject& f = found_slot(id);
    auto* found = static_cast<VulkanDevice::Object*>(f.object);
    if (found != nullptr && f.id == id && found->kind == kind) return *found;
    VulkanDevice::Object& o = device_.object(id, kind, what);
    f = {id, &o};
    return o;
}

// Asks for existence without regard to kind. A matching entry is proof enough, since found_slot
// has just emptied the table if anything went; the null test keeps an emptied entry from counting
// as a match.
bool VulkanList::has(std::uint32_t id) {
    const FoundObject& f = found_slot(id);
    return (f.object != nullptr && f.id == id) || device_.has(id);
}

// Makes a command buffer and its constants ring and installs them as the current recording. It
// overwrites the members, so reset() parks the recording held before. The command buffer is not
// begun here: both callers call begin() next.
void VulkanList::new_recording() {
    auto ai = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ai.commandPool = command_pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    device_.check(vkAllocateCommandBuffers(device_.vk(), &ai, &cb), "vkAllocateCommandBuffers");
    try {
        // Each recording has a ring of its own, so that the CPU can write new constants while an
        // earlier recording still reads its ring on the GPU.
        ring_ = device_.create_buffer({kRingBytes, HeapType::upload, state::generic_read, "root constants ring"});
    } catch (...) {
        vkFreeCommandBuffers(device_.vk(), command_pool_, 1, &cb);
        throw;
    }
    buffer_ = cb;
    pools_.clear();
    array_sets_.clear();
    kept_sets_ = {};
    // begin() raises this before anything is stamped with it, so the first use of a recording
    // counts as 1.
    uses_ = 0;
    current_submission_ = 0;
}

// Waits for the last submission, then parks the current recording beside the earlier ones so that
// one loop releases them all. The command pool goes last and takes every command buffer with it,
// which is why the loop frees none.
VulkanList::~VulkanList() {
    // Recordings may still run; they are freed after they end.
    device_.wait_semaphore(done_, submitted_, device_.internal_wait_ms());
    parked_.push_back(
        {buffer_, std::move(pools_), ring_, current_submission_, std::move(array_sets_), std::move(kept_sets_), uses_});
    for (Recording& r : parked_) {
        for (VkDescriptorPool p : r.pools) vkDestroyDescriptorPool(device_.vk(), p, nullptr);
        drop_array_sets(r.array_sets, true);
        drop_kept_sets(r.kept_sets, true);
        // A destructor is noexcept by default, so an exception that escaped from here would end
        // the program.
        try {
            if (has(r.ring.id)) device_.destroy(r.ring);
        } catch (const std::exception&) {
            // A lost device is torn down all the same.
        }
    }
    vkDestroySemaphore(device_.vk(), done_, nullptr);
    vkDestroyCommandPool(device_.vk(), command_pool_, command_memory_->callbacks());
}

// The recording methods call this first, before they look anything up or record, so a refused call
// leaves the list as it was. The name goes into the message; a command buffer that has ended takes
// no more commands.
void VulkanList::open(const char* op) const {
    if (closed_) throw std::logic_error(std::string(op) + " on a closed command list");
}

// Starts the current recording afresh, with the state of a new Direct3D list: no targets, no
// pipeline, no bindings. The recording must have ended on the GPU, since its descriptor pools are
// reset and its ring is written from the start again.
void VulkanList::begin() {
    // Resetting a pool frees the sets allocated from it, so sets_, which maps keys to those sets,
    // has to be cleared below as well. Kept sets and array sets live in pools of their own and
    // survive.
    for (VkDescriptorPool p : pools_) vkResetDescriptorPool(device_.vk(), p, 0);
    // The recording's last use has ended: its array sets may be written
    // again, and those of heaps gone or long unused go.
    ++uses_;
    // Dropping comes after the use count was raised, so that ages are measured from the use that
    // starts now.
    drop_array_sets(array_sets_, false);
    drop_kept_sets(kept_sets_, false);
    // The two swaps move the lists along by one use. With asked = {A, B} and asking = C, the first
    // gives asked = {A, C}, the second {C, A}, and B, the oldest, is left in asking and cleared.
    // Swapping instead of copying keeps the storage of all three.
    std::swap(kept_sets_.asked[1], kept_sets_.asking);
    std::swap(kept_sets_.asked[0], kept_sets_.asked[1]);
    kept_sets_.asking.clear();
    sets_.clear();
    sets_written_ = set_binds_ = 0;
    draws_ = 0;
    pool_ = 0;
    // The ring fills from the start again. The offsets remembered for its old contents go with the
    // two root binding resets below; kept, they would point at bytes about to be overwritten.
    ring_used_ = 0;
    heap_ = 0;
    // A command buffer that begins has no sets bound and no push constants. Emptying the bindings
    // also forgets which sets were bound, so that bind_sets does not skip a bind on the strength
    // of the last recording.
    graphics_ = {};
    compute_ = {};
    compute_pipeline_ = 0;
    targets_.clear();
    depth_ = {};
    index_buffer_set_ = false;
    index_buffer_bytes_ = 0;
    pipeline_ = 0;
    vertex_buffer_set_ = false;
    vertex_buffer_bytes_ = 0;
    target_set_ = false;
    // The remembered draw checks belong to targets that were just cleared, so the next draw has to
    // check again.
    checks_.valid = false;
    rendering_ = false;
    auto bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    // A closed list may be executed again, as in Direct3D.
    bi.flags = VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT;
    device_.check(vkBeginCommandBuffer(buffer_, &bi), "vkBeginCommandBuffer");
    closed_ = false;
}

// Parks the current recording and then takes, in this order: a parked one that has ended, a new
// one while fewer than three exist, or the one that will end first, after waiting for it. The list
// is open again when this returns.
void VulkanList::reset() {
    // As with a Direct3D list reset on another allocator, earlier
    // recordings may still run: the list records into a free one, keeping
    // at most three, and waits (bounded) only when all three still run.
    constexpr std::size_t kRecordings = 3;
    // A wait for a window image that no execute took stays: the swap chain
    // takes it back when it settles that image, or the next execute of
    // this list waits for the image (still a valid wait).
    // A list abandoned while drawing (its recorder threw) first ends its
    // rendering: Vulkan ends no command buffer inside one.
    if (!closed_) {
        end_rendering();
        // The result is not looked at: the recording is being given up, and its buffer is reset
        // before it serves again.
        vkEndCommandBuffer(buffer_);
    }
    parked_.push_back(
        {buffer_, std::move(pools_), ring_, current_submission_, std::move(array_sets_), std::move(kept_sets_), uses_});
    // A moved-from vector is valid but its contents are unspecified, so the members are put into a
    // known empty state before another recording is moved in or made.
    pools_.clear();
    array_sets_.clear();
    kept_sets_ = {};
    std::uint64_t done = 0;
    device_.check(vkGetSemaphoreCounterValue(device_.vk(), done_, &done), "vkGetSemaphoreCounterValue");
    std::size_t pick = parked_.size();
    // The search runs from the newest to the oldest. The list's own recording was parked last, so
    // a list that was never executed, or has already ended, gets the same one back. With done = 8
    // and submissions {5, 8, 9}, entry 2 is passed over and entry 1 is taken.
    for (std::size_t i = parked_.size(); i-- > 0;)
        if (parked_[i].submission <= done) {
            pick = i;
            break;
        }
    // parked_ includes the recording just put there, so its size is the number of recordings that
    // exist: at one or two a further one is made, at three the list has to wait.
    if (pick == parked_.size() && parked_.size() < kRecordings) {
        new_recording();
    } else {
        if (pick == parked_.size()) {
            // The lowest submission number is the first the timeline reaches, so it gives the
            // shortest wait: of {7, 5, 6} entry 1 is picked.
            pick = 0;
            for (std::size_t i = 1; i < parked_.size(); ++i)
                if (parked_[i].submission < parked_[pick].submission) pick = i;
            switch (device_.wait_semaphore(done_, parked_[pick].submission, device_.internal_wait_ms())) {
            case WaitResult::ready: break;
            case WaitResult::timeout:
                throw DeviceLost("GPU: a command list did not finish within " +
                                 std::to_string(wait_bound_ms(device_.info(), device_.internal_wait_ms())) + " ms");
            case WaitResult::device_lost: throw DeviceLost("GPU: device lost during command list reset");
            }
        }
        // The recording leaves parked_ before its parts become the members again. It must be in
        // one place only, or the destructor would free its pools and ring twice.
        Recording r = std::move(parked_[pick]);
        parked_.erase(parked_.begin() + std::ptrdiff_t(pick));
        buffer_ = r.buffer;
        pools_ = std::move(r.pools);
        array_sets_ = std::move(r.array_sets);
        kept_sets_ = std::move(r.kept_sets);
        // The count goes with the recording because the stamps on its array sets and kept sets are
        // counted in that recording's own uses, not in resets of the list.
        uses_ = r.uses;
        ring_ = r.ring;
        current_submission_ = r.submission;
        // With no flags the buffer keeps the memory it has, ready for the commands recorded next.
        device_.check(vkResetCommandBuffer(buffer_, 0), "vkResetCommandBuffer");
    }
    begin();
}

// Ends the rendering, records a last barrier for the CPU and ends the command buffer. closed_ is
// set after vkEndCommandBuffer succeeded; from then on open() refuses recording calls until
// reset().
void VulkanList::close() {
    open("close");
    end_rendering();
    // Make the list's writes visible to the CPU (read-back buffers).
    auto mb = vk_struct<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    // Waiting on a semaphore tells the CPU that the work is done, but does not make the written
    // memory visible to host reads. All writes of all commands are covered, since the list does
    // not track which buffers are read back.
    mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    mb.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    mb.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    mb.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    di.memoryBarrierCount = 1;
    di.pMemoryBarriers = &mb;
    vkCmdPipelineBarrier2(buffer_, &di);
    device_.check(vkEndCommandBuffer(buffer_), "vkEndCommandBuffer");
    closed_ = true;
}

// Harmless when no rendering is open, so callers need not ask. Copies, barriers, whole-image
// clears and query resets may not be recorded inside a rendering, so their methods call this
// first; the next draw opens the rendering again.
void VulkanList::end_rendering() {
    if (!rendering_) return;
    vkCmdEndRendering(buffer_);
    rendering_ = false;
}

// Opens a rendering over the current targets at the first draw that needs one and leaves it open
// for the draws after it. The views are looked up in their heaps now, not when the targets were
// set; the draw methods call check_targets before this.
void VulkanList::begin_rendering() {
    if (rendering_) return;
    if (!target_set_) throw std::logic_error("draw without a render target");
    std::vector<VkRenderingAttachmentInfo> colours;
    VkExtent2D extent{0, 0};
    for (const TargetView& v : targets_) {
        auto& heap = object(v.heap.id, VulkanDevice::Object::Kind::heap, "draw");
        auto& t = object(heap.slots[v.slot], VulkanDevice::Object::Kind::texture, "draw");
        auto colour = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        colour.imageView = t.view;
        colour.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        // A rendering may be broken off and resumed: after draw, barrier, draw, the second draw
        // opens a new one. Loading keeps the texels of the first, where a clear or don't-care
        // would lose them.
        colour.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colours.push_back(colour);
        // The first target gives the size for all, since set_render_targets refuses colour targets
        // of different sizes.
        if (extent.width == 0) extent = {t.texture_desc.width, t.texture_desc.height};
    }
    auto ri = vk_struct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    ri.layerCount = 1;
    ri.colorAttachmentCount = std::uint32_t(colours.size());
    // The pointer is taken after the loop has filled the vector, because an earlier push_back
    // could have moved its storage.
    ri.pColorAttachments = colours.data();
    // Declared outside the if, because ri points at it until vkCmdBeginRendering has read it.
    auto depth = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    if (depth_.heap) {
        auto& dh = object(depth_.heap.id, VulkanDevice::Object::Kind::heap, "draw");
        auto& d = object(dh.slots[depth_.slot], VulkanDevice::Object::Kind::texture, "draw");
        depth.imageView = d.view;
        depth.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        // A read-only view stores nothing, so shaders may sample the depth
        // texture while it is bound.
        depth.storeOp = dh.read_only[depth_.slot] ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        ri.pDepthAttachment = &depth;
        // The depth texture decides the size only when there is no colour target. With one, the
        // depth texture may be larger and the render area stays that of the colour.
        if (extent.width == 0) extent = {d.texture_desc.width, d.texture_desc.height};
    }
    ri.renderArea = {{0, 0}, extent};
    vkCmdBeginRendering(buffer_, &ri);
    rendering_ = true;
}

// Translates Direct3D state changes into image and buffer barriers and records them in one call.
// They are gathered first, so when one names an unusable resource the exception comes before any
// of them is recorded.
void VulkanList::barrier(std::span<const Barrier> barriers) {
    open("barrier");
    end_rendering();
    std::vector<VkImageMemoryBarrier2> images;
    std::vector<VkBufferMemoryBarrier2> buffers;
    for (const Barrier& b : barriers) {
        // A barrier may name a texture or a buffer, so the lookup asks for no kind and the
        // branches below tell them apart.
        const auto& o = device_.find_resource(b.resource.id, "barrier");
        const Access from = access_of(b.before), to = access_of(b.after);
        if (o.kind == VulkanDevice::Object::Kind::texture) {
            auto ib = vk_struct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
            ib.srcStageMask = from.stages;
            ib.srcAccessMask = from.access;
            ib.dstStageMask = to.stages;
            ib.dstAccessMask = to.access;
            // Old and new layout are the same: the commands in this list use images in the general
            // layout, so a change of state only orders work and makes memory visible.
            ib.oldLayout = ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
            ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            ib.image = o.image;
            // Covers all mip levels of the first layer. The aspect has to fit the format: a depth
            // texture has no colour aspect to name.
            ib.subresourceRange = {is_depth_format(o.texture_desc.format) ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                                          : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                                   0, VK_REMAINING_MIP_LEVELS, 0, 1};
            images.push_back(ib);
        } else if (o.kind == VulkanDevice::Object::Kind::buffer) {
            auto bb = vk_struct<VkBufferMemoryBarrier2>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2);
            bb.srcStageMask = from.stages;
            bb.srcAccessMask = from.access;
            bb.dstStageMask = to.stages;
            bb.dstAccessMask = to.access;
            bb.srcQueueFamilyIndex = bb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            bb.buffer = o.buffer;
            // The state is that of a whole buffer, so the barrier spans all of it.
            bb.size = VK_WHOLE_SIZE;
            buffers.push_back(bb);
        } else {
            throw std::logic_error("barrier names no resource");
        }
    }
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    // Either count may be zero, for instance when only buffers change state; Vulkan then does not
    // read the matching pointer.
    di.imageMemoryBarrierCount = std::uint32_t(images.size());
    di.pImageMemoryBarriers = images.data();
    di.bufferMemoryBarrierCount = std::uint32_t(buffers.size());
    di.pBufferMemoryBarriers = buffers.data();
    vkCmdPipelineBarrier2(buffer_, &di);
}

// Copies bytes between two buffers after checking that both ranges lie inside them. No barrier is
// recorded here: ordering against earlier and later uses of the two buffers comes from barrier().
void VulkanList::copy_buffer(Resource dst, std::uint64_t dst_offset, Resource src, std::uint64_t src_offset,
                             std::uint64_t size) {
    open("copy_buffer");
    end_rendering();
    auto& d = object(dst.id, VulkanDevice::Object::Kind::buffer, "copy_buffer");
    auto& s = object(src.id, VulkanDevice::Object::Kind::buffer, "copy_buffer");
    if (dst_offset + size > d.buffer_desc.size || src_offset + size > s.buffer_desc.size)
        throw std::logic_error("copy_buffer passes the end of a buffer");
    // The fields run source, destination, size, while this method takes the destination first.
    const VkBufferCopy region{src_offset, dst_offset, size};
    vkCmdCopyBuffer(buffer_, s.buffer, d.buffer, 1, &region);
}

namespace {

// Describes one mip level laid out in a buffer with the given row pitch, for copies in either
// direction. It throws when the pitch is shorter than a row or no whole number of texels, because
// Vulkan takes the row length in texels and could not express it.
VkBufferImageCopy footprint(const TextureDesc& t, std::uint64_t offset, std::uint32_t pitch, std::uint32_t level = 0) {
    const std::uint32_t bpp = bytes_per_texel(t.format);
    const std::uint32_t w = mip_width(t, level), h = mip_height(t, level);
    if (pitch < w * bpp || pitch % bpp != 0)
        throw std::logic_error("texture copy row pitch " + std::to_string(pitch) + " does not fit " +
                               std::to_string(w) + " texels");
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    // For 100 texels of 4 bytes a row needs 400 bytes; a pitch of 512 becomes a row length of 128
    // texels, while 402 was refused above because 402 % 4 is 2.
    region.bufferRowLength = pitch / bpp;
    region.bufferImageHeight = h;
    region.imageSubresource = {is_depth_format(t.format) ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                         : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                               level, 0, 1};
    region.imageExtent = {w, h, 1};
    return region;
}

// One past the last buffer byte a copy of one level touches.
std::uint64_t footprint_end(const TextureDesc& t, std::uint64_t offset, std::uint32_t pitch, std::uint32_t level = 0) {
    // The last row counts its texels only, not its full pitch. A level of 100 x 50 texels of 4
    // bytes at a pitch of 512 ends at 49 * 512 + 400 = 25488 bytes past the offset, not at 25600,
    // so a buffer that stops right after the last texel is accepted.
    return offset + std::uint64_t(pitch) * (mip_height(t, level) - 1) +
           std::uint64_t(mip_width(t, level)) * bytes_per_texel(t.format);
}

}  // namespace

// Fills the whole of mip level 0 from a buffer. footprint checks the pitch and footprint_end the
// buffer's size, both before the command is recorded.
void VulkanList::copy_buffer_to_texture(Resource dst, Resource src, std::uint64_t offset, std::uint32_t row_pitch) {
    open("copy_buffer_to_texture");
    end_rendering();
    auto& t = object(dst.id, VulkanDevice::Object::Kind::texture, "copy_buffer_to_texture");
    auto& b = object(src.id, VulkanDevice::Object::Kind::buffer, "copy_buffer_to_texture");
    // Vulkan copies between buffers and images take one-sample images only; resolve_texture is the
    // way out of a multisampled one.
    if (t.texture_desc.samples != 1) throw std::logic_error("copy_buffer_to_texture into the multisampled " + t.name);
    const VkBufferImageCopy region = footprint(t.texture_desc, offset, row_pitch);
    if (footprint_end(t.texture_desc, offset, row_pitch) > b.buffer_desc.size)
        throw std::logic_error("copy_buffer_to_texture passes the end of " + b.name);
    vkCmdCopyBufferToImage(buffer_, b.buffer, t.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

// Fills a band of rows of mip level 0 and leaves the others alone. The offset is where the first
// copied row lies in the buffer, not where row 0 of the texture would lie.
void VulkanList::copy_buffer_to_texture_rows(Resource dst, std::uint32_t first_row, std::uint32_t rows, Resource src,
                                             std::uint64_t offset, std::uint32_t row_pitch) {
    open("copy_buffer_to_texture_rows");
    end_rendering();
    auto& t = object(dst.id, VulkanDevice::Object::Kind::texture, "copy_buffer_to_texture_rows");
    auto& b = object(src.id, VulkanDevice::Object::Kind::buffer, "copy_buffer_to_texture_rows");
    if (t.texture_desc.samples != 1)
        throw std::logic_error("copy_buffer_to_texture_rows into the multisampled " + t.name);
    // The sum first_row + rows is not formed, since it could wrap around. With a height of 100,
    // row 90 takes 10 rows and refuses 11. Testing first_row against the height before subtracting
    // keeps the difference from going below zero, and zero rows are refused because rows - 1 is
    // used further down.
    if (rows == 0 || first_row > t.texture_desc.height || rows > t.texture_desc.height - first_row)
        throw std::logic_error("copy_buffer_to_texture_rows: rows " + std::to_string(first_row) + " + " +
                               std::to_string(rows) + " are not rows of " + t.name);
    // The footprint describes the whole level, so its pitch check is reused and the row counts are
    // then cut down to the band.
    VkBufferImageCopy region = footprint(t.texture_desc, offset, row_pitch);
    region.bufferImageHeight = rows;
    region.imageOffset = {0, std::int32_t(first_row), 0};
    region.imageExtent.height = rows;
    // footprint_end would measure the full height, so the band has its own sum: 8 rows of 100
    // four-byte texels at a pitch of 512 end 7 * 512 + 400 = 3984 bytes past the offset.
    const std::uint64_t end = offset + std::uint64_t(row_pitch) * (rows - 1) +
                              std::uint64_t(t.texture_desc.width) * bytes_per_texel(t.texture_desc.format);
    if (end > b.buffer_desc.size) throw std::logic_error("copy_buffer_to_texture_rows passes the end of " + b.name);
    vkCmdCopyBufferToImage(buffer_, b.buffer, t.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

// Fills one mip level. The row pitch and the end in the buffer are measured with that level's own
// width and height, not with those of level 0.
void VulkanList::copy_buffer_to_texture_level(Resource dst, std::uint32_t level, Resource src, std::uint64_t offset,
                                              std::uint32_t row_pitch) {
    open("copy_buffer_to_texture_level");
    end_rendering();
    auto& t = object(dst.id, VulkanDevice::Object::Kind::texture, "copy_buffer_to_texture_level");
    auto& b = object(src.id, VulkanDevice::Object::Kind::buffer, "copy_buffer_to_texture_level");
    // Levels count from 0, so a texture with 3 levels takes 0 to 2.
    if (level >= t.texture_desc.mip_levels)
        throw std::logic_error("copy_buffer_to_texture_level: " + t.name + " has no level " + std::to_string(level));
    const VkBufferImageCopy region = footprint(t.texture_desc, offset, row_pitch, level);
    if (footprint_end(t.texture_desc, offset, row_pitch, level) > b.buffer_desc.size)
        throw std::logic_error("copy_buffer_to_texture_level passes the end of " + b.name);
    vkCmdCopyBufferToImage(buffer_, b.buffer, t.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

// The way back from copy_buffer_to_texture_level: the same footprint and the same bounds check,
// with the buffer as the destination. The rows land row_pitch bytes apart, and bytes between the
// end of a row and the next are not written.
void VulkanList::copy_texture_level_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch, Resource src,
                                              std::uint32_t level) {
    open("copy_texture_level_to_buffer");
    end_rendering();
    auto& b = object(dst.id, VulkanDevice::Object::Kind::buffer, "copy_texture_level_to_buffer");
    auto& t = object(src.id, VulkanDevice::Object::Kind::texture, "copy_texture_level_to_buffer");
    if (level >= t.texture_desc.mip_levels)
        throw std::logic_error("copy_texture_level_to_buffer: " + t.name + " has no level " + std::to_string(level));
    const VkBufferImageCopy region = footprint(t.texture_desc, offset, row_pitch, level);
    if (footprint_end(t.texture_desc, offset, row_pitch, level) > b.buffer_desc.size)
        throw std::logic_error("copy_texture_level_to_buffer passes the end of " + b.name);
    vkCmdCopyImageToBuffer(buffer_, t.image, VK_IMAGE_LAYOUT_GENERAL, b.buffer, 1, &region);
}

// Reads back the whole of mip level 0. close() ends the list with a barrier towards the host, so
// the CPU sees the bytes once the list has run.
void VulkanList::copy_texture_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch, Resource src) {
    open("copy_texture_to_buffer");
    end_rendering();
    auto& b = object(dst.id, VulkanDevice::Object::Kind::buffer, "copy_texture_to_buffer");
    auto& t = object(src.id, VulkanDevice::Object::Kind::texture, "copy_texture_to_buffer");
    if (t.texture_desc.samples != 1) throw std::logic_error("copy_texture_to_buffer from the multisampled " + t.name);
    const VkBufferImageCopy region = footprint(t.texture_desc, offset, row_pitch);
    if (footprint_end(t.texture_desc, offset, row_pitch) > b.buffer_desc.size)
        throw std::logic_error("copy_texture_to_buffer passes the end of " + b.name);
    vkCmdCopyImageToBuffer(buffer_, t.image, VK_IMAGE_LAYOUT_GENERAL, b.buffer, 1, &region);
}

// Clears the whole of mip level 0 with a transfer command, outside any rendering, so the view need
// not be among the targets that are set. The barrier after it lets draws follow without one from
// the caller.
void VulkanList::clear_render_target(DescriptorHeap heap, std::uint32_t slot, const float colour[4]) {
    open("clear_render_target");
    end_rendering();
    auto& h = object(heap.id, VulkanDevice::Object::Kind::heap, "clear_render_target");
    // The size is tested before the slot is read. A slot that holds id 0 has no view.
    if (slot >= h.slots.size() || h.slots[slot] == 0)
        throw std::logic_error("clear_render_target names empty slot " + std::to_string(slot));
    auto& t = object(h.slots[slot], VulkanDevice::Object::Kind::texture, "clear_render_target");
    VkClearColorValue value;
    // The parameter colour is a pointer despite its array form, so the size is taken from the
    // destination: four floats.
    std::memcpy(value.float32, colour, sizeof value.float32);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(buffer_, t.image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    // The clear is a transfer; the draws that follow write the same texels.
    auto mb = vk_struct<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    mb.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    // Transfer is among the later stages too, so that a second clear or a copy right after this
    // one is ordered as well.
    mb.dstStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    mb.dstAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT |
                       VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    di.memoryBarrierCount = 1;
    di.pMemoryBarriers = &mb;
    vkCmdPipelineBarrier2(buffer_, &di);
}

void VulkanList::set_render_target(DescriptorHeap heap, std::uint32_t slot) {
    const TargetView colour{heap, slot};
    // The span points at a local, which is enough because set_render_targets copies the views. The
    // empty second argument means no depth target.
    set_render_targets(std::span<const TargetView>(&colour, 1), {});
}

void VulkanList::set_render_target_and_depth(DescriptorHeap heap, std::uint32_t slot, DescriptorHeap depth_heap,
                                             std::uint32_t depth_slot) {
    const TargetView colour{heap, slot};
    set_render_targets(std::span<const TargetView>(&colour, 1), {depth_heap, depth_slot});
}

// Checks the new targets and remembers them; nothing is drawn or cleared, and the rendering is
// opened by the next draw. All checks come before the first change, so a refused call leaves the
// targets and an open rendering as they were.
void VulkanList::set_render_targets(std::span<const TargetView> colour, TargetView depth) {
    open("set_render_targets");
    // The limit also bounds what check_targets notes down: a heap for each colour target and one
    // for the depth target.
    if (colour.size() > 5) throw std::logic_error("set_render_targets binds more than five render targets");
    if (colour.empty() && !depth.heap) throw std::logic_error("set_render_targets binds no target");
    const TextureDesc* first = nullptr;
    std::string first_name;
    for (const TargetView& v : colour) {
        auto& h = object(v.heap.id, VulkanDevice::Object::Kind::heap, "set_render_targets");
        if (h.heap_kind != DescriptorKind::render_target || v.slot >= h.slots.size() || h.slots[v.slot] == 0)
            throw std::logic_error("set_render_target names no render-target view at slot " + std::to_string(v.slot));
        const auto& t = object(h.slots[v.slot], VulkanDevice::Object::Kind::texture, "set_render_targets");
        // One rendering has one area and one sample count, and begin_rendering takes the size from
        // the first target, so the others must agree with it.
        if (first && (t.texture_desc.width != first->width || t.texture_desc.height != first->height ||
                      t.texture_desc.samples != first->samples))
            throw std::logic_error("set_render_targets: " + t.name + " differs in size or samples from " + first_name);
        if (!first) {
            first = &t.texture_desc;
            first_name = t.name;
        }
    }
    if (depth.heap) {
        auto& dh = object(depth.heap.id, VulkanDevice::Object::Kind::heap, "set_render_targets");
        if (dh.heap_kind != DescriptorKind::depth || depth.slot >= dh.slots.size() || dh.slots[depth.slot] == 0)
            throw std::logic_error("set_render_target_and_depth names no depth view at slot " +
                                   std::to_string(depth.slot));
        const auto& d = object(dh.slots[depth.slot], VulkanDevice::Object::Kind::texture, "set_render_targets");
        if (!is_depth_format(d.texture_desc.format))
            throw std::logic_error("set_render_target_and_depth: " + d.name + " is not a depth texture");
        // Rendering covers the colour targets: a smaller depth texture would
        // be written past its end.
        if (first && (d.texture_desc.width < first->width || d.texture_desc.height < first->height))
            throw std::logic_error("set_render_target_and_depth: " + d.name + " is smaller than " + first_name);
        // A larger depth texture is accepted by the test above, but its samples must match those
        // of the colour targets exactly.
        if (first && d.texture_desc.samples != first->samples)
            throw std::logic_error("set_render_targets: " + d.name + " differs in samples from " + first_name);
    }
    // The open rendering covers the old targets. Ending it here makes the next draw open one over
    // the new.
    end_rendering();
    targets_.assign(colour.begin(), colour.end());
    depth_ = depth;
    target_set_ = true;
    // The remembered checks were made for the old targets; the next draw checks pipeline and
    // targets against each other again.
    checks_.valid = false;
}

// Resolves level 0 of a multisampled colour texture into a one-sample texture of the same size and
// format. Both must be textures, and nothing is recorded when a check fails.
void VulkanList::resolve_texture(Resource dst, Resource src) {
    open("resolve_texture");
    end_rendering();
    auto& d = object(dst.id, VulkanDevice::Object::Kind::texture, "resolve_texture");
    auto& s = object(src.id, VulkanDevice::Object::Kind::texture, "resolve_texture");
    // The two sample tests keep source and destination from being swapped, and depth is refused
    // because vkCmdResolveImage works on colour images.
    if (s.texture_desc.samples < 2 || d.texture_desc.samples != 1 || is_depth_format(s.texture_desc.format))
        throw std::logic_error("resolve_texture needs a multisampled colour source and a one-sample destination");
    if (d.texture_desc.format != s.texture_desc.format || d.texture_desc.width != s.texture_desc.width ||
        d.texture_desc.height != s.texture_desc.height)
        throw std::logic_error("resolve_texture between " + s.name + " and " + d.name +
                               ", which differ in size or format");
    VkImageResolve region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {d.texture_desc.width, d.texture_desc.height, 1};
    vkCmdResolveImage(buffer_, s.image, VK_IMAGE_LAYOUT_GENERAL, d.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

// The depth counterpart of clear_render_target: a transfer clear of the whole level 0, followed by
// a barrier that makes it visible to later depth tests, clears and copies.
void VulkanList::clear_depth(DescriptorHeap heap, std::uint32_t slot, float value) {
    open("clear_depth");
    end_rendering();
    auto& h = object(heap.id, VulkanDevice::Object::Kind::heap, "clear_depth");
    if (h.heap_kind != DescriptorKind::depth || slot >= h.slots.size() || h.slots[slot] == 0)
        throw std::logic_error("clear_depth names no depth view at slot " + std::to_string(slot));
    auto& t = object(h.slots[slot], VulkanDevice::Object::Kind::texture, "clear_depth");
    // The stencil value of 0 has no effect, since the range below names the depth aspect alone.
    const VkClearDepthStencilValue v{value, 0};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(buffer_, t.image, VK_IMAGE_LAYOUT_GENERAL, &v, 1, &range);
    auto mb = vk_struct<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    mb.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    // The next draw may test depth early or late, so both stages have to wait for the clear.
    mb.dstStageMask = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT |
                      VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    mb.dstAccessMask = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                       VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    di.memoryBarrierCount = 1;
    di.pMemoryBarriers = &mb;
    vkCmdPipelineBarrier2(buffer_, &di);
}

namespace {

// A rectangle clear: an attachment clear inside a rendering of its own over
// the one target, ordered after earlier writes of the target and before
// whatever reads or writes it next.
void clear_rect_of(VkCommandBuffer buffer, VkImageView view, const TextureDesc& desc, bool depth,
                   const VkClearValue& value, const Rect& rect) {
    // vkCmdClearAttachments needs a rectangle inside the render area, so it is cut to the target
    // first. {left -10, top 5, right 300, bottom 50} on a target of 256 x 128 becomes {0, 5, 256,
    // 50}.
    const std::int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    // The comparison is made in 64 bits because the edge is signed and the width is not. A right
    // edge of -1 stays -1 and makes the rectangle empty; compared as unsigned it would be the
    // largest value and clear the full width.
    const std::int32_t right = std::int32_t(std::min<std::int64_t>(rect.right, desc.width));
    const std::int32_t bottom = std::int32_t(std::min<std::int64_t>(rect.bottom, desc.height));
    // An empty rectangle, or one wholly outside the target, is left before any command is
    // recorded.
    if (left >= right || top >= bottom) return;
    // The same stages and accesses serve as source and destination, so one barrier structure can
    // be recorded twice: before the clear, against earlier uses, and after it, against later ones.
    // Fragment shaders are included because the texture may have been sampled, or may be next.
    const VkPipelineStageFlags2 stages =
        VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT |
        VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT |
        VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    const VkAccessFlags2 access =
        VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT |
        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
        VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_SHADER_READ_BIT;
    auto mb = vk_struct<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    mb.srcStageMask = mb.dstStageMask = stages;
    mb.srcAccessMask = mb.dstAccessMask = access;
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    di.memoryBarrierCount = 1;
    di.pMemoryBarriers = &mb;
    vkCmdPipelineBarrier2(buffer, &di);

    auto attachment = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    attachment.imageView = view;
    attachment.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    // Loading keeps the texels outside the rectangle, which the clear must not touch.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    auto ri = vk_struct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    ri.layerCount = 1;
    ri.renderArea = {{0, 0}, {desc.width, desc.height}};
    if (depth) {
        ri.pDepthAttachment = &attachment;
    } else {
        ri.colorAttachmentCount = 1;
        ri.pColorAttachments = &attachment;
    }
    vkCmdBeginRendering(buffer, &ri);
    VkClearAttachment clear{};
    clear.aspectMask = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    // This index is read for a colour clear; for depth the aspect alone picks the attachment.
    clear.colorAttachment = 0;
    clear.clearValue = value;
    VkClearRect area{};
    area.rect = {{left, top}, {std::uint32_t(right - left), std::uint32_t(bottom - top)}};
    area.baseArrayLayer = 0;
    area.layerCount = 1;
    vkCmdClearAttachments(buffer, 1, &clear, 1, &area);
    vkCmdEndRendering(buffer);
    // The second half of the ordering: it has to come after vkCmdEndRendering, where the
    // attachment has been stored.
    vkCmdPipelineBarrier2(buffer, &di);
}

}  // namespace

// Clears part of a colour target through its view. The list's own rendering is ended first, since
// clear_rect_of opens another and renderings do not nest.
void VulkanList::clear_render_target_rect(DescriptorHeap heap, std::uint32_t slot, const float colour[4],
                                          const Rect& rect) {
    open("clear_render_target_rect");
    end_rendering();
    auto& h = object(heap.id, VulkanDevice::Object::Kind::heap, "clear_render_target_rect");
    if (h.heap_kind != DescriptorKind::render_target || slot >= h.slots.size() || h.slots[slot] == 0)
        throw std::logic_error("clear_render_target_rect names no render-target view at slot " + std::to_string(slot));
    auto& t = object(h.slots[slot], VulkanDevice::Object::Kind::texture, "clear_render_target_rect");
    VkClearValue value{};
    std::memcpy(value.color.float32, colour, sizeof value.color.float32);
    clear_rect_of(buffer_, t.view, t.texture_desc, false, value, rect);
}

// Clears part of a depth target to one value, in the same way as the colour version; the flag
// passed on makes the view the depth attachment.
void VulkanList::clear_depth_rect(DescriptorHeap heap, std::uint32_t slot, float depth, const Rect& rect) {
    open("clear_depth_rect");
    end_rendering();
    auto& h = object(heap.id, VulkanDevice::Object::Kind::heap, "clear_depth_rect");
    if (h.heap_kind != DescriptorKind::depth || slot >= h.slots.size() || h.slots[slot] == 0)
        throw std::logic_error("clear_depth_rect names no depth view at slot " + std::to_string(slot));
    // begin_rendering stores nothing through a read-only view, and a clear through one is refused
    // for the same reason: the view promises not to write.
    if (h.read_only[slot]) throw std::logic_error("clear_depth_rect through a read-only depth view");
    auto& t = object(h.slots[slot], VulkanDevice::Object::Kind::texture, "clear_depth_rect");
    VkClearValue value{};
    value.depthStencil = {depth, 0};
    clear_rect_of(buffer_, t.view, t.texture_desc, true, value, rect);
}

// Copies a box of level 0 to the same place in another texture of the same format. The box is cut
// to what both textures have, so a caller may pass one that reaches past either.
void VulkanList::copy_texture_region(Resource dst, Resource src, const Rect& box) {
    open("copy_texture_region");
    end_rendering();
    auto& d = object(dst.id, VulkanDevice::Object::Kind::texture, "copy_texture_region");
    auto& s = object(src.id, VulkanDevice::Object::Kind::texture, "copy_texture_region");
    if (d.texture_desc.format != s.texture_desc.format)
        throw std::logic_error("copy_texture_region between textures of different formats");
    if (d.texture_desc.samples != 1 || s.texture_desc.samples != 1)
        throw std::logic_error("copy_texture_region of a multisampled texture");
    // The smallest edge wins: a box ending at 300 between textures 256 and 200 texels wide ends at
    // 200.
    const std::int32_t right = std::min<std::int32_t>({box.right, std::int32_t(d.texture_desc.width),
                                                       std::int32_t(s.texture_desc.width)});
    const std::int32_t bottom = std::min<std::int32_t>({box.bottom, std::int32_t(d.texture_desc.height),
                                                        std::int32_t(s.texture_desc.height)});
    const std::int32_t left = std::max(box.left, 0), top = std::max(box.top, 0);
    // Nothing is left of the box, and Vulkan does not accept a copy of zero width or height.
    if (left >= right || top >= bottom) return;
    const VkImageAspectFlags aspect =
        is_depth_format(d.texture_desc.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    VkImageCopy region{};
    region.srcSubresource = {aspect, 0, 0, 1};
    region.dstSubresource = {aspect, 0, 0, 1};
    region.srcOffset = {left, top, 0};
    region.dstOffset = {left, top, 0};
    region.extent = {std::uint32_t(right - left), std::uint32_t(bottom - top), 1};
    vkCmdCopyImage(buffer_, s.image, VK_IMAGE_LAYOUT_GENERAL, d.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

void VulkanList::set_viewport(const Viewport& v) {
    open("set_viewport");
    // A negative height keeps Direct3D's clip space: +y up, row 0 at the top.
    const VkViewport vp{v.x, v.y + v.height, v.width, -v.height, 0.0f, 1.0f};
    vkCmdSetViewport(buffer_, 0, 1, &vp);
}

// Cuts the rectangle to what Vulkan accepts and records it at once; it does not depend on the
// targets that are set.
void VulkanList::set_scissor(const Rect& r) {
    open("set_scissor");
    // A Direct3D scissor may start left of or above the target and reach
    // past it; Vulkan refuses negative offsets (lavapipe then draws
    // nothing), so the rectangle is clamped to the range of Direct3D's
    // viewports.
    constexpr std::int32_t kEdge = 32767;
    const std::int32_t left = std::clamp(r.left, 0, kEdge), top = std::clamp(r.top, 0, kEdge);
    // The far edges are clamped from the near ones upwards, so the size below cannot be negative:
    // {-20, -20, 100, 50} becomes an origin of 0, 0 and a size of 100 x 50, and a rectangle that
    // is inside out becomes an empty one.
    const std::int32_t right = std::clamp(r.right, left, kEdge), bottom = std::clamp(r.bottom, top, kEdge);
    const VkRect2D rect{{left, top}, {std::uint32_t(right - left), std::uint32_t(bottom - top)}};
    vkCmdSetScissor(buffer_, 0, 1, &rect);
}

// Starts the bindings over for a root signature, the same one as before included: parameters are
// unset and constants go back to zero. Parameters are numbered by the signature, so values from
// another would end up in the wrong places.
void VulkanList::bind_root(RootBindings& r, RootSignature root, const char* op) {
    auto& o = object(root.id, VulkanDevice::Object::Kind::root, op);
    r.root = root.id;
    r.parameters.assign(o.root.parameters.size(), {});
    r.constants.assign(o.root.parameters.size(), {});
    // kNoRingCopy marks constants that have no copy in the ring yet; describe_constants makes one
    // when they are first needed.
    r.ring_offsets.assign(o.root.parameters.size(), kNoRingCopy);
    // Storage is made for parameters of root constants alone. The others keep an empty vector, so
    // the index stays the parameter's number.
    for (std::size_t i = 0; i < o.root.parameters.size(); ++i)
        if (o.root.parameters[i].kind == RootParameter::Kind::constants)
            r.constants[i].assign(o.root.parameters[i].count, 0);
    // Forgetting the bound sets makes bind_sets bind again under the new pipeline layout.
    std::fill(std::begin(r.bound), std::end(r.bound), VK_NULL_HANDLE);
    r.bound_offsets.clear();
    r.dirty = true;
    r.push_dirty = true;
}

void VulkanList::set_root_signature(RootSignature root) {
    open("set_root_signature");
    bind_root(graphics_, root, "set_root_signature");
}

// Binds the pipeline at once, while the descriptors wait for the next flush. They may have to
// change with it, since describe_buffer cuts constant buffers to what the bound pipeline reads.
void VulkanList::set_pipeline(Pipeline pipeline) {
    open("set_pipeline");
    auto& p = object(pipeline.id, VulkanDevice::Object::Kind::pipeline, "set_pipeline");
    vkCmdBindPipeline(buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, p.pipeline);
    // Another pipeline may declare registers the last one did not.
    if (pipeline_ != pipeline.id) graphics_.dirty = true;
    pipeline_ = pipeline.id;
}

// Graphics and compute share one heap. Tables remember slot numbers, not views, so both have to be
// flushed again to read the slots of the new heap.
void VulkanList::set_descriptor_heap(DescriptorHeap heap) {
    open("set_descriptor_heap");
    // The result is not needed: the lookup is the check that the id names a heap.
    object(heap.id, VulkanDevice::Object::Kind::heap, "set_descriptor_heap");
    heap_ = heap.id;
    graphics_.dirty = compute_.dirty = true;
}

namespace {

// Returns the parameter at an index after checking that it exists and is of the kind the caller
// sets. The index is tested first, so a number past the end is refused and not read.
const RootParameter& parameter_of(const RootSignatureDesc& root, std::uint32_t index, RootParameter::Kind kind,
                                  const char* op) {
    if (index >= root.parameters.size() || root.parameters[index].kind != kind)
        throw std::logic_error(std::string(op) + " names root parameter " + std::to_string(index) +
                               ", which is not of that kind");
    return root.parameters[index];
}

}  // namespace

// Points a table at a slot of the current heap. A root signature and a heap must both have been
// set. The views themselves are read at the next flush, so a slot may still be written between
// this call and the draw.
void VulkanList::bind_table(RootBindings& r, std::uint32_t parameter, std::uint32_t slot, const char* op) {
    if (r.root == 0) throw std::logic_error(std::string(op) + " before a root signature was set");
    const auto& root = object(r.root, VulkanDevice::Object::Kind::root, op).root;
    const RootParameter& p = parameter_of(root, parameter, RootParameter::Kind::table, op);
    if (heap_ == 0) throw std::logic_error(std::string(op) + " before a descriptor heap was set");
    // An unbounded table reaches from its slot to the heap's end.
    const std::uint64_t count = p.count == kUnboundedCount ? 1 : p.count;
    // Added in 64 bits so that a large slot cannot wrap. A table of 4 views at slot 10 needs 14
    // slots and is refused in a heap of 13; an unbounded one needs its first slot at least.
    if (std::uint64_t(slot) + count > object(heap_, VulkanDevice::Object::Kind::heap, op).slots.size())
        throw std::logic_error(std::string(op) + " slot " + std::to_string(slot) +
                               " passes the end of the descriptor heap");
    r.parameters[parameter] = {slot, 0, true};
    r.dirty = true;
}

void VulkanList::set_table(std::uint32_t parameter, std::uint32_t slot) {
    open("set_table");
    bind_table(graphics_, parameter, slot, "set_table");
}

// Remembers a buffer and an offset for a root constant buffer parameter; the descriptor is made at
// the next flush by describe_buffer, which also works out the range.
void VulkanList::bind_constant_buffer(RootBindings& r, std::uint32_t parameter, Resource buffer, std::uint64_t offset,
                                      const char* op) {
    if (r.root == 0) throw std::logic_error(std::string(op) + " before a root signature was set");
    const auto& root = object(r.root, VulkanDevice::Object::Kind::root, op).root;
    parameter_of(root, parameter, RootParameter::Kind::constant_buffer, op);
    auto& b = object(buffer.id, VulkanDevice::Object::Kind::buffer, op);
    // Direct3D places constant buffers at multiples of 256: 512 is taken, 300 is not. The offset
    // must lie before the buffer's end, so the range computed later is at least one byte.
    if (offset % 256 != 0 || offset >= b.buffer_desc.size)
        throw std::logic_error(std::string(op) + " offset " + std::to_string(offset) + " is not an aligned place in " +
                               b.name);
    r.parameters[parameter] = {buffer.id, offset, true};
    r.dirty = true;
}

void VulkanList::set_constant_buffer(std::uint32_t parameter, Resource buffer, std::uint64_t offset) {
    open("set_constant_buffer");
    bind_constant_buffer(graphics_, parameter, buffer, offset, "set_constant_buffer");
}

// Changes some of a parameter's 32-bit values, starting at the given one, in the list's own copy.
// Values not written keep what they had, zero after bind_root. They reach the GPU at the next
// flush, as push constants or through the ring.
void VulkanList::bind_constants(RootBindings& r, std::uint32_t parameter, const void* values, std::uint32_t count,
                                std::uint32_t first, const char* op) {
    if (r.root == 0) throw std::logic_error(std::string(op) + " before a root signature was set");
    const auto& root = object(r.root, VulkanDevice::Object::Kind::root, op).root;
    const RootParameter& p = parameter_of(root, parameter, RootParameter::Kind::constants, op);
    if (std::uint64_t(first) + count > p.count)
        throw std::logic_error(std::string(op) + " writes past the parameter's " + std::to_string(p.count) + " values");
    // The same values again keep their copy in the ring.
    std::uint32_t* to = r.constants[parameter].data() + first;
    // The count is tested first so that memcmp is not asked to look at an empty range, whose
    // pointer may not be usable.
    if (count && std::memcmp(to, values, std::size_t(count) * 4) != 0) {
        std::memcpy(to, values, std::size_t(count) * 4);
        // Changed values need a new place in the ring. The old copy must stay as it is, since
        // draws recorded earlier in this list read it when the list runs.
        r.ring_offsets[parameter] = kNoRingCopy;
        r.push_dirty = true;
    }
    // Marked as set even when the values were equal or the count was zero, so that constants left
    // at zero pass the check for unbound parameters.
    r.parameters[parameter].set = true;
    r.dirty = true;
}

void VulkanList::set_constants(std::uint32_t parameter, const void* values, std::uint32_t count, std::uint32_t first) {
    open("set_constants");
    bind_constants(graphics_, parameter, values, count, first, "set_constants");
}

// Remembers a buffer and an offset for a root shader resource. Whether it is read as a storage
// buffer or as an acceleration structure built at that place is decided at the flush, by the
// parameter's declaration.
void VulkanList::bind_shader_resource(RootBindings& r, std::uint32_t parameter, Resource buffer, std::uint64_t offset,
                                      const char* op) {
    if (r.root == 0) throw std::logic_error(std::string(op) + " before a root signature was set");
    const auto& root = object(r.root, VulkanDevice::Object::Kind::root, op).root;
    parameter_of(root, parameter, RootParameter::Kind::shader_resource, op);
    auto& b = object(buffer.id, VulkanDevice::Object::Kind::buffer, op);
    // The view reaches from the offset to the buffer's end.
    if (offset >= b.buffer_desc.size)
        throw std::logic_error(std::string(op) + " offset " + std::to_string(offset) + " passes the end of " + b.name);
    r.parameters[parameter] = {buffer.id, offset, true};
    r.dirty = true;
}

void VulkanList::set_shader_resource(std::uint32_t parameter, Resource buffer, std::uint64_t offset) {
    open("set_shader_resource");
    bind_shader_resource(graphics_, parameter, buffer, offset, "set_shader_resource");
}

// Binds the buffer at once and keeps the size of the view for check_vertices. The stride is taken
// from the pipeline at the draw, not from the last argument, which is left unnamed.
void VulkanList::set_vertex_buffer(Resource buffer, std::uint64_t offset, std::uint32_t size, std::uint32_t) {
    open("set_vertex_buffer");
    auto& b = object(buffer.id, VulkanDevice::Object::Kind::buffer, "set_vertex_buffer");
    if (offset + size > b.buffer_desc.size) throw std::logic_error("set_vertex_buffer passes the end of " + b.name);
    const VkDeviceSize o = offset;
    vkCmdBindVertexBuffers(buffer_, 0, 1, &b.buffer, &o);
    vertex_buffer_set_ = true;
    vertex_buffer_bytes_ = size;
}

// Makes one set for arrays of descriptors in a pool of its own, so that destroying the pool
// releases exactly this set. The sizes are taken by value because they are changed here; a count
// of zero is raised to one, since Vulkan refuses an empty pool size. The pool goes back to the
// caller, who owns it from then on.
VkDescriptorSet VulkanList::allocate_array(VkDescriptorSetLayout layout, std::vector<VkDescriptorPoolSize> sizes,
                                           bool variable, std::uint32_t variable_count, VkDescriptorPool& pool) {
    // A heap set has its one variable binding, of the count bound.
    if (variable)
        for (VkDescriptorPoolSize& size : sizes) size.descriptorCount = std::max<std::uint32_t>(1, variable_count);
    auto dpi = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    dpi.maxSets = 1;
    dpi.poolSizeCount = std::uint32_t(sizes.size());
    dpi.pPoolSizes = sizes.data();
    device_.check(vkCreateDescriptorPool(device_.vk(), &dpi, nullptr, &pool), "vkCreateDescriptorPool");
    ++device_.counters().descriptor_pools;
    auto vi = vk_struct<VkDescriptorSetVariableDescriptorCountAllocateInfo>(
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO);
    vi.descriptorSetCount = 1;
    vi.pDescriptorCounts = &variable_count;
    auto ai = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    // The count is chained in for a layout with a variable binding only; for another it would have
    // nothing to apply to.
    if (variable) ai.pNext = &vi;
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    VkDescriptorSet out = VK_NULL_HANDLE;
    const VkResult r = vkAllocateDescriptorSets(device_.vk(), &ai, &out);
    // The caller stores the pool after this method has returned, so on failure nobody else would
    // free it. It is destroyed before check reports the error.
    if (r != VK_SUCCESS) {
        vkDestroyDescriptorPool(device_.vk(), pool, nullptr);
        pool = VK_NULL_HANDLE;
        device_.check(r, "vkAllocateDescriptorSets");
    }
    return out;
}

// Takes a set that lasts for this use of the recording. Pools before pool_ are full, so the search
// goes on from there and adds a pool at the end when none has room. begin() resets the pools and
// starts at the first, so a recording that repeats itself makes no new ones.
VkDescriptorSet VulkanList::allocate(VkDescriptorSetLayout layout) {
    for (;;) {
        if (pool_ == pools_.size()) pools_.push_back(make_pool(0));
        if (const VkDescriptorSet set = try_allocate(pools_[pool_], layout)) return set;
        ++pool_;
    }
}

// Makes a pool for many sets of mixed kinds. Flags are 0 for pools that are reset as a whole, and
// the free bit for kept sets, which are released one at a time.
VkDescriptorPool VulkanList::make_pool(VkDescriptorPoolCreateFlags flags) {
    // The counts are a budget shared by the pool's sets, not a limit for each: four uniform
    // buffers per set on average. The acceleration structure entry must stay last, because the
    // pool size count of 6 leaves it out by cutting off the end.
    const VkDescriptorPoolSize sizes[7] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kSetsPerPool * 4},
                                           {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kSetsPerPool * 4},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSetsPerPool * 6},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kSetsPerPool},
                                           {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, kSetsPerPool * 4},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, kSetsPerPool * 4},
                                           {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, kSetsPerPool}};
    auto dpi = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    dpi.flags = flags;
    dpi.maxSets = kSetsPerPool;
    // Structure descriptors exist only on a device that enabled them.
    dpi.poolSizeCount = device_.builds_structures() ? 7 : 6;
    dpi.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    device_.check(vkCreateDescriptorPool(device_.vk(), &dpi, nullptr, &pool), "vkCreateDescriptorPool");
    ++device_.counters().descriptor_pools;
    return pool;
}

// Returns a null handle when the pool has no room, which tells the callers to try another pool. A
// failure of another kind goes to check, so it is not mistaken for a full pool.
VkDescriptorSet VulkanList::try_allocate(VkDescriptorPool pool, VkDescriptorSetLayout layout) {
    auto ai = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult r = vkAllocateDescriptorSets(device_.vk(), &ai, &set);
    if (r == VK_SUCCESS) return set;
    // Both results say that this pool cannot serve the request, whether it is used up or its room
    // is too scattered; a new pool can.
    if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) device_.check(r, "vkAllocateDescriptorSets");
    return VK_NULL_HANDLE;
}

// Takes a set that outlives the use and hands back the pool it came from, which is needed to free
// it later. The pool's count of live sets tells drop_kept_sets when the pool itself can go.
VkDescriptorSet VulkanList::allocate_kept(VkDescriptorSetLayout layout, VkDescriptorPool& pool) {
    // The newest pool first: older ones have room only where sets went.
    for (std::size_t i = kept_sets_.pools.size(); i-- > 0;)
        if (const VkDescriptorSet set = try_allocate(kept_sets_.pools[i].pool, layout)) {
            ++kept_sets_.pools[i].live;
            pool = kept_sets_.pools[i].pool;
            return set;
        }
    pool = make_pool(VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
    // The count starts at 1 for the set allocated on the next line.
    kept_sets_.pools.push_back({pool, 1});
    const VkDescriptorSet set = try_allocate(pool, layout);
    if (set == VK_NULL_HANDLE) throw std::logic_error("a descriptor set does not fit a new pool");
    return set;
}

// Frees kept sets that have not been asked for lately, or with all set everything at once. begin()
// calls it when the recording has ended on the GPU, as Vulkan forbids freeing a set that a running
// command buffer uses.
void VulkanList::drop_kept_sets(KeptSets& kept, bool all) {
    // A set unbound this long belongs to a pass that no longer runs, or
    // names objects that went. A frame keeps thousands: they are looked
    // over every few uses, not at each.
    constexpr std::uint64_t kKeptUses = 16, kLookedOverEvery = 4;
    // At use 8 the sets are looked over, at 9 to 11 they are not, and at 12 they are again.
    if (!all && uses_ % kLookedOverEvery != 0) return;
    if (!all) {
        const std::size_t gone = std::erase_if(kept.sets, [&](const auto& entry) {
            // A set last used at 4 is kept at use 20, where its age is 16, and freed at the next
            // look, at 24.
            if (uses_ - entry.second.used <= kKeptUses) return false;
            vkFreeDescriptorSets(device_.vk(), entry.second.pool, 1, &entry.second.set);
            for (KeptPool& p : kept.pools)
                if (p.pool == entry.second.pool) --p.live;
            return true;
        });
        // The lists of asked sets point at entries of the map just erased from. They are cleared
        // altogether, since finding the stale ones would mean going through all of them;
        // single_set then falls back on the map and fills them again.
        if (gone != 0) {
            for (AskedSets& a : kept.asked) a.clear();
            kept.asking.clear();
        }
    }
    // Destroying a pool frees its sets too, so with all set no set has to be freed by itself.
    // Otherwise only pools with no live set go.
    std::erase_if(kept.pools, [&](const KeptPool& p) {
        if (!all && p.live > 0) return false;
        vkDestroyDescriptorPool(device_.vk(), p.pool, nullptr);
        return true;
    });
    if (all) {
        kept.sets.clear();
        for (AskedSets& a : kept.asked) a.clear();
        kept.asking.clear();
    }
}

// Adds a key to the end of this use's list. The words of all keys lie in one vector and an entry
// holds where its own begin and how many there are: after a key of 4 words, one of 6 is noted as
// starting at 4 with 6. This spares a vector for each key.
void VulkanList::note_asked(AskedSets& asking, const SetKey& key, KeptSet& kept) {
    asking.sets.push_back({key.root, key.layout, asking.words.size(), key.words.size(), kept.set, &kept});
    asking.words.insert(asking.words.end(), key.words.begin(), key.words.end());
}

void VulkanList::flush_bindings() { flush(graphics_, VK_PIPELINE_BIND_POINT_GRAPHICS, "draw"); }

// Mixes the layout, the root signature and then each word by xor and multiplication, so the order
// of the words counts. Two keys with the same hash do no harm: the map compares whole keys before
// it takes a match.
std::size_t VulkanList::SetKeyHash::operator()(const SetKey& k) const {
    std::uint64_t h = (1469598103934665603ull ^ reinterpret_cast<std::uintptr_t>(k.layout)) * 1099511628211ull ^ k.root;
    for (std::uint64_t w : k.words) h = (h ^ w) * 1099511628211ull;
    return std::size_t(h);
}

// Notes a binding that is an array of descriptors, without writing any: its place in the heap goes
// into the set's key and into the list that array_set works through.
void VulkanList::note_array(const RegisterBinding& b, const RootParameter& p, std::uint32_t base,
                            std::uint32_t variable_bound, const char* op, std::int64_t heap_slot[],
                            std::uint32_t variable_counts[], SetKey keys[], std::vector<ArrayRange> arrays[]) {
    auto& heap = object(heap_, VulkanDevice::Object::Kind::heap, op);
    const bool unbounded = b.count == kUnboundedCount;
    // An unbounded table takes what is left of the heap: from slot 200 of a heap with 1000 views
    // it has 800.
    const std::uint32_t n = unbounded ? std::uint32_t(heap.views.size()) - base : b.count;
    if (unbounded) {
        // Every unbounded table of a kind is one view of the heap.
        if (heap_slot[b.set] >= 0) {
            // A slot of -1 means that no unbounded table of this set was seen in this flush. A
            // second one at the same slot adds nothing, as the set already covers it; one at
            // another slot cannot share the view.
            if (heap_slot[b.set] != base)
                throw std::logic_error(std::string(op) + " reads the heap from slots " +
                                       std::to_string(heap_slot[b.set]) + " and " + std::to_string(base) +
                                       " through unbounded tables of one kind, which share one view of it");
            return;
        }
        if (n > variable_bound)
            throw std::logic_error(std::string(op) + " binds " + std::to_string(n) + " heap slots from slot " +
                                   std::to_string(base) + " to the table at " + b.name() + ", more than the " +
                                   std::to_string(variable_bound) + " the device reads");
        // Remembered per set: the slot for the comparison above, the count for the allocation of
        // the set with its variable binding.
        heap_slot[b.set] = base;
        variable_counts[b.set] = n;
    }
    // The kept set follows the heap's writes, so the key names the heap
    // but not its version.
    keys[b.set].words.insert(keys[b.set].words.end(), {std::uint64_t(b.binding) << 32 | std::uint32_t(p.unordered) << 1 |
                                                           std::uint32_t(p.views == RootParameter::Views::buffers),
                                                       heap_, base, n});
    // The pointers lead into the root signature's object and are used within this flush;
    // FlushSets::start clears the list at the next.
    arrays[b.set].push_back({&b, &p, base, n});
}

// Describes element k of an array from the heap view it stands for, and reports through named
// which object and range it names, so that the caller can skip what the set already holds. Returns
// false when there is nothing to write. The infos are deques because their elements stay put as
// more are added, and w points into them.
bool VulkanList::array_element(const ArrayRange& a, std::uint32_t k, const char* op, VkWriteDescriptorSet& w,
                               Named& named, std::deque<VkDescriptorBufferInfo>& buffer_infos,
                               std::deque<VkDescriptorImageInfo>& image_infos) {
    using Kind = VulkanDevice::Object::Kind;
    using ViewKind = VulkanDevice::Object::View::Kind;
    const RootParameter& p = *a.parameter;
    auto& heap = object(heap_, Kind::heap, op);
    const VulkanDevice::Object::View& v = heap.views[a.base + k];
    // The view may outlive its resource: a heap slot keeps its entry when the texture or buffer
    // goes, so the resource has to be looked for again.
    const bool live = v.resource != 0 && has(v.resource);
    const bool buffers = p.views == RootParameter::Views::buffers;
    w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w.dstBinding = a.binding->binding;
    // Elements count from the table's first slot: with the table at slot 200, element 3 is read
    // from slot 203.
    w.dstArrayElement = k;
    w.descriptorCount = 1;
    w.descriptorType = buffers       ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                       : p.unordered ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                     : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    if (buffers) {
        std::uint32_t id = 0;
        VkDeviceSize range = VK_WHOLE_SIZE;
        // A table for writing needs a view made for writing, while a read-only table takes either
        // sort of buffer view.
        if (v.kind == ViewKind::buffer && live && (!p.unordered || v.unordered)) {
            id = v.resource;
            range = v.bytes;
        } else if (v.kind == ViewKind::null) {
            id = v.null_buffer;
        } else {
            // A slot without a view of the table's kind holds a zeroed
            // stand-in: a shader that reads it reads zeros, where an
            // unwritten descriptor may take the device down.
            id = device_.null_buffer(p.unordered);
        }
        // No buffer exists to stand in, so the element is left as it is.
        if (id == 0) return false;
        buffer_infos.push_back({object(id, Kind::buffer, op).buffer, 0, range});
        w.pBufferInfo = &buffer_infos.back();
        named = {id, range};
        return true;
    }
    // A read-only table also accepts a view made for unordered access, since such a texture can be
    // sampled. A table for writing needs an unordered-access view, or a null view made for one.
    const bool fits = p.unordered ? v.kind == ViewKind::texture_uav || (v.kind == ViewKind::null && v.unordered)
                                  : v.kind == ViewKind::texture || v.kind == ViewKind::texture_uav ||
                                        v.kind == ViewKind::null;
    // A view that does not fit, or whose texture went, is replaced by the device's null texture,
    // so the element still names a live image.
    const std::uint32_t id = fits && live ? v.resource : device_.null_texture(Format::r8g8b8a8_unorm, p.unordered);
    const auto& t = object(id, Kind::texture, op);
    const VkImageView view = p.unordered && t.uav_view ? t.uav_view : t.view;
    if (view == VK_NULL_HANDLE) return false;
    image_infos.push_back({VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL});
    w.pImageInfo = &image_infos.back();
    // Textures are told apart by id alone; the range of 0 has no meaning for them.
    named = {id, 0};
    return true;
}

// Releases array sets that are too old or whose heap went; with all set, every one. Each set has a
// pool to itself, so destroying the pool is enough.
void VulkanList::drop_array_sets(std::vector<ArraySet>& sets, bool all) {
    // A set unused this long belongs to a pass that no longer runs.
    constexpr std::uint64_t kKeptUses = 16;
    std::erase_if(sets, [&](ArraySet& s) {
        // With a limit of 16, a set last used at 4 survives at use 20 and goes at 21.
        if (!all && uses_ - s.used <= kKeptUses && has(s.heap)) return false;
        vkDestroyDescriptorPool(device_.vk(), s.pool, nullptr);
        return true;
    });
}

// Returns a set for a key that contains arrays, brought up to date with the heap. A heap may have
// thousands of slots, so a set is kept from use to use and just the elements that changed are
// written. There may be several sets of one key, as one bound in this recording must not be
// changed any more.
VkDescriptorSet VulkanList::array_set(std::uint32_t root_id, std::uint32_t s, SetKey& key,
                                      std::vector<VkWriteDescriptorSet>& writes, const std::vector<ArrayRange>& arrays,
                                      std::uint32_t variable_count, const char* op) {
    const auto& root = object(root_id, VulkanDevice::Object::Kind::root, op);
    const auto& heap = object(heap_, VulkanDevice::Object::Kind::heap, op);
    const std::uint64_t releases = device_.releases();
    // Up to date means that no heap slot was written and no object was released since the set was
    // last looked over. Either can change what an element should name.
    const auto current = [&](const ArraySet& a) { return a.version == heap.version && a.releases == releases; };
    // A set this recording bound already holds what it held then: it
    // serves again only while the heap is unchanged, else another is
    // brought up to date (or made).
    ArraySet* kept = nullptr;
    for (ArraySet& a : array_sets_) {
        if (!(a.key == key)) continue;
        if (a.used == uses_) {
            if (current(a)) return a.set;
            continue;
        }
        // This set was not bound in the current use, and earlier uses of the recording have ended
        // on the GPU, so it may be written.
        kept = &a;
        break;
    }
    const bool fresh = kept == nullptr;
    if (fresh) {
        ArraySet a;
        a.heap = heap_;
        a.set = allocate_array(root.layouts[s], root.array_sizes[s], root.variable_bound[s] != 0, variable_count, a.pool);
        // The key can be moved from, as it belongs to the flush and is started again at the next
        // one.
        a.key = std::move(key);
        a.named.resize(arrays.size());
        // An id of 0 stands for nothing written yet, so each element that array_element can
        // describe differs from it and is written into the new set.
        for (std::size_t i = 0; i < arrays.size(); ++i) a.named[i].assign(arrays[i].count, Named{0, 0});
        array_sets_.push_back(std::move(a));
        // Taken after the push_back, which may have moved the sets. The vector does not grow again
        // in this call, so the pointer holds.
        kept = &array_sets_.back();
        // The single bindings are part of the key: written once.
        for (VkWriteDescriptorSet& w : writes) w.dstSet = kept->set;
    } else {
        // A set of the same key already holds the same single bindings. Dropping their writes
        // leaves room for the changed elements alone.
        writes.clear();
        if (current(*kept)) {
            kept->used = uses_;
            return kept->set;
        }
    }
    // The elements to look at again: every one of a new set, or after an
    // object went; else those whose heap slots were written since.
    const bool every = fresh || kept->releases != releases;
    std::deque<VkDescriptorBufferInfo> buffer_infos;
    std::deque<VkDescriptorImageInfo> image_infos;
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const ArrayRange& a = arrays[i];
        std::vector<Named>& named = kept->named[i];
        for (std::uint32_t k = 0; k < a.count; ++k) {
            // If the set was last brought up to version 40, a slot written at version 38 is passed
            // over and one written at 43 is looked at.
            if (!every && heap.view_versions[a.base + k] <= kept->version) continue;
            VkWriteDescriptorSet w;
            Named now;
            // now is read only when array_element succeeded and filled it. A slot rewritten with
            // the same view compares equal and costs no descriptor write.
            if (!array_element(a, k, op, w, now, buffer_infos, image_infos) || now == named[k]) continue;
            w.dstSet = kept->set;
            writes.push_back(w);
            named[k] = now;
        }
    }
    // Noted even when no element changed, so that the next call finds the set current without
    // going through its elements.
    kept->version = heap.version;
    kept->releases = releases;
    kept->used = uses_;
    if (!writes.empty()) {
        // Done in one call while the two local deques still exist, since the writes point into
        // them.
        vkUpdateDescriptorSets(device_.vk(), std::uint32_t(writes.size()), writes.data(), 0, nullptr);
        ++sets_written_;
        ++device_.counters().descriptor_sets;
        device_.counters().descriptors += writes.size();
    }
    return kept->set;
}

// What one flush gathers: the descriptors of each set and the key they
// make; the infos stay where they are made, so that the writes may point
// into them. The list keeps one and starts it again at every flush, its
// storage kept: a steady draw allocates nothing for its bindings.
struct VulkanList::FlushSets {
    // Points the gathering at a root signature and a pipeline and empties what the last flush
    // left. Both objects must outlive the flush, since their registers and lists are read through
    // these pointers.
    void start(const VulkanDevice::Object& root_signature, const VulkanDevice::Object* pipeline) {
        root = &root_signature;
        bound_pipeline = pipeline;
        layout = &root_signature.registers;
        ring = nullptr;
        ring_buffer = VK_NULL_HANDLE;
        buffer_infos.clear();
        image_infos.clear();
        structure_infos.clear();
        structures.clear();
        for (std::uint32_t s = 0; s < kSetCount; ++s) {
            writes[s].clear();
            arrays[s].clear();
            // The root and the layout of a key are filled in by write_sets; gather_descriptors
            // adds the words before that.
            keys[s].root = 0;
            keys[s].layout = VK_NULL_HANDLE;
            keys[s].words.clear();
        }
        dynamic_offsets.clear();
        offsets.clear();
        // -1 is no slot, and note_array takes it to mean that the set has no unbounded table yet.
        std::fill(std::begin(heap_slot), std::end(heap_slot), -1);
        std::fill(std::begin(variable_counts), std::end(variable_counts), 0u);
    }
    // Whether the bound pipeline's shaders leave a register unread (none
    // bound: every register is read).
    bool unused(const RegisterBinding& b) const {
        // Returning false makes describe_heap_view insist on a view in each slot, which is the
        // strict side when it is not known what will be read.
        if (bound_pipeline == nullptr) return false;
        const auto& declared = bound_pipeline->declared;
        return std::find(declared.begin(), declared.end(), std::pair{b.set, b.binding}) == declared.end();
    }

    const VulkanDevice::Object* root = nullptr;
    const VulkanDevice::Object* bound_pipeline = nullptr;
    // The registers of the root signature; the arrays point into it.
    const std::vector<RegisterBinding>* layout = nullptr;
    std::uint8_t* ring = nullptr;
    VkBuffer ring_buffer = VK_NULL_HANDLE;
    // Deques, not vectors: a write holds the address of its info, and adding to the end of a deque
    // does not move the elements before it.
    std::deque<VkDescriptorBufferInfo> buffer_infos;
    std::deque<VkDescriptorImageInfo> image_infos;
    std::deque<VkWriteDescriptorSetAccelerationStructureKHR> structure_infos;
    std::deque<VkAccelerationStructureKHR> structures;
    std::vector<VkWriteDescriptorSet> writes[kSetCount];
    std::vector<ArrayRange> arrays[kSetCount];
    SetKey keys[kSetCount];
    // Set 0's dynamic offsets by binding, and in binding order as bound.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dynamic_offsets;
    // Filled by bind_sets after sorting the pairs above; kept as a member so that its storage is
    // used again.
    std::vector<std::uint32_t> offsets;
    // Heap sets: the slot their unbounded tables read from, and how many
    // views that leaves to the heap's end.
    std::int64_t heap_slot[kSetCount];
    std::uint32_t variable_counts[kSetCount] = {};
};

// Makes the descriptors match the bindings before a draw or a dispatch, in a fixed order: gather
// the descriptors and keys, find or write the sets, bind those that differ, push constants. The
// dirty mark is cleared last, so after an exception the next attempt starts over.
void VulkanList::flush(RootBindings& r, VkPipelineBindPoint point, const char* op) {
    if (!r.dirty) return;
    if (r.root == 0) throw std::logic_error(std::string(op) + " without a root signature");
    auto& root = object(r.root, VulkanDevice::Object::Kind::root, op);
    // Sets at the end that the root signature does not need are not bound: it is all of them, or 4
    // when it has unordered access, or else 3.
    const std::uint32_t set_count = root.set_count == kSetCount ? kSetCount : root.has_unordered ? 4 : 3;
    // What the bound pipeline's shaders declare.
    const std::uint32_t pipeline = point == VK_PIPELINE_BIND_POINT_COMPUTE ? compute_pipeline_ : pipeline_;
    const VulkanDevice::Object* bound_pipeline =
        pipeline == 0 ? nullptr
                      : &object(pipeline,
                                        point == VK_PIPELINE_BIND_POINT_COMPUTE ? VulkanDevice::Object::Kind::compute_pipeline
                                                                                : VulkanDevice::Object::Kind::pipeline,
                                        op);
    if (!flush_sets_) flush_sets_ = std::make_unique<FlushSets>();
    FlushSets& f = *flush_sets_;
    f.start(root, bound_pipeline);
    f.ring = static_cast<std::uint8_t*>(device_.map(ring_));
    f.ring_buffer = object(ring_.id, VulkanDevice::Object::Kind::buffer, op).buffer;
    gather_descriptors(r, f, op);
    VkDescriptorSet sets[kSetCount] = {};
    write_sets(r, set_count, f, sets, op);
    bind_sets(r, point, set_count, f, sets);
    // A push parameter below zero means that the signature pushes none; its constants then go
    // through the ring.
    if (root.push_parameter >= 0 && r.push_dirty) push_constants(r);
    r.dirty = false;
}

// The root constants carried as push constants. Graphics and compute share
// them in a command buffer, so the other kind pushes its own again before
// its next use.
void VulkanList::push_constants(RootBindings& r) {
    const auto& root = object(r.root, VulkanDevice::Object::Kind::root, "push constants");
    // Zeroed so that bytes pushed beyond the parameter's values are zeros. The copy below rests on
    // the signature pushing no parameter longer than kMostPushWords.
    std::uint32_t words[kMostPushWords] = {};
    const std::vector<std::uint32_t>& values = r.constants[std::size_t(root.push_parameter)];
    std::copy(values.begin(), values.end(), words);
    vkCmdPushConstants(buffer_, root.pipeline_layout, VK_SHADER_STAGE_ALL, 0, root.push_bytes, words);
    r.push_dirty = false;
    RootBindings& other = &r == &graphics_ ? compute_ : graphics_;
    // Both marks are needed: flush returns at once when dirty is not set and would not get as far
    // as looking at push_dirty.
    other.push_dirty = other.dirty = true;
}

// Each register of the root signature's layout: its write into its set, and
// the words it adds to the set's key.
void VulkanList::gather_descriptors(RootBindings& r, FlushSets& f, const char* op) {
    const VulkanDevice::Object& root = *f.root;
    for (const RegisterBinding& b : *f.layout) {
        // A register that belongs to no root parameter has no binding to take a descriptor from.
        if (b.parameter < 0) continue;
        const RootParameter& p = root.root.parameters[b.parameter];
        const Binding& bound = r.parameters[b.parameter];
        // This comes before the test for the pushed parameter and before any look at the pipeline,
        // so a parameter that has a register must be set even when the shaders do not read it.
        if (!bound.set)
            throw std::logic_error(std::string(op) + " with root parameter " + std::to_string(b.parameter) + " unbound");
        if (b.parameter == root.push_parameter) continue;
        auto w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        w.dstBinding = b.binding;
        w.descriptorCount = 1;
        // The key names objects by their ids, which the device never gives
        // out twice (a handle may come back for a new object).
        std::uint64_t id = 0;
        // The order of the cases matters. A parameter declared as a structure is tried before
        // plain buffers; on a device that builds no structures it falls through and is described
        // as a buffer. Single heap views come last, being what is left.
        if (p.kind == RootParameter::Kind::constants) {
            id = describe_constants(r, b, f, w);
        } else if (p.kind == RootParameter::Kind::shader_resource && p.structure && device_.builds_structures()) {
            id = describe_structure(bound, b, f, w, op);
        } else if (b.count != 1) {
            note_array(b, p, std::uint32_t(bound.a), root.variable_bound[b.set], op, f.heap_slot, f.variable_counts,
                       f.keys, f.arrays);
            // An array writes nothing here and has put its own words into the key; array_set makes
            // the writes.
            continue;
        } else if (p.kind == RootParameter::Kind::constant_buffer || p.kind == RootParameter::Kind::shader_resource) {
            id = describe_buffer(bound, b, p, f, w, op);
        } else if (!describe_heap_view(bound, b, p, f, w, id, op)) {
            // An empty slot that the pipeline does not read: no write and no words in the key, so
            // the descriptor stays unwritten.
            continue;
        }
        std::vector<std::uint64_t>& key = f.keys[b.set].words;
        // The first word packs the binding above the descriptor type: a uniform buffer (type 6) at
        // binding 2 gives 2 << 32 | 6. The second is the object's id.
        key.insert(key.end(), {std::uint64_t(b.binding) << 32 | std::uint32_t(w.descriptorType), id});
        // One buffer at another offset or of another range is another descriptor. For dynamic
        // buffers the offset here is 0, so draws that differ only in it get the same key and the
        // same set.
        if (w.pBufferInfo) key.insert(key.end(), {w.pBufferInfo->offset, w.pBufferInfo->range});
        f.writes[b.set].push_back(w);
    }
}

// Root constants that are not pushed (a root signature with more than one
// such parameter): copied into the list's ring, unless they did not change
// since their last copy, which is read from there again.
std::uint64_t VulkanList::describe_constants(RootBindings& r, const RegisterBinding& b, FlushSets& f,
                                             VkWriteDescriptorSet& w) {
    const VulkanDevice::Object& root = *f.root;
    const RootParameter& p = root.root.parameters[b.parameter];
    // Rounded up to 16 bytes, the size of a constant register: 5 values take 20 bytes and are
    // bound as 32.
    const std::uint64_t bytes = (std::uint64_t(p.count) * 4 + 15) & ~15ull;
    std::uint64_t& at = r.ring_offsets[b.parameter];
    if (at == kNoRingCopy) {
        // The ring does not wrap around, because draws recorded earlier in the list still read
        // what lies at its start.
        if (ring_used_ + bytes > kRingBytes) throw std::logic_error("root constants overflow the list's ring");
        std::memcpy(f.ring + ring_used_, r.constants[b.parameter].data(), std::size_t(p.count) * 4);
        // This is a reference into the bindings, so the place is remembered and the next flush
        // with unchanged values skips the copy.
        at = ring_used_;
        // The next copy starts at a multiple of 256, which suffices for the uniform buffer offset
        // alignment of any Vulkan device. After 32 bytes placed at 256, the next place is (256 +
        // 32 + 255) & ~255 = 512.
        ring_used_ = (ring_used_ + bytes + 255) & ~255ull;
    }
    // With dynamic offsets the descriptor starts at 0 and the place goes along with the bind, so
    // new constants need no new set.
    f.buffer_infos.push_back({f.ring_buffer, root.dynamic_constants ? 0 : at, bytes});
    if (root.dynamic_constants) f.dynamic_offsets.push_back({b.binding, std::uint32_t(at)});
    w.descriptorType = root.constant_type;
    w.pBufferInfo = &f.buffer_infos.back();
    return ring_.id;
}

// The acceleration structure a build made at the bound buffer and offset.
std::uint64_t VulkanList::describe_structure(const Binding& bound, const RegisterBinding& b, FlushSets& f,
                                             VkWriteDescriptorSet& w, const char* op) {
    // Looks for a structure by the buffer and offset it was built at. The build must be known to
    // the device by the time the draw is recorded, as the handle is written into the set now.
    const auto built = device_.built_structure(std::uint32_t(bound.a), bound.b);
    if (!built)
        throw std::logic_error(std::string(op) + " reads root parameter " + std::to_string(b.parameter) +
                               ", where no acceleration structure was built");
    // The write leads to the handle through two pointers: pNext to the structure info, and that to
    // the handle. Both ends sit in deques of the flush, so they hold until the set is written.
    f.structures.push_back(built->handle);
    auto si = vk_struct<VkWriteDescriptorSetAccelerationStructureKHR>(
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR);
    si.accelerationStructureCount = 1;
    si.pAccelerationStructures = &f.structures.back();
    f.structure_infos.push_back(si);
    w.descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    w.pNext = &f.structure_infos.back();
    // The key tells structures at different offsets apart.
    f.keys[b.set].words.insert(f.keys[b.set].words.end(), {bound.b});
    return bound.a;
}

// A root constant buffer or storage buffer.
std::uint64_t VulkanList::describe_buffer(const Binding& bound, const RegisterBinding& b, const RootParameter& p,
                                          FlushSets& f, VkWriteDescriptorSet& w, const char* op) {
    auto& buf = object(std::uint32_t(bound.a), VulkanDevice::Object::Kind::buffer, op);
    // A constant buffer view covers 64 KiB at most, as in Direct3D, and no more than is left of
    // the buffer: 1000 bytes bound at 256 leave 744. A shader resource does not use this value; it
    // is given the whole rest of the buffer.
    std::uint64_t range = std::min<std::uint64_t>(buf.buffer_desc.size - bound.b, 65536);
    // No more than the bound pipeline's shaders read.
    if (f.bound_pipeline != nullptr && p.kind == RootParameter::Kind::constant_buffer) {
        // Cutting the range to what the shaders read also lets more draws share a set: with 128
        // bytes read, every offset that has at least 128 bytes behind it gives the same range.
        const auto reads = f.bound_pipeline->constant_bytes.find(b.binding);
        if (reads != f.bound_pipeline->constant_bytes.end()) range = std::min(range, reads->second);
    }
    // A dynamic constant buffer's set names the buffer and the range; the
    // offset comes with the bind (every offset whose range is the same
    // shares the set).
    const bool dynamic = f.root->dynamic_constants && p.kind == RootParameter::Kind::constant_buffer;
    if (dynamic) f.dynamic_offsets.push_back({b.binding, std::uint32_t(bound.b)});
    f.buffer_infos.push_back(
        {buf.buffer, dynamic ? 0 : bound.b, p.kind == RootParameter::Kind::shader_resource ? VK_WHOLE_SIZE : range});
    w.descriptorType =
        p.kind == RootParameter::Kind::shader_resource ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : f.root->constant_type;
    w.pBufferInfo = &f.buffer_infos.back();
    return bound.a;
}

// A table's single view from the heap, checked against what the table
// declares.
bool VulkanList::describe_heap_view(const Binding& bound, const RegisterBinding& b, const RootParameter& p,
                                    FlushSets& f, VkWriteDescriptorSet& w, std::uint64_t& id, const char* op) {
    auto& heap = object(heap_, VulkanDevice::Object::Kind::heap, op);
    // The table may span several registers, and its slot is that of the first. For a table
    // starting at register 2 and bound to slot 10, register 4 reads slot 12.
    const std::uint32_t slot = std::uint32_t(bound.a) + (b.reg - p.reg);
    const VulkanDevice::Object::View& v = heap.views[slot];
    using ViewKind = VulkanDevice::Object::View::Kind;
    auto refuse = [&](const char* what) {
        throw std::logic_error(std::string(op) + " reads descriptor slot " + std::to_string(slot) + ", which " + what);
    };
    // A register the pipeline never reads may name an empty slot.
    if (v.kind == ViewKind::none && f.unused(b)) return false;
    if (v.kind == ViewKind::none) refuse("is empty");
    if (p.views == RootParameter::Views::buffers) {
        if (v.kind != ViewKind::buffer && v.kind != ViewKind::null) refuse("holds no buffer view");
        if (v.kind == ViewKind::buffer && p.unordered && !v.unordered) refuse("holds a read-only buffer view");
        // A null view of a buffer names a real buffer kept for the purpose, and its id goes into
        // the key like any other.
        id = v.kind == ViewKind::null ? v.null_buffer : v.resource;
        auto& buf = object(std::uint32_t(id), VulkanDevice::Object::Kind::buffer, op);
        f.buffer_infos.push_back({buf.buffer, 0, v.kind == ViewKind::null ? VK_WHOLE_SIZE : v.bytes});
        w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w.pBufferInfo = &f.buffer_infos.back();
        return true;
    }
    // From here on the table wants a texture. The tests go from the plainest mismatch to the
    // finest, so that the message names the actual cause.
    if (v.kind == ViewKind::buffer) refuse("holds a buffer view, not a texture view");
    if (p.unordered && v.kind == ViewKind::texture) refuse("holds no unordered-access view");
    if (p.unordered && v.kind == ViewKind::null && !v.unordered) refuse("holds a read-only null view");
    if (v.resource == 0) refuse("holds a null view of a format no texture here can have");
    id = v.resource;
    auto& t = object(v.resource, VulkanDevice::Object::Kind::texture, op);
    // A writing table prefers the view made for unordered access and takes the ordinary one when
    // the texture has no separate view.
    f.image_infos.push_back({VK_NULL_HANDLE, p.unordered && t.uav_view ? t.uav_view : t.view, VK_IMAGE_LAYOUT_GENERAL});
    w.descriptorType = p.unordered ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    w.pImageInfo = &f.image_infos.back();
    return true;
}

// Each set is written once per recording for what it holds: a device then
// does not take in the same descriptors again draw after draw.
void VulkanList::write_sets(RootBindings& r, std::uint32_t set_count, FlushSets& f, VkDescriptorSet sets[],
                            const char* op) {
    const VulkanDevice::Object& root = *f.root;
    for (std::uint32_t s = 0; s < set_count; ++s) {
        // The sampler set belongs to the root signature and is not written per draw, so it needs
        // neither a key nor a lookup.
        if (s == kSamplerSet) {
            sets[s] = root.sampler_set;
            continue;
        }
        // These complete the key, whose words are already there. The root id and the layout keep
        // two signatures with equal words from sharing a set.
        f.keys[s].root = r.root;
        f.keys[s].layout = root.layouts[s];
        if (root.array_set[s]) {
            sets[s] = array_set(r.root, s, f.keys[s], f.writes[s], f.arrays[s], f.variable_counts[s], op);
            continue;
        }
        sets[s] = single_set(f.keys[s], f.writes[s]);
    }
}

// Finds or makes a set without arrays, trying the cheapest way first: by its place in the two
// earlier uses, then in the map of kept sets, then among the sets of this use, and at last by
// writing a new one.
VkDescriptorSet VulkanList::single_set(SetKey& key, std::vector<VkWriteDescriptorSet>& writes) {
    // The set asked for at this place in one of the two uses before.
    AskedSets& asking = kept_sets_.asking;
    // The place is the number of sets noted so far in this use. A recording that repeats the last
    // frame asks for the same sets in the same order, so the entry at this place usually matches
    // and no hash has to be computed.
    const std::size_t place = asking.sets.size();
    for (const AskedSets& asked : kept_sets_.asked) {
        if (place >= asked.sets.size()) continue;
        const AskedSet& a = asked.sets[place];
        // The counts are compared before the words, which keeps std::equal from running on into
        // the words of the next key.
        if (a.root == key.root && a.layout == key.layout && a.count == key.words.size() &&
            std::equal(key.words.begin(), key.words.end(), asked.words.begin() + std::ptrdiff_t(a.first))) {
            // Stamping the use keeps the set from growing old in drop_kept_sets. The pointer is
            // good because that method clears these lists whenever it erases a set.
            a.kept->used = uses_;
            const VkDescriptorSet set = a.set;
            note_asked(asking, key, *a.kept);
            return set;
        }
    }
    // Past the most a recording keeps, the sets of a use go with it.
    const auto kept = kept_sets_.sets.find(key);
    if (kept != kept_sets_.sets.end()) {
        kept->second.used = uses_;
        note_asked(asking, key, kept->second);
        return kept->second.set;
    }
    const auto found = sets_.find(key);
    // Sets of this use alone are not noted as asked for: begin() frees them, and a later use must
    // not find them.
    if (found != sets_.end()) return found->second;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // Up to kMostKeptSets sets are carried over to later uses. Beyond that they come from pools
    // that begin() resets, which bounds the memory a recording holds.
    const bool keep = kept_sets_.sets.size() < kMostKeptSets;
    if (keep) {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        set = allocate_kept(key.layout, pool);
        // The key is copied here because it is read again on the next line. note_asked keeps a
        // pointer to the new entry, so the map has to leave its entries in place as it grows.
        const auto made = kept_sets_.sets.emplace(key, KeptSet{set, pool, uses_}).first;
        note_asked(asking, key, made->second);
    } else {
        set = allocate(key.layout);
    }
    ++sets_written_;
    ++device_.counters().descriptor_sets;
    device_.counters().descriptors += writes.size();
    // The writes were gathered before it was known which set they would go to, so the handle is
    // filled in now. A set found by its key skips this altogether.
    for (VkWriteDescriptorSet& w : writes) w.dstSet = set;
    if (!writes.empty()) vkUpdateDescriptorSets(device_.vk(), std::uint32_t(writes.size()), writes.data(), 0, nullptr);
    if (!keep) sets_.emplace(std::move(key), set);
    return set;
}

// A set is bound only when it differs from the one bound, in runs of
// neighbours; set 0 is bound again when only its offsets moved.
void VulkanList::bind_sets(RootBindings& r, VkPipelineBindPoint point, std::uint32_t set_count, FlushSets& f,
                           VkDescriptorSet sets[]) {
    // Vulkan takes dynamic offsets in the order of the bindings, while they were gathered in the
    // order of the registers. {3, 512} and {1, 0} are sorted to give the offsets 0, 512.
    std::sort(f.dynamic_offsets.begin(), f.dynamic_offsets.end());
    std::vector<std::uint32_t>& offsets = f.offsets;
    for (const auto& [binding, offset] : f.dynamic_offsets) offsets.push_back(offset);
    // Offsets count for the constant set alone; the others have no dynamic buffers here.
    const auto differs = [&](std::uint32_t s) {
        return r.bound[s] != sets[s] || (s == kConstantSet && r.bound_offsets != offsets);
    };
    for (std::uint32_t s = 0; s < set_count;) {
        if (!differs(s)) {
            ++s;
            continue;
        }
        // The run grows while neighbours differ: when sets 1 and 2 of four changed, one call binds
        // both, starting at 1 with a count of 2.
        std::uint32_t end = s + 1;
        while (end < set_count && differs(end)) ++end;
        // The offsets go with the run that starts at the constant set. As that is set 0, it can
        // only be the first of a run, and other runs pass none.
        const bool with_offsets = s == kConstantSet;
        vkCmdBindDescriptorSets(buffer_, point, f.root->pipeline_layout, s, end - s, sets + s,
                                with_offsets ? std::uint32_t(offsets.size()) : 0, with_offsets ? offsets.data() : nullptr);
        set_binds_ += end - s;
        // What is bound now is remembered, so the next flush binds nothing for a set that stays
        // the same.
        std::copy(sets + s, sets + end, r.bound + s);
        if (with_offsets) r.bound_offsets = offsets;
        s = end;
    }
}

// Tells whether the result of the last full check still holds: same pipeline, no object gone, and
// no write to a heap that holds a target. It makes a steady run of draws cheap.
bool VulkanList::draw_checks_current() const {
    // The count of objects gone has to be compared before the loop. The loop reads versions
    // through pointers into the heaps, and those are good only while no object went.
    if (!checks_.valid || checks_.pipeline != pipeline_ || checks_.objects_gone != device_.objects_gone()) return false;
    for (std::uint32_t i = 0; i < checks_.heaps; ++i)
        if (*checks_.heap_version[i] != checks_.seen[i]) return false;
    return true;
}

// Takes the stride from the remembered checks when they are current, which saves a lookup.
// pipeline_ must not be 0; both callers test that first.
std::uint32_t VulkanList::vertex_stride() {
    if (draw_checks_current()) return checks_.vertex_stride;
    return object(pipeline_, VulkanDevice::Object::Kind::pipeline, "draw").vertex_stride;
}

// Checks a draw without indices against the vertex buffer view. It is the first check of draw(),
// so it is also the one that refuses a draw without a pipeline.
void VulkanList::check_vertices(std::uint32_t vertices, std::uint32_t first_vertex) {
    if (pipeline_ == 0) throw std::logic_error("draw without a pipeline");
    const std::uint32_t stride = vertex_stride();
    // A stride of 0 means that the pipeline reads no vertex buffer, so none has to be bound.
    if (stride == 0 || vertices == 0) return;
    if (!vertex_buffer_set_) throw std::logic_error("draw without a vertex buffer");
    // The view's size does not reach Vulkan: a draw past it would read
    // whatever follows in the buffer, or past its end.
    const std::uint64_t end = (std::uint64_t(first_vertex) + vertices) * stride;
    // 20 vertices from number 10 at 32 bytes each end at 30 * 32 = 960, so a view of 950 bytes is
    // refused; the message names vertices 10 to 29.
    if (end > vertex_buffer_bytes_)
        throw std::logic_error("draw of vertices " + std::to_string(first_vertex) + " to " +
                               std::to_string(std::uint64_t(first_vertex) + vertices - 1) +
                               " passes the end of the vertex buffer's " + std::to_string(vertex_buffer_bytes_) +
                               " bytes");
}

// Checks that the pipeline fits the targets in number, format, samples and depth use, and
// remembers the success. It looks at the heaps again because a slot may have been given another
// texture since set_render_targets.
void VulkanList::check_targets() {
    if (draw_checks_current()) return;
    // Cleared before the checks, so that one that throws leaves nothing to rely on.
    checks_.valid = false;
    // Read before the lookups: if an object goes while they run, the noted count is already out of
    // date and the next draw checks again.
    const std::uint64_t gone = device_.objects_gone();
    const auto& p = object(pipeline_, VulkanDevice::Object::Kind::pipeline, "draw");
    if (!target_set_) throw std::logic_error("draw without a render target");
    if (targets_.size() != p.pipeline_targets.size())
        throw std::logic_error("draw into " + std::to_string(targets_.size()) + " render targets with " + p.name +
                               ", made for " + std::to_string(p.pipeline_targets.size()));
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        auto& h = object(targets_[i].heap.id, VulkanDevice::Object::Kind::heap, "draw");
        const auto& t = object(h.slots[targets_[i].slot], VulkanDevice::Object::Kind::texture, "draw");
        if (t.texture_desc.format != p.pipeline_targets[i] || t.texture_desc.samples != p.pipeline_samples)
            throw std::logic_error("draw into " + t.name + " with " + p.name + ", made for another format or sample count");
    }
    // Unknown stands for no depth target, so one comparison below covers both mistakes: a depth
    // target the pipeline was not made for, and a missing one it needs.
    Format depth = Format::unknown;
    if (depth_.heap) {
        auto& dh = object(depth_.heap.id, VulkanDevice::Object::Kind::heap, "draw");
        const auto& d = object(dh.slots[depth_.slot], VulkanDevice::Object::Kind::texture, "draw");
        depth = d.texture_desc.format;
        if (d.texture_desc.samples != p.pipeline_samples)
            throw std::logic_error("draw with the depth target " + d.name + " of another sample count than " + p.name);
        if (dh.read_only[depth_.slot] && p.pipeline_depth_write)
            throw std::logic_error("draw with " + p.name + ", which writes depth, through a read-only depth view");
    }
    if (depth != p.pipeline_depth)
        throw std::logic_error("draw with a depth target that " + p.name + " was not made for");
    // Every check passed: the draws after this one take the result while
    // nothing it looked at changes.
    checks_.pipeline = pipeline_;
    checks_.vertex_stride = p.vertex_stride;
    checks_.objects_gone = gone;
    checks_.heaps = 0;
    auto note_heap = [&](std::uint32_t id) {
        const auto& h = object(id, VulkanDevice::Object::Kind::heap, "draw");
        // The address of the version is kept, not just its value, so that draw_checks_current can
        // see a later write to the heap without looking the heap up. The same heap may be noted
        // more than once, which costs one more comparison.
        checks_.heap_version[checks_.heaps] = &h.version;
        checks_.seen[checks_.heaps] = h.version;
        ++checks_.heaps;
    };
    for (const TargetView& v : targets_) note_heap(v.heap.id);
    if (depth_.heap) note_heap(depth_.heap.id);
    // Set last, when all that it vouches for has been filled in.
    checks_.valid = true;
}

// All checks come before anything is recorded. The bindings are flushed next and the rendering is
// opened just before the draw, so a draw refused on the way leaves no new rendering behind.
void VulkanList::draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    open("draw");
    check_vertices(vertices, first_vertex);
    check_targets();
    flush_bindings();
    begin_rendering();
    vkCmdDraw(buffer_, vertices, instances, first_vertex, first_instance);
    ++draws_;
}

// Binds a buffer of 32-bit indices and keeps the size of the view, which Vulkan is not told, for
// the check in draw_indexed. The offset must be a multiple of 4, the size of one index.
void VulkanList::set_index_buffer(Resource buffer, std::uint64_t offset, std::uint32_t size) {
    open("set_index_buffer");
    auto& b = object(buffer.id, VulkanDevice::Object::Kind::buffer, "set_index_buffer");
    if (offset % 4 != 0 || offset + size > b.buffer_desc.size)
        throw std::logic_error("set_index_buffer: " + std::to_string(size) + " bytes at " + std::to_string(offset) +
                               " do not fit " + b.name);
    vkCmdBindIndexBuffer(buffer_, b.buffer, offset, VK_INDEX_TYPE_UINT32);
    index_buffer_set_ = true;
    index_buffer_bytes_ = size;
}

void VulkanList::draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    open("draw_indexed");
    // Tested first because vertex_stride looks the pipeline up and needs one to be set.
    if (pipeline_ == 0) throw std::logic_error("draw without a pipeline");
    if (!index_buffer_set_) throw std::logic_error("draw_indexed without an index buffer");
    // 12 indices from number 6 need (6 + 12) * 4 = 72 bytes. The sum is made in 64 bits so that
    // large counts cannot wrap around and pass.
    if ((std::uint64_t(first_index) + indices) * 4 > index_buffer_bytes_)
        throw std::logic_error("draw_indexed of indices " + std::to_string(first_index) + " to " +
                               std::to_string(std::uint64_t(first_index) + indices - 1) +
                               " passes the end of the index buffer's " + std::to_string(index_buffer_bytes_) +
                               " bytes");
    // A vertex buffer is asked for when the pipeline has a stride; a pipeline that makes its
    // vertices in the shader may draw without one.
    if (vertex_stride() != 0 && !vertex_buffer_set_) throw std::logic_error("draw without a vertex buffer");
    check_targets();
    flush_bindings();
    begin_rendering();
    vkCmdDrawIndexed(buffer_, indices, instances, first_index, base_vertex, first_instance);
    ++draws_;
}

void VulkanList::write_timestamp(QueryHeap heap, std::uint32_t index) {
    open("write_timestamp");
    auto& q = object(heap.id, VulkanDevice::Object::Kind::queries, "write_timestamp");
    if (index >= q.query_count) throw std::logic_error("write_timestamp index passes the end of the timestamp heap");
    // A query may not be reset inside a rendering. The rendering ends after the checks, so a
    // refused call does not interrupt it.
    end_rendering();
    // Vulkan wants a query reset before each write, so an index can be stamped again in a later
    // use without a separate call.
    vkCmdResetQueryPool(buffer_, q.queries, index, 1);
    // With all commands as the stage, the time is taken once the commands recorded before this one
    // have finished.
    vkCmdWriteTimestamp2(buffer_, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, q.queries, index);
}

// Copies timestamps into a buffer as raw 64-bit ticks, 8 bytes apart, in the order of their
// indices. Turning ticks into time is left to the reader.
void VulkanList::resolve_timestamps(QueryHeap heap, std::uint32_t first, std::uint32_t count, Resource dst,
                                    std::uint64_t offset) {
    open("resolve_timestamps");
    auto& q = object(heap.id, VulkanDevice::Object::Kind::queries, "resolve_timestamps");
    auto& b = object(dst.id, VulkanDevice::Object::Kind::buffer, "resolve_timestamps");
    if (std::uint64_t(first) + count > q.query_count) throw std::logic_error("resolve_timestamps passes the end of the heap");
    // Each result takes 8 bytes: two of them at offset 16 need a buffer of at least 32.
    if (offset + std::uint64_t(count) * 8 > b.buffer_desc.size)
        throw std::logic_error("resolve_timestamps passes the end of the buffer");
    end_rendering();
    // The wait flag holds the copy back until the results are there, so each query in the range
    // must have been written by a timestamp that was recorded before or runs earlier.
    vkCmdCopyQueryPoolResults(buffer_, q.queries, first, count, b.buffer, offset, 8,
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
}

}  // namespace qel::gpu::vulkan
