// PNG pictures through libpng: reading from memory within the program's
// bounds, and the one writer. The decoder's errors come back by longjmp:
// between each setjmp and its jumps lie only this file's plain records, so
// nothing with a destructor is skipped.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/platform/image/picture_files.h"

namespace qel {
namespace {

// The most one ancillary chunk (text, a colour profile) may take once
// inflated: far more than any picture needs, far less than a bomb asks for.
constexpr png_alloc_size_t kChunkMemoryLimit = 8u << 20;

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* at = nullptr;
    std::size_t left = 0;
    bool truncated = false;
    char text[192] = {};

    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void on_read_error(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    if (r->truncated) std::snprintf(r->text, sizeof r->text, "is truncated");
    else std::snprintf(r->text, sizeof r->text, "is damaged (%s)", message);
    png_longjmp(png, 1);
}

// Faults of ancillary chunks (a bad CRC there, an odd colour profile): the
// chunk is dropped and the picture stays whole.
void on_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep data, std::size_t size) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (size > r->left) {
        r->truncated = true;
        png_error(png, "truncated");
    }
    std::memcpy(data, r->at, size);
    r->at += size;
    r->left -= size;
}

bool open_read(PngRead& r, const std::uint8_t* bytes, std::size_t size, PictureFault& fault) {
    r.at = bytes;
    r.left = size;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_read_error, on_warning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
        fault.text = "cannot be decoded (out of memory)";
        return false;
    }
    png_set_read_fn(r.png, &r, read_from_memory);
    png_set_chunk_malloc_max(r.png, kChunkMemoryLimit);
    return true;
}

bool read_header(PngRead& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    return true;
}

bool check_sides(std::uint32_t width, std::uint32_t height, std::uint32_t side_limit, PictureFault& fault) {
    if (width == 0 || height == 0) {
        fault.text = "is damaged (it has no pixels)";
        return false;
    }
    if (width > side_limit || height > side_limit) {
        fault.text = "is larger than " + std::to_string(side_limit) + " pixels a side";
        return false;
    }
    return true;
}

bool header_of(PngRead& r, const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, PictureSize& out,
               PictureFault& fault) {
    if (!png_size(bytes, size, side_limit, out, fault)) return false;
    if (!is_png(bytes, size)) {
        fault.text = "is not a PNG picture";
        return false;
    }
    if (!open_read(r, bytes, size, fault)) return false;
    if (!read_header(r)) {
        fault.text = r.text;
        return false;
    }
    out.width = png_get_image_width(r.png, r.info);
    out.height = png_get_image_height(r.png, r.info);
    return check_sides(out.width, out.height, side_limit, fault);
}

// Every row of every pass, then the chunks up to IEND: a file that ends
// or breaks anywhere fails here.
bool read_rows(PngRead& r, std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const std::size_t stride = std::size_t(width) * 4;
    if (png_get_rowbytes(r.png, r.info) != stride) png_error(r.png, "unexpected row size");
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < height; ++y) png_read_row(r.png, rgba + stride * y, nullptr);
    png_read_end(r.png, nullptr);
    return true;
}

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void on_write_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void write_to_memory(png_structp png, png_bytep data, std::size_t size) {
    auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
    try {
        w->out->insert(w->out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void flush_nothing(png_structp) {}

bool write_rows(PngWrite& w, std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                std::size_t stride, int channels) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w, write_to_memory, flush_nothing);
    png_set_IHDR(w.png, w.info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(w.png, pixels + stride * y);
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

bool is_png(const std::uint8_t* bytes, std::size_t size) {
    return size >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

bool png_size(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, PictureSize& out,
              PictureFault& fault) {
    // The first chunk alone: a file whose header already says a size that
    // is not taken is refused before anything else of it is looked at.
    // Decoding checks the chunk (and the rest) in full.
    if (!is_png(bytes, size)) {
        fault.text = "is not a PNG picture";
        return false;
    }
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               std::uint32_t(bytes[at + 3]);
    };
    if (size < 24) {
        fault.text = "is truncated";
        return false;
    }
    if (be32(8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        fault.text = "is damaged (its first chunk is not a header)";
        return false;
    }
    out = {be32(16), be32(20)};
    return check_sides(out.width, out.height, side_limit, fault);
}

bool decode_png(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, Picture& out,
                PictureFault& fault) {
    PngRead r;
    PictureSize sides;
    if (!header_of(r, bytes, size, side_limit, sides, fault)) return false;
    Picture picture;
    try {
        picture.rgba.assign(std::size_t(sides.width) * sides.height * 4, 0);
    } catch (const std::bad_alloc&) {
        fault.text = "is too large to be held";
        return false;
    }
    if (!read_rows(r, picture.rgba.data(), sides.width, sides.height)) {
        fault.text = r.text;
        return false;
    }
    picture.width = sides.width;
    picture.height = sides.height;
    out = std::move(picture);
    return true;
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                                     std::size_t stride, int channels) {
    std::vector<std::uint8_t> out;
    if (width == 0 || height == 0 || pixels == nullptr || (channels != 3 && channels != 4) ||
        stride < std::size_t(width) * std::size_t(channels) || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        return out;
    PngWrite w;
    w.out = &out;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_write_error, on_warning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info || !write_rows(w, width, height, pixels, stride, channels)) out.clear();
    return out;
}

}  // namespace qel
