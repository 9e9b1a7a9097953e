// GPU Voodoo renderer: the back end over the GPU device layer. Work is kept
// in CPU lists (vertices, plane records, ops) and replayed at a flush as one
// submission; consecutive triangles with equal registers share one draw.
// A flush submits the frame context it recorded and moves on to the next of
// three without waiting, so the CPU builds the next batch while the GPU draws
// the last ones.
// Colour buffers are drawn with one depth target (the depth test and depth
// writes are fixed-function, the depth value comes from the shader); a
// blended triangle first copies the destination under its bounding box so
// that the shader blends exactly as the chip does (and the depth buffer, for
// the depth test against zaColor and the alpha planes). The video output is
// a scan-out pass into a target of its own, replayed in order with the
// draws; it is read back for the CPU or copied into the source exchange for
// the presenter without leaving the GPU. Textures are placed in shared heaps.
#include "runtime/gpu/voodoo/device_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <unordered_map>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/voodoo/frame_contexts.h"
#include "runtime/gpu/voodoo/texture_placement.h"
#include "runtime/gpu/voodoo/texture_slots.h"
#include "runtime/gpu/voodoo/voodoo_shader.h"
#include "runtime/gpu/device/gpu_switches.h"

namespace qel::gpu {
namespace {

// Batch limits of one flush, and the sizes of a frame context's uploads.
constexpr uint32_t kMaxVertices = 786432;
constexpr uint32_t kMaxPlanes = 262144;
constexpr uint32_t kMaxOps = 16384;
constexpr uint32_t kConstantSlot = 512;
constexpr uint64_t kStagingBytes = 48ull << 20;
constexpr uint64_t kStagingAlignment = 512;
constexpr uint32_t kSrvSlots = 16384;
constexpr uint32_t kDefaultSlot = 0;
constexpr uint32_t kDestinationSlot = kSrvSlots - 1;
constexpr uint32_t kDepthCopySlot = kSrvSlots - 5;
// Colour buffer b is read by the scan-out from slot 16,382 - b.
constexpr uint32_t color_srv(uint32_t b) { return kSrvSlots - 2 - b; }
constexpr uint32_t kScanoutRtv = 3;
constexpr uint32_t kPublishLists = 4;
// Textures take slots 1 .. 16,378; the top five belong to the targets.
constexpr uint32_t kTextureSlotEnd = kSrvSlots - 5;
constexpr uint32_t kRawKey = 0x80000000u;
constexpr uint32_t kWaitMs = 60000;
// Plane records reach the shader in a constant buffer of at most 64 KiB per
// draw, so a draw takes at most this many triangles.
constexpr uint32_t kPlanesPerOp = 256;
constexpr uint64_t kPlaneBlock = uint64_t(kPlanesPerOp) * sizeof(TriPlanes);
static_assert(kPlaneBlock % 256 == 0 && kPlaneBlock <= 65536);
// An op's plane records start on a 256-byte boundary (where a constant
// buffer may begin), so the plane upload holds the records and that padding.
constexpr uint64_t kPlaneBytes = uint64_t(kMaxPlanes) * sizeof(TriPlanes) + uint64_t(kMaxOps) * 256;

struct GpuVertex {
    float x, y, index;  // the plane record's index, exact as a float below 2^24
};
static_assert(sizeof(GpuVertex) == 12);

enum OpKind : uint32_t { kDraw = 0, kLatch = 2 };

struct Op {
    uint32_t kind = kDraw;
    DrawConstants constants{};  // a latch keeps its LatchConstants at the start
    uint32_t first_vertex = 0;
    uint32_t vertex_count = 0;
    uint32_t first_plane = 0;
    uint32_t plane_count = 0;
    uint32_t buffer = 0;
    uint32_t slot0 = kDefaultSlot, slot1 = kDefaultSlot;
    uint32_t pipeline_key = 0;
    bool destination_copy = false;
    bool depth_copy = false;  // the shader tests depth against a copy of the depth buffer
    Rect rect;
};

static_assert(sizeof(LatchConstants) <= sizeof(DrawConstants));
static_assert(sizeof(DrawConstants) <= kConstantSlot);

struct GpuTexture {
    PlacedTexture memory;
    uint32_t first_level = 0;
    uint32_t last_level = 0;
};

class DeviceBackend final : public Backend {
public:
    DeviceBackend(Device& device, const DeviceBackendOptions& options)
        : device_(device), scale_(std::max(1u, options.scale)), exact_(options.exact),
          float_depth_(options.float_depth && scale_ > 1 && !exact_),
          depth_format_(float_depth_ ? Format::d32_float : Format::d16_unorm),
          slot_limit_(std::min<uint32_t>(std::max<uint32_t>(options.texture_slots, 2), kTextureSlotEnd - 1)),
          slots_(1, slot_limit_), exchange_(options.exchange), placement_(device, options.placed_textures) {
        RootSignatureDesc d;
        using K = RootParameter::Kind;
        d.parameters = {{K::constant_buffer, 0, 1, Visibility::all},
                        {K::table, 0, 1, Visibility::pixel},
                        {K::table, 1, 1, Visibility::pixel},
                        {K::table, 2, 1, Visibility::pixel},
                        {K::constant_buffer, 1, 1, Visibility::pixel},
                        {K::table, 3, 1, Visibility::pixel}};
        d.input_layout = true;
        root_ = device_.create_root_signature(d);
        const std::vector<RegisterBinding> bindings = binding_layout(d);
        VoodooShaders shaders = voodoo_shaders(options.shaders, bindings);
        vs_ = std::move(shaders.vs);
        ps_ = std::move(shaders.ps);
        shader_cache_hits_ = shaders.cache_hits;
        shader_compile_ms_ = shaders.compile_ms;
        // The scan-out pass: Latch constants at b0, the colour buffer at t0.
        RootSignatureDesc sd;
        sd.parameters = {{K::constant_buffer, 0, 1, Visibility::pixel}, {K::table, 0, 1, Visibility::pixel}};
        scanout_root_ = device_.create_root_signature(sd);
        VoodooShaders scan = scanout_shaders(options.shaders, binding_layout(sd));
        shader_cache_hits_ += scan.cache_hits;
        shader_compile_ms_ += scan.compile_ms;
        PipelineDesc sp;
        sp.root = scanout_root_;
        sp.vs = std::move(scan.vs);
        sp.ps = std::move(scan.ps);
        sp.target = Format::r8g8b8a8_unorm;
        sp.name = "voodoo scan-out pipeline";
        scanout_pipeline_ = device_.create_pipeline(sp);
        for (auto& list : publish_lists_) list = device_.create_command_list();
        rtv_ = device_.create_descriptor_heap(DescriptorKind::render_target, 4);
        dsv_ = device_.create_descriptor_heap(DescriptorKind::depth, 1);
        srv_ = device_.create_descriptor_heap(DescriptorKind::shader_resource, kSrvSlots);
        contexts_ = std::make_unique<FrameContexts>(
            device_,
            FrameContextSizes{uint64_t(kMaxVertices) * sizeof(GpuVertex), kPlaneBytes,
                              uint64_t(kMaxOps) * kConstantSlot, kStagingBytes},
            kWaitMs);
        vertices_.reserve(kMaxVertices);
        planes_.reserve(kMaxPlanes);
        // Slot 0: the transparent black texture that unused texture tables
        // read, uploaded once through the first context's staging buffer.
        default_texture_ = device_.create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "voodoo default texture"});
        FrameContext& c = contexts_->current();
        std::memset(c.staging_memory, 0, 256);
        contexts_->immediate(
            [&](CommandList& list) {
                list.barrier(default_texture_, state::common, state::copy_dest);
                list.copy_buffer_to_texture(default_texture_, c.staging, 0, 256);
                list.barrier(default_texture_, state::copy_dest, state::pixel_shader_resource);
            },
            "Voodoo default texture");
        device_.write_descriptor(srv_, kDefaultSlot, default_texture_);
    }

    ~DeviceBackend() override {
        // Waits for idle (a failure is ignored) and releases retired textures.
        contexts_->release_all();
        for (auto& [key, tex] : textures_) device_.destroy(tex.memory.resource);
        destroy_targets();
        device_.destroy(default_texture_);
        contexts_.reset();
    }

    void define_texture(uint64_t key, DecodedTexture&& texture) override {
        if (textures_.count(key)) return;
        // The levels first .. last stacked from the top of one texture, as
        // the shader reads them (the device layer has no mip chains).
        const uint32_t first = std::min<uint32_t>(texture.first_level, 8);
        const uint32_t last = std::min<uint32_t>(std::max(texture.last_level, first), 8);
        const uint32_t wmask = std::max<uint32_t>(texture.width, 1) - 1, hmask = std::max<uint32_t>(texture.height, 1) - 1;
        const uint32_t w = (wmask >> first) + 1;
        uint64_t h = 0;
        for (uint32_t k = first; k <= last; ++k) h += (hmask >> k) + 1;
        const uint64_t pitch = (uint64_t(w) * 4 + 255) & ~uint64_t(255);
        const uint64_t total = pitch * h;
        const uint64_t staging_bytes = contexts_->sizes().staging_bytes;
        if (total > staging_bytes || h > UINT32_MAX)
            throw std::runtime_error("Vulkan: texture upload larger than the staging buffer");
        if (slots_.full()) {
            // The victim may be in a queued draw or still wait for its
            // upload: both are submitted first, and the texture is released
            // only once the GPU has finished them.
            flush();
            const std::optional<uint64_t> victim = slots_.evict_least_recent();
            if (victim) {
                const GpuTexture gone = textures_.at(*victim);
                textures_.erase(*victim);
                contexts_->retire([this, gone] { placement_.release(gone.memory); });
                contexts_->collect();
            }
        }
        // A failure here leaves no entry behind: the key stays undefined.
        GpuTexture made{placement_.create(w, uint32_t(h))};
        const Resource tex = made.memory.resource;
        uint64_t offset = (contexts_->staging_offset + kStagingAlignment - 1) / kStagingAlignment * kStagingAlignment;
        try {
            if (offset + total > staging_bytes) {
                // This context's staging buffer is full: submit it and
                // stage into the next one.
                flush();
                offset = 0;
            }
            FrameContext& c = contexts_->current();
            uint8_t* bytes = c.staging_memory + offset;
            std::memset(bytes, 0, total);
            uint64_t row = 0;
            for (uint32_t k = first; k <= last; ++k) {
                const uint32_t lw = (wmask >> k) + 1, lh = (hmask >> k) + 1;
                const std::vector<uint32_t>& level = texture.levels[k];
                // A level with too few texels stays transparent black.
                if (level.size() >= uint64_t(lw) * lh)
                    for (uint32_t y = 0; y < lh; ++y)
                        std::memcpy(bytes + (row + y) * pitch, level.data() + uint64_t(y) * lw, uint64_t(lw) * 4);
                row += lh;
            }
            c.upload_list->barrier(tex, state::common, state::copy_dest);
            c.upload_list->copy_buffer_to_texture(tex, c.staging, offset, uint32_t(pitch));
            c.upload_list->barrier(tex, state::copy_dest, state::pixel_shader_resource);
        } catch (...) {
            placement_.release(made.memory);  // nothing queued reads it
            throw;
        }
        contexts_->staging_offset = offset + total;
        contexts_->uploads_pending = true;
        made.first_level = first;
        made.last_level = last;
        const uint32_t slot = slots_.insert(key);
        textures_[key] = made;
        device_.write_descriptor(srv_, slot, tex);
        texture_bytes_ += total;
    }

    // Asking counts as a use: the state asks for each texture a draw is about
    // to sample, and that texture must not give its slot up before the draw.
    bool has_texture(uint64_t key) override { return slots_.use(key).has_value(); }

    void set_fog_table(const uint8_t blend[64], const uint8_t delta[64]) override {
        for (int i = 0; i < 64; ++i) fog_table_[i] = uint32_t(blend[i]) | (uint32_t(delta[i]) << 8);
    }

    void triangle(const DrawState& state, const TriangleSetup& setup) override {
        if (width_ == 0) return;
        if ((state.fbzMode & ((1u << 9) | (1u << 10))) == 0) {
            ++masked_triangles_skipped_;  // neither colour nor depth is written
            return;
        }
        room(3);
        const bool merge = batch_open_ && !ops_.empty() && ops_.back().plane_count < kPlanesPerOp &&
                           same_batch(state, last_state_);
        if (!merge) {
            Op op;
            op.constants = constants(state);
            op.constants.flags = (state.tmu_mask & 3) | (state.tmu_config ? 4u : 0u) | (exact_ ? 16u : 0u) |
                                 (float_depth_ ? voodoo_flag::float_depth : 0u);
            if (state.fbzMode & (1u << 17)) {
                op.constants.ymul = 1;
                op.constants.yadd = float(height_) - 1 - float(state.y_origin);
            } else {
                op.constants.ymul = -1;
                op.constants.yadd = float(height_);
            }
            for (unsigned i = 0; i < 2; ++i) {
                if (!(state.tmu_mask & (1u << i))) continue;
                const auto slot = slots_.use(state.texture[i].key);
                if (!slot) throw std::out_of_range("texture key without a texture");
                (i == 0 ? op.slot0 : op.slot1) = *slot;
                const GpuTexture& tex = textures_.at(state.texture[i].key);
                (i == 0 ? op.constants.miplevel0 : op.constants.miplevel1) = tex.first_level;
                (i == 0 ? op.constants.reserved0 : op.constants.reserved1) = tex.last_level;  // the last stored level
            }
            op.pipeline_key = draw_key(state.fbzMode);
            // Blending reads the destination in the shader, from a copy made per triangle.
            op.destination_copy = (state.alphaMode & (1u << 4)) && (state.fbzMode & (1u << 9));
            // The depth test against zaColor (fbzMode bit 20) and the alpha
            // planes (bit 18) are the shader's, from a copy of the depth
            // buffer made per triangle; the fixed-function test passes all.
            const uint32_t fbz = state.fbzMode;
            op.depth_copy = ((fbz & (1u << 20)) && (fbz & (1u << 4))) ||
                            ((fbz & (1u << 18)) && ((fbz & (1u << 10)) || (state.alphaMode & (1u << 4))));
            if (op.depth_copy) {
                op.constants.flags |= voodoo_flag::shader_depth;
                op.pipeline_key = draw_key(fbz & ~(1u << 4));
            }
            op.buffer = state.draw_buffer;
            op.rect = whole();
            if (state.fbzMode & 1) {
                uint32_t l = std::min(state.clip_left, width_), r = std::min(state.clip_right, width_);
                uint32_t t = std::min(state.clip_top, height_), b = std::min(state.clip_bottom, height_);
                r = std::max(r, l);
                b = std::max(b, t);
                op.rect = {int32_t(l * scale_), int32_t((height_ - b) * scale_), int32_t(r * scale_), int32_t((height_ - t) * scale_)};
            }
            op.first_vertex = uint32_t(vertices_.size());
            op.first_plane = uint32_t(planes_.size());
            ops_.push_back(op);
            last_state_ = state;
            batch_open_ = true;
            ++batches_;
        } else {
            for (unsigned i = 0; i < 2; ++i)
                if (state.tmu_mask & (1u << i)) slots_.use(state.texture[i].key);
        }
        Op& op = ops_.back();
        const float index = float(op.plane_count++);
        planes_.push_back(setup.planes);
        for (int v = 0; v < 3; ++v) vertices_.push_back({setup.x[v], setup.y[v], index});
        op.vertex_count += 3;
        ++triangles_;
    }

    void fastfill(const DrawState& state, uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) override {
        if (width_ == 0) return;
        right = std::min(right, width_);
        bottom = std::min(bottom, height_);
        if (left >= right || top >= bottom) return;
        // The fill is drawn through the shader in both modes: exact mode
        // stores the dithered colour, the other keeps the dither tag for the
        // scan-out, as a clear would.
        room(6);
        Op op;
        op.constants = constants(state);
        op.constants.flags = (exact_ ? voodoo_flag::exact : 0u) | voodoo_flag::fill;
        op.constants.ymul = 1;
        op.constants.yadd = 0;
        op.pipeline_key = (state.fbzMode & (1u << 9) ? 1u << 6 : 0u) | (state.fbzMode & (1u << 10) ? 1u << 5 : 0u) | 0x1Cu;
        op.buffer = state.draw_buffer;
        op.rect = whole();
        op.first_vertex = uint32_t(vertices_.size());
        op.first_plane = uint32_t(planes_.size());
        quad(op, float(left), float(height_ - bottom), float(right), float(height_ - top), TriPlanes{});
        ops_.push_back(op);
        batch_open_ = false;
        ++fastfills_;
    }

    void lfb_raw(uint32_t buffer, uint32_t fbz_mode, const LfbPixel* pixels, uint64_t count) override {
        if (count == 0 || width_ == 0) return;
        uint64_t i = 0;
        while (i < count) {
            room(6);
            Op op;
            op.constants = base_constants();
            op.constants.fbzmode = fbz_mode;
            op.constants.flags = voodoo_flag::raw | (exact_ ? voodoo_flag::exact : 0u);
            op.constants.ymul = 1;
            op.constants.yadd = 0;
            op.buffer = buffer;
            op.pipeline_key = 0;
            op.rect = whole();
            op.first_vertex = uint32_t(vertices_.size());
            op.first_plane = uint32_t(planes_.size());
            for (; i < count && vertices_.size() + 6 <= kMaxVertices && op.plane_count < kPlanesPerOp; ++i) {
                const LfbPixel& p = pixels[i];
                // Colour and depth are written as the pixel carries them (a
                // checkpoint's image brings its depth buffer back this way).
                const uint32_t key = kRawKey | (p.has_rgb ? 1u << 6 : 0u) | (p.has_depth ? 1u << 5 : 0u);
                if (key == kRawKey) {
                    ++lfb_depth_only_skipped_;
                    continue;
                }
                if (op.pipeline_key != key && op.vertex_count != 0) break;
                op.pipeline_key = key;
                if (p.x >= width_ || p.y >= height_) {
                    ++lfb_outside_;
                    continue;
                }
                TriPlanes planes;
                planes.words[2] = int32_t(((p.colour >> 16) & 0xFF) << 12);
                planes.words[5] = int32_t(((p.colour >> 8) & 0xFF) << 12);
                planes.words[8] = int32_t((p.colour & 0xFF) << 12);
                planes.words[11] = int32_t((p.colour >> 24) << 12);
                planes.words[14] = int32_t(uint32_t(p.depth) << 12);
                quad(op, float(p.x), float(height_ - 1 - p.y), float(p.x + 1), float(height_ - p.y), planes);
                ++lfb_pixels_;
            }
            if (op.vertex_count) ops_.push_back(op);
            batch_open_ = false;
        }
    }

    void lfb_pipeline(const DrawState&, uint32_t, const LfbPixel*, uint64_t count) override {
        lfb_pipeline_unsupported_ += count;
    }

    // Both submit what is queued and wait until the GPU has done everything.
    void reset() override {
        flush();
        contexts_->wait_idle("Voodoo reset");
    }
    void finish() override {
        flush();
        contexts_->wait_idle("Voodoo finish");
    }

    void set_dimensions(uint32_t width, uint32_t height) override {
        if (width == 0 || height == 0 || (width == width_ && height == height_)) return;
        flush();
        // Submitted draws, latches and publications may still read the old targets.
        contexts_->wait_idle("Voodoo target recreation");
        destroy_targets();
        width_ = width;
        height_ = height;
        const uint32_t w = width * scale_, h = height * scale_;
        for (uint32_t b = 0; b < 3; ++b) {
            color_[b] = device_.create_texture({w, h, Format::r8g8b8a8_unorm, true, state::render_target, "voodoo colour buffer"});
            device_.write_descriptor(rtv_, b, color_[b]);
            device_.write_descriptor(srv_, color_srv(b), color_[b]);
        }
        scanout_target_ = device_.create_texture({w, h, Format::r8g8b8a8_unorm, true, state::render_target, "voodoo scan-out target"});
        device_.write_descriptor(rtv_, kScanoutRtv, scanout_target_);
        depth_ = device_.create_texture({w, h, depth_format_, true, state::depth_write, "voodoo depth buffer"});
        device_.write_descriptor(dsv_, 0, depth_);
        destination_ = device_.create_texture({w, h, Format::r8g8b8a8_unorm, false, state::pixel_shader_resource,
                                               "voodoo destination copy"});
        device_.write_descriptor(srv_, kDestinationSlot, destination_);
        depth_copy_ = device_.create_texture({w, h, depth_format_, false, state::pixel_shader_resource, "voodoo depth copy"});
        device_.write_descriptor(srv_, kDepthCopySlot, depth_copy_);
        readback_ = device_.create_buffer({uint64_t(w) * h * 4, HeapType::readback, state::copy_dest, "voodoo read-back"});
        contexts_->immediate(
            [&](CommandList& list) {
                const float zero[4] = {0, 0, 0, 0};
                for (uint32_t b = 0; b < 3; ++b) list.clear_render_target(rtv_, b, zero);
                // The scan-out target starts as a black picture.
                const float black[4] = {0, 0, 0, 1};
                list.clear_render_target(rtv_, kScanoutRtv, black);
                list.clear_depth(dsv_, 0, 0.0f);
            },
            "Voodoo target clear");
        ++target_recreations_;
    }

    std::vector<uint32_t> read_color(uint32_t buffer) override {
        if (buffer > 2 || width_ == 0) return {};
        flush();
        const uint32_t w = width_ * scale_, h = height_ * scale_;
        contexts_->immediate(
            [&](CommandList& list) {
                list.barrier(color_[buffer], state::render_target, state::copy_source);
                list.copy_texture_to_buffer(readback_, 0, w * 4, color_[buffer]);
                list.barrier(color_[buffer], state::copy_source, state::render_target);
            },
            "Voodoo read-back");
        const auto* src = static_cast<const uint32_t*>(device_.map(readback_));
        std::vector<uint32_t> out(uint64_t(w) * h);
        for (uint32_t y = 0; y < h; ++y) std::memcpy(&out[uint64_t(y) * w], src + uint64_t(h - 1 - y) * w, w * 4);
        ++readbacks_;
        return out;
    }

    uint32_t target_width() const override { return width_; }
    uint32_t target_height() const override { return height_; }
    // The video output's conversion of rows of a colour buffer (dithered to
    // 5-6-5 by each pixel's tag and looked up in the DAC tables) into the
    // scan-out target, queued as an op: it sees exactly the drawing queued
    // before it.
    void latch_scanout(uint32_t buffer, uint32_t first_row, uint32_t last_row, bool blank, const uint8_t* clut,
                       uint32_t y_origin) override {
        if (first_row > last_row || buffer > 2 || width_ == 0 || first_row >= height_) return;
        if (ops_.size() >= kMaxOps) flush();
        LatchConstants latch{};
        if (clut) std::memcpy(latch.clut, clut, sizeof latch.clut);
        latch.flags = (blank ? latch_flag::blank : 0u) | (clut ? latch_flag::clut : 0u);
        latch.yorigin = y_origin;
        latch.scale = scale_;
        latch.height = height_;
        Op op;
        op.kind = kLatch;
        std::memcpy(&op.constants, &latch, sizeof latch);
        op.buffer = buffer;
        op.first_vertex = uint32_t(vertices_.size());
        op.first_plane = uint32_t(planes_.size());
        op.rect = {0, int32_t(first_row * scale_), int32_t(width_ * scale_),
                   int32_t(std::min(last_row + 1, height_) * scale_)};
        ops_.push_back(op);
        batch_open_ = false;
        ++latches_;
    }

    void read_scanout(uint32_t width, uint32_t height, std::vector<uint32_t>& out) override {
        const uint64_t ow = uint64_t(width) * scale_, oh = uint64_t(height) * scale_;
        out.resize(ow * oh);
        const uint64_t wc = uint64_t(std::min(width, width_)) * scale_, hc = uint64_t(std::min(height, height_)) * scale_;
        if (wc == 0 || hc == 0) {
            std::fill(out.begin(), out.end(), 0xFF000000u);
            return;
        }
        flush();
        const uint32_t tw = width_ * scale_;
        contexts_->immediate(
            [&](CommandList& list) {
                list.barrier(scanout_target_, state::render_target, state::copy_source);
                list.copy_texture_to_buffer(readback_, 0, tw * 4, scanout_target_);
                list.barrier(scanout_target_, state::copy_source, state::render_target);
            },
            "Voodoo scan-out read-back");
        const auto* src = static_cast<const uint32_t*>(device_.map(readback_));
        if (ow > wc || oh > hc) std::fill(out.begin(), out.end(), 0xFF000000u);
        if (ow == tw && wc == tw) {
            std::memcpy(out.data(), src, hc * tw * 4);
        } else {
            for (uint64_t y = 0; y < hc; ++y) std::memcpy(&out[y * ow], src + y * tw, wc * 4);
        }
        ++readbacks_;
    }

    // Hands the top-left width x height (Voodoo pixels) of the scan-out
    // target to the presenter: one GPU copy into a slot of the source
    // exchange, submitted without waiting for it.
    void publish_scanout(uint32_t width, uint32_t height, uint64_t sequence, uint64_t bus_time,
                         uint64_t period) override {
        if (exchange_ == nullptr) return;
        const uint32_t w = std::min(width_, width) * scale_, h = std::min(height_, height) * scale_;
        if (w == 0 || h == 0) return;
        if (!exchange_->bound_to(&device_))
            throw std::logic_error("publish_scanout: the source exchange is not bound to the renderer's GPU device");
        flush();
        SourceImage* slot = exchange_->begin_write(w, h);
        try {
            const uint32_t index = publish_index_;
            publish_index_ = (publish_index_ + 1) % kPublishLists;
            contexts_->wait_for(publish_fences_[index], "Voodoo scan-out publication");
            CommandList& list = *publish_lists_[index];
            list.reset();
            // A slot texture made just now is still in the copy-destination state.
            const ResourceStates slot_state = slot->readable ? state::pixel_shader_resource : state::copy_dest;
            const Barrier to_copy[2] = {{scanout_target_, state::render_target, state::copy_source},
                                        {slot->texture, slot_state, state::copy_dest}};
            list.barrier(std::span<const Barrier>(to_copy, slot->readable ? 2 : 1));
            list.copy_texture_region(slot->texture, scanout_target_, {0, 0, int32_t(w), int32_t(h)});
            const Barrier back[2] = {{scanout_target_, state::copy_source, state::render_target},
                                     {slot->texture, state::copy_dest, state::pixel_shader_resource}};
            list.barrier(back);
            list.close();
            device_.execute(list);
            publish_fences_[index] = contexts_->signal();
        } catch (...) {
            exchange_->cancel_write(slot);  // nothing is queued; the slot is free again
            throw;
        }
        slot->readable = true;
        slot->width = w;
        slot->height = h;
        slot->source_width = width;
        slot->source_height = height;
        slot->sequence = sequence;
        slot->bus_time = bus_time;
        slot->period = period;
        exchange_->end_write(slot);
        ++publishes_;
    }
    uint32_t scale() const override { return scale_; }

    std::string statistics() const override {
        std::ostringstream s;
        s << "Vulkan adapter=\"" << device_.info().adapter << "\" scale=" << scale_ << " target=" << width_ * scale_
          << "x" << height_ * scale_ << " triangles=" << triangles_ << " batches=" << batches_ << " flushes=" << flushes_
          << " fastfills=" << fastfills_ << " textures=" << textures_.size() << " texture_bytes=" << texture_bytes_
          << " pipelines=" << pipelines_.size() << " shader_compile_ms=" << shader_compile_ms_
          << " shader_cache_hits=" << shader_cache_hits_ << " readbacks=" << readbacks_ << " publishes=" << publishes_
          << " latches=" << latches_ << " gpu_waits=" << contexts_->gpu_waits() << " lfb_pixels=" << lfb_pixels_
          << " lfb_depth_only_skipped=" << lfb_depth_only_skipped_ << " lfb_outside=" << lfb_outside_
          << " lfb_pipeline_unsupported=" << lfb_pipeline_unsupported_ << " float_depth=" << (float_depth_ ? 1 : 0)
          << " exact=" << (exact_ ? 1 : 0) << " destination_copies=" << destination_copies_
          << " masked_triangles_skipped=" << masked_triangles_skipped_ << " target_recreations=" << target_recreations_
          // Beyond the usual fields: textures that gave their slot up, and placement.
          << " texture_evictions=" << slots_.evictions() << " placed_textures=" << placement_.placed_count()
          << " texture_heaps=" << placement_.live_heaps() << " depth_copies=" << depth_copies_;
        return s.str();
    }

private:
    Rect whole() const { return {0, 0, int32_t(width_ * scale_), int32_t(height_ * scale_)}; }

    // Pipeline key: depth function (always when the test is off), depth
    // writes, colour writes.
    static uint32_t draw_key(uint32_t fbz) {
        const uint32_t func = (fbz & (1u << 4)) ? (fbz >> 5) & 7 : 7;
        return (func << 2) | (fbz & (1u << 10) ? 1u << 5 : 0u) | (fbz & (1u << 9) ? 1u << 6 : 0u);
    }

    // The target pixels a triangle may touch, one pixel wider on the right
    // and bottom, within the op's scissor.
    Rect triangle_box(const Op& op, const GpuVertex* v) const {
        float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
        for (int i = 1; i < 3; ++i) {
            x0 = std::min(x0, v[i].x), x1 = std::max(x1, v[i].x);
            y0 = std::min(y0, v[i].y), y1 = std::max(y1, v[i].y);
        }
        const float ya = y0 * op.constants.ymul + op.constants.yadd, yb = y1 * op.constants.ymul + op.constants.yadd;
        const float s = float(scale_);
        auto clampi = [](double value, int32_t lo, int32_t hi) {
            return int32_t(std::clamp<double>(value, double(lo), double(hi)));
        };
        Rect r;
        r.left = clampi(std::floor(x0 * s), op.rect.left, op.rect.right);
        r.right = clampi(std::ceil(x1 * s) + 1, op.rect.left, op.rect.right);
        r.top = clampi(std::floor(std::min(ya, yb) * s), op.rect.top, op.rect.bottom);
        r.bottom = clampi(std::ceil(std::max(ya, yb) * s) + 1, op.rect.top, op.rect.bottom);
        return r;
    }

    static bool same_batch(const DrawState& a, const DrawState& b) {
        return a.same_registers(b) && a.texture[0].key == b.texture[0].key && a.texture[1].key == b.texture[1].key;
    }

    DrawConstants base_constants() const {
        DrawConstants c{};
        c.scale = scale_;
        c.rt_w = float(width_);
        c.rt_h = float(height_);
        c.two32 = 4294967296.0f;
        c.inv_two32 = 1.0f / 4294967296.0f;
        c.inv_two24 = 1.0f / 16777216.0f;
        c.f256 = 256.0f;
        std::memcpy(c.fog, fog_table_, sizeof c.fog);
        return c;
    }

    DrawConstants constants(const DrawState& s) const {
        DrawConstants c = base_constants();
        c.fbzcp = s.fbzColorPath;
        c.fogmode = s.fogMode;
        c.alphamode = s.alphaMode;
        c.fbzmode = s.fbzMode;
        for (int i = 0; i < 2; ++i) {
            c.texmode[i] = s.textureMode[i];
            c.tlod[i] = s.tLOD[i];
            c.tdetail[i] = s.tDetail[i];
        }
        c.color0 = s.color0;
        c.color1 = s.color1;
        c.fogcolor = s.fogColor;
        c.zacolor = s.zaColor;
        c.chromakey = s.chromaKey;
        c.chromarange = s.chromaRange;
        c.stipple = s.stipple;
        c.yorigin = s.y_origin;
        c.wmask0 = s.texture[0].width_mask;
        c.hmask0 = s.texture[0].height_mask;
        c.wmask1 = s.texture[1].width_mask;
        c.hmask1 = s.texture[1].height_mask;
        return c;
    }

    // Two triangles over [l, r) x [t, b) of the target, with one plane record.
    void quad(Op& op, float l, float t, float r, float b, const TriPlanes& planes) {
        const float index = float(op.plane_count++);
        planes_.push_back(planes);
        const GpuVertex v[6] = {{l, t, index}, {r, t, index}, {l, b, index}, {l, b, index}, {r, t, index}, {r, b, index}};
        vertices_.insert(vertices_.end(), v, v + 6);
        op.vertex_count += 6;
    }

    // Flushes first when `vertices` more would pass the vertex limit (the
    // plane records, at most one per three vertices, then fit too) or when
    // the op list is full.
    void room(uint32_t vertices) {
        if (vertices_.size() + vertices > kMaxVertices || ops_.size() >= kMaxOps) flush();
    }

    Pipeline pipeline(uint32_t key) {
        const auto it = pipelines_.find(key);
        if (it != pipelines_.end()) return it->second;
        PipelineDesc p;
        p.root = root_;
        p.vs = vs_;
        p.ps = ps_;
        p.layout = {{"POSITION", Format::r32g32b32_float, 0}};
        p.vertex_stride = sizeof(GpuVertex);
        p.name = "voodoo pipeline";
        p.depth = depth_format_;
        if ((key & kRawKey) == 0) {
            // Voodoo functions 0 never .. 7 always keep their order.
            p.depth_state = {true, (key & (1u << 5)) != 0, CompareFunc((key >> 2) & 7)};
            if ((key & (1u << 6)) == 0) p.write_mask = 0;
        } else {
            // Raw frame-buffer pixels: no test; colour and depth as the key says.
            p.depth_state = {(key & (1u << 5)) != 0, (key & (1u << 5)) != 0, CompareFunc::always};
            if ((key & (1u << 6)) == 0) p.write_mask = 0;
        }
        const Pipeline made = device_.create_pipeline(p);
        pipelines_.emplace(key, made);
        return made;
    }

    void flush() {
        if (ops_.empty() && !contexts_->uploads_pending) {
            vertices_.clear();
            planes_.clear();
            return;
        }
        FrameContext& c = contexts_->current();
        std::memcpy(c.vertex_memory, vertices_.data(), vertices_.size() * sizeof(GpuVertex));
        // Each op's plane records from a 256-byte boundary on, where its
        // constant buffer view begins.
        plane_offsets_.resize(ops_.size());
        uint64_t plane_end = 0;
        for (size_t i = 0; i < ops_.size(); ++i) {
            const uint64_t at = (plane_end + 255) & ~uint64_t(255);
            plane_offsets_[i] = at;
            if (ops_[i].plane_count == 0) continue;
            const uint64_t bytes = uint64_t(ops_[i].plane_count) * sizeof(TriPlanes);
            std::memcpy(c.plane_memory + at, planes_.data() + ops_[i].first_plane, bytes);
            plane_end = at + bytes;
        }
        for (size_t i = 0; i < ops_.size(); ++i)
            std::memcpy(c.constant_memory + i * kConstantSlot, &ops_[i].constants, sizeof(DrawConstants));
        CommandList& list = *c.draw_list;
        list.reset();
        if (!ops_.empty()) {
            list.set_descriptor_heap(srv_);
            list.set_root_signature(root_);
            list.set_viewport({0, 0, float(width_ * scale_), float(height_ * scale_)});
            int bound = -1;
            for (size_t i = 0; i < ops_.size(); ++i) {
                const Op& op = ops_[i];
                if (op.kind == kLatch) {
                    replay_latch(list, c, op, i);
                    bound = -1;
                    continue;
                }
                if (int(op.buffer) != bound) {
                    list.set_render_target_and_depth(rtv_, op.buffer, dsv_, 0);
                    bound = int(op.buffer);
                }
                list.set_pipeline(pipeline(op.pipeline_key));
                list.set_constant_buffer(0, c.constants, i * kConstantSlot);
                list.set_table(1, op.slot0);
                list.set_table(2, op.slot1);
                list.set_table(3, kDestinationSlot);
                list.set_constant_buffer(4, c.planes, plane_offsets_[i]);
                list.set_table(5, kDepthCopySlot);
                list.set_vertex_buffer(c.vertices, 0, uint32_t(std::max<size_t>(vertices_.size(), 1) * sizeof(GpuVertex)),
                                       sizeof(GpuVertex));
                list.set_scissor(op.rect);
                if (!op.destination_copy && !op.depth_copy) {
                    list.draw(op.vertex_count, 1, op.first_vertex, 0);
                    continue;
                }
                for (uint32_t v = op.first_vertex; v < op.first_vertex + op.vertex_count; v += 3) {
                    const Rect box = triangle_box(op, &vertices_[v]);
                    if (box.left >= box.right || box.top >= box.bottom) continue;
                    Barrier to_copy[4], back[4];
                    size_t n = 0;
                    if (op.destination_copy) {
                        to_copy[n] = {color_[op.buffer], state::render_target, state::copy_source};
                        back[n++] = {color_[op.buffer], state::copy_source, state::render_target};
                        to_copy[n] = {destination_, state::pixel_shader_resource, state::copy_dest};
                        back[n++] = {destination_, state::copy_dest, state::pixel_shader_resource};
                    }
                    if (op.depth_copy) {
                        to_copy[n] = {depth_, state::depth_write, state::copy_source};
                        back[n++] = {depth_, state::copy_source, state::depth_write};
                        to_copy[n] = {depth_copy_, state::pixel_shader_resource, state::copy_dest};
                        back[n++] = {depth_copy_, state::copy_dest, state::pixel_shader_resource};
                    }
                    list.barrier(std::span<const Barrier>(to_copy, n));
                    if (op.destination_copy) list.copy_texture_region(destination_, color_[op.buffer], box);
                    if (op.depth_copy) list.copy_texture_region(depth_copy_, depth_, box);
                    list.barrier(std::span<const Barrier>(back, n));
                    list.draw(3, 1, v, 0);
                    destination_copies_ += op.destination_copy ? 1 : 0;
                    depth_copies_ += op.depth_copy ? 1 : 0;
                }
            }
        }
        list.close();
        // The upload list's copies, then the draws; no wait: the next
        // context is recorded while the GPU works on this one.
        contexts_->submit_current();
        ops_.clear();
        vertices_.clear();
        planes_.clear();
        batch_open_ = false;
        ++flushes_;
    }

    // A latch inside a flush: the colour buffer is read by the scan-out
    // pass into the band of the scan-out target; the main root signature
    // is set again for the draws after it.
    void replay_latch(CommandList& list, const FrameContext& c, const Op& op, size_t index) {
        list.barrier(color_[op.buffer], state::render_target, state::pixel_shader_resource);
        list.set_render_target(rtv_, kScanoutRtv);
        list.set_root_signature(scanout_root_);
        list.set_pipeline(scanout_pipeline_);
        list.set_constant_buffer(0, c.constants, index * kConstantSlot);
        list.set_table(1, color_srv(op.buffer));
        list.set_scissor(op.rect);
        list.draw(3, 1, 0, 0);
        list.barrier(color_[op.buffer], state::pixel_shader_resource, state::render_target);
        list.set_root_signature(root_);
    }

    void destroy_targets() {
        for (Resource& r : color_)
            if (r) device_.destroy(r), r = {};
        if (depth_) device_.destroy(depth_), depth_ = {};
        if (destination_) device_.destroy(destination_), destination_ = {};
        if (scanout_target_) device_.destroy(scanout_target_), scanout_target_ = {};
        if (depth_copy_) device_.destroy(depth_copy_), depth_copy_ = {};
        if (readback_) device_.destroy(readback_), readback_ = {};
    }

    Device& device_;
    uint32_t scale_;
    bool exact_;
    bool float_depth_;
    Format depth_format_;
    uint32_t slot_limit_;
    RootSignature root_;
    ShaderCode vs_, ps_;
    std::map<uint32_t, Pipeline> pipelines_;
    DescriptorHeap rtv_, dsv_, srv_;
    std::unique_ptr<FrameContexts> contexts_;
    Resource default_texture_;
    Resource color_[3]{};
    Resource depth_{}, destination_{}, depth_copy_{};
    Resource readback_{};
    uint32_t width_ = 0, height_ = 0;
    std::vector<GpuVertex> vertices_;
    std::vector<TriPlanes> planes_;
    std::vector<Op> ops_;
    DrawState last_state_;
    bool batch_open_ = false;
    uint32_t fog_table_[64] = {};
    TextureSlots slots_;
    std::unordered_map<uint64_t, GpuTexture> textures_;
    std::vector<uint64_t> plane_offsets_;  // per op of a flush, bytes into the plane upload
    uint64_t triangles_ = 0, batches_ = 0, flushes_ = 0, fastfills_ = 0, texture_bytes_ = 0, readbacks_ = 0;
    uint64_t lfb_pixels_ = 0, lfb_depth_only_skipped_ = 0, lfb_outside_ = 0, lfb_pipeline_unsupported_ = 0;
    uint64_t masked_triangles_skipped_ = 0, destination_copies_ = 0, depth_copies_ = 0;
    uint64_t target_recreations_ = 0, latches_ = 0, shader_cache_hits_ = 0, publishes_ = 0;
    SourceExchange* exchange_ = nullptr;
    double shader_compile_ms_ = 0;
    RootSignature scanout_root_;
    Pipeline scanout_pipeline_;
    Resource scanout_target_{};  // what the video output shows, top row first
    std::unique_ptr<CommandList> publish_lists_[kPublishLists];
    uint64_t publish_fences_[kPublishLists] = {};
    uint32_t publish_index_ = 0;
    // Declared last: destroyed after the textures placed in its heaps.
    TexturePlacement placement_;
};

}  // namespace

DeviceBackendOptions backend_options(unsigned scale, bool exact, bool depth16) {
    DeviceBackendOptions o;
    o.scale = scale;
    o.exact = exact;
    o.float_depth = !depth16;
    o.placed_textures = read_gpu_switches().placed_textures;
    o.shaders = read_voodoo_shader_environment();
    return o;
}

std::unique_ptr<Backend> create_device_backend(Device& device, const DeviceBackendOptions& options) {
    return std::make_unique<DeviceBackend>(device, options);
}

}  // namespace qel::gpu
