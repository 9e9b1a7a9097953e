// Captures, HUD-free test files and the frame dump stream.
#include "runtime/gpu/presenter/presenter_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/image/ppm_image.h"
#include "runtime/platform/process/process_finishers.h"

namespace qel::gpu {
namespace {

// Turns pixels read back from the GPU into files: raw or PPM captures, RGBA test files, and a
// stream of downscaled frames that can be read back. Conversions work on rows that may be padded,
// stepping by row_pitch but writing only the visible bytes. Single files pass an output path guard
// before they are written. The dump stream keeps one open file per FrameDump under its own mutex,
// and a process-wide list lets the dumps still open be closed when the process ends.
void append_text(std::vector<std::uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

// T decides how many bytes the field takes, so callers name it explicitly. The bytes are copied
// because a record's fields need not be aligned.
template <class T>
void put(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // little-endian host
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Does no bounds check; read_frame_dump makes sure a whole header is there before it calls this.
template <class T>
T get(const std::vector<std::uint8_t>& in, std::size_t at) {
    T value;
    std::memcpy(&value, in.data() + at, sizeof(T));
    return value;
}

// The bytes of visible pixels only, which can be less than row_pitch.
std::uint32_t raw_row_bytes(const CapturedPixels& p) {
    return p.width * (p.format == Format::r16g16b16a16_float ? 8 : 4);
}

// Written so that NaN fails the comparison and becomes 0.
float clamp01(double v) { return v > 0 ? float(std::min(v, 1.0)) : 0.0f; }

// Without a guard of the caller's the run's applies.
OutputPathGuard guard_or_run(const OutputPathGuard* guard) { return guard ? *guard : *run_guard(); }

}  // namespace

float half_to_float(std::uint16_t h) {
    const int sign = (h >> 15) ? -1 : 1;
    const int exponent = (h >> 10) & 31;
    const int mantissa = h & 1023;
    // Infinity and NaN become the largest finite half value with their sign, so later arithmetic
    // stays finite.
    if (exponent == 31) return float(sign) * 65504.0f;
    // Zero and subnormal values have no implicit leading bit, unlike the normal values below.
    if (exponent == 0) return float(sign) * std::ldexp(float(mantissa), -24);
    // The implicit bit makes the mantissa an 11-bit integer, hence 25 rather than the bias of 15.
    // For 0x3C00 this is 1024 * 2^-10 = 1.0.
    return float(sign) * std::ldexp(float(mantissa | 1024), exponent - 25);
}

// Applies a plain 1/2.2 power curve, not the piecewise sRGB one: 0.5 becomes 186. Values outside 0
// to 1 are clamped first.
std::uint8_t encode_display_byte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::pow(double(clamp01(v)), 0.45454544) * 255.0));
}

double pq_to_nits(std::uint32_t code) {
    const double e = double(code) / 1023.0;
    const double p = std::pow(e, 1.0 / 78.84375);
    // The clamp keeps the base from going negative, which would make the fractional power below
    // NaN. Code 0 gives 0 nits; code 1023 gives 0.1640625 / 0.1640625 = 1, so 10000 nits.
    const double n = std::max(p - 0.8359375, 0.0) / (18.8515625 - 18.6875 * p);
    return std::pow(n, 1.0 / 0.1593017578125) * 10000.0;
}

void ppm_pixel(const std::uint8_t* px, Format format, OutputFormat output, float paper_white, std::uint8_t rgb[3]) {
    // The floor of 1 nit keeps the divisions below away from zero.
    const float paper = std::max(1.0f, paper_white);
    if (format == Format::r16g16b16a16_float) {
        for (int c = 0; c < 3; ++c) {
            std::uint16_t h;
            std::memcpy(&h, px + 2 * c, 2);
            // In scRGB 1.0 stands for 80 nits, so scaling by 80 / paper puts paper white at full
            // scale. With paper white at 200 nits, 2.5 becomes 1.0 and is written as 255; anything
            // brighter clips.
            rgb[c] = encode_display_byte(half_to_float(h) * (80.0f / paper));
        }
        return;
    }
    if (format == Format::r10g10b10a2_unorm && output == OutputFormat::hdr10) {
        std::uint32_t word;
        std::memcpy(&word, px, 4);
        // Red is in the lowest ten bits, then green, then blue; the two alpha bits are ignored.
        const double r = pq_to_nits(word & 1023), g = pq_to_nits((word >> 10) & 1023), b = pq_to_nits((word >> 20) & 1023);
        // Converts linear light from BT.2020 to BT.709 primaries. Each row sums to about 1, so
        // greys stay grey; colours outside BT.709 can go negative and are clamped below.
        const double out[3] = {1.660491 * r - 0.587641 * g - 0.07285 * b, -0.12455 * r + 1.1329 * g - 0.008349 * b,
                               -0.018151 * r - 0.100579 * g + 1.11873 * b};
        for (int c = 0; c < 3; ++c) rgb[c] = encode_display_byte(clamp01(out[c] / paper));
        return;
    }
    // Copied without conversion, so the bytes must already be in red, green, blue order;
    // in_rgba_order brings b8g8r8a8 pixels into it.
    rgb[0] = px[0];
    rgb[1] = px[1];
    rgb[2] = px[2];
}

bool is_raw_capture_path(const std::string& path) {
    // The comparison is case-sensitive, and a name that is nothing but the extension does not
    // count as raw.
    return path.size() >= 5 && path.compare(path.size() - 4, 4, ".raw") == 0;
}

std::vector<std::uint8_t> capture_file_bytes(const std::string& path, const CapturedPixels& p, OutputFormat output,
                                             float paper_white) {
    if (is_raw_capture_path(path)) {
        std::vector<std::uint8_t> out;
        char header[96];
        const std::uint32_t row = raw_row_bytes(p);
        // The text header gives the width, height, numeric format and tight row size, so a reader
        // can find each row without knowing the GPU's padding.
        std::snprintf(header, sizeof header, "QELBB %u %u %u %u\n", p.width, p.height, unsigned(p.format), row);
        append_text(out, header);
        out.reserve(out.size() + std::size_t(row) * p.height);
        for (std::uint32_t y = 0; y < p.height; ++y) {
            const std::uint8_t* src = p.data + std::size_t(y) * p.row_pitch;
            out.insert(out.end(), src, src + row);
        }
        return out;
    }
    // Any other extension ends up here and is written as PPM, with HDR pixels reduced to display
    // bytes.
    const std::uint32_t texel = bytes_per_texel(p.format);
    return form_ppm(p.width, p.height, [&](std::uint32_t y, std::uint8_t* rgb) {
        const std::uint8_t* src = p.data + std::size_t(y) * p.row_pitch;
        for (std::uint32_t x = 0; x < p.width; ++x, rgb += 3)
            ppm_pixel(src + std::size_t(x) * texel, p.format, output, paper_white, rgb);
    });
}

// Copies four bytes per pixel without looking at the format, so the caller must pass a four-byte
// format in the wanted channel order.
std::vector<std::uint8_t> rgba_file_bytes(const CapturedPixels& p) {
    std::vector<std::uint8_t> out;
    char header[64];
    std::snprintf(header, sizeof header, "QELRGBA %u %u\n", p.width, p.height);
    append_text(out, header);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* src = p.data + std::size_t(y) * p.row_pitch;
        out.insert(out.end(), src, src + std::size_t(p.width) * 4);
    }
    return out;
}

// The result owns nothing: it points either at the caller's original pixels or into storage, which
// must then stay alive and unresized while the result is used.
CapturedPixels in_rgba_order(const CapturedPixels& p, std::vector<std::uint8_t>& storage) {
    if (p.format != Format::b8g8r8a8_unorm) return p;
    const std::uint32_t row = p.width * 4;
    storage.resize(std::size_t(row) * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* src = p.data + std::size_t(y) * p.row_pitch;
        std::uint8_t* dst = storage.data() + std::size_t(y) * row;
        for (std::uint32_t x = 0; x < p.width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    return {storage.data(), p.width, p.height, row, Format::r8g8b8a8_unorm};
}

void words_in_rgba_order(std::vector<std::uint32_t>& words, Format format) {
    if (format != Format::b8g8r8a8_unorm) return;
    // Green and alpha stay in place while the outer two colour bytes trade places: 0xFF102030
    // becomes 0xFF302010.
    for (std::uint32_t& w : words) w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
}

std::string hud_free_file_name(const std::string& capture_path, std::uint64_t frame_number, const char* suffix) {
    return capture_path + "." + std::to_string(frame_number) + suffix;
}

bool write_guarded_file(const std::string& path, const char* role, const OutputPathGuard* guard,
                        const std::vector<std::uint8_t>& bytes, std::string* error) {
    try {
        // The path is checked before anything is written. The check is inside the try block, so a
        // refusal reaches the caller as false with its text, just like a write error.
        guard_or_run(guard).validate_output(path, role);
        write_file_durably(path, bytes.data(), bytes.size());
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

std::vector<std::uint8_t> box_downscale(const CapturedPixels& p, std::uint32_t s, std::uint32_t& w, std::uint32_t& h) {
    s = std::clamp<std::uint32_t>(s, 1, 16);
    // Integer division drops the columns and rows that do not fill a whole block: a width of 1921
    // at scale 2 gives 960.
    w = p.width / s;
    h = p.height / s;
    std::vector<std::uint8_t> out(std::size_t(w) * h * 3, 0);
    if (s > p.width || s > p.height) return out;
    // Rows are read in order and summed per output row, so the picture is
    // walked once, front to back.
    const std::uint32_t area = s * s, half = area / 2;
    // One running sum per output channel. A block holds at most 256 pixels, so a sum is at most
    // 65280 and cannot overflow.
    std::vector<std::uint32_t> sums(std::size_t(w) * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (std::uint32_t j = 0; j < s; ++j) {
            const std::uint8_t* row = p.data + std::size_t(y * s + j) * p.row_pitch;
            std::uint32_t* sum = sums.data();
            for (std::uint32_t x = 0; x < w; ++x, sum += 3)
                for (std::uint32_t i = 0; i < s; ++i, row += 4) {
                    sum[0] += row[0];
                    sum[1] += row[1];
                    sum[2] += row[2];
                }
        }
        std::uint8_t* dst = out.data() + std::size_t(y) * w * 3;
        // Adding half the area rounds to nearest: at scale 2 a sum of 2 gives 1, and a sum of 1
        // gives 0.
        for (std::size_t k = 0; k < sums.size(); ++k) dst[k] = std::uint8_t((sums[k] + half) / area);
    }
    return out;
}

namespace {

// The dumps still open, for a process that ends without destroying its
// presenter (a close that lets a driver compile go): each is closed, its
// stream moved over its target, as the process ends.
// process-wide: the process's end closes the dumps still open, from its one finisher, which takes no argument
std::mutex g_open_dumps_mutex;
// Pointers without ownership: the constructor adds a dump and the destructor removes it, both
// under the mutex.
std::vector<FrameDump*> g_open_dumps;

void close_open_dumps() {
    // Held while the dumps are closed, so a destructor on another thread cannot remove and free
    // one in the middle. The lock order is this mutex first, then a dump's own.
    std::lock_guard lock(g_open_dumps_mutex);
    for (FrameDump* dump : g_open_dumps) dump->close();
}

}  // namespace

FrameDump::FrameDump(const std::string& path, std::uint32_t scale, const OutputPathGuard* guard)
    : scale_(std::clamp<std::uint32_t>(scale, 1, 16)) {
    // Checked before the file is opened, so a refused path never gets as far as creating a
    // DurableFile.
    guard_or_run(guard).validate_output(path, kDumpRole);
    file_ = std::make_unique<DurableFile>(path, DurableFileOptions{});
    // process-wide: the process's end closes the dumps still open, from its one finisher, which takes no argument
    static std::once_flag finisher;
    std::call_once(finisher, [] { at_process_end(&close_open_dumps); });
    std::lock_guard lock(g_open_dumps_mutex);
    // Registration comes last: a constructor that throws earlier leaves no pointer to a dead
    // object in the list.
    g_open_dumps.push_back(this);
}

FrameDump::~FrameDump() {
    {
        // Leaves the list before closing, and the inner scope releases the list's lock first, so a
        // slow commit does not block other dumps.
        std::lock_guard lock(g_open_dumps_mutex);
        g_open_dumps.erase(std::remove(g_open_dumps.begin(), g_open_dumps.end(), this), g_open_dumps.end());
    }
    close();
}

void FrameDump::append(const DumpRecordInfo& info, const CapturedPixels& p) {
    std::lock_guard lock(mutex_);
    // Frames that arrive after close are dropped silently.
    if (!file_) return;
    std::uint32_t w = 0, h = 0;
    pixels_ = box_downscale(p, scale_, w, h);
    // Compared after downscaling, so a change too small to survive the averaging counts as the
    // same picture and is stored without pixels.
    const bool same = pixels_ == previous_;
    std::vector<std::uint8_t> record;
    record.reserve(kDumpRecordHeaderBytes + (same ? 0 : pixels_.size()));
    // The fields from here to identity add up to 38 bytes, and read_frame_dump reads them at fixed
    // offsets. A change of order or width must be made in both places.
    append_text(record, "QELF");
    put<std::uint32_t>(record, info.frame);
    put<double>(record, info.time);
    put<std::uint32_t>(record, info.state);
    put<std::uint32_t>(record, info.field);
    put<std::uint8_t>(record, info.fresh ? 1 : 0);
    put<std::uint8_t>(record, same ? 1 : 0);
    put<std::uint16_t>(record, static_cast<std::uint16_t>(w));
    put<std::uint16_t>(record, static_cast<std::uint16_t>(h));
    put<std::uint64_t>(record, info.identity);
    if (!same) record.insert(record.end(), pixels_.begin(), pixels_.end());
    try {
        file_->sink().write(record.data(), record.size());
        ++records_;
    } catch (const std::exception&) {
        // A failed write is counted rather than thrown, so a full disk does not stop the caller's
        // frames.
        ++write_errors_;
    }
    // Makes this picture the one the next frame is compared with, without copying it.
    std::swap(pixels_, previous_);
}

bool FrameDump::close(std::string* error) {
    std::lock_guard lock(mutex_);
    if (!file_) return true;
    // Taken out of the member before the commit, so even a failed commit leaves the dump closed:
    // later appends do nothing, and a second close returns true.
    std::unique_ptr<DurableFile> file = std::move(file_);
    try {
        file->commit();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

std::vector<DumpRecord> read_frame_dump(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open frame dump " + path.string());
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<DumpRecord> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Must come before the magic and field reads, which do not check bounds themselves.
        if (bytes.size() - at < kDumpRecordHeaderBytes) throw std::runtime_error("truncated frame dump record");
        if (std::memcmp(bytes.data() + at, "QELF", 4) != 0) throw std::runtime_error("frame dump record without its QELF magic");
        DumpRecord r;
        r.frame = get<std::uint32_t>(bytes, at + 4);
        r.time = get<double>(bytes, at + 8);
        r.state = get<std::uint32_t>(bytes, at + 16);
        r.field = get<std::uint32_t>(bytes, at + 20);
        r.fresh = bytes[at + 24] != 0;
        r.same = bytes[at + 25] != 0;
        r.width = get<std::uint16_t>(bytes, at + 26);
        r.height = get<std::uint16_t>(bytes, at + 28);
        r.identity = get<std::uint64_t>(bytes, at + 30);
        at += kDumpRecordHeaderBytes;
        // A repeated frame keeps its pixels empty; its picture is that of the nearest earlier
        // record that has pixels.
        if (!r.same) {
            const std::size_t n = std::size_t(r.width) * r.height * 3;
            // Compares with the bytes left rather than adding to the position, so a large size
            // cannot wrap around.
            if (bytes.size() - at < n) throw std::runtime_error("truncated frame dump record");
            r.pixels.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
            at += n;
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace qel::gpu
