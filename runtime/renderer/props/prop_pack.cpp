// Reading a prop pack. Layout (little-endian, no padding): a 16-byte header
// (magic "QELPROP1", version 1 raw RGBA or 2 WebP, model count), then per
// model: name count, 16-byte names, scale, spin, lift, flags, vertex and
// index counts, 32-byte vertices, 32-bit indices, texture width and height,
// then the RGBA pixels (v1) or an encoded size and one WebP picture (v2).
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <webp/decode.h>

#include "runtime/renderer/props/prop_library.h"

namespace qel::props {
namespace {

static_assert(std::endian::native == std::endian::little, "prop packs are read as little-endian");

// A sequential reader that knows how many bytes the file has left, so that
// no block is allocated for data the file cannot hold. Once a read fails the
// reader stays failed, like a stream.
class PackReader {
public:
    PackReader(std::ifstream& in, std::uint64_t size) : in_(in), left_(size) {}

    bool good() const { return good_; }
    std::uint64_t left() const { return good_ ? left_ : 0; }

    bool bytes(void* out, std::uint64_t count) {
        if (!good_ || count > left_) {
            good_ = false;
            left_ = 0;
            return false;
        }
        in_.read(static_cast<char*>(out), std::streamsize(count));
        if (!in_) {
            good_ = false;
            left_ = 0;
            return false;
        }
        left_ -= count;
        return true;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        bytes(&v, 4);
        return v;
    }
    float f32() {
        float v = 0;
        bytes(&v, 4);
        return v;
    }
    // Fails the reader without reading when the file cannot hold `count` bytes.
    bool can_hold(std::uint64_t count) {
        if (count > left()) {
            good_ = false;
            left_ = 0;
        }
        return good_;
    }

private:
    std::ifstream& in_;
    std::uint64_t left_;
    bool good_ = true;
};

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

}  // namespace

const PropModel* PropLibrary::by_name(const std::string& name) const {
    const auto it = name_index_.find(name);
    return it == name_index_.end() ? nullptr : models_[it->second].get();
}

const std::vector<const PropModel*>* PropLibrary::group(const std::string& name) const {
    const auto it = name_groups_.find(name);
    return it == name_groups_.end() ? nullptr : &it->second;
}

const PropModel* PropLibrary::model_of_texture(std::uint32_t texture_id) const {
    if (texture_id < kPropTextureBase) return nullptr;
    const std::uint32_t index = texture_id & 0xFFFFFu;
    return index < models_.size() ? models_[index].get() : nullptr;
}

void PropLibrary::add_model(std::unique_ptr<PropModel> model) {
    const std::size_t index = models_.size();
    for (const std::string& name : model->names) {
        name_index_.emplace(name, index);  // a name already there keeps its first model
        if (model->flags & prop_flags::kPart) name_groups_[name].push_back(model.get());
    }
    models_.push_back(std::move(model));
}

bool PropLibrary::load_pack(const std::string& path, bool clear, std::string* error) {
    using namespace pack_limits;
    if (clear) {
        models_.clear();
        name_index_.clear();
        name_groups_.clear();
    }
    // Only a regular file: a FIFO would hold the open until a writer came.
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = path + " is not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    const std::streamoff end = in.tellg();
    in.seekg(0);
    if (end < 0 || !in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    PackReader r(in, std::uint64_t(end));

    char magic[8] = {};
    r.bytes(magic, 8);
    const std::uint32_t version = r.u32();
    const std::uint32_t model_count = r.u32();
    if (!r.good() || std::memcmp(magic, "QELPROP1", 8) != 0 || (version != 1 && version != 2) ||
        model_count > kMaxModels)
        return fail(error, "not a QELPROP1 pack");

    for (std::uint32_t m = 0; m < model_count; ++m) {
        auto model = std::make_unique<PropModel>();
        const std::uint32_t name_count = r.u32();
        if (!r.good() || name_count < 1 || name_count > kMaxNames) return fail(error, "bad prop record");
        for (std::uint32_t n = 0; n < name_count; ++n) {
            char name[kNameBytes] = {};
            r.bytes(name, kNameBytes);
            model->names.emplace_back(name, strnlen(name, kNameBytes));
        }
        model->scale = r.f32();
        model->spin = r.f32();
        model->lift = r.f32();
        model->flags = r.u32();
        const std::uint32_t vertex_count = r.u32();
        const std::uint32_t index_count = r.u32();
        if (!r.good() || vertex_count < 1 || vertex_count > kMaxVertices || index_count < 1 ||
            index_count > kMaxIndices || index_count % 3 != 0)
            return fail(error, "bad prop mesh");

        // A file cut inside the vertex or index block fails the reader here;
        // the failure is reported when the texture size is read.
        std::vector<float> vertices;
        std::vector<std::uint32_t> indices;
        const std::uint64_t block_bytes = std::uint64_t(vertex_count) * 32 + std::uint64_t(index_count) * 4;
        if (r.can_hold(block_bytes)) {
            vertices.resize(std::size_t(vertex_count) * 8);
            indices.resize(index_count);
            r.bytes(vertices.data(), std::uint64_t(vertex_count) * 32);
            r.bytes(indices.data(), std::uint64_t(index_count) * 4);
            if (r.good()) {
                for (const std::uint32_t index : indices)
                    if (index >= vertex_count) return fail(error, "bad prop index");
            }
        }

        const std::uint32_t width = r.u32();
        const std::uint32_t height = r.u32();
        if (!r.good() || width < 1 || width > kMaxTextureSide || height < 1 || height > kMaxTextureSide)
            return fail(error, "bad prop texture");
        const std::uint64_t raw_bytes = std::uint64_t(width) * height * 4;
        if (version == 1) {
            if (!r.can_hold(raw_bytes)) return fail(error, "truncated prop pack");
            model->pixels.assign(std::size_t(raw_bytes), 0);
            if (!r.bytes(model->pixels.data(), raw_bytes)) return fail(error, "truncated prop pack");
        } else {
            const std::uint32_t encoded_size = r.u32();
            if (!r.good() || encoded_size == 0 || encoded_size > raw_bytes + kWebpSlack)
                return fail(error, "bad prop texture");
            if (!r.can_hold(encoded_size)) return fail(error, "truncated prop pack");
            std::vector<std::uint8_t> encoded(encoded_size);
            if (!r.bytes(encoded.data(), encoded_size)) return fail(error, "truncated prop pack");
            int pic_width = 0;
            int pic_height = 0;
            if (!WebPGetInfo(encoded.data(), encoded.size(), &pic_width, &pic_height) ||
                std::uint32_t(pic_width) != width || std::uint32_t(pic_height) != height)
                return fail(error, "bad prop texture WebP");
            model->pixels.assign(std::size_t(raw_bytes), 0);
            if (!WebPDecodeRGBAInto(encoded.data(), encoded.size(), model->pixels.data(), model->pixels.size(),
                                    int(width * 4)))
                return fail(error, "bad prop texture WebP");
        }
        model->texture_width = width;
        model->texture_height = height;
        build_mesh(*model, vertices, indices, std::uint32_t(models_.size()));
        add_model(std::move(model));
    }
    return true;
}

}  // namespace qel::props
