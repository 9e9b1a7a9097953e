/*
 * Reads JPEG sizes and pixels through libjpeg-turbo, whose failures arrive as C callbacks. The
 * callbacks write the reason into the shared error record and jump back to the setjmp in whichever
 * routine started the decoder; that routine destroys the decoder and returns false, and the public
 * functions turn the text into an exception. No exception is therefore thrown through the
 * library's own frames. When decoding, the size and colour checks sit between reading the header
 * and starting to decompress, before any pixel is produced.
 */
#include "runtime/gpu/post/presets/lut_jpeg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace qel::post::presets {
namespace {

constexpr long kDecoderMemoryLimit = 256l << 20;
constexpr int kScanLimit = 256;
// Eight warnings are tolerated; the ninth refuses the file.
constexpr int kWarningLimit = 8;

// The decoder's errors come back here by longjmp: only this file's plain
// records lie between the jump and its target, so nothing is left undone.
struct Errors {
    // Must stay the first member: errors_of casts the library's pointer to it back to the whole
    // record.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char text[JMSG_LENGTH_MAX + 64];
    int warnings;
};

Errors& errors_of(j_common_ptr c) { return *reinterpret_cast<Errors*>(c->err); }

// `text` holds at most one %u, the value.
[[noreturn]] void fail_with(j_common_ptr c, const char* text, unsigned value = 0) {
    Errors& e = errors_of(c);
    std::snprintf(e.text, sizeof e.text, text, value);
    std::longjmp(e.back, 1);
}

[[noreturn]] void on_error(j_common_ptr c) {
    char message[JMSG_LENGTH_MAX] = {};
    (*c->err->format_message)(c, message);
    Errors& e = errors_of(c);
    std::snprintf(e.text, sizeof e.text, "is damaged (%s)", message);
    std::longjmp(e.back, 1);
}

// Level -1 is a warning: a truncated file, or data the decoder has to
// guess over.
void on_message(j_common_ptr c, int level) {
    if (level >= 0) return;
    // Refused at the first sign, whatever the count, because the library would otherwise carry on
    // with an end marker of its own and fill in the rest.
    if (c->err->msg_code == JWRN_JPEG_EOF) fail_with(c, "is truncated");
    if (++errors_of(c).warnings > kWarningLimit) on_error(c);
}

void on_progress(j_common_ptr c) {
    if (!c->is_decompressor) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kScanLimit)
        fail_with(c, "is damaged (it has more than %u scans)", unsigned(kScanLimit));
}

// Decodes into `out`; false with `errors.text` set when the file is
// refused. Holds no object with a destructor between setjmp and the jumps.
bool decode(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, LutImage& out, Errors& errors) {
    jpeg_decompress_struct d;
    std::memset(&d, 0, sizeof d);
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_error;
    errors.manager.emit_message = on_message;
    errors.warnings = 0;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = on_progress;
    // setjmp returns 0 when first called; a jump from a callback returns here with 1. It has to be
    // armed before the first library call that can fail.
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    // Memory limit, progress hook and source are set after creation, which builds the memory
    // manager and clears the other fields of the struct.
    d.mem->max_memory_to_use = kDecoderMemoryLimit;
    d.progress = &progress;
    jpeg_mem_src(&d, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    if (d.image_width == 0 || d.image_height == 0) fail_with(reinterpret_cast<j_common_ptr>(&d), "is damaged (it has no pixels)");
    if (d.image_width > side_limit || d.image_height > side_limit)
        fail_with(reinterpret_cast<j_common_ptr>(&d), "is larger than %u pixels a side", side_limit);
    if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK)
        fail_with(reinterpret_cast<j_common_ptr>(&d),
                  "is a CMYK JPEG, which is not read (save it as an RGB JPEG or a PNG)");
    // The library expands grey and YCbCr to this layout itself and writes 255 as alpha.
    d.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&d);
    const std::size_t stride = std::size_t(d.output_width) * 4;
    // An allocation failure is caught on the spot, so the decoder is destroyed here too. The pixel
    // vector belongs to the caller, so a later jump skips no destructor of it.
    try {
        out.rgba.assign(stride * d.output_height, 0);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&d);
        std::snprintf(errors.text, sizeof errors.text, "is too large to be held");
        return false;
    }
    out.width = d.output_width;
    out.height = d.output_height;
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.rgba.data() + stride * d.output_scanline;
        if (jpeg_read_scanlines(&d, &row, 1) != 1) fail_with(reinterpret_cast<j_common_ptr>(&d), "is truncated");
    }
    // Reads on to the end-of-image marker, so a file cut off just after its last row is still
    // refused.
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

bool read_size(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width, std::uint32_t& height,
               Errors& errors) {
    jpeg_decompress_struct d;
    std::memset(&d, 0, sizeof d);
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_error;
    errors.manager.emit_message = on_message;
    errors.warnings = 0;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    d.mem->max_memory_to_use = kDecoderMemoryLimit;
    jpeg_mem_src(&d, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    // Raw header values: neither zero sides nor a side limit is tested here.
    width = d.image_width;
    height = d.image_height;
    jpeg_destroy_decompress(&d);
    return true;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> jpeg_size(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t w = 0, h = 0;
    Errors errors{};
    if (!read_size(bytes.data(), bytes.size(), w, h, errors)) throw LutFormatError(errors.text);
    return {w, h};
}

LutImage decode_jpeg(const std::vector<std::uint8_t>& bytes, std::uint32_t side_limit) {
    LutImage out;
    Errors errors{};
    if (!decode(bytes.data(), bytes.size(), side_limit, out, errors)) throw LutFormatError(errors.text);
    return out;
}

}  // namespace qel::post::presets
