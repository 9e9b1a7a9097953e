// JPEG pictures, baseline and progressive, Huffman- or arithmetic-coded,
// through libjpeg-turbo, within the program's bounds: the sides checked from
// the frame header before any pixel is decoded, a decoder memory limit that
// also bounds a progressive picture's coefficients, at most 256 scans, and a
// file the decoder finds truncated or damaged anywhere refused. The decoder's
// errors come back by longjmp: only this file's plain records lie between
// the jump and its target, so nothing is left undone.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "runtime/platform/image/picture_files.h"

namespace qel {
namespace {

constexpr long kDecoderMemoryLimit = 256l << 20;
constexpr int kScanLimit = 256;
constexpr int kWarningLimit = 8;
// The bytes an arithmetic-coded scan may run short of its rows: what the
// decoder reads ahead of the rows it decodes, and the zero bytes an encoder
// leaves off the end of its last row.
constexpr double kArithmeticShortfallLimit = 16;

struct Errors {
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
// guess over. A picture is taken whole or not at all: only stray bytes
// between markers (which many cameras write) are passed over, a few times.
void on_message(j_common_ptr c, int level) {
    if (level >= 0) return;
    if (c->err->msg_code == JWRN_JPEG_EOF) fail_with(c, "is truncated");
    if (c->err->msg_code != JWRN_EXTRANEOUS_DATA || ++errors_of(c).warnings > kWarningLimit) on_error(c);
}

// The decoder's progress through the file: where the scan being decoded
// began, and whether its data was found ending early.
struct Progress {
    jpeg_progress_mgr manager;
    std::size_t file_size;
    int scan;
    std::size_t scan_start;
    bool scan_checked;
};

bool restart_marker(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// A Huffman-coded scan whose data ends before its last row is a warning of
// the decoder's. An arithmetic-coded scan may end at a marker before its
// decoding does (the coding leaves the zero bytes off its end, and the
// decoder puts zeros in their place), so a frame that claims more rows than
// its scan holds decodes without a word: the decoder's read of the marker
// before the scan's last rows, more than a few bytes' worth of them at the
// rate the scan's rows took so far, is taken as a scan cut short. (A picture
// whose last rows are one flat colour can code them into nothing but such
// zeros: those are refused too, as no reader can tell them from a cut file.)
void check_arithmetic_scan(j_decompress_ptr d, Progress& p) {
    const std::size_t at = p.file_size - d->src->bytes_in_buffer;
    if (d->input_scan_number != p.scan || d->input_iMCU_row == 0) {
        p.scan = d->input_scan_number;
        p.scan_start = at;
        p.scan_checked = false;
    }
    if (p.scan_checked || d->unread_marker == 0 || restart_marker(d->unread_marker)) return;
    if (d->input_iMCU_row == 0 || d->input_iMCU_row >= d->total_iMCU_rows) return;
    p.scan_checked = true;
    const double rows_left = double(d->total_iMCU_rows - d->input_iMCU_row);
    const double bytes_per_row = double(at - p.scan_start) / double(d->input_iMCU_row);
    if (rows_left * bytes_per_row <= kArithmeticShortfallLimit) return;
    const unsigned row_height = unsigned(d->max_v_samp_factor) * unsigned(DCTSIZE);
    const unsigned rows = d->input_iMCU_row * row_height;
    Errors& e = errors_of(reinterpret_cast<j_common_ptr>(d));
    std::snprintf(e.text, sizeof e.text, "is truncated (the data of its scan %d ends at row %u of its %u rows)",
                  d->input_scan_number, rows < d->image_height ? rows : d->image_height, d->image_height);
    std::longjmp(e.back, 1);
}

void on_progress(j_common_ptr c) {
    if (!c->is_decompressor) return;
    const auto d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kScanLimit) fail_with(c, "is damaged (it has more than %u scans)", unsigned(kScanLimit));
    if (d->arith_code) check_arithmetic_scan(d, *reinterpret_cast<Progress*>(d->progress));
}

struct JpegRead {
    jpeg_decompress_struct d;
    Progress progress;
    Errors errors;
    bool created = false;
    JpegRead() {
        std::memset(&d, 0, sizeof d);
        std::memset(&progress, 0, sizeof progress);
        std::memset(&errors, 0, sizeof errors);
    }
    ~JpegRead() {
        if (created) jpeg_destroy_decompress(&d);
    }
    j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&d); }
};

// Reads the header and checks the sides and the colour space.
bool read_header(JpegRead& r, const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit) {
    r.d.err = jpeg_std_error(&r.errors.manager);
    r.errors.manager.error_exit = on_error;
    r.errors.manager.emit_message = on_message;
    r.progress.manager.progress_monitor = on_progress;
    r.progress.file_size = size;
    r.progress.scan = -1;
    if (setjmp(r.errors.back)) return false;
    jpeg_create_decompress(&r.d);
    r.created = true;
    r.d.mem->max_memory_to_use = kDecoderMemoryLimit;
    r.d.progress = &r.progress.manager;
    jpeg_mem_src(&r.d, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&r.d, TRUE);
    if (r.d.image_width == 0 || r.d.image_height == 0) fail_with(r.common(), "is damaged (it has no pixels)");
    if (r.d.image_width > side_limit || r.d.image_height > side_limit)
        fail_with(r.common(), "is larger than %u pixels a side", side_limit);
    if (r.d.jpeg_color_space == JCS_CMYK || r.d.jpeg_color_space == JCS_YCCK)
        fail_with(r.common(), "is a CMYK JPEG, which is not read (save it as an RGB JPEG or a PNG)");
    return true;
}

bool start(JpegRead& r) {
    if (setjmp(r.errors.back)) return false;
    r.d.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&r.d);
    return true;
}

bool read_rows(JpegRead& r, std::uint8_t* rgba) {
    if (setjmp(r.errors.back)) return false;
    const std::size_t stride = std::size_t(r.d.output_width) * 4;
    while (r.d.output_scanline < r.d.output_height) {
        JSAMPROW row = rgba + stride * r.d.output_scanline;
        if (jpeg_read_scanlines(&r.d, &row, 1) != 1) fail_with(r.common(), "is truncated");
    }
    jpeg_finish_decompress(&r.d);
    return true;
}

}  // namespace

bool is_jpeg(const std::uint8_t* bytes, std::size_t size) {
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool jpeg_size(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, PictureSize& out,
               PictureFault& fault) {
    if (!is_jpeg(bytes, size)) {
        fault.text = "is not a JPEG picture";
        return false;
    }
    JpegRead r;
    if (!read_header(r, bytes, size, side_limit)) {
        fault.text = r.errors.text;
        return false;
    }
    out = {r.d.image_width, r.d.image_height};
    return true;
}

bool decode_jpeg(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, Picture& out,
                 PictureFault& fault) {
    if (!is_jpeg(bytes, size)) {
        fault.text = "is not a JPEG picture";
        return false;
    }
    JpegRead r;
    if (!read_header(r, bytes, size, side_limit) || !start(r)) {
        fault.text = r.errors.text;
        return false;
    }
    Picture picture;
    try {
        picture.rgba.assign(std::size_t(r.d.output_width) * r.d.output_height * 4, 0);
    } catch (const std::bad_alloc&) {
        fault.text = "is too large to be held";
        return false;
    }
    if (!read_rows(r, picture.rgba.data())) {
        fault.text = r.errors.text;
        return false;
    }
    picture.width = r.d.output_width;
    picture.height = r.d.output_height;
    out = std::move(picture);
    return true;
}

bool decode_png_or_jpeg(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, Picture& out,
                        PictureFault& fault) {
    if (is_png(bytes, size)) return decode_png(bytes, size, side_limit, out, fault);
    if (is_jpeg(bytes, size)) return decode_jpeg(bytes, size, side_limit, out, fault);
    fault.text = "is not a PNG or JPEG picture";
    return false;
}

}  // namespace qel
