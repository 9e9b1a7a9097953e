// Recording GPU device: call log, state tracking, checks and CPU copies.
#include "runtime/gpu/device/recording/recording_device.h"

#include "runtime/gpu/device/recording/recording_ray_tracing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace qel::gpu {

namespace {

// Byte offset of mip level `level` in a texture's packed levels (the levels
// one after another, rows packed); level_offset(d, d.mip_levels) is the size.
std::size_t level_offset(const TextureDesc& d, std::uint32_t level) {
    // Sums the sizes of the levels before `level`, so level 0 gives 0. A 4x4 texture of 4-byte
    // texels has 64 bytes in level 0 and 16 in level 1, which puts level 2 at byte 80. The sample
    // count is left out: a multisampled texture stores one value per pixel here.
    std::size_t bytes = 0;
    for (std::uint32_t l = 0; l < level; ++l)
        bytes += std::size_t(mip_width(d, l)) * mip_height(d, l) * bytes_per_texel(d.format);
    return bytes;
}

std::string hex(std::uint64_t v) {
    // The longest text is "0x", 16 digits and the terminator, 19 bytes, so 24 hold any 64-bit
    // value.
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// The commands execute carries out in CPU memory (RecordingDevice::run).
bool carried_out(std::string_view op) {
    // Must name each command that RecordingDevice::run has a branch for. With light checks
    // RecordingList::add drops whatever this refuses, so a command added to run but not here would
    // silently do nothing in that mode.
    return op.starts_with("copy_") || op == "resolve_texture" || op == "write_timestamp" ||
           op == "resolve_timestamps";
}

bool readable_by_shaders(ResourceStates s) {
    // One of the two bits is enough, so a texture readable by pixel shaders alone passes.
    return (s & (state::pixel_shader_resource | state::non_pixel_shader_resource)) != 0;
}

}  // namespace

// One record serves all kinds of object, and `kind` says which fields mean something. Ids of all
// kinds come from one counter, so a handle of the wrong kind can still find a live object; callers
// that depend on the kind have to test it after the lookup.
struct RecordingDevice::Object {
    enum class Kind { buffer, texture, heap, root, pipeline, fence, queries, texture_heap } kind;
    std::string name;
    // Resources.
    BufferDesc buffer;
    TextureDesc texture;
    // Moved by RecordingList::barrier while a list is being recorded, not when it is executed. It
    // therefore tells the state after the latest recorded barrier.
    ResourceStates state = state::common;
    // A buffer's bytes, or a texture's mip levels packed as level_offset lays them out. The size
    // is set at creation and the copies write in place, which is why map can hand out a pointer
    // into a buffer's bytes.
    std::vector<std::uint8_t> memory;
    // Descriptor heaps: the texture id in each slot (0 empty).
    DescriptorKind heap_kind = DescriptorKind::shader_resource;
    // Destroying a texture leaves its id here. Ids are not handed out twice, so a later use of
    // that slot fails in the object lookup instead of reaching some other texture.
    std::vector<std::uint32_t> slots;
    // Given the same length as `slots` for every kind of heap, so a slot number valid for one is
    // valid for the other.
    std::vector<std::uint8_t> read_only;  // depth heaps: the view tests without writing
    // Root signatures and pipelines.
    RootSignatureDesc root;
    // Id of the root signature the pipeline was made with; check_draw compares it with the one
    // bound on the list.
    std::uint32_t pipeline_root = 0;
    // Formats by target position: entry i has to match the render target bound at position i when
    // a draw is recorded.
    std::vector<Format> pipeline_targets;
    Format pipeline_depth = Format::unknown;
    bool pipeline_depth_write = false;
    std::uint32_t pipeline_samples = 1;
    std::uint32_t pipeline_stride = 0;  // 0: the pipeline reads no vertex buffer
    // Fences and timestamp heaps.
    std::uint64_t value = 0;
    // The highest value signalled so far, which may run ahead of `value` while signals are held.
    // The rule that values rise is tested against this one, so it also holds for signals that have
    // not taken effect yet.
    std::uint64_t last_signal = 0;
    std::vector<std::uint64_t> queries;
    // Texture heaps: their size and the textures placed in them; a placed
    // texture names its heap.
    std::uint64_t heap_bytes = 0;
    // Number of live textures placed in this heap. create_placed_texture raises it, destroying the
    // texture lowers it, and the heap cannot be destroyed until it is back at 0.
    std::uint32_t placed = 0;
    // Id of the heap a placed texture lies in, 0 for a texture with memory of its own.
    std::uint32_t in_heap = 0;
};

// Most commands follow one pattern: refuse a closed list, look up the handles, check sizes and
// states, update what is bound, then add a RecordedCall. Mistakes thus throw at the call that
// makes them, and execute replays the kept calls. The argument order of a copy, resolve or
// timestamp call is a contract with RecordingDevice::run, which reads the arguments by position.
class RecordingList final : public CommandList {
public:
    RecordingList(RecordingDevice& device, std::uint32_t number) : device_(device), number_(number) {}

    std::uint32_t number() const { return number_; }
    bool closed() const { return closed_; }
    const std::vector<RecordedCall>& commands() const { return commands_; }

    // Empties the list and forgets its bindings, so it can record again after close. Resource
    // states moved by barriers already recorded stay moved, because they are kept in the device's
    // objects and not in the list.
    void reset() override {
        commands_.clear();
        closed_ = false;
        bound_ = {};
    }
    void close() override {
        // Checked before the flag is set, so closing a list twice throws.
        open("close");
        closed_ = true;
    }

    // Each barrier changes the tracked state at once, so later commands and later lists see it.
    // Lists must therefore be recorded in the order they are meant to execute. Two barriers on one
    // resource in the same span chain: the second must start from the state the first left.
    void barrier(std::span<const Barrier> barriers) override {
        open("barrier");
        for (const Barrier& b : barriers) {
            auto& o = resource(b.resource, "barrier");
            // The whole state has to match here, unlike in expect_state, which accepts extra bits.
            if (o.state != b.before)
                fail("barrier on " + o.name + " expects state " + hex(b.before) + " but it is in " + hex(o.state));
            o.state = b.after;
            // The call is built inside a lambda so that light checks, which do not keep barriers,
            // skip the cost of making its text.
            add("barrier", [&] {
                return RecordedCall{"barrier", {b.resource.id, b.before, b.after}, {},
                        "barrier r" + std::to_string(b.resource.id) + " " + hex(b.before) + " -> " + hex(b.after)};
            });
        }
    }

    void copy_buffer(Resource dst, std::uint64_t dst_offset, Resource src, std::uint64_t src_offset,
                     std::uint64_t size) override {
        open("copy_buffer");
        auto& d = buffer(dst, "copy_buffer");
        auto& s = buffer(src, "copy_buffer");
        // Both ends are tested against the real byte counts because run copies without testing
        // again. A copy that ends exactly at the last byte is allowed: offset 192 with size 64
        // fits a 256-byte buffer.
        if (dst_offset + size > d.memory.size() || src_offset + size > s.memory.size())
            fail("copy_buffer passes the end of a buffer");
        expect_state(d, state::copy_dest, "copy_buffer destination");
        expect_source(s, "copy_buffer source");
        // run reads these as destination, its offset, source, its offset, size.
        add("copy_buffer", [&] {
            return RecordedCall{"copy_buffer", {dst.id, dst_offset, src.id, src_offset, size}, {},
                    "copy_buffer r" + std::to_string(dst.id) + "+" + std::to_string(dst_offset) + " <- r" +
                        std::to_string(src.id) + "+" + std::to_string(src_offset) + " " + std::to_string(size)};
        });
    }

    // Fills the whole of mip level 0 from buffer rows that lie `row_pitch` bytes apart. The other
    // levels are reached through copy_buffer_to_texture_level.
    void copy_buffer_to_texture(Resource dst, Resource src, std::uint64_t offset, std::uint32_t row_pitch) override {
        open("copy_buffer_to_texture");
        auto& t = texture(dst, "copy_buffer_to_texture");
        auto& b = buffer(src, "copy_buffer_to_texture");
        if (t.texture.samples != 1) fail("copy_buffer_to_texture into the multisampled " + t.name);
        check_footprint(t, b, offset, row_pitch, "copy_buffer_to_texture");
        expect_state(t, state::copy_dest, "copy_buffer_to_texture destination");
        expect_source(b, "copy_buffer_to_texture source");
        // Texture first, then buffer, offset and pitch. copy_texture_to_buffer records its
        // arguments in another order, and run picks the positions by the command's name.
        add("copy_buffer_to_texture", [&] {
            return RecordedCall{"copy_buffer_to_texture", {dst.id, src.id, offset, row_pitch}, {},
                    "copy_buffer_to_texture r" + std::to_string(dst.id) + " <- r" + std::to_string(src.id) + "+" +
                        std::to_string(offset) + " pitch " + std::to_string(row_pitch)};
        });
    }

    void copy_buffer_to_texture_rows(Resource dst, std::uint32_t first_row, std::uint32_t rows, Resource src,
                                     std::uint64_t offset, std::uint32_t row_pitch) override {
        const char* op = "copy_buffer_to_texture_rows";
        open(op);
        auto& t = texture(dst, op);
        auto& b = buffer(src, op);
        if (t.texture.samples != 1) fail(std::string(op) + " into the multisampled " + t.name);
        // Testing first_row before the subtraction keeps height - first_row from wrapping below
        // zero, and comparing with the difference avoids an overflowing sum. For a height of 8,
        // first row 6 with 3 rows is refused because 3 is more than the 2 rows left.
        if (rows == 0 || first_row > t.texture.height || rows > t.texture.height - first_row)
            fail(std::string(op) + ": rows " + std::to_string(first_row) + " + " + std::to_string(rows) +
                 " are not rows of " + t.name);
        const std::uint32_t bpp = bytes_per_texel(t.texture.format);
        // A row in the buffer must hold a full texture row and a whole number of texels. Width 16
        // at 4 bytes a texel needs a pitch of at least 64.
        if (row_pitch < t.texture.width * bpp || row_pitch % bpp != 0)
            fail(std::string(op) + " row pitch " + std::to_string(row_pitch) + " does not fit " + t.name);
        // The last row needs its texels but not the padding after them. With a pitch of 256, 4
        // rows and 64 bytes of texels per row, the copy needs 3 * 256 + 64 = 832 bytes after the
        // offset.
        if (offset + std::uint64_t(row_pitch) * (rows - 1) + t.texture.width * bpp > b.memory.size())
            fail(std::string(op) + " passes the end of " + b.name);
        expect_state(t, state::copy_dest, "copy_buffer_to_texture_rows destination");
        expect_source(b, "copy_buffer_to_texture_rows source");
        // The first four arguments match copy_buffer_to_texture; the first row and the row count
        // follow as the fifth and sixth, where run looks for them.
        add(op, [&] {
            return RecordedCall{op, {dst.id, src.id, offset, row_pitch, first_row, rows}, {},
                    std::string(op) + " r" + std::to_string(dst.id) + " rows " + std::to_string(first_row) + "+" +
                        std::to_string(rows) + " <- r" + std::to_string(src.id) + "+" + std::to_string(offset) +
                        " pitch " + std::to_string(row_pitch)};
        });
    }

    void copy_buffer_to_texture_level(Resource dst, std::uint32_t level, Resource src, std::uint64_t offset,
                                      std::uint32_t row_pitch) override {
        const char* op = "copy_buffer_to_texture_level";
        open(op);
        auto& t = texture(dst, op);
        auto& b = buffer(src, op);
        // Covers the sample count, the level number, the pitch and the end of the buffer, all
        // measured with the size of this level and not of level 0.
        check_level_footprint(t, b, level, offset, row_pitch, op);
        expect_state(t, state::copy_dest, "copy_buffer_to_texture_level destination");
        expect_source(b, "copy_buffer_to_texture_level source");
        add(op, [&] {
            return RecordedCall{op, {dst.id, src.id, offset, row_pitch, level}, {},
                    std::string(op) + " r" + std::to_string(dst.id) + "[" + std::to_string(level) + "] <- r" +
                        std::to_string(src.id) + "+" + std::to_string(offset) + " pitch " + std::to_string(row_pitch)};
        });
    }

    void copy_texture_level_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch, Resource src,
                                      std::uint32_t level) override {
        const char* op = "copy_texture_level_to_buffer";
        open(op);
        auto& b = buffer(dst, op);
        auto& t = texture(src, op);
        check_level_footprint(t, b, level, offset, row_pitch, op);
        expect_state(t, state::copy_source, "copy_texture_level_to_buffer source");
        expect_state(b, state::copy_dest, "copy_texture_level_to_buffer destination");
        // The texture comes first although it is the source here. Uploads and read-backs of a
        // level thereby share one argument order, and run handles both in one branch.
        add(op, [&] {
            return RecordedCall{op, {src.id, dst.id, offset, row_pitch, level}, {},
                    std::string(op) + " r" + std::to_string(dst.id) + "+" + std::to_string(offset) + " <- r" +
                        std::to_string(src.id) + "[" + std::to_string(level) + "] pitch " + std::to_string(row_pitch)};
        });
    }

    void copy_texture_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch, Resource src) override {
        open("copy_texture_to_buffer");
        auto& b = buffer(dst, "copy_texture_to_buffer");
        auto& t = texture(src, "copy_texture_to_buffer");
        if (t.texture.samples != 1) fail("copy_texture_to_buffer from the multisampled " + t.name);
        // The same footprint rules hold in both directions, since a read-back writes the buffer at
        // the offsets an upload would read.
        check_footprint(t, b, offset, row_pitch, "copy_texture_to_buffer");
        expect_state(t, state::copy_source, "copy_texture_to_buffer source");
        expect_state(b, state::copy_dest, "copy_texture_to_buffer destination");
        // Buffer, offset, pitch, then texture: run takes the texture from the fourth argument for
        // this command.
        add("copy_texture_to_buffer", [&] {
            return RecordedCall{"copy_texture_to_buffer", {dst.id, offset, row_pitch, src.id}, {},
                    "copy_texture_to_buffer r" + std::to_string(dst.id) + "+" + std::to_string(offset) + " pitch " +
                        std::to_string(row_pitch) + " <- r" + std::to_string(src.id)};
        });
    }

    void clear_render_target(DescriptorHeap heap, std::uint32_t slot, const float colour[4]) override {
        open("clear_render_target");
        auto& t = target_in(heap, slot, "clear_render_target");
        expect_state(t, state::render_target, "clear_render_target");
        add("clear_render_target", [&] {
            // The colour is kept twice: as its exact 16 bytes for comparison, and in the text,
            // where %g rounds it. The clear is logged but does not change the texture's memory, as
            // run has no branch for it.
            RecordedCall c{"clear_render_target", {heap.id, slot}, {}, {}};
            c.bytes.resize(16);
            std::memcpy(c.bytes.data(), colour, 16);
            char text[160];
            std::snprintf(text, sizeof text, "clear_render_target h%u[%u] (%g %g %g %g)", heap.id, slot, colour[0],
                          colour[1], colour[2], colour[3]);
            c.text = text;
            return c;
        });
    }

    void set_render_target(DescriptorHeap heap, std::uint32_t slot) override {
        open("set_render_target");
        // Called for its checks; the texture it returns is not needed here.
        target_in(heap, slot, "set_render_target");
        // Binding a target alone also unbinds any depth target set before, so a following draw
        // needs a pipeline made without depth.
        bound_.targets = {TargetView{heap, slot}};
        bound_.depth = {};
        add("set_render_target", [&] {
            return RecordedCall{"set_render_target", {heap.id, slot}, {},
                    "set_render_target h" + std::to_string(heap.id) + "[" + std::to_string(slot) + "]"};
        });
    }

    void set_render_target_and_depth(DescriptorHeap heap, std::uint32_t slot, DescriptorHeap depth_heap,
                                     std::uint32_t depth_slot) override {
        open("set_render_target_and_depth");
        const Object& t = target_in(heap, slot, "set_render_target_and_depth");
        const Object& d = depth_in(depth_heap, depth_slot, "set_render_target_and_depth");
        // Rendering covers the colour target: a smaller depth texture would
        // be written past its end.
        if (d.texture.width < t.texture.width || d.texture.height < t.texture.height)
            fail("set_render_target_and_depth: " + d.name + " is smaller than " + t.name);
        // Stored as heap and slot, not as texture ids. check_draw looks the slots up again, so it
        // sees whatever texture the descriptor names at the time of the draw.
        bound_.targets = {TargetView{heap, slot}};
        bound_.depth = {depth_heap, depth_slot};
        add("set_render_target_and_depth", [&] {
            return RecordedCall{"set_render_target_and_depth", {heap.id, slot, depth_heap.id, depth_slot}, {},
                    "set_render_target_and_depth h" + std::to_string(heap.id) + "[" + std::to_string(slot) + "] h" +
                        std::to_string(depth_heap.id) + "[" + std::to_string(depth_slot) + "]"};
        });
    }

    void set_render_targets(std::span<const TargetView> colour, TargetView depth) override {
        open("set_render_targets");
        if (colour.size() > 5) fail("set_render_targets binds more than five render targets");
        // Depth alone is a valid binding, as for a depth-only pass; neither colour nor depth is
        // not.
        if (colour.empty() && !depth.heap) fail("set_render_targets binds no target");
        // The first colour target is the measure for the rest: later colour targets must have its
        // exact size and sample count. It stays null for a depth-only binding, which skips the
        // comparisons with it.
        const Object* first = nullptr;
        for (const TargetView& v : colour) {
            const Object& t = target_in(v.heap, v.slot, "set_render_targets");
            if (first && (t.texture.width != first->texture.width || t.texture.height != first->texture.height ||
                          t.texture.samples != first->texture.samples))
                fail("set_render_targets: " + t.name + " differs in size or samples from " + first->name);
            if (!first) first = &t;
        }
        if (depth.heap) {
            const Object& d = depth_in(depth.heap, depth.slot, "set_render_targets");
            // The depth texture may be larger than the colour targets but not smaller in either
            // direction. A 1024x1024 depth texture serves an 800x600 target; a 1024x512 one does
            // not.
            if (first && (d.texture.width < first->texture.width || d.texture.height < first->texture.height))
                fail("set_render_targets: " + d.name + " is smaller than " + first->name);
            if (first && d.texture.samples != first->texture.samples)
                fail("set_render_targets: " + d.name + " differs in samples from " + first->name);
        }
        // Changed after all checks have passed, so a refused call leaves the earlier targets
        // bound.
        bound_.targets.assign(colour.begin(), colour.end());
        bound_.depth = depth;
        add("set_render_targets", [&] {
            // The arguments begin with the colour count, depth heap and depth slot, then hold one
            // heap and slot pair per colour target. Two colour targets make 3 + 2 * 2 = 7
            // arguments.
            RecordedCall c{"set_render_targets", {colour.size(), depth.heap.id, depth.slot}, {}, "set_render_targets"};
            for (const TargetView& v : colour) {
                c.args.push_back(v.heap.id);
                c.args.push_back(v.slot);
                c.text += " h" + std::to_string(v.heap.id) + "[" + std::to_string(v.slot) + "]";
            }
            if (depth.heap)
                c.text += " depth h" + std::to_string(depth.heap.id) + "[" + std::to_string(depth.slot) + "]" +
                          (read_only(depth) ? " read-only" : "");
            return c;
        });
    }

    void resolve_texture(Resource dst, Resource src) override {
        open("resolve_texture");
        auto& d = texture(dst, "resolve_texture");
        auto& s = texture(src, "resolve_texture");
        // A resolve goes from several samples to one; a one-sample source, which copy commands can
        // handle, is refused.
        if (s.texture.samples < 2 || d.texture.samples != 1)
            fail("resolve_texture needs a multisampled source and a one-sample destination");
        // Size and format must be equal because run carries the resolve out as a plain copy of the
        // source's bytes.
        if (d.texture.format != s.texture.format || d.texture.width != s.texture.width ||
            d.texture.height != s.texture.height)
            fail("resolve_texture between " + s.name + " and " + d.name + ", which differ in size or format");
        expect_state(s, state::resolve_source, "resolve_texture source");
        expect_state(d, state::resolve_dest, "resolve_texture destination");
        add("resolve_texture", [&] {
            return RecordedCall{"resolve_texture", {dst.id, src.id}, {},
                    "resolve_texture r" + std::to_string(dst.id) + " <- r" + std::to_string(src.id)};
        });
    }

    void set_index_buffer(Resource buffer_id, std::uint64_t offset, std::uint32_t size) override {
        open("set_index_buffer");
        auto& b = buffer(buffer_id, "set_index_buffer");
        // Indices are 32 bits wide here, so the view has to begin on a 4-byte boundary as well as
        // end within the buffer.
        if (offset % 4 != 0 || offset + size > b.memory.size())
            fail("set_index_buffer: " + std::to_string(size) + " bytes at " + std::to_string(offset) + " do not fit " +
                 b.name);
        bound_.index_buffer = buffer_id.id;
        // Size of the view, counted from its offset. draw_indexed tests against it, since
        // first_index also counts from the start of the view.
        bound_.index_bytes = size;
        add("set_index_buffer", [&] {
            return RecordedCall{"set_index_buffer", {buffer_id.id, offset, size}, {},
                    "set_index_buffer r" + std::to_string(buffer_id.id) + "+" + std::to_string(offset) + " " +
                        std::to_string(size)};
        });
    }

    void draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                      std::int32_t base_vertex, std::uint32_t first_instance) override {
        open("draw_indexed");
        check_draw();
        if (bound_.index_buffer == 0) fail("draw_indexed without an index buffer");
        // Indices take 4 bytes each and the sum is made in 64 bits, so large counts cannot wrap. A
        // 24-byte view holds 6 indices: 3 from index 3 end at byte 24 and pass, 4 from index 3
        // would end at 28 and throw.
        if ((std::uint64_t(first_index) + indices) * 4 > bound_.index_bytes)
            fail("draw_indexed of indices " + std::to_string(first_index) + " to " +
                 std::to_string(std::uint64_t(first_index) + indices - 1) + " passes the end of the index buffer's " +
                 std::to_string(bound_.index_bytes) + " bytes");
        // base_vertex may be negative. Going through a signed 64-bit value extends its sign, so -1
        // is logged as 0xFFFFFFFFFFFFFFFF and casting the argument back to signed gives -1 again.
        add("draw_indexed", [&] {
            return RecordedCall{"draw_indexed",
                    {indices, instances, first_index, std::uint64_t(std::int64_t(base_vertex)), first_instance},
                    {},
                    "draw_indexed " + std::to_string(indices) + " x" + std::to_string(instances) + " from " +
                        std::to_string(first_index) + " base " + std::to_string(base_vertex)};
        });
    }

    void clear_depth(DescriptorHeap heap, std::uint32_t slot, float depth) override {
        open("clear_depth");
        auto& t = depth_in(heap, slot, "clear_depth");
        // A clear writes depth, which a view marked as read-only does not permit, whatever state
        // the texture is in.
        if (read_only({heap, slot})) fail("clear_depth through a read-only depth view");
        expect_state(t, state::depth_write, "clear_depth");
        // The depth value appears in the text but not in the arguments, which hold just heap and
        // slot.
        add("clear_depth", [&] {
            char text[96];
            std::snprintf(text, sizeof text, "clear_depth h%u[%u] %g", heap.id, slot, depth);
            return RecordedCall{"clear_depth", {heap.id, slot}, {}, text};
        });
    }

    // The rectangle clamped to a target of `width` x `height`; false when
    // nothing of it is left.
    static bool clamp_rect(const Rect& r, std::uint32_t width, std::uint32_t height, Rect& out) {
        out.left = std::max(r.left, 0);
        out.top = std::max(r.top, 0);
        // Width is unsigned, so the comparison is made in 64-bit signed numbers; a negative right
        // edge stays negative and gives an empty rectangle. On a 64-wide target, -5 to 100 becomes
        // 0 to 64, while 70 to 100 becomes 70 to 64 and counts as empty.
        out.right = std::int32_t(std::min<std::int64_t>(r.right, width));
        out.bottom = std::int32_t(std::min<std::int64_t>(r.bottom, height));
        return out.left < out.right && out.top < out.bottom;
    }

    void clear_render_target_rect(DescriptorHeap heap, std::uint32_t slot, const float colour[4],
                                  const Rect& rect) override {
        open("clear_render_target_rect");
        auto& t = target_in(heap, slot, "clear_render_target_rect");
        expect_state(t, state::render_target, "clear_render_target_rect");
        Rect r;
        // A rectangle wholly outside the target is no error and leaves no record. The heap, slot
        // and state have been checked by then, so misuse throws even when nothing would be
        // cleared.
        if (!clamp_rect(rect, t.texture.width, t.texture.height, r)) return;
        // Logs the clamped rectangle, not the one passed in, so the casts to unsigned never see a
        // negative edge.
        add("clear_render_target_rect", [&] {
            RecordedCall c{"clear_render_target_rect",
                           {heap.id, slot, std::uint64_t(r.left), std::uint64_t(r.top), std::uint64_t(r.right),
                            std::uint64_t(r.bottom)},
                           {},
                           {}};
            c.bytes.resize(16);
            std::memcpy(c.bytes.data(), colour, 16);
            char text[192];
            std::snprintf(text, sizeof text, "clear_render_target_rect h%u[%u] (%d %d %d %d) (%g %g %g %g)", heap.id,
                          slot, r.left, r.top, r.right, r.bottom, colour[0], colour[1], colour[2], colour[3]);
            c.text = text;
            return c;
        });
    }

    void clear_depth_rect(DescriptorHeap heap, std::uint32_t slot, float depth, const Rect& rect) override {
        open("clear_depth_rect");
        auto& t = depth_in(heap, slot, "clear_depth_rect");
        if (read_only({heap, slot})) fail("clear_depth_rect through a read-only depth view");
        expect_state(t, state::depth_write, "clear_depth_rect");
        Rect r;
        // As with the colour clear, an empty rectangle ends the call after its checks and records
        // nothing.
        if (!clamp_rect(rect, t.texture.width, t.texture.height, r)) return;
        char text[160];
        std::snprintf(text, sizeof text, "clear_depth_rect h%u[%u] (%d %d %d %d) %g", heap.id, slot, r.left, r.top,
                      r.right, r.bottom, depth);
        add("clear_depth_rect", [&] {
            return RecordedCall{"clear_depth_rect",
                    {heap.id, slot, std::uint64_t(r.left), std::uint64_t(r.top), std::uint64_t(r.right),
                     std::uint64_t(r.bottom)},
                    {},
                    text};
        });
    }

    // Copies the box to the same place in the destination; there is no separate destination
    // offset.
    void copy_texture_region(Resource dst, Resource src, const Rect& box) override {
        open("copy_texture_region");
        auto& d = texture(dst, "copy_texture_region");
        auto& s = texture(src, "copy_texture_region");
        if (d.texture.format != s.texture.format) fail("copy_texture_region between textures of different formats");
        if (d.texture.samples != 1 || s.texture.samples != 1) fail("copy_texture_region of a multisampled texture");
        expect_state(s, state::copy_source, "copy_texture_region source");
        expect_state(d, state::copy_dest, "copy_texture_region destination");
        // The box is cut to both textures, because the same coordinates index both memories in
        // run. A right edge of 100 with widths of 64 and 80 becomes 64.
        const std::int64_t right = std::min<std::int64_t>({box.right, d.texture.width, s.texture.width});
        const std::int64_t bottom = std::min<std::int64_t>({box.bottom, d.texture.height, s.texture.height});
        const std::int64_t left = std::max(box.left, 0), top = std::max(box.top, 0);
        // Returning here also protects run, which subtracts left from right in unsigned numbers
        // and would get a huge row length from an empty box.
        if (left >= right || top >= bottom) return;
        char text[160];
        std::snprintf(text, sizeof text, "copy_texture_region r%u <- r%u (%lld %lld %lld %lld)", dst.id, src.id,
                      static_cast<long long>(left), static_cast<long long>(top), static_cast<long long>(right),
                      static_cast<long long>(bottom));
        add("copy_texture_region", [&] {
            return RecordedCall{"copy_texture_region",
                    {dst.id, src.id, std::uint64_t(left), std::uint64_t(top), std::uint64_t(right),
                     std::uint64_t(bottom)},
                    {},
                    text};
        });
    }

    void set_viewport(const Viewport& v) override {
        open("set_viewport");
        // The list remembers that a viewport was set, not its values; check_draw asks no more than
        // that.
        bound_.viewport = true;
        add("set_viewport", [&] {
            char text[128];
            std::snprintf(text, sizeof text, "set_viewport %g %g %g %g", v.x, v.y, v.width, v.height);
            return RecordedCall{"set_viewport", {}, {}, text};
        });
    }

    void set_scissor(const Rect& r) override {
        open("set_scissor");
        // Kept apart from the viewport flag: a draw needs both, and setting one does not imply the
        // other.
        bound_.scissor = true;
        add("set_scissor", [&] {
            char text[128];
            std::snprintf(text, sizeof text, "set_scissor %d %d %d %d", r.left, r.top, r.right, r.bottom);
            return RecordedCall{"set_scissor", {}, {}, text};
        });
    }

    void set_root_signature(RootSignature root) override {
        open("set_root_signature");
        device_.object(root.id, "root signature");
        // Changing the root signature drops every root binding, as in Direct3D.
        bound_.root = root.id;
        // Parameters are stored by index, and the same index may mean another kind in the new
        // signature, so what was bound under the old one cannot be kept. Setting the same
        // signature again clears them too.
        bound_.parameters.clear();
        add("set_root_signature", [&] {
            return RecordedCall{"set_root_signature", {root.id}, {}, "set_root_signature g" + std::to_string(root.id)};
        });
    }

    void set_pipeline(Pipeline pipeline) override {
        open("set_pipeline");
        auto& p = device_.object(pipeline.id, "pipeline");
        if (p.kind != RecordingDevice::Object::Kind::pipeline) fail("set_pipeline names no pipeline");
        // Whether the pipeline suits the bound root signature is tested at the draw, so the two
        // may be set in either order.
        bound_.pipeline = pipeline.id;
        add("set_pipeline", [&] {
            return RecordedCall{"set_pipeline", {pipeline.id}, {}, "set_pipeline p" + std::to_string(pipeline.id)};
        });
    }

    void set_descriptor_heap(DescriptorHeap heap) override {
        open("set_descriptor_heap");
        auto& h = heap_object(heap, "set_descriptor_heap");
        // Render-target and depth heaps are named directly by the commands that use them; tables
        // read from shader-resource heaps.
        if (h.heap_kind != DescriptorKind::shader_resource) fail("set_descriptor_heap needs a shader-resource heap");
        bound_.heap = heap.id;
        add("set_descriptor_heap", [&] {
            return RecordedCall{"set_descriptor_heap", {heap.id}, {},
                                "set_descriptor_heap h" + std::to_string(heap.id)};
        });
    }

    void set_table(std::uint32_t parameter, std::uint32_t slot) override {
        open("set_table");
        // Needs a root signature to be set first and the parameter to be declared as a table in
        // it.
        const RootParameter& p = root_parameter(parameter, RootParameter::Kind::table, "set_table");
        if (bound_.heap == 0) fail("set_table before a descriptor heap was set");
        // An unbounded table reaches from its slot to the heap's end.
        const std::uint64_t count = p.count == kUnboundedCount ? 1 : p.count;
        // The sum is made in 64 bits so that a large slot number cannot wrap into range. In a heap
        // of 16 slots a table of 4 may start at slot 12 at the latest; an unbounded table may
        // start at any slot that exists.
        if (std::uint64_t(slot) + count > device_.object(bound_.heap, "heap").slots.size())
            fail("set_table slot " + std::to_string(slot) + " passes the end of the descriptor heap");
        // For a table the pair holds the first slot and an unused 0. check_draw starts from that
        // slot when it looks through the table's descriptors.
        bound_.parameters[parameter] = {slot, 0};
        add("set_table", [&] {
            return RecordedCall{"set_table", {parameter, slot}, {},
                    "set_table " + std::to_string(parameter) + " slot " + std::to_string(slot)};
        });
    }

    void set_constant_buffer(std::uint32_t parameter, Resource buffer_id, std::uint64_t offset) override {
        open("set_constant_buffer");
        root_parameter(parameter, RootParameter::Kind::constant_buffer, "set_constant_buffer");
        auto& b = buffer(buffer_id, "set_constant_buffer");
        // Direct3D 12 requires constant buffer views to begin on 256-byte boundaries, so offsets
        // 0, 256 and 512 pass and 128 throws.
        if (offset % 256 != 0) fail("set_constant_buffer offset " + std::to_string(offset) + " is not 256-byte aligned");
        if (offset >= b.memory.size()) fail("set_constant_buffer offset passes the end of the buffer");
        // Stored after the checks, so a refused call leaves an earlier binding of this parameter
        // as it was.
        bound_.parameters[parameter] = {buffer_id.id, offset};
        add("set_constant_buffer", [&] {
            return RecordedCall{"set_constant_buffer", {parameter, buffer_id.id, offset}, {},
                    "set_constant_buffer " + std::to_string(parameter) + " r" + std::to_string(buffer_id.id) + "+" +
                        std::to_string(offset)};
        });
    }

    void set_constants(std::uint32_t parameter, const void* values, std::uint32_t count,
                       std::uint32_t first) override {
        open("set_constants");
        const RootParameter& p = root_parameter(parameter, RootParameter::Kind::constants, "set_constants");
        // `first` and `count` are in 32-bit values, not bytes. A parameter of 8 values accepts 4
        // from position 4, but not 5.
        if (std::uint64_t(first) + count > p.count)
            fail("set_constants writes values " + std::to_string(first) + " to " + std::to_string(first + count) +
                 " of a parameter with " + std::to_string(p.count));
        // Marks the parameter as bound; the 1 has no further meaning. The values themselves go
        // into the recorded call, and a write to part of the parameter is enough to mark it.
        bound_.parameters[parameter] = {1, 0};
        add("set_constants", [&] {
            RecordedCall c{"set_constants", {parameter, count, first}, {}, {}};
            c.bytes.resize(std::size_t(count) * 4);
            // With no values the pointer may be null, and memcpy must not be given a null pointer
            // even for 0 bytes.
            if (count) std::memcpy(c.bytes.data(), values, c.bytes.size());
            c.text = "set_constants " + std::to_string(parameter) + " [" + std::to_string(first) + "]";
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t v;
                // The bytes are copied into an integer because the caller's values may be of
                // another type. The text shows raw bits: a float 1.0 reads 0x3f800000.
                std::memcpy(&v, c.bytes.data() + 4 * i, 4);
                c.text += " " + hex(v);
            }
            return c;
        });
    }

    void set_shader_resource(std::uint32_t parameter, Resource buffer_id, std::uint64_t offset) override {
        open("set_shader_resource");
        const RootParameter& p = root_parameter(parameter, RootParameter::Kind::shader_resource, "set_shader_resource");
        auto& b = buffer(buffer_id, "set_shader_resource");
        if (offset >= b.memory.size())
            fail("set_shader_resource offset " + std::to_string(offset) + " passes the end of " + b.name);
        // A parameter declared as an acceleration structure needs a buffer in exactly that state.
        // For a plain buffer view the state is not tested here.
        if (p.structure && b.state != state::raytracing_acceleration_structure)
            fail("set_shader_resource binds " + b.name + " as an acceleration structure outside that state");
        bound_.parameters[parameter] = {buffer_id.id, offset};
        add("set_shader_resource", [&] {
            return RecordedCall{"set_shader_resource", {parameter, buffer_id.id, offset}, {},
                    "set_shader_resource " + std::to_string(parameter) + " r" + std::to_string(buffer_id.id) + "+" +
                        std::to_string(offset)};
        });
    }

    void set_vertex_buffer(Resource buffer_id, std::uint64_t offset, std::uint32_t size,
                           std::uint32_t stride) override {
        open("set_vertex_buffer");
        auto& b = buffer(buffer_id, "set_vertex_buffer");
        if (offset + size > b.memory.size()) fail("set_vertex_buffer passes the end of " + b.name);
        // Only the buffer and the size of the view are kept for later checks. The stride given
        // here is logged, while check_vertices measures with the stride the pipeline was made
        // with.
        bound_.vertex_buffer = buffer_id.id;
        bound_.vertex_bytes = size;
        add("set_vertex_buffer", [&] {
            return RecordedCall{"set_vertex_buffer", {buffer_id.id, offset, size, stride}, {},
                    "set_vertex_buffer r" + std::to_string(buffer_id.id) + "+" + std::to_string(offset) + " " +
                        std::to_string(size) + " stride " + std::to_string(stride)};
        });
    }

    void draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
              std::uint32_t first_instance) override {
        open("draw");
        check_draw();
        // Comes after check_draw, which has established that a pipeline is bound; check_vertices
        // looks that pipeline up.
        check_vertices(vertices, first_vertex);
        add("draw", [&] {
            return RecordedCall{"draw", {vertices, instances, first_vertex, first_instance}, {},
                    "draw " + std::to_string(vertices) + " x" + std::to_string(instances) + " from " +
                        std::to_string(first_vertex)};
        });
    }

    void write_timestamp(QueryHeap heap, std::uint32_t index) override {
        open("write_timestamp");
        auto& q = device_.object(heap.id, "timestamp heap");
        // Other kinds of object have an empty query list, so a handle that is not a timestamp heap
        // fails here for any index.
        if (index >= q.queries.size()) fail("write_timestamp index passes the end of the timestamp heap");
        // Records the wish for a timestamp; its value is taken when run carries the command out.
        // Executing the same list twice therefore writes two different times as long as the step
        // is not 0.
        add("write_timestamp", [&] {
            return RecordedCall{"write_timestamp", {heap.id, index}, {},
                    "write_timestamp q" + std::to_string(heap.id) + "[" + std::to_string(index) + "]"};
        });
    }

    void resolve_timestamps(QueryHeap heap, std::uint32_t first, std::uint32_t count, Resource dst,
                            std::uint64_t offset) override {
        open("resolve_timestamps");
        auto& q = device_.object(heap.id, "timestamp heap");
        auto& b = buffer(dst, "resolve_timestamps");
        if (std::uint64_t(first) + count > q.queries.size()) fail("resolve_timestamps passes the end of the heap");
        // A timestamp takes 8 bytes: 4 of them at offset 16 need a buffer of at least 48 bytes.
        if (offset + std::uint64_t(count) * 8 > b.memory.size()) fail("resolve_timestamps passes the end of the buffer");
        expect_state(b, state::copy_dest, "resolve_timestamps destination");
        add("resolve_timestamps", [&] {
            // run takes the heap, first index, count, buffer and offset from these positions.
            return RecordedCall{"resolve_timestamps", {heap.id, first, count, dst.id, offset}, {},
                    "resolve_timestamps q" + std::to_string(heap.id) + "[" + std::to_string(first) + "+" +
                        std::to_string(count) + "] -> r" + std::to_string(dst.id) + "+" + std::to_string(offset)};
        });
    }

private:
    using Object = RecordingDevice::Object;
    // What the list has bound so far, as ids into the device with 0 for nothing. A reset replaces
    // it as a whole, so a new field needs a default that means unbound.
    struct Bound {
        std::uint32_t root = 0, pipeline = 0, heap = 0, vertex_buffer = 0, index_buffer = 0;
        std::vector<TargetView> targets;
        TargetView depth;
        std::uint64_t vertex_bytes = 0;  // of the vertex buffer view, from its offset on
        std::uint64_t index_bytes = 0;
        bool viewport = false, scissor = false;
        // Root parameter index to what is bound there: (first slot, 0) for a table, (buffer id,
        // offset) for a buffer, (1, 0) for constants. An index that is missing counts as unbound.
        std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> parameters;
    };

    // Throws with the list's number in front, to tell several lists apart. As it does not return,
    // the code after a failed check can rely on the condition.
    [[noreturn]] void fail(const std::string& message) const {
        throw std::logic_error("command list " + std::to_string(number_) + ": " + message);
    }
    void open(const char* op) const {
        // Commands call this first, so a closed list is refused before any lookup or change of the
        // bindings.
        if (closed_) fail(std::string(op) + " on a closed command list");
    }
    // Keeps the command `make` gives; with light checks only the commands
    // carried out at execution are made and kept.
    template <typename Make>
    void add(std::string_view op, Make&& make) {
        // With light checks `make` is not even called for a command that execute would not carry
        // out. The checks and binding updates that ran before this call have taken place in either
        // mode.
        if (device_.checks_ == RecordingChecks::light && !carried_out(op)) return;
        commands_.push_back(make());
    }
    // Keeps the call whatever the check mode is. Commands appended from outside the list come
    // through here; run passes over those it has no branch for.
    void add(RecordedCall call) { commands_.push_back(std::move(call)); }

public:
    // Commands of the compute and ray-tracing side (recording_ray_tracing.cpp).
    void append(RecordedCall call) {
        open(call.op.c_str());
        add(std::move(call));
    }
    // Lets the device compare a list's owner with itself, since handles are ids that mean
    // something else on another device.
    RecordingDevice& device() { return device_; }

private:
    // Accepts a buffer or a texture, for commands such as barrier that work on both. A dead handle
    // throws in the device's lookup, a live one of another kind throws here.
    Object& resource(Resource r, const char* op) {
        auto& o = device_.object(r.id, op);
        if (o.kind != Object::Kind::buffer && o.kind != Object::Kind::texture) fail(std::string(op) + " names no resource");
        return o;
    }
    Object& buffer(Resource r, const char* op) {
        auto& o = resource(r, op);
        if (o.kind != Object::Kind::buffer) fail(std::string(op) + " needs a buffer, not " + o.name);
        return o;
    }
    Object& texture(Resource r, const char* op) {
        auto& o = resource(r, op);
        if (o.kind != Object::Kind::texture) fail(std::string(op) + " needs a texture, not " + o.name);
        return o;
    }
    Object& heap_object(DescriptorHeap h, const char* op) {
        auto& o = device_.object(h.id, op);
        if (o.kind != Object::Kind::heap) fail(std::string(op) + " names no descriptor heap");
        return o;
    }
    // Goes from heap and slot to the texture. Slot value 0 means nothing was written there. No
    // test for a render-target texture is needed, since write_descriptor refuses others in such a
    // heap.
    Object& target_in(DescriptorHeap heap, std::uint32_t slot, const char* op) {
        auto& h = heap_object(heap, op);
        if (h.heap_kind != DescriptorKind::render_target) fail(std::string(op) + " needs a render-target heap");
        if (slot >= h.slots.size() || h.slots[slot] == 0)
            fail(std::string(op) + " names empty render-target slot " + std::to_string(slot));
        return device_.object(h.slots[slot], op);
    }
    Object& depth_in(DescriptorHeap heap, std::uint32_t slot, const char* op) {
        auto& h = heap_object(heap, op);
        if (h.heap_kind != DescriptorKind::depth) fail(std::string(op) + " needs a depth heap");
        if (slot >= h.slots.size() || h.slots[slot] == 0)
            fail(std::string(op) + " names empty depth slot " + std::to_string(slot));
        auto& t = device_.object(h.slots[slot], op);
        // Needed here because write_descriptor does not test the format of a texture put into a
        // depth heap.
        if (!is_depth_format(t.texture.format)) fail(std::string(op) + ": " + t.name + " is not a depth texture");
        return t;
    }
    bool read_only(TargetView v) {
        const auto& h = heap_object(v.heap, "depth view");
        // The first test guards the index, so a slot past the end counts as a writable view
        // instead of reading outside the vector.
        return v.slot < h.read_only.size() && h.read_only[v.slot] != 0;
    }
    void expect_state(const Object& o, ResourceStates wanted, const std::string& what) const {
        // Upload and read-back buffers stay in their one state.
        if (o.kind == Object::Kind::buffer && o.buffer.heap != HeapType::gpu) return;
        // All wanted bits must be set, and others may be set beside them. With two read bits 0x40
        // and 0x80 set, a check for 0x40 passes; with just 0x80 it throws.
        if ((o.state & wanted) != wanted)
            fail(what + ": " + o.name + " is in state " + hex(o.state) + ", not " + hex(wanted));
    }
    void expect_source(const Object& o, const std::string& what) const {
        // Upload buffers stay in the generic read state from creation and can serve as a copy
        // source without a barrier.
        if (o.kind == Object::Kind::buffer && o.buffer.heap == HeapType::upload) return;
        expect_state(o, state::copy_source, what);
    }
    void check_footprint(const Object& t, const Object& b, std::uint64_t offset, std::uint32_t pitch,
                         const char* op) const {
        const std::uint32_t bpp = bytes_per_texel(t.texture.format);
        if (pitch < t.texture.width * bpp || pitch % bpp != 0)
            fail(std::string(op) + " row pitch " + std::to_string(pitch) + " does not fit " + t.name);
        // Bytes from the start of the buffer to the end of the last row's texels. Offset 0, pitch
        // 256, height 3 and 16 bytes of texels per row need 2 * 256 + 16 = 528; the padding after
        // the last row is not asked for.
        const std::uint64_t need = offset + std::uint64_t(pitch) * (t.texture.height - 1) + t.texture.width * bpp;
        if (need > b.memory.size()) fail(std::string(op) + " passes the end of " + b.name);
    }
    void check_level_footprint(const Object& t, const Object& b, std::uint32_t level, std::uint64_t offset,
                               std::uint32_t pitch, const char* op) const {
        if (t.texture.samples != 1) fail(std::string(op) + " with the multisampled " + t.name);
        // Levels count from 0, so a texture with 3 levels accepts 0 to 2. Tested before the
        // level's size is computed below.
        if (level >= t.texture.mip_levels) fail(std::string(op) + ": " + t.name + " has no level " + std::to_string(level));
        const std::uint32_t bpp = bytes_per_texel(t.texture.format);
        // The size of this level decides the smallest pitch and the number of rows. A smaller
        // level therefore accepts a smaller pitch than level 0 does.
        const std::uint32_t w = mip_width(t.texture, level), h = mip_height(t.texture, level);
        if (pitch < w * bpp || pitch % bpp != 0)
            fail(std::string(op) + " row pitch " + std::to_string(pitch) + " does not fit " + t.name);
        if (offset + std::uint64_t(pitch) * (h - 1) + std::uint64_t(w) * bpp > b.memory.size())
            fail(std::string(op) + " passes the end of " + b.name);
    }
    const RootParameter& root_parameter(std::uint32_t index, RootParameter::Kind kind, const char* op) {
        if (bound_.root == 0) fail(std::string(op) + " before a root signature was set");
        const auto& params = device_.object(bound_.root, "root signature").root.parameters;
        // The range is tested before the kind, so an index past the end never reaches the vector.
        // The reference returned points into the root signature object and holds while that object
        // lives.
        if (index >= params.size() || params[index].kind != kind)
            fail(std::string(op) + " names root parameter " + std::to_string(index) + ", which is not of that kind");
        return params[index];
    }

    // Checks the whole set of bindings before a draw. The tests up to the light-mode return are
    // cheap and run in both modes; the rest look up textures, formats, states and descriptors, and
    // run with full checks alone.
    void check_draw() {
        if (bound_.root == 0) fail("draw without a root signature");
        if (bound_.pipeline == 0) fail("draw without a pipeline");
        const auto& p = device_.object(bound_.pipeline, "pipeline");
        // Compared by id: a pipeline made with another root signature of the same content is
        // refused too.
        if (p.pipeline_root != bound_.root) fail("draw with a pipeline made for another root signature");
        if (bound_.targets.empty() && !bound_.depth.heap) fail("draw without a render target");
        if (!bound_.viewport || !bound_.scissor) fail("draw without a viewport and scissor");
        if (device_.checks_ == RecordingChecks::light) return;
        // Equal counts are established first, so that the loop below can index the pipeline's
        // formats with the position of a bound target.
        if (bound_.targets.size() != p.pipeline_targets.size())
            fail("draw into " + std::to_string(bound_.targets.size()) + " render targets with a pipeline made for " +
                 std::to_string(p.pipeline_targets.size()));
        for (std::size_t i = 0; i < bound_.targets.size(); ++i) {
            auto& target = target_in(bound_.targets[i].heap, bound_.targets[i].slot, "draw");
            // Tested at each draw and not just at binding, because a barrier recorded in between
            // may have moved the target to another state.
            expect_state(target, state::render_target, "draw target");
            if (target.texture.format != p.pipeline_targets[i])
                fail("draw into " + target.name + " with a pipeline made for another format");
            if (target.texture.samples != p.pipeline_samples)
                fail("draw into " + target.name + " of " + std::to_string(target.texture.samples) +
                     " samples with a pipeline made for " + std::to_string(p.pipeline_samples));
        }
        // No bound depth target counts as the unknown format, the same value a pipeline made
        // without depth carries. One comparison thus catches a missing, a surplus and a mismatched
        // depth target.
        const Format bound_depth = !bound_.depth.heap ? Format::unknown
                                                      : depth_in(bound_.depth.heap, bound_.depth.slot, "draw").texture.format;
        if (bound_depth != p.pipeline_depth) fail("draw with a depth target that the pipeline was not made for");
        if (bound_.depth.heap) {
            auto& depth = depth_in(bound_.depth.heap, bound_.depth.slot, "draw");
            if (depth.texture.samples != p.pipeline_samples)
                fail("draw with the depth target " + depth.name + " of another sample count than the pipeline's");
            // The kind of view decides the state: a read-only view needs depth_read and a pipeline
            // that does not write depth, a writable one needs depth_write even when the pipeline
            // merely tests.
            if (read_only(bound_.depth)) {
                if (p.pipeline_depth_write) fail("draw writing depth through a read-only depth view");
                expect_state(depth, state::depth_read, "draw read-only depth target");
            } else {
                expect_state(depth, state::depth_write, "draw depth target");
            }
        }
        const auto& root = device_.object(bound_.root, "root signature").root;
        // A vertex buffer is asked for only when the root signature permits an input layout and
        // the pipeline has one; a pipeline with stride 0 may make its vertices in the shader.
        if (root.input_layout && bound_.vertex_buffer == 0 && p.pipeline_stride != 0) fail("draw without a vertex buffer");
        for (std::size_t i = 0; i < root.parameters.size(); ++i) {
            const auto found = bound_.parameters.find(static_cast<std::uint32_t>(i));
            // Every parameter the root signature declares must be bound, whether or not the
            // shaders read it.
            if (found == bound_.parameters.end()) fail("draw with root parameter " + std::to_string(i) + " unbound");
            if (root.parameters[i].kind != RootParameter::Kind::table) continue;
            // Which views of an array a shader reads is its own affair; an
            // unordered-access table is written, not read as a shader resource.
            if (reads_as_array(root.parameters[i]) || root.parameters[i].unordered) continue;
            const auto& heap = device_.object(bound_.heap, "heap");
            // A table of 3 descriptors bound at slot 8 has slots 8, 9 and 10 checked. Each must
            // name a live texture that is in a shader-readable state at this point of the
            // recording.
            for (std::uint32_t k = 0; k < root.parameters[i].count; ++k) {
                const std::uint32_t id = heap.slots[found->second.first + k];
                if (id == 0) fail("draw reads empty descriptor slot " + std::to_string(found->second.first + k));
                const auto& tex = device_.object(id, "texture");
                if (!readable_by_shaders(tex.state))
                    fail("draw reads " + tex.name + " in state " + hex(tex.state) + ", not a shader-resource state");
            }
        }
    }

    // A draw that reads vertices past the bound vertex buffer view.
    void check_vertices(std::uint32_t vertices, std::uint32_t first_vertex) {
        const auto& p = device_.object(bound_.pipeline, "pipeline");
        // Nothing can be read past the end when the pipeline takes no vertices or the draw has
        // none. The missing vertex buffer has to be caught by check_draw, not here.
        if (p.pipeline_stride == 0 || vertices == 0 || bound_.vertex_buffer == 0) return;
        // The first byte after the last vertex, counted from the start of the view. With a stride
        // of 12, 3 vertices from vertex 3 end at byte 72, so a 72-byte view is just large enough.
        const std::uint64_t end = (std::uint64_t(first_vertex) + vertices) * p.pipeline_stride;
        if (end > bound_.vertex_bytes)
            fail("draw of vertices " + std::to_string(first_vertex) + " to " +
                 std::to_string(std::uint64_t(first_vertex) + vertices - 1) + " passes the end of the vertex buffer's " +
                 std::to_string(bound_.vertex_bytes) + " bytes");
    }

    // A plain reference, so the device has to outlive the lists it made.
    RecordingDevice& device_;
    std::uint32_t number_;
    bool closed_ = false;
    std::vector<RecordedCall> commands_;
    Bound bound_;
};

RecordingDevice::RecordingDevice(RecordingChecks checks) : checks_(checks) {
    info_.backend = "recording";
    info_.adapter = "recording device";
    // A thousand million ticks a second makes one timestamp tick one nanosecond.
    info_.timestamp_frequency = 1000000000;
    info_.geometry_stages = true;
    // create_pipeline reads this flag and refuses pipelines that blend with a second source when
    // it is off.
    info_.dual_source_blend = true;
}

// One sample is accepted for any format, even one refused through refuse_samples. Counts of 2, 4
// and 8 are accepted unless that pair of format and count was refused, and other counts are not
// accepted at all.
bool RecordingDevice::supports_samples(Format format, std::uint32_t samples) const {
    // The methods of this class call one another while they hold the lock, such as execute calling
    // run, which calls object. The lock must therefore be one that the same thread can take again.
    const auto lock = lock_device();
    if (samples == 1) return true;
    if (samples != 2 && samples != 4 && samples != 8) return false;
    return refused_samples_.count({format, samples}) == 0;
}

void RecordingDevice::refuse_samples(Format format, std::uint32_t samples) {
    const auto lock = lock_device();
    // Affects later creations of textures and pipelines; those that exist already are left alone.
    refused_samples_.insert({format, samples});
}

bool RecordingDevice::supports_render_target(Format format) const {
    const auto lock = lock_device();
    // Formats of unknown texel size and depth formats do not count as colour targets, whatever has
    // been refused. create_texture leaves depth formats out of this test for that reason.
    return bytes_per_texel(format) != 0 && !is_depth_format(format) && refused_render_targets_.count(format) == 0;
}

void RecordingDevice::refuse_render_target(Format format) {
    const auto lock = lock_device();
    refused_render_targets_.insert(format);
}

void RecordingDevice::write_read_only_depth_view(DescriptorHeap heap, std::uint32_t slot, Resource texture) {
    const auto lock = lock_device();
    auto& h = object(heap.id, "write_read_only_depth_view");
    if (h.kind != Object::Kind::heap || h.heap_kind != DescriptorKind::depth)
        throw std::logic_error("write_read_only_depth_view needs a depth heap");
    auto& t = object(texture.id, "write_read_only_depth_view");
    if (t.kind != Object::Kind::texture || !is_depth_format(t.texture.format))
        throw std::logic_error("write_read_only_depth_view needs a depth texture");
    // Does the slot check, stores the texture and logs the call. It also clears the slot's
    // read-only mark, so the mark has to be set after it.
    write_descriptor(heap, slot, texture);
    h.read_only[slot] = 1;
    // Renames the entry that write_descriptor has just logged, so one call gives one entry. It
    // relies on that entry being the last, which the lock held since the start of this method
    // ensures.
    calls_.back().op = "write_read_only_depth_view";
    calls_.back().text += " read-only";
}

RecordingDevice::~RecordingDevice() = default;

void RecordingDevice::offer_ray_tracing(const RayTracingFeatures& features) {
    const auto lock = lock_device();
    ray_tracing_features_ = features;
    // Made once. Offering again changes the features but keeps the object, so pointers handed out
    // by ray_tracing() stay valid.
    if (!ray_tracing_) ray_tracing_ = std::make_unique<RecordingRayTracing>(*this);
}

RayTracingDevice* RecordingDevice::ray_tracing() {
    const auto lock = lock_device();
    // Null until offer_ray_tracing has been called, which tells callers that the device has no
    // compute side.
    return ray_tracing_.get();
}

const RootSignatureDesc& RecordingDevice::root_desc(RootSignature root) const {
    const auto lock = lock_device();
    const Object& o = object(root.id, "root_desc");
    if (o.kind != Object::Kind::root) throw std::logic_error("root_desc names no root signature");
    // A reference into the object, good until the root signature is destroyed.
    return o.root;
}

void RecordingDevice::append_command(CommandList& list, RecordedCall call) {
    const auto lock = lock_device();
    auto* recording = dynamic_cast<RecordingList*>(&list);
    // The cast gives null for a list of another back end. The owner is compared as well, because
    // the ids in the call would name other objects on another recording device.
    if (recording == nullptr || &recording->device() != this)
        throw std::logic_error(call.op + ": the command list belongs to another device");
    recording->append(std::move(call));
}

bool RecordingDevice::owns(CommandList& list) {
    const auto lock = lock_device();
    auto* recording = dynamic_cast<RecordingList*>(&list);
    // The same test append_command makes, for callers that want an answer and not an exception.
    return recording != nullptr && &recording->device() == this;
}

// Turns a handle into its object and throws for one that was destroyed or never made. The map
// holds its objects by pointer, so the reference stays good while other objects are added, until
// this one is destroyed.
RecordingDevice::Object& RecordingDevice::object(std::uint32_t id, const char* what) {
    const auto lock = lock_device();
    const auto found = objects_.find(id);
    if (found == objects_.end())
        throw std::logic_error(std::string(what) + ": handle " + std::to_string(id) + " names no live object");
    return *found->second;
}

const RecordingDevice::Object& RecordingDevice::object(std::uint32_t id, const char* what) const {
    const auto lock = lock_device();
    // Shares the lookup above; casting const away is harmless because that lookup changes no
    // object.
    return const_cast<RecordingDevice*>(this)->object(id, what);
}

std::uint32_t RecordingDevice::add(std::unique_ptr<Object> o) {
    const auto lock = lock_device();
    // One rising counter for all kinds of object. An id is not used again after its object is
    // destroyed, so an old handle fails in object() and cannot reach a newer one.
    const std::uint32_t id = next_id_++;
    objects_[id] = std::move(o);
    return id;
}

void RecordingDevice::record(RecordedCall call) {
    const auto lock = lock_device();
    // Log of the calls made on the device itself. Commands of a list go to executed_ instead, when
    // the list is executed.
    calls_.push_back(std::move(call));
}

Resource RecordingDevice::create_buffer(const BufferDesc& desc) {
    const auto lock = lock_device();
    if (desc.size == 0) throw std::invalid_argument("create_buffer: a buffer needs a size above 0");
    // Stands in for running out of memory, for the one name chosen to be refused. Thrown before
    // anything is made, so no object and no log entry are left behind.
    if (!refused_name_.empty() && desc.name == refused_name_)
        throw std::runtime_error("create_buffer: out of memory (refused)");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::buffer;
    o->buffer = desc;
    // Upload and read-back buffers get the one state their heap allows, whatever the description
    // asks for; the initial state of the description counts for GPU buffers.
    o->state = desc.heap == HeapType::upload ? state::generic_read
             : desc.heap == HeapType::readback ? state::copy_dest : desc.initial;
    // New memory starts as zeros, so reads of bytes that were not written give the same result on
    // every run.
    o->memory.assign(desc.size, 0);
    const std::uint32_t id = add(std::move(o));
    // Named after it is added, because the default name contains the id.
    objects_[id]->name = desc.name.empty() ? "buffer r" + std::to_string(id) : desc.name;
    record({"create_buffer", {id, desc.size, static_cast<std::uint64_t>(desc.heap), desc.initial}, {},
            "create_buffer r" + std::to_string(id) + " " + std::to_string(desc.size)});
    return Resource{id};
}

Resource RecordingDevice::create_texture(const TextureDesc& desc) {
    const auto lock = lock_device();
    if (desc.width == 0 || desc.height == 0 || bytes_per_texel(desc.format) == 0)
        throw std::invalid_argument("create_texture: a texture needs a size and a known format");
    // More than one sample needs a render target, since copies into multisampled textures are
    // refused and drawing is the way to fill them.
    if (desc.samples != 1 && (!desc.render_target || !supports_samples(desc.format, desc.samples)))
        throw std::invalid_argument("create_texture: " + desc.name + " cannot have " + std::to_string(desc.samples) +
                                    " samples");
    // Depth formats are let through here because supports_render_target counts colour formats only
    // and would refuse them.
    if (desc.render_target && !is_depth_format(desc.format) && !supports_render_target(desc.format))
        throw std::invalid_argument("create_texture: " + desc.name + " cannot be drawn into in format " +
                                    std::to_string(unsigned(desc.format)));
    if (refuse_textures_ || (!refused_name_.empty() && desc.name == refused_name_))
        throw std::runtime_error("create_texture: out of memory (refused)");
    // Comes before the memory is sized, since level_offset below walks through as many levels as
    // the description states.
    check_mip_levels(desc);
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::texture;
    o->texture = desc;
    o->state = desc.initial;
    // The offset one past the last level is the size of all levels together.
    o->memory.assign(level_offset(desc, desc.mip_levels), 0);
    const std::uint32_t id = add(std::move(o));
    objects_[id]->name = desc.name.empty() ? "texture r" + std::to_string(id) : desc.name;
    record({"create_texture",
            {id, desc.width, desc.height, static_cast<std::uint64_t>(desc.format), desc.initial}, {},
            "create_texture r" + std::to_string(id) + " " + std::to_string(desc.width) + "x" +
                std::to_string(desc.height) + " format " + std::to_string(static_cast<unsigned>(desc.format)) +
                (desc.samples != 1 ? " samples " + std::to_string(desc.samples) : std::string())});
    return Resource{id};
}

void RecordingDevice::destroy(Resource resource) {
    const auto lock = lock_device();
    const Object& o = object(resource.id, "destroy");
    // Gives the place in the texture heap back, which has to happen before the erase below
    // destroys the object `o` refers to.
    if (o.in_heap != 0 && objects_.count(o.in_heap)) --objects_[o.in_heap]->placed;
    objects_.erase(resource.id);
    record({"destroy", {resource.id}, {}, "destroy r" + std::to_string(resource.id)});
}

void RecordingDevice::destroy_object(std::uint32_t id, int kind, const char* what, const char* prefix) {
    const auto lock = lock_device();
    const Object& o = object(id, what);
    // The kind is compared before anything is erased, so a handle of the wrong kind throws and
    // leaves its object alive.
    if (static_cast<int>(o.kind) != kind) throw std::logic_error(std::string(what) + ": handle " + std::to_string(id) +
                                                                 " names an object of another kind");
    // `o` refers to the erased object and must not be used after this line; the log entry is built
    // from the id instead.
    objects_.erase(id);
    record({"destroy", {id}, {}, "destroy " + std::string(prefix) + std::to_string(id)});
}

void RecordingDevice::destroy(DescriptorHeap heap) {
    const auto lock = lock_device();
    destroy_object(heap.id, int(Object::Kind::heap), "destroy", "h");
}
void RecordingDevice::destroy(RootSignature root) {
    const auto lock = lock_device();
    destroy_object(root.id, int(Object::Kind::root), "destroy", "g");
}
void RecordingDevice::destroy(Pipeline pipeline) {
    const auto lock = lock_device();
    destroy_object(pipeline.id, int(Object::Kind::pipeline), "destroy", "p");
}
void RecordingDevice::destroy(Fence fence) {
    const auto lock = lock_device();
    // Signals still held for it are dropped with it.
    std::erase_if(pending_signals_, [&](const auto& s) { return s.first == fence; });
    destroy_object(fence.id, int(Object::Kind::fence), "destroy", "f");
}
void RecordingDevice::destroy(QueryHeap heap) {
    const auto lock = lock_device();
    destroy_object(heap.id, int(Object::Kind::queries), "destroy", "q");
}

TextureAllocation RecordingDevice::texture_allocation_info(const TextureDesc& desc, std::uint64_t alignment) {
    const auto lock = lock_device();
    // A format of unknown texel size gives 0 bytes and so an empty answer, which
    // create_placed_texture treats as not placeable.
    const std::uint64_t bytes = bytes_per_texel(desc.format) == 0 ? 0 : level_offset(desc, desc.mip_levels);
    if (bytes == 0) return {};
    // The 4096-byte alignment is granted when asked for and the texture has at most 65536 bytes;
    // otherwise it is 65536.
    const std::uint64_t align = alignment == 4096 && bytes <= 65536 ? 4096 : 65536;
    // Rounds the size up to whole units of the alignment. With 4096 asked for, 5000 bytes take
    // 8192 at alignment 4096, while 70000 bytes take 131072 at alignment 65536.
    return {(bytes + align - 1) / align * align, align};
}

TextureHeap RecordingDevice::create_texture_heap(std::uint64_t bytes) {
    const auto lock = lock_device();
    if (bytes == 0) throw std::invalid_argument("create_texture_heap: a heap needs a size above 0");
    if (refuse_placement_) throw std::runtime_error("create_texture_heap: refused");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::texture_heap;
    // The heap is a size to check placements against and has no bytes of its own. Each texture
    // placed in it keeps separate memory.
    o->heap_bytes = bytes;
    const std::uint32_t id = add(std::move(o));
    objects_[id]->name = "texture heap m" + std::to_string(id);
    record({"create_texture_heap", {id, bytes}, {},
            "create_texture_heap m" + std::to_string(id) + " " + std::to_string(bytes)});
    return TextureHeap{id};
}

Resource RecordingDevice::create_placed_texture(TextureHeap heap, std::uint64_t offset, const TextureDesc& desc) {
    const auto lock = lock_device();
    auto& h = object(heap.id, "create_placed_texture");
    if (h.kind != Object::Kind::texture_heap) throw std::logic_error("create_placed_texture names no texture heap");
    if (refuse_placement_) throw std::runtime_error("create_placed_texture: refused");
    // Asks for the small alignment, so a small texture may lie at any multiple of 4096 while a
    // larger one still needs a multiple of 65536.
    const TextureAllocation a = texture_allocation_info(desc, 4096);
    // Tested with the rounded size: a texture of 5000 bytes takes 8192, so in a heap of 16384
    // bytes it fits at offsets 0, 4096 and 8192 but not at 12288.
    if (a.size == 0 || offset % a.alignment != 0 || offset + a.size > h.heap_bytes)
        throw std::logic_error("create_placed_texture: offset " + std::to_string(offset) + " does not fit " + h.name);
    const Resource texture = create_texture(desc);
    // create_texture has logged itself as the last call, and that entry is turned into this one.
    // The heap and the offset are added behind the five arguments it already has.
    calls_.back().op = "create_placed_texture";
    calls_.back().args.push_back(heap.id);
    calls_.back().args.push_back(offset);
    calls_.back().text = "create_placed_texture r" + std::to_string(texture.id) + " in m" + std::to_string(heap.id) +
                         "+" + std::to_string(offset) + " " + std::to_string(desc.width) + "x" +
                         std::to_string(desc.height);
    // Linked after create_texture has succeeded, so a refused texture does not count as placed.
    // `h` is still valid although an object was added meanwhile, because the map holds objects by
    // pointer.
    objects_[texture.id]->in_heap = heap.id;
    ++h.placed;
    return texture;
}

void RecordingDevice::destroy_texture_heap(TextureHeap heap) {
    const auto lock = lock_device();
    auto& h = object(heap.id, "destroy_texture_heap");
    if (h.kind != Object::Kind::texture_heap) throw std::logic_error("destroy_texture_heap names no texture heap");
    // Textures come first and their heap last. The object would otherwise vanish while placed
    // textures still name it.
    if (h.placed != 0)
        throw std::logic_error("destroy_texture_heap: " + std::to_string(h.placed) + " textures still live in " + h.name);
    objects_.erase(heap.id);
    record({"destroy_texture_heap", {heap.id}, {}, "destroy_texture_heap m" + std::to_string(heap.id)});
}

void* RecordingDevice::map(Resource buffer) {
    const auto lock = lock_device();
    auto& o = object(buffer.id, "map");
    if (o.kind != Object::Kind::buffer || o.buffer.heap == HeapType::gpu)
        throw std::logic_error("map: only upload and read-back buffers can be mapped, not " + o.name);
    // Points straight at the buffer's bytes and stays valid until the buffer is destroyed. Copies
    // read the bytes when a list is executed, so data written after recording but before execute
    // is still picked up.
    return o.memory.data();
}

DescriptorHeap RecordingDevice::create_descriptor_heap(DescriptorKind kind, std::uint32_t count) {
    const auto lock = lock_device();
    if (count == 0) throw std::invalid_argument("create_descriptor_heap: a heap needs at least one slot");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::heap;
    o->heap_kind = kind;
    // 0 marks a slot as empty; draws and target bindings that reach such a slot throw.
    o->slots.assign(count, 0);
    o->read_only.assign(count, 0);
    const std::uint32_t id = add(std::move(o));
    objects_[id]->name = "heap h" + std::to_string(id);
    record({"create_descriptor_heap", {id, static_cast<std::uint64_t>(kind), count}, {},
            "create_descriptor_heap h" + std::to_string(id) + " " + std::to_string(count)});
    return DescriptorHeap{id};
}

void RecordingDevice::write_descriptor(DescriptorHeap heap, std::uint32_t slot, Resource texture) {
    const auto lock = lock_device();
    auto& h = object(heap.id, "write_descriptor");
    if (h.kind != Object::Kind::heap) throw std::logic_error("write_descriptor names no descriptor heap");
    if (slot >= h.slots.size())
        throw std::logic_error("write_descriptor: slot " + std::to_string(slot) + " passes the end of the heap");
    auto& t = object(texture.id, "write_descriptor");
    if (t.kind != Object::Kind::texture) throw std::logic_error("write_descriptor needs a texture");
    // Catches the mistake when the view is written, which lets target_in skip this test later.
    if (h.heap_kind == DescriptorKind::render_target && !t.texture.render_target)
        throw std::logic_error("write_descriptor: " + t.name + " was not made as a render target");
    // Takes effect at once. Checks on a list look at the slots while it is recorded, so a
    // descriptor must be written before the draw that reads it is recorded.
    h.slots[slot] = texture.id;
    // A slot that held a read-only depth view becomes writable again when it is written in the
    // ordinary way.
    h.read_only[slot] = 0;
    record({"write_descriptor", {heap.id, slot, texture.id}, {},
            "write_descriptor h" + std::to_string(heap.id) + "[" + std::to_string(slot) + "] = r" +
                std::to_string(texture.id)});
}

RootSignature RecordingDevice::create_root_signature(const RootSignatureDesc& desc) {
    const auto lock = lock_device();
    // Runs before the object is made, so an invalid description throws without leaving an object
    // or a log entry.
    validate_root_signature(desc);
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::root;
    o->root = desc;
    const std::uint32_t id = add(std::move(o));
    objects_[id]->name = "root signature g" + std::to_string(id);
    std::string text = "create_root_signature g" + std::to_string(id);
    // Adds the set and binding number of each register to the text, so a change of the binding
    // layout shows up in the log.
    for (const RegisterBinding& b : binding_layout(desc))
        text += " " + b.name() + "=" + std::to_string(b.set) + "." + std::to_string(b.binding);
    record({"create_root_signature", {id, desc.parameters.size(), desc.samplers.size()}, {}, text});
    return RootSignature{id};
}

Pipeline RecordingDevice::create_pipeline(const PipelineDesc& desc) {
    const auto lock = lock_device();
    auto& root = object(desc.root.id, "create_pipeline");
    if (root.kind != Object::Kind::root) throw std::logic_error("create_pipeline names no root signature");
    validate_pipeline(desc);
    // An empty layout is accepted by any root signature; a filled one needs a signature that
    // allows an input layout.
    if (!desc.layout.empty() && !root.root.input_layout)
        throw std::invalid_argument("create_pipeline: " + desc.name + " has a vertex layout its root signature forbids");
    if (blends_second_source(desc) && !info_.dual_source_blend)
        throw std::invalid_argument("create_pipeline: " + desc.name + " blends with a second source, which " +
                                    info_.adapter + " lacks");
    if (!refused_name_.empty() && desc.name == refused_name_)
        throw std::runtime_error("create_pipeline: out of memory (refused)");
    const std::vector<Format> targets = colour_formats(desc);
    for (Format f : targets)
        if (!supports_samples(f, desc.samples))
            throw std::invalid_argument("create_pipeline: " + desc.name + " has " + std::to_string(desc.samples) +
                                        " samples, which format " + std::to_string(unsigned(f)) + " lacks");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::pipeline;
    o->pipeline_root = desc.root.id;
    o->pipeline_targets = targets;
    o->pipeline_depth = desc.depth;
    // Depth counts as written when there is a depth format and both test and write are on, since
    // Direct3D writes no depth with the test off. check_draw uses this to refuse read-only depth
    // views.
    o->pipeline_depth_write = desc.depth != Format::unknown && desc.depth_state.test && desc.depth_state.write;
    o->pipeline_samples = desc.samples;
    // Stride 0 is reserved for pipelines without a vertex layout, so a layout described with
    // stride 0 is stored as 1 and still asks for a vertex buffer.
    o->pipeline_stride = desc.layout.empty() ? 0 : std::max<std::uint32_t>(desc.vertex_stride, 1);
    const std::uint32_t id = add(std::move(o));
    objects_[id]->name = desc.name.empty() ? "pipeline p" + std::to_string(id) : desc.name;
    auto blend_text = [](const Blend& b) {
        return " factors " + std::to_string(static_cast<unsigned>(b.src)) + "," +
               std::to_string(static_cast<unsigned>(b.dst)) + (b.op == BlendOp::max ? " max" : "");
    };
    // Joins the entry points of the stages in use with plus signs in pipeline order; hull, domain
    // and geometry shaders appear only when they are given.
    std::string stages = desc.vs.entry;
    for (const ShaderCode* c : {&desc.hs, &desc.ds, &desc.gs})
        if (!c->empty()) stages += "+" + c->entry;
    stages += "+" + desc.ps.entry;
    // Collects mostly settings that differ from the plain case, so the log line of a simple
    // pipeline stays short. New settings should follow this rule, or the text of existing
    // pipelines changes.
    std::string extra;
    if (desc.depth != Format::unknown)
        extra += " depth " + std::to_string(static_cast<unsigned>(desc.depth)) + " func " +
                 std::to_string(static_cast<unsigned>(desc.depth_state.func)) + (desc.depth_state.test ? " test" : "") +
                 (desc.depth_state.write ? " write" : "");
    if (desc.blend.enable) extra += blend_text(desc.blend);
    if (desc.write_mask != write_mask::all) extra += " mask " + std::to_string(unsigned(desc.write_mask));
    // The main target is number 0, so entry i of the further targets is shown as target i + 1.
    for (std::size_t i = 0; i < desc.more_targets.size(); ++i) {
        const ColourTarget& t = desc.more_targets[i];
        extra += " | target " + std::to_string(i + 1) + " format " + std::to_string(static_cast<unsigned>(t.format));
        if (t.blend.enable) extra += " blend" + blend_text(t.blend);
        if (t.write_mask != write_mask::all) extra += " mask " + std::to_string(unsigned(t.write_mask));
    }
    if (desc.topology == Topology::patch_list) extra += " patches " + std::to_string(desc.patch_control_points);
    if (desc.cull != CullMode::none) extra += desc.cull == CullMode::back ? " cull back" : " cull front";
    if (desc.front_counter_clockwise) extra += " ccw";
    if (desc.samples != 1) extra += " samples " + std::to_string(desc.samples);
    if (desc.alpha_to_coverage) extra += " alpha-to-coverage";
    record({"create_pipeline",
            {id, desc.root.id, static_cast<std::uint64_t>(desc.target), desc.blend.enable,
             static_cast<std::uint64_t>(desc.depth), desc.depth_state.test, desc.depth_state.write,
             static_cast<std::uint64_t>(desc.depth_state.func), desc.write_mask},
            {},
            "create_pipeline p" + std::to_string(id) + " " + stages + " format " +
                std::to_string(static_cast<unsigned>(desc.target)) + (desc.blend.enable ? " blend" : "") + extra});
    return Pipeline{id};
}

std::unique_ptr<CommandList> RecordingDevice::create_command_list() {
    const auto lock = lock_device();
    // Lists are numbered by a counter of their own. List 3 and the object with id 3 have nothing
    // to do with each other.
    const std::uint32_t number = next_list_++;
    record({"create_command_list", {number}, {}, "create_command_list " + std::to_string(number)});
    return std::make_unique<RecordingList>(*this, number);
}

QueryHeap RecordingDevice::create_timestamp_heap(std::uint32_t count) {
    const auto lock = lock_device();
    if (count == 0) throw std::invalid_argument("create_timestamp_heap: a heap needs at least one timestamp");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::queries;
    o->queries.assign(count, 0);
    const std::uint32_t id = add(std::move(o));
    objects_[id]->name = "timestamps q" + std::to_string(id);
    record({"create_timestamp_heap", {id, count}, {}, "create_timestamp_heap q" + std::to_string(id)});
    return QueryHeap{id};
}

Fence RecordingDevice::create_fence(std::uint64_t initial) {
    const auto lock = lock_device();
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::fence;
    o->value = initial;
    // Starts at the initial value, so the first signal has to be above it: a fence made at 5
    // accepts 6 but not 5.
    o->last_signal = initial;
    const std::uint32_t id = add(std::move(o));
    objects_[id]->name = "fence f" + std::to_string(id);
    record({"create_fence", {id, initial}, {}, "create_fence f" + std::to_string(id)});
    return Fence{id};
}

void RecordingDevice::execute(CommandList& list) {
    const auto lock = lock_device();
    auto* recording = dynamic_cast<RecordingList*>(&list);
    if (recording == nullptr) throw std::logic_error("execute: the list belongs to another device");
    // An open list could still grow, so it has to be closed before it is executed.
    if (!recording->closed()) throw std::logic_error("execute: command list " + std::to_string(recording->number()) +
                                                     " was not closed");
    // Thrown before anything is logged or run, so a lost device shows no trace of the list and its
    // copies do not happen.
    if (lost_) throw DeviceLost("GPU: device lost during execute");
    record({"execute", {recording->number()}, {}, "execute " + std::to_string(recording->number())});
    // The list keeps its commands, so a closed list can be executed again until it is reset.
    // Commands run one by one in recorded order, before execute returns.
    for (const RecordedCall& c : recording->commands()) {
        run(c);
        // Kept with full checks alone, so executed_lines gives nothing in light mode. Added after
        // run, so a command that throws is not listed as executed.
        if (checks_ == RecordingChecks::full) executed_.push_back(c);
    }
}

// Carries out copies, resolves and timestamps on the objects' memory. Other commands, draws and
// clears among them, match no branch and leave the memory alone. The sizes were checked when the
// command was recorded; handles are looked up again, so a resource destroyed in between throws.
void RecordingDevice::run(const RecordedCall& c) {
    const auto lock = lock_device();
    const auto& a = c.args;
    if (c.op == "copy_buffer") {
        auto& d = object(std::uint32_t(a[0]), "copy_buffer");
        auto& s = object(std::uint32_t(a[2]), "copy_buffer");
        // Source and destination may be the same buffer with overlapping ranges, which memmove
        // handles and memcpy does not.
        std::memmove(d.memory.data() + a[1], s.memory.data() + a[3], a[4]);
    } else if (c.op == "copy_buffer_to_texture" || c.op == "copy_texture_to_buffer") {
        // One loop serves both directions, but the two commands record their arguments in
        // different orders, so each position depends on the direction.
        const bool up = c.op == "copy_buffer_to_texture";
        auto& t = object(std::uint32_t(up ? a[0] : a[3]), "copy");
        auto& b = object(std::uint32_t(up ? a[1] : a[0]), "copy");
        const std::uint64_t offset = up ? a[2] : a[1];
        const std::uint64_t pitch = up ? a[3] : a[2];
        // Texture rows are packed without gaps, while buffer rows lie a pitch apart. With 16-byte
        // rows and a pitch of 256, row 2 is at byte 32 of the texture and at offset + 512 of the
        // buffer.
        const std::size_t row = std::size_t(t.texture.width) * bytes_per_texel(t.texture.format);
        for (std::uint32_t y = 0; y < t.texture.height; ++y) {
            std::uint8_t* texels = t.memory.data() + y * row;
            std::uint8_t* bytes = b.memory.data() + offset + y * pitch;
            if (up) std::memcpy(texels, bytes, row);
            else std::memcpy(bytes, texels, row);
        }
    } else if (c.op == "copy_buffer_to_texture_rows") {
        // Arguments: texture, buffer, offset, pitch, first row, rows.
        auto& t = object(std::uint32_t(a[0]), "copy");
        auto& b = object(std::uint32_t(a[1]), "copy");
        const std::size_t row = std::size_t(t.texture.width) * bytes_per_texel(t.texture.format);
        // The first row moves the place in the texture but not in the buffer. For first row 4, the
        // buffer's row 0 lands in texture row 4.
        for (std::uint64_t y = 0; y < a[5]; ++y)
            std::memcpy(t.memory.data() + (a[4] + y) * row, b.memory.data() + a[2] + y * a[3], row);
    } else if (c.op == "copy_buffer_to_texture_level" || c.op == "copy_texture_level_to_buffer") {
        // Arguments: texture, buffer, offset, pitch, level.
        const bool up = c.op == "copy_buffer_to_texture_level";
        auto& t = object(std::uint32_t(a[0]), "copy");
        auto& b = object(std::uint32_t(a[1]), "copy");
        const std::uint32_t level = std::uint32_t(a[4]);
        const std::size_t row = std::size_t(mip_width(t.texture, level)) * bytes_per_texel(t.texture.format);
        // Start of the level within the packed memory; the rows below are counted from here with
        // the width of this level.
        std::uint8_t* texels = t.memory.data() + level_offset(t.texture, level);
        for (std::uint32_t y = 0; y < mip_height(t.texture, level); ++y) {
            std::uint8_t* bytes = b.memory.data() + a[2] + y * a[3];
            if (up) std::memcpy(texels + y * row, bytes, row);
            else std::memcpy(bytes, texels + y * row, row);
        }
    } else if (c.op == "copy_texture_region") {
        auto& d = object(std::uint32_t(a[0]), "copy_texture_region");
        auto& s = object(std::uint32_t(a[1]), "copy_texture_region");
        const std::size_t bpp = bytes_per_texel(d.texture.format);
        // Copies row by row, because the two textures may differ in width and then have different
        // row lengths. The left edge is added on both sides, as the box keeps its place.
        for (std::uint64_t y = a[3]; y < a[5]; ++y)
            std::memcpy(d.memory.data() + (y * d.texture.width + a[2]) * bpp,
                        s.memory.data() + (y * s.texture.width + a[2]) * bpp, std::size_t(a[4] - a[2]) * bpp);
    } else if (c.op == "resolve_texture") {
        auto& d = object(std::uint32_t(a[0]), "resolve_texture");
        const auto& src = object(std::uint32_t(a[1]), "resolve_texture");
        // Enough for a resolve here, since both textures store one value per pixel whatever their
        // sample count. There are no separate samples to average.
        d.memory = src.memory;
    } else if (c.op == "write_timestamp") {
        // Time moves by one step per timestamp written and not with the clock, so the times in a
        // run can be repeated exactly.
        ticks_ += timestamp_step_;
        object(std::uint32_t(a[0]), "write_timestamp").queries[a[1]] = ticks_;
    } else if (c.op == "resolve_timestamps") {
        auto& q = object(std::uint32_t(a[0]), "resolve_timestamps");
        auto& b = object(std::uint32_t(a[3]), "resolve_timestamps");
        // Timestamps are 64-bit values in the heap and are copied as they are, 8 bytes each,
        // starting at index `first`.
        std::memcpy(b.memory.data() + a[4], q.queries.data() + a[1], a[2] * 8);
    }
}

void RecordingDevice::signal(Fence fence, std::uint64_t value) {
    const auto lock = lock_device();
    auto& f = object(fence.id, "signal");
    // Fence values only rise, as the Vulkan back end's timelines need.
    if (value <= f.last_signal)
        throw std::logic_error("signal: " + f.name + " must rise past " + std::to_string(f.last_signal));
    // Raised even when the signal is held, so the next signal has to rise past this one as well.
    f.last_signal = value;
    record({"signal", {fence.id, value}, {}, "signal f" + std::to_string(fence.id) + " " + std::to_string(value)});
    // While the GPU is held, the signal waits in a queue in the order it was given, and
    // completed_value still shows the old value.
    if (hold_) pending_signals_.push_back({fence, value});
    else object(fence.id, "signal").value = value;
}

std::uint64_t RecordingDevice::completed_value(Fence fence) const {
    const auto lock = lock_device();
    return object(fence.id, "completed_value").value;
}

WaitResult RecordingDevice::wait(Fence fence, std::uint64_t value, std::uint32_t timeout_ms) {
    const auto lock = lock_device();
    record({"wait", {fence.id, value, timeout_ms}, {},
            "wait f" + std::to_string(fence.id) + " " + std::to_string(value) + " " + std::to_string(timeout_ms) + " ms"});
    // A lost device is reported even when the value had been reached before. The wait itself has
    // been logged by now.
    if (lost_) return WaitResult::device_lost;
    // In this mode a wait acts as if the GPU had caught up just far enough: signals take effect
    // oldest first, whichever fence they belong to, until the awaited value is reached. With A1,
    // B1 and A2 held, waiting for B1 completes A1 and B1 and leaves A2.
    if (hold_ && complete_on_wait_) {
        std::size_t done = 0;
        while (completed_value(fence) < value && done < pending_signals_.size()) {
            const auto& [f, v] = pending_signals_[done++];
            if (objects_.count(f.id)) objects_[f.id]->value = v;
        }
        // Removed after the loop, since the loop holds references into the queue that an erase
        // would break.
        pending_signals_.erase(pending_signals_.begin(), pending_signals_.begin() + std::ptrdiff_t(done));
    }
    // Nothing runs behind a recording device, so a wait that is not met now
    // would never be met: it ends as a timeout at once.
    return completed_value(fence) >= value ? WaitResult::ready : WaitResult::timeout;
}

void RecordingDevice::hold_gpu(bool hold) {
    const auto lock = lock_device();
    hold_ = hold;
    // Holding merely sets the flag; letting go also completes every signal still in the queue. As
    // the values of a fence rise, applying them in order leaves each fence at its latest.
    if (hold) return;
    for (const auto& [fence, value] : pending_signals_)
        if (objects_.count(fence.id)) objects_[fence.id]->value = value;
    pending_signals_.clear();
}

void RecordingDevice::release_held_signals(std::size_t count) {
    const auto lock = lock_device();
    // Asking for more signals than are held releases all of them. The device goes on holding, so
    // later signals join the queue.
    count = std::min(count, pending_signals_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [fence, value] = pending_signals_[i];
        if (objects_.count(fence.id)) objects_[fence.id]->value = value;
    }
    pending_signals_.erase(pending_signals_.begin(), pending_signals_.begin() + std::ptrdiff_t(count));
}

std::vector<std::string> RecordingDevice::executed_lines(const std::string& op) const {
    const auto lock = lock_device();
    std::vector<std::string> out;
    // Texts in the order of execution, all of them when `op` is empty and otherwise those whose
    // name matches in full.
    for (const RecordedCall& c : executed_)
        if (op.empty() || c.op == op) out.push_back(c.text);
    return out;
}

ResourceStates RecordingDevice::state_of(Resource resource) const {
    const auto lock = lock_device();
    // The state left by the last barrier recorded, even when that list has not been executed.
    return object(resource.id, "state_of").state;
}

const TextureDesc& RecordingDevice::texture_desc(Resource texture) const {
    const auto lock = lock_device();
    const auto& o = object(texture.id, "texture_desc");
    if (o.kind != Object::Kind::texture) throw std::logic_error("texture_desc needs a texture");
    // Refers to the description stored with the texture, so it is good until the texture is
    // destroyed.
    return o.texture;
}

const BufferDesc& RecordingDevice::buffer_desc(Resource buffer) const {
    const auto lock = lock_device();
    const auto& o = object(buffer.id, "buffer_desc");
    if (o.kind != Object::Kind::buffer) throw std::logic_error("buffer_desc needs a buffer");
    // Gives the description as it was passed in. Its initial state may differ from the real one
    // for upload and read-back buffers, for which state_of has the answer.
    return o.buffer;
}

Resource RecordingDevice::descriptor(DescriptorHeap heap, std::uint32_t slot) const {
    const auto lock = lock_device();
    const auto& h = object(heap.id, "descriptor");
    if (h.kind != Object::Kind::heap || slot >= h.slots.size()) throw std::logic_error("descriptor names no heap slot");
    // An empty slot is no error and gives a null resource; a slot past the end of the heap throws.
    return Resource{h.slots[slot]};
}

bool RecordingDevice::read_only_view(DescriptorHeap heap, std::uint32_t slot) const {
    const auto lock = lock_device();
    // Called for its checks of the heap and the slot number, which make the index on the next line
    // valid. The texture it returns is not used.
    descriptor(heap, slot);
    return object(heap.id, "read_only_view").read_only[slot] != 0;
}

std::vector<std::uint8_t> RecordingDevice::texture_level_bytes(Resource texture, std::uint32_t level) const {
    const auto lock = lock_device();
    const auto& o = object(texture.id, "texture_level_bytes");
    if (o.kind != Object::Kind::texture || level >= o.texture.mip_levels)
        throw std::logic_error("texture_level_bytes needs a texture level");
    // The level ends where the next one would begin. For the last level that offset is the size of
    // the whole memory, so no special case is needed.
    const auto first = o.memory.begin() + std::ptrdiff_t(level_offset(o.texture, level));
    return {first, o.memory.begin() + std::ptrdiff_t(level_offset(o.texture, level + 1))};
}

const std::vector<std::uint8_t>& RecordingDevice::texture_bytes(Resource texture) const {
    const auto lock = lock_device();
    const auto& o = object(texture.id, "texture_bytes");
    if (o.kind != Object::Kind::texture) throw std::logic_error("texture_bytes needs a texture");
    // All levels in one block, level 0 first. This is a reference and not a copy: a list executed
    // later changes what it shows, and it ends with the texture.
    return o.memory;
}

}  // namespace qel::gpu
