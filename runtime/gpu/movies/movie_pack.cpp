// Movie packs: manifest reading, pack checks, frame reads, WebP and AV1
// decoding and the AV1 picture's colour conversion.
#include "runtime/gpu/movies/movie_pack.h"

#include <dav1d/dav1d.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

#include "runtime/gpu/movies/movie_env.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/own_program.h"
#include "runtime/platform/process/processors.h"

namespace qel::movies {

namespace fs = std::filesystem;

// Paths are UTF-8 in the native narrow form on this platform.

namespace {

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of `p`
// matters. Bytes 10 02 00 00 (hex) give 0x210, or 528. Each byte is widened to unsigned before its
// shift, so a high top byte never lands in a sign bit.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// Unsigned decimal that ends at the first non-digit (no digits: 0); wraps
// like the unsigned type it fills.
template <typename T>
T leading_decimal(const std::string& text, std::size_t from) {
    // For "1200,345678", a start at 0 stops at the comma with 1200, and a start at 5 gives 345678.
    T v = 0;
    for (std::size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = static_cast<T>(v * 10 + static_cast<T>(text[i] - '0'));
    return v;
}

// A manifest lists a few dozen movies in a few kilobytes.
constexpr std::uint64_t kManifestLimit = 1 << 20;

// The error_code overload keeps this from throwing on a file system error: a missing or unreadable
// path simply counts as not regular.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Half the usable processors, between 2 and 12: 3 gives 2, 8 gives 4, 32 gives 12.
int decoder_threads() {
    const unsigned n = usable_processors();
    if (n < 4) return 2;
    return static_cast<int>(std::min(n / 2, 12u));
}

// Horizontal chroma pass of one row, two rows held at a time.
struct ChromaRows {
    std::vector<float> cb[2], cr[2];
    // Source row held in each slot; -1 marks a slot not filled yet.
    long key[2] = {-1, -1};

    // Returns the slot holding chroma row `r`, already stretched to luma width and centred on
    // zero, and computes it only when neither slot has it. The caller asks for rows in rising
    // order, so a picture row and the next one mostly share their pair: luma rows 1 and 2 both
    // blend chroma rows 0 and 1.
    template <typename S>
    int get(long r, const YuvPlanes& p, const std::vector<int>& i0, const std::vector<int>& i1,
            const std::vector<float>& fx, float mid) {
        for (int s = 0; s < 2; ++s)
            if (key[s] == r) return s;
        // Empty slots fill first; after that the lower row gives way. With rows 0 and 1 held, a
        // request for row 2 replaces row 0 and leaves row 1, which the same luma row still needs.
        int slot = key[0] < 0 ? 0 : key[1] < 0 ? 1 : (key[0] < key[1] ? 0 : 1);
        key[slot] = r;
        // Strides count bytes, also for 16-bit samples, so the row offset is added to a byte
        // pointer before the cast to `S`.
        const S* u = reinterpret_cast<const S*>(static_cast<const std::uint8_t*>(p.u) + r * p.uv_stride);
        const S* v = reinterpret_cast<const S*>(static_cast<const std::uint8_t*>(p.v) + r * p.uv_stride);
        std::size_t w = fx.size();
        cb[slot].resize(w);
        cr[slot].resize(w);
        for (std::size_t x = 0; x < w; ++x) {
            float f = fx[x];
            cb[slot][x] = (static_cast<float>(u[i0[x]]) * (1.0f - f) + static_cast<float>(u[i1[x]]) * f) - mid;
            cr[slot][x] = (static_cast<float>(v[i0[x]]) * (1.0f - f) + static_cast<float>(v[i1[x]]) * f) - mid;
        }
        return slot;
    }
};

// Clamps before the cast, because converting an out-of-range float to an integer is undefined. The
// cast truncates; callers add 0.5 first to round to nearest.
std::uint8_t to_byte(float value) {
    if (value < 0.0f) return 0;
    return static_cast<std::uint8_t>(std::min(value, 255.0f));
}

// Converts 4:2:0 planes to RGBA with the full-range BT.709 matrix, taking `S` as the sample type.
// Chroma is interpolated in two steps: `ChromaRows` does the horizontal pass per chroma row, and
// the loop here blends two such rows for each luma row.
template <typename S>
void convert(const YuvPlanes& p, std::uint8_t* dst, std::uint64_t stride) {
    const int w = p.width, h = p.height;
    const int b = p.bit_depth;
    // Full range: code 0 is black and `maxv` is white. At 10 bits `maxv` is 1023, `mid` is 512 and
    // `s` is about 0.249; at 8 bits `s` is 1.
    const float maxv = static_cast<float>((1u << b) - 1u);
    const float s = 255.0f / maxv;
    const float mid = static_cast<float>(1u << (b - 1));
    // Rounded up, so an odd luma size still has chroma for its last column or row: width 5 has 3
    // chroma samples.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<int> i0(w), i1(w);
    std::vector<float> fx(w);
    for (int x = 0; x < w; ++x) {
        // Chroma samples sit midway between two luma samples. Luma x = 1 maps to 0.25, three parts
        // sample 0 and one part sample 1; x = 2 maps to 0.75, the reverse.
        float cx = (static_cast<float>(x) - 0.5f) * 0.5f;
        float x0 = std::floor(cx);
        fx[x] = cx - x0;
        int xi = static_cast<int>(x0);
        // At the edges both neighbours clamp to the same sample. For x = 0 the position is -0.25,
        // so the indices -1 and 0 both become 0 and the weight no longer matters.
        i0[x] = std::clamp(xi, 0, cw - 1);
        i1[x] = std::clamp(xi + 1, 0, cw - 1);
    }
    ChromaRows rows;
    for (int y = 0; y < h; ++y) {
        float cy = (static_cast<float>(y) - 0.5f) * 0.5f;
        float y0 = std::floor(cy);
        float fy = cy - y0;
        int yi = static_cast<int>(y0);
        long r0 = std::clamp(yi, 0, ch - 1), r1 = std::clamp(yi + 1, 0, ch - 1);
        // Both slots must stay valid together until the row is finished. Asking for the lower row
        // first ensures that, as the second call can then only evict a row below it. At the top
        // and bottom edges `r0` may equal `r1`, and both calls return one slot.
        int s0 = rows.get<S>(r0, p, i0, i1, fx, mid);
        int s1 = rows.get<S>(r1, p, i0, i1, fx, mid);
        const S* luma = reinterpret_cast<const S*>(static_cast<const std::uint8_t*>(p.y) + y * p.y_stride);
        std::uint8_t* out = dst + static_cast<std::uint64_t>(y) * stride;
        const float* cb0 = rows.cb[s0].data();
        const float* cb1 = rows.cb[s1].data();
        const float* cr0 = rows.cr[s0].data();
        const float* cr1 = rows.cr[s1].data();
        for (int x = 0; x < w; ++x) {
            float cb = cb0[x] * (1.0f - fy) + cb1[x] * fy;
            float cr = cr0[x] * (1.0f - fy) + cr1[x] * fy;
            float yy = static_cast<float>(luma[x]);
            // With 8-bit input, luma 100 and a centred cr of 20 give 100 + 31.496 + 0.5, stored as
            // red 131.
            out[4 * x + 0] = to_byte((yy + 1.5748f * cr) * s + 0.5f);
            out[4 * x + 1] = to_byte(((yy - 0.187324f * cb) - 0.468124f * cr) * s + 0.5f);
            out[4 * x + 2] = to_byte((yy + 1.8556f * cb) * s + 0.5f);
            out[4 * x + 3] = 255;
        }
    }
}

}  // namespace

// A configured `movie_dir` wins outright; it is not checked here, so a wrong one shows up as a
// failure in `load_enhanced`.
fs::path enhanced_folder(const MovieEnv& env) {
    if (!env.movie_dir.empty()) return fs::path(env.movie_dir);
    return own_program_folder() / "hd_movies";
}

fs::path enhanced_folder() { return enhanced_folder(movie_env()); }

// All or nothing: entries collect in local maps and `set` is written only after every check has
// passed, so a failed load leaves the caller's set as it was. `error` may be null.
bool load_enhanced(const fs::path& folder, EnhancedSet& set, std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error != nullptr) *error = message;
        return false;
    };
    const fs::path manifest = folder / kManifestName;
    if (!is_regular(manifest)) return fail("no Enhanced movies in " + folder.string());
    const FileRead read = read_bounded_file(manifest, kManifestLimit);
    // Only an oversized manifest gets its own message; every other read fault is reported as
    // having no movies.
    if (read.fault == FileReadFault::too_large) return fail(file_read_fault_text(read, manifest, kManifestLimit));
    if (read.fault != FileReadFault::none) return fail("no Enhanced movies in " + folder.string());
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));

    std::map<std::string, std::uint32_t> movies;
    std::map<std::string, std::string> others;
    std::string line;
    while (std::getline(in, line)) {
        // Accepts manifests with CRLF line ends; a kept '\r' would make the format value "1\r" and
        // fail the comparison below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // A movie line has the form movie.NAME=FRAMES,SIZE, where SIZE is the pack's exact length
        // in bytes. One missing pack or one differing size rejects the whole manifest. A repeated
        // name keeps its last entry.
        if (key.size() >= 6 && key.compare(0, 6, "movie.") == 0) {
            std::string name = key.substr(6);
            std::size_t comma = value.find(',');
            if (comma == std::string::npos) return fail("the Enhanced movies manifest is damaged");
            auto frames = leading_decimal<std::uint32_t>(value, 0);
            auto size = leading_decimal<std::uint64_t>(value, comma + 1);
            fs::path pack = folder / fs::path(name + kPackExtension);
            std::error_code ec;
            bool ok = is_regular(pack) && fs::file_size(pack, ec) == size && !ec;
            if (!ok) return fail("an Enhanced movie pack is missing or changed: " + pack.string());
            movies[name] = frames;
        } else {
            others[key] = value;
        }
    }
    // Checked after the loop, so the format line may stand anywhere in the manifest. The value is
    // compared as text and must be exactly "1".
    auto format = others.find("format");
    if (format == others.end() || format->second != "1")
        return fail("the Enhanced movies manifest has an unknown format");
    if (movies.empty()) return fail("the Enhanced movies manifest lists no movies");
    set.folder = folder;
    set.movies = std::move(movies);
    set.other_values = std::move(others);
    return true;
}

// ---- the AV1 decoder state -------------------------------------------------

struct PackReader::Av1State {
    Dav1dContext* context = nullptr;
    // A payload dav1d has not fully accepted yet; its `sz` above zero means it must be sent again
    // before another is read.
    Dav1dData pending{};
    // Index of the picture dav1d will hand out next, or -1 when the position is unknown and
    // decoding must restart at a key frame.
    long next_picture = -1;
    // Index of the next payload to read from the pack. It runs ahead of `next_picture`, since
    // dav1d buffers several frames before it returns one.
    long next_send = 0;
};

PackReader::PackReader() = default;

PackReader::~PackReader() {
    if (av1_) {
        // The pending payload is a separate reference that closing the context does not release.
        drop_pending();
        if (av1_->context != nullptr) dav1d_close(&av1_->context);
    }
}

void PackReader::drop_pending() {
    if (av1_ && av1_->pending.sz > 0) dav1d_data_unref(&av1_->pending);
    if (av1_) av1_->pending = Dav1dData{};
}

// Leaves the context open for another try. With `next_picture` at -1, the next `decode_av1` call
// flushes and starts from a key frame instead of trusting a broken position.
void PackReader::restart_failed() {
    drop_pending();
    if (av1_ && av1_->context != nullptr) dav1d_flush(av1_->context);
    if (av1_) av1_->next_picture = -1;
}

// Puts the reader back into the closed state, so `read` and the decode methods refuse until a
// later `open` succeeds. Returns false so that callers can return its result directly.
bool PackReader::fail_open(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    file_.close();
    offsets_.clear();
    key_flags_.clear();
    open_ = false;
    return false;
}

bool PackReader::open(const fs::path& path, std::string* error) {
    if (file_.is_open()) file_.close();
    file_.clear();
    open_ = false;
    // The dav1d context outlives a change of pack. Forgetting the position forces a flush on the
    // next decode, so pictures of the previous pack cannot be counted as frames of this one.
    if (av1_) av1_->next_picture = -1;
    key_flags_.clear();
    offsets_.clear();
    const std::string shown = path.string();

    // Only a regular file is opened: a FIFO in a pack's place would hold
    // the open until a writer came.
    std::error_code ec;
    // A missing path passes this test and is reported by the open below as "cannot open".
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec)) return fail_open(error, shown + " is not a regular file");
    file_.open(path, std::ios::binary);
    if (!file_) return fail_open(error, "cannot open " + shown);
    const std::uint64_t file_size = fs::file_size(path, ec);
    if (ec) return fail_open(error, "cannot open " + shown);

    std::uint8_t raw[64];
    if (!file_.read(reinterpret_cast<char*>(raw), sizeof raw)) return fail_open(error, "not an Enhanced movie pack: " + shown);
    PackHeader h;
    std::memcpy(h.magic.data(), raw, 8);
    h.version = le32(raw + 8);
    h.frame_count = le32(raw + 12);
    h.width = le32(raw + 16);
    h.height = le32(raw + 20);
    h.codec = le32(raw + 44);
    // Magic and version must agree. Version 1 holds a WebP image per frame, version 2 an AV1
    // stream with key flags.
    const bool v1 = std::memcmp(raw, "QELMOVP1", 8) == 0 && h.version == 1;
    const bool v2 = std::memcmp(raw, "QELMOVP2", 8) == 0 && h.version == 2;
    if ((!v1 && !v2) || h.frame_count < 1 || h.frame_count > kMaxPackFrames || h.width < 1 ||
        h.width > kMaxPackSide || h.height < 1 || h.height > kMaxPackSide)
        return fail_open(error, "not an Enhanced movie pack: " + shown);
    if (v2 && h.codec != kCodecAv1) return fail_open(error, "unknown codec in movie pack: " + shown);

    // Tables and one decoded picture must fit the budget, and the tables the
    // file, before anything is allocated for them.
    const std::uint64_t offset_bytes = 8ull * (h.frame_count + 1ull);
    const std::uint64_t flag_bytes = v2 ? 4ull * h.frame_count : 0;
    const std::uint64_t picture_bytes = 4ull * h.width * h.height;
    if (64 + offset_bytes + flag_bytes > file_size) return fail_open(error, "damaged Enhanced movie pack: " + shown);
    if (offset_bytes + flag_bytes + picture_bytes > budget_)
        return fail_open(error, "Enhanced movie pack too large for memory: " + shown);

    std::vector<std::uint8_t> table(offset_bytes);
    if (!file_.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size())))
        return fail_open(error, "damaged Enhanced movie pack: " + shown);
    offsets_.resize(h.frame_count + 1ull);
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
        offsets_[i] = le64(table.data() + 8 * i);
        // Offsets that never fall keep the size subtraction in `read` from wrapping, and the bound
        // keeps every payload inside the file.
        if ((i > 0 && offsets_[i] < offsets_[i - 1]) || offsets_[i] > file_size)
            return fail_open(error, "damaged Enhanced movie pack: " + shown);
    }
    if (v2) {
        std::vector<std::uint8_t> flags(flag_bytes);
        if (!file_.read(reinterpret_cast<char*>(flags.data()), static_cast<std::streamsize>(flags.size())))
            return fail_open(error, "damaged Enhanced movie pack: " + shown);
        key_flags_.resize(h.frame_count);
        for (std::size_t i = 0; i < key_flags_.size(); ++i) key_flags_[i] = le32(flags.data() + 4 * i);
        // Frame 0 must be a key frame: the backward search in `decode_av1` falls back to it
        // without looking at its flag.
        if ((key_flags_[0] & 1u) == 0) return fail_open(error, "damaged Enhanced movie pack: " + shown);
    }
    header_ = h;
    open_ = true;
    return true;
}

// Reads one frame's raw payload. An empty payload succeeds with an empty `out`; after a failed
// read, the contents of `out` are not usable.
bool PackReader::read(std::uint32_t index, std::vector<std::uint8_t>& out) {
    if (!open_ || index >= header_.frame_count) return false;
    const std::uint64_t size = offsets_[index + 1] - offsets_[index];
    if (size > kMaxFramePayload) return false;
    out.resize(static_cast<std::size_t>(size));
    // An earlier failed read leaves its error flags set, and seeks would keep failing until they
    // are cleared.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offsets_[index]), std::ios::beg);
    if (!file_) return false;
    if (size == 0) return true;
    return static_cast<bool>(file_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)));
}

bool PackReader::decode_rgba(std::uint32_t index, std::uint8_t* dst, std::uint64_t stride) {
    if (!open_) return false;
    if (header_.version == 2) return decode_av1(index, dst, stride);
    if (dst == nullptr || stride < 4ull * header_.width) return false;
    if (!read(index, buffer_) || buffer_.empty()) return false;
    int w = 0, h = 0;
    // The image's own size is compared with the pack header before decoding, because the caller
    // sized `dst` by the header.
    if (!WebPGetInfo(buffer_.data(), buffer_.size(), &w, &h)) return false;
    if (static_cast<std::uint32_t>(w) != header_.width || static_cast<std::uint32_t>(h) != header_.height) return false;
    return WebPDecodeRGBAInto(buffer_.data(), buffer_.size(), dst, stride * header_.height, static_cast<int>(stride)) !=
           nullptr;
}

// Decodes forward from the current position when it can, otherwise from the nearest key frame.
// Pictures are identified purely by counting, which relies on each payload yielding one picture,
// in order.
bool PackReader::decode_av1(std::uint32_t index, std::uint8_t* dst, std::uint64_t stride) {
    if (!open_ || index >= header_.frame_count || header_.version != 2) return false;
    if (dst == nullptr || stride < 4ull * header_.width) return false;
    if (!av1_) av1_ = std::make_unique<Av1State>();
    Av1State& st = *av1_;
    if (st.context == nullptr) {
        Dav1dSettings settings;
        dav1d_default_settings(&settings);
        settings.n_threads = decoder_threads();
        settings.max_frame_delay = 4;
        settings.frame_size_limit = kMaxPackSide * kMaxPackSide;
        if (dav1d_open(&st.context, &settings) < 0) {
            st.context = nullptr;
            return false;
        }
    }

    // Nearest key frame at or before the wanted one.
    long k = 0;
    for (long i = index; i >= 1; --i)
        if (key_flags_[static_cast<std::size_t>(i)] & 1u) {
            k = i;
            break;
        }
    // Restarts when the position is unknown, when a later key frame allows a skip, or when the
    // wanted picture has already gone by. With picture 10 next and keys at 8 and 48, frame 12
    // continues, frame 50 jumps to 48, and frame 9 goes back to 8.
    if (st.next_picture < 0 || k > st.next_picture || st.next_picture > static_cast<long>(index)) {
        drop_pending();
        dav1d_flush(st.context);
        st.next_picture = k;
        st.next_send = k;
    }

    const long frames = static_cast<long>(header_.frame_count);
    auto fail = [&](Dav1dPicture* held) {
        if (held != nullptr) dav1d_picture_unref(held);
        restart_failed();
        return false;
    };
    // EAGAIN is no error here: dav1d is full and the payload stays in `pending` until a picture
    // has been taken out.
    auto send_pending = [&]() {
        int r = dav1d_send_data(st.context, &st.pending);
        return r >= 0 || r == DAV1D_ERR(EAGAIN);
    };

    while (true) {
        int idle = 0;
        Dav1dPicture picture;
        while (true) {
            if (st.pending.sz > 0) {
                if (!send_pending()) return fail(nullptr);
            } else if (st.next_send < frames) {
                if (!read(static_cast<std::uint32_t>(st.next_send), buffer_)) return fail(nullptr);
                std::uint8_t* data = dav1d_data_create(&st.pending, buffer_.size());
                if (data == nullptr) {
                    st.pending = Dav1dData{};
                    return fail(nullptr);
                }
                if (!buffer_.empty()) std::memcpy(data, buffer_.data(), buffer_.size());
                // Advanced before the send, as the payload now lives in `pending`; a refused send
                // retries it from there without reading it again.
                ++st.next_send;
                ++frames_sent_;
                if (!send_pending()) return fail(nullptr);
            }
            std::memset(&picture, 0, sizeof picture);
            int r = dav1d_get_picture(st.context, &picture);
            if (r >= 0) break;
            if (r != DAV1D_ERR(EAGAIN)) return fail(nullptr);
            // While input remains, EAGAIN only means dav1d wants more data. Once all is sent the
            // calls drain its buffered frames, and the idle count stops a stream that ends short
            // from looping forever.
            if (st.pending.sz > 0 || st.next_send < frames) continue;
            if (++idle > 64) return fail(nullptr);
        }
        // Pictures between the starting point and the wanted one are needed only as references, so
        // they are dropped without conversion.
        if (st.next_picture != static_cast<long>(index)) {
            dav1d_picture_unref(&picture);
            ++st.next_picture;
            continue;
        }
        // The converter reads half-size chroma planes and writes width x height pixels to `dst`,
        // so any other layout or size must be turned away first.
        if (picture.p.w != static_cast<int>(header_.width) || picture.p.h != static_cast<int>(header_.height) ||
            picture.p.layout != DAV1D_PIXEL_LAYOUT_I420)
            return fail(&picture);
        YuvPlanes planes;
        planes.y = picture.data[0];
        planes.u = picture.data[1];
        planes.v = picture.data[2];
        planes.y_stride = picture.stride[0];
        planes.uv_stride = picture.stride[1];
        planes.width = picture.p.w;
        planes.height = picture.p.h;
        planes.bit_depth = picture.p.bpc;
        // The planes point into dav1d's picture, so the conversion has to finish before the unref.
        convert_yuv420_to_rgba(planes, dst, stride);
        dav1d_picture_unref(&picture);
        ++st.next_picture;
        return true;
    }
}

void convert_yuv420_to_rgba(const YuvPlanes& picture, std::uint8_t* dst, std::uint64_t stride) {
    // Outside these limits `dst` stays untouched and no error is reported. A depth below 1 would
    // make the shift for the chroma midpoint negative.
    if (picture.width <= 0 || picture.height <= 0 || picture.bit_depth < 1 || picture.bit_depth > 16) return;
    if (picture.bit_depth <= 8)
        convert<std::uint8_t>(picture, dst, stride);
    else
        convert<std::uint16_t>(picture, dst, stride);
}

}  // namespace qel::movies
