// CHD hunk codecs: raw deflate (zlib), bare LZMA1 (lzma), Zstandard (zstd),
// FLAC on 16-bit stereo samples (flac) and the format's own static Huffman
// codec (huff). Each turns one stored block into exactly one hunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qel::import::chd {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

namespace codec_tag {
inline constexpr std::uint32_t zlib = fourcc("zlib");
inline constexpr std::uint32_t lzma = fourcc("lzma");
inline constexpr std::uint32_t zstd = fourcc("zstd");
inline constexpr std::uint32_t flac = fourcc("flac");
inline constexpr std::uint32_t huff = fourcc("huff");
}  // namespace codec_tag

// Whether a header's codec tag is one this reader decodes.
bool codec_supported(std::uint32_t tag);
// A tag as its four characters when they are printable, else as 0x%08x.
std::string tag_text(std::uint32_t tag);

// One codec's decoder. Not shared between threads; it keeps its library
// contexts from one hunk to the next.
class HunkCodec {
public:
    virtual ~HunkCodec() = default;
    // Decodes `in` into exactly `hunk_bytes` bytes at `out`; throws
    // std::runtime_error saying what is wrong with the data.
    virtual void decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t hunk_bytes) = 0;
};

// The decoder of a supported tag (throws std::invalid_argument otherwise).
std::unique_ptr<HunkCodec> make_codec(std::uint32_t tag, std::uint32_t hunk_bytes);

// The LZMA dictionary size that the format's encoder uses for a hunk size.
std::uint32_t lzma_dictionary_size(std::uint32_t hunk_bytes);

}  // namespace qel::import::chd
