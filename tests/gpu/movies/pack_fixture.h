// Movie packs built at test time: WebP frames with libwebp's encoder, AV1
// frames with libaom's encoder from small synthetic picture sequences, and
// the pack and manifest files around them.
#pragma once

#include <aom/aom_encoder.h>
#include <aom/aomcx.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::movies::fixture {

// Builds movie packs in memory and writes them to disk. Pictures from pattern_rgba or flat_yuv go
// through webp_lossless or encode_av1, the payloads gather in a Frames, and pack_bytes lays them
// out behind a header and tables. encode_av1 fills in the key flags itself; for WebP or hand-made
// frames the list may stay short, since pack_bytes writes 0 for flags that are missing.
// write_manifest comes last, because it reads the finished packs back.
struct Frames {
    std::vector<std::vector<std::uint8_t>> payloads;
    std::vector<std::uint32_t> key_flags;
};

// Stores v with its lowest byte first, so 0x01020304 becomes 04 03 02 01. It overwrites four bytes
// that must already exist, while push32 and push64 append.
inline void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void push32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void push64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The bytes of a pack: header, offset table, key-frame table (version 2), payloads.
inline std::vector<std::uint8_t> pack_bytes(int version, std::uint32_t width, std::uint32_t height, const Frames& f) {
    std::vector<std::uint8_t> out(64, 0);
    std::memcpy(out.data(), version == 1 ? "QELMOVP1" : "QELMOVP2", 8);
    put32(out, 8, static_cast<std::uint32_t>(version));
    put32(out, 12, static_cast<std::uint32_t>(f.payloads.size()));
    put32(out, 16, width);
    put32(out, 20, height);
    if (version == 2) put32(out, 44, 0x31305641);
    // Payloads start behind the tables: with two frames in version 2 that is 64 + 8 * 3 + 4 * 2 =
    // 96. Version 1 has no flag table, so that part is 0.
    std::uint64_t at = 64 + 8 * (f.payloads.size() + 1) + (version == 2 ? 4 * f.payloads.size() : 0);
    for (const auto& p : f.payloads) {
        push64(out, at);
        at += p.size();
    }
    // The extra entry marks the end of the last payload, so a frame's size is the next offset
    // minus its own. Payloads of 3 and 2 bytes give 96, 99, 101.
    push64(out, at);
    if (version == 2)
        for (std::size_t i = 0; i < f.payloads.size(); ++i) push32(out, i < f.key_flags.size() ? f.key_flags[i] : 0);
    for (const auto& p : f.payloads) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

// Binary mode keeps line endings as given, which the manifest test with mixed endings depends on.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A picture whose every pixel tells its frame and place apart.
inline std::vector<std::uint8_t> pattern_rgba(int w, int h, int frame) {
    std::vector<std::uint8_t> px(4ull * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[4ull * (y * w + x)];
            p[0] = static_cast<std::uint8_t>(x * 7 + frame * 31);
            p[1] = static_cast<std::uint8_t>(y * 5 + frame * 17);
            p[2] = static_cast<std::uint8_t>(frame * 40 + 3);
            // Alpha stays between 252 and 255. It must not reach 0, because libwebp's lossless
            // encoder may by default change the colour of fully transparent pixels.
            p[3] = static_cast<std::uint8_t>(255 - (x + y) % 4);
        }
    return px;
}

inline std::vector<std::uint8_t> webp_lossless(const std::vector<std::uint8_t>& rgba, int w, int h) {
    std::uint8_t* data = nullptr;
    std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, 4 * w, &data);
    if (size == 0) throw std::runtime_error("WebP encode failed");
    // The encoder allocates the buffer, so it is copied and then released with WebPFree.
    std::vector<std::uint8_t> out(data, data + size);
    WebPFree(data);
    return out;
}

// Lossy WebP at the given quality (for benchmarks).
inline std::vector<std::uint8_t> webp_lossy(const std::vector<std::uint8_t>& rgba, int w, int h, float quality) {
    std::uint8_t* data = nullptr;
    std::size_t size = WebPEncodeRGBA(rgba.data(), w, h, 4 * w, quality, &data);
    if (size == 0) throw std::runtime_error("WebP encode failed");
    std::vector<std::uint8_t> out(data, data + size);
    WebPFree(data);
    return out;
}

// One YUV picture to encode: plane samples as 16-bit values whatever the depth.
struct YuvFrame {
    std::vector<std::uint16_t> y, u, v;  // y: w*h; u, v: cw*ch (4:2:0) or w*h (4:4:4)
};

// Chroma sizes round up for odd pictures: w = 5 gives 3 columns. The neutral chroma value depends
// on the depth, 128 at 8 bits and 512 at 10.
inline YuvFrame flat_yuv(int w, int h, unsigned y, unsigned u, unsigned v, bool i444 = false) {
    const int cw = i444 ? w : (w + 1) / 2, ch = i444 ? h : (h + 1) / 2;
    YuvFrame f;
    f.y.assign(static_cast<std::size_t>(w) * h, static_cast<std::uint16_t>(y));
    f.u.assign(static_cast<std::size_t>(cw) * ch, static_cast<std::uint16_t>(u));
    f.v.assign(static_cast<std::size_t>(cw) * ch, static_cast<std::uint16_t>(v));
    return f;
}

struct Av1Options {
    int bit_depth = 8;
    bool i444 = false;
    bool lossless = true;
    std::vector<int> key_frames = {0};  // frames forced to be key frames
    int speed = 9;
};

// Encodes the pictures, one temporal unit per frame.
inline Frames encode_av1(const std::vector<YuvFrame>& pictures, int w, int h, const Av1Options& o) {
    aom_codec_iface_t* iface = aom_codec_av1_cx();
    aom_codec_enc_cfg_t cfg;
    if (aom_codec_enc_config_default(iface, &cfg, AOM_USAGE_REALTIME) != AOM_CODEC_OK)
        throw std::runtime_error("aom config");
    cfg.g_w = static_cast<unsigned>(w);
    cfg.g_h = static_cast<unsigned>(h);
    cfg.g_timebase.num = 1;
    cfg.g_timebase.den = 30;
    // Without look-ahead the encoder hands back each frame right after it was passed in. The check
    // for a missing frame below relies on that.
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 2;
    // The encoder places no key frames of its own accord; after the first frame they come only
    // from the force flag set below.
    cfg.kf_mode = AOM_KF_DISABLED;
    cfg.rc_end_usage = AOM_Q;
    cfg.g_profile = o.i444 ? 1 : 0;
    cfg.g_bit_depth = o.bit_depth > 8 ? AOM_BITS_10 : AOM_BITS_8;
    cfg.g_input_bit_depth = static_cast<unsigned>(o.bit_depth);
    aom_codec_ctx_t codec;
    const aom_codec_flags_t flags = o.bit_depth > 8 ? AOM_CODEC_USE_HIGHBITDEPTH : 0;
    if (aom_codec_enc_init(&codec, iface, &cfg, flags) != AOM_CODEC_OK) throw std::runtime_error("aom init");
    aom_codec_control(&codec, AOME_SET_CPUUSED, o.speed);
    if (o.lossless) aom_codec_control(&codec, AV1E_SET_LOSSLESS, 1u);
    else aom_codec_control(&codec, AOME_SET_CQ_LEVEL, 30u);

    const bool high = o.bit_depth > 8;
    aom_img_fmt_t fmt = o.i444 ? AOM_IMG_FMT_I444 : AOM_IMG_FMT_I420;
    // With this bit the image holds 16-bit samples, and fill must write them through a 16-bit
    // pointer.
    if (high) fmt = static_cast<aom_img_fmt_t>(fmt | AOM_IMG_FMT_HIGHBITDEPTH);
    aom_image_t img;
    if (aom_img_alloc(&img, fmt, static_cast<unsigned>(w), static_cast<unsigned>(h), 16) == nullptr)
        throw std::runtime_error("aom image");
    img.bit_depth = static_cast<unsigned>(o.bit_depth);

    Frames out;
    // Joins the frame packets of one encode call into one payload. got starts false for each
    // picture, so the first packet opens a new entry and sets the key flag, and later ones are
    // appended.
    auto collect = [&](bool& got) {
        const aom_codec_cx_pkt_t* pkt;
        aom_codec_iter_t iter = nullptr;
        while ((pkt = aom_codec_get_cx_data(&codec, &iter)) != nullptr) {
            if (pkt->kind != AOM_CODEC_CX_FRAME_PKT) continue;
            const auto* b = static_cast<const std::uint8_t*>(pkt->data.frame.buf);
            if (!got) {
                out.payloads.emplace_back();
                out.key_flags.push_back((pkt->data.frame.flags & AOM_FRAME_IS_KEY) ? 1u : 0u);
                got = true;
            }
            out.payloads.back().insert(out.payloads.back().end(), b, b + pkt->data.frame.sz);
        }
    };
    const int cw = o.i444 ? w : (w + 1) / 2, ch = o.i444 ? h : (h + 1) / 2;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const YuvFrame& f = pictures[i];
        auto fill = [&](int plane, const std::vector<std::uint16_t>& src, int pw, int ph) {
            for (int y = 0; y < ph; ++y) {
                // The stride is in bytes and may exceed the row's samples because of the
                // alignment, so rows are written one at a time.
                std::uint8_t* row = img.planes[plane] + static_cast<std::ptrdiff_t>(y) * img.stride[plane];
                for (int x = 0; x < pw; ++x) {
                    const std::uint16_t s = src[static_cast<std::size_t>(y) * pw + x];
                    if (high) reinterpret_cast<std::uint16_t*>(row)[x] = s;
                    else row[x] = static_cast<std::uint8_t>(s);
                }
            }
        };
        fill(0, f.y, w, h);
        fill(1, f.u, cw, ch);
        fill(2, f.v, cw, ch);
        aom_enc_frame_flags_t ef = 0;
        for (int k : o.key_frames)
            if (k == static_cast<int>(i)) ef |= AOM_EFLAG_FORCE_KF;
        // The index serves as the time stamp, which has to rise from frame to frame; each frame
        // lasts one tick of 1/30 second.
        if (aom_codec_encode(&codec, &img, static_cast<aom_codec_pts_t>(i), 1, ef) != AOM_CODEC_OK)
            throw std::runtime_error("aom encode");
        bool got = false;
        collect(got);
        if (!got) throw std::runtime_error("aom gave no frame");
    }
    aom_img_free(&img);
    aom_codec_destroy(&codec);
    return out;
}

// A movie folder with a manifest naming each pack with its frame count and size.
inline void write_manifest(const std::filesystem::path& folder, const std::vector<std::string>& names,
                           const std::string& extra = "") {
    // extra goes in ahead of the movie lines and must end its own lines with a line break.
    std::string text = "format=1\n" + extra;
    for (const auto& n : names) {
        const auto path = folder / (n + ".qelmv");
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> head(16);
        in.read(reinterpret_cast<char*>(head.data()), 16);
        // The frame count sits in bytes 12 to 15, lowest first. The cast on the top byte avoids
        // shifting into the sign bit of an int.
        const std::uint32_t frames = head[12] | head[13] << 8 | head[14] << 16 | static_cast<std::uint32_t>(head[15]) << 24;
        text += "movie." + n + "=" + std::to_string(frames) + "," + std::to_string(std::filesystem::file_size(path)) + "\n";
    }
    write_text(folder / "enhanced.ini", text);
}

}  // namespace qel::movies::fixture
