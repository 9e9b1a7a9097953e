// CHD hunk codecs over zlib, liblzma, libzstd and libFLAC, and the huff codec.
#include "runtime/import/chd/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/import/chd/chd_huffman.h"

namespace qel::import::chd {

namespace {

// Turns one compressed block into exactly one hunk of bytes, with one HunkCodec class per
// compression scheme behind make_codec. Each decode call stands alone: it restarts the decoding
// state, works on the whole block and refuses a result that is not hunk_bytes long. Library
// contexts stay in the object so that the next block can reuse them. Faults in the data are thrown
// as std::runtime_error with text such as "its zlib data is invalid", to which a caller can add
// the hunk.
[[noreturn]] void bad(const char* codec, const std::string& what) {
    throw std::runtime_error(std::string("its ") + codec + " data " + what);
}

class ZlibCodec final : public HunkCodec {
public:
    ZlibCodec() {
        // Negative window bits select raw deflate with a 32 KiB window, so no zlib header or
        // checksum is expected.
        if (inflateInit2(&z_, -15) != Z_OK) throw std::runtime_error("cannot set up the zlib decoder");
    }
    ~ZlibCodec() override { inflateEnd(&z_); }

    void decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t hunk_bytes) override {
        // The reset keeps the allocated window but clears total_out, which the length check below
        // relies on, and any error left by an earlier block.
        inflateReset(&z_);
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = uInt(in_size);
        z_.next_out = out;
        z_.avail_out = uInt(hunk_bytes);
        // Input and output are both complete, so Z_FINISH asks for the whole stream in one call
        // and any result but Z_STREAM_END is a failure.
        const int rc = inflate(&z_, Z_FINISH);
        if (rc == Z_STREAM_END) {
            if (z_.total_out != hunk_bytes)
                bad("zlib", "gives " + std::to_string(z_.total_out) + " bytes, not the hunk's " + std::to_string(hunk_bytes));
            return;  // input after the end of the deflate stream is ignored
        }
        if (rc == Z_DATA_ERROR) bad("zlib", std::string("is invalid (") + (z_.msg ? z_.msg : "bad deflate data") + ")");
        if (z_.avail_out == 0) bad("zlib", "holds more than the hunk's " + std::to_string(hunk_bytes) + " bytes");
        bad("zlib", "ends before its deflate stream is complete");
    }

private:
    z_stream z_{};
};

class LzmaCodec final : public HunkCodec {
public:
    explicit LzmaCodec(std::uint32_t hunk_bytes) : dict_(lzma_dictionary_size(hunk_bytes)) {}
    ~LzmaCodec() override { lzma_end(&strm_); }

    void decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t hunk_bytes) override {
        // A bare LZMA1 stream carries neither its properties nor its size, so the decoder must be
        // told the dictionary size, lc, lp and pb that the encoder used.
        lzma_options_lzma opt{};
        opt.dict_size = dict_;
        opt.lc = 3;
        opt.lp = 0;
        opt.pb = 2;
        // With the uncompressed size given, decoding can end once hunk_bytes are out; the flag
        // lets a stream carry an end marker as well.
        opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(opt, std::uint64_t(hunk_bytes));
        const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        // Setting up the decoder again on the same strm_ starts a new stream and zeroes total_out;
        // liblzma can reuse the memory it holds.
        if (lzma_raw_decoder(&strm_, filters) != LZMA_OK) throw std::runtime_error("cannot set up the lzma decoder");
        strm_.next_in = in;
        strm_.avail_in = in_size;
        strm_.next_out = out;
        strm_.avail_out = hunk_bytes;
        const lzma_ret rc = lzma_code(&strm_, LZMA_FINISH);
        if (rc == LZMA_STREAM_END && strm_.total_out == hunk_bytes) return;
        if (rc == LZMA_STREAM_END)
            bad("lzma", "gives " + std::to_string(strm_.total_out) + " bytes, not the hunk's " + std::to_string(hunk_bytes));
        if (rc == LZMA_DATA_ERROR) bad("lzma", "is invalid");
        if (rc == LZMA_BUF_ERROR || rc == LZMA_OK)
            bad("lzma", "ends after " + std::to_string(strm_.total_out) + " of the hunk's " + std::to_string(hunk_bytes) + " bytes");
        if (rc == LZMA_MEM_ERROR) throw std::runtime_error("out of memory in the lzma decoder");
        bad("lzma", "cannot be decoded (liblzma error " + std::to_string(int(rc)) + ")");
    }

private:
    std::uint32_t dict_;
    lzma_stream strm_ = LZMA_STREAM_INIT;
};

class ZstdCodec final : public HunkCodec {
public:
    ZstdCodec() : ctx_(ZSTD_createDCtx()) {
        if (!ctx_) throw std::runtime_error("cannot set up the zstd decoder");
    }
    ~ZstdCodec() override { ZSTD_freeDCtx(ctx_); }

    void decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t hunk_bytes) override {
        // The result is a byte count or an error code in the same type, so ZSTD_isError must look
        // at it before the length is compared.
        const std::size_t n = ZSTD_decompressDCtx(ctx_, out, hunk_bytes, in, in_size);
        if (ZSTD_isError(n)) bad("zstd", std::string("is invalid (") + ZSTD_getErrorName(n) + ")");
        if (n != hunk_bytes) bad("zstd", "gives " + std::to_string(n) + " bytes, not the hunk's " + std::to_string(hunk_bytes));
    }

private:
    ZSTD_DCtx* ctx_;
};

// FLAC frames after a marker byte for the sample byte order. libFLAC wants a
// stream, so each hunk is fed behind a synthesised STREAMINFO header whose
// block size is taken from the first frame.
class FlacCodec final : public HunkCodec {
public:
    FlacCodec() : dec_(FLAC__stream_decoder_new()) {
        if (!dec_) throw std::runtime_error("cannot set up the flac decoder");
        // The synthesised header holds no real MD5 digest to check against.
        FLAC__stream_decoder_set_md5_checking(dec_, false);
        // libFLAC keeps `this` for the callbacks, so the object must stay at one address for its
        // lifetime. The null arguments are the optional seek, tell, length, end-of-file and
        // metadata callbacks.
        if (FLAC__stream_decoder_init_stream(dec_, &read_cb, nullptr, nullptr, nullptr, nullptr, &write_cb, nullptr,
                                             &error_cb, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            FLAC__stream_decoder_delete(dec_);
            throw std::runtime_error("cannot set up the flac decoder");
        }
    }
    ~FlacCodec() override {
        FLAC__stream_decoder_finish(dec_);
        FLAC__stream_decoder_delete(dec_);
    }

    void decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t hunk_bytes) override {
        if (hunk_bytes % 4 != 0) bad("flac", "cannot fill a hunk of " + std::to_string(hunk_bytes) + " bytes, which is not a multiple of 4");
        if (in_size < 1) bad("flac", "is empty");
        if (in[0] != 'L' && in[0] != 'B') {
            char b[8];
            std::snprintf(b, sizeof b, "0x%02x", in[0]);
            bad("flac", std::string("starts with byte ") + b + ", not L or B");
        }
        big_endian_ = in[0] == 'B';
        const unsigned block = first_block_size(in + 1, in_size - 1);
        static const std::uint8_t head[22] = {0x66, 0x4C, 0x61, 0x43, 0x80, 0x00, 0x00, 0x22, 0, 0, 0, 0,
                                              0,    0,    0,    0,    0,    0,    0x0A, 0xC4, 0x42, 0xF0};
        std::memcpy(prefix_, head, sizeof head);
        std::memset(prefix_ + 22, 0, 20);
        // The block size goes in twice, big-endian, as the header's minimum and maximum: 1176 is
        // 0x0498 and gives 04 98 04 98.
        prefix_[8] = prefix_[10] = std::uint8_t(block >> 8);
        prefix_[9] = prefix_[11] = std::uint8_t(block);
        prefix_pos_ = 0;
        in_ = in + 1;
        in_size_ = in_size - 1;
        in_pos_ = 0;
        out_ = out;
        pairs_needed_ = hunk_bytes / 4;
        pairs_done_ = 0;
        error_.clear();
        // The reset makes libFLAC look for a stream header again, so prefix_pos_ and the input
        // fields must be back at their start before the first process call reads through read_cb.
        if (!FLAC__stream_decoder_reset(dec_)) throw std::runtime_error("cannot reset the flac decoder");
        while (pairs_done_ < pairs_needed_) {
            const bool ok = FLAC__stream_decoder_process_single(dec_);
            // error_ is looked at first because a callback's own message says more than libFLAC's
            // state after an abort.
            if (!error_.empty()) bad("flac", error_);
            if (!ok) bad("flac", std::string("is invalid (") + FLAC__stream_decoder_get_resolved_state_string(dec_) + ")");
            if (FLAC__stream_decoder_get_state(dec_) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
        }
        if (pairs_done_ != pairs_needed_)
            bad("flac", "ends after " + std::to_string(pairs_done_) + " of the hunk's " + std::to_string(pairs_needed_) + " sample pairs");
    }

private:
    // The block size that a frame header states (the frame's third byte and
    // the optional size field after the coded frame number).
    static unsigned first_block_size(const std::uint8_t* f, std::size_t n) {
        // The mask leaves out the low bit, the blocking strategy, so frames of fixed and of
        // variable block size both pass.
        if (n < 6 || f[0] != 0xFF || (f[1] & 0xFE) != 0xF8) bad("flac", "does not start with a frame header");
        const unsigned code = f[2] >> 4;
        if (code == 1) return 192;
        // Codes 2 to 5 double from 576, so 5 gives 576 << 3 = 4608; codes 8 to 15 double from 256,
        // so 12 gives 256 << 4 = 4096.
        if (code >= 2 && code <= 5) return 576u << (code - 2);
        if (code >= 8) return 256u << (code - 8);
        if (code == 0) bad("flac", "states a reserved block size in its first frame header");
        // Codes 6 and 7 put the size after the frame number, which is coded like UTF-8: the
        // leading ones of its first byte tell how many more bytes follow. A lead of 0xC4 has one
        // more, so the size is at 5 + 1 = 6.
        const std::uint8_t lead = f[4];
        std::size_t extra;
        if ((lead & 0x80) == 0) extra = 0;
        else if ((lead & 0xE0) == 0xC0) extra = 1;
        else if ((lead & 0xF0) == 0xE0) extra = 2;
        else if ((lead & 0xF8) == 0xF0) extra = 3;
        else if ((lead & 0xFC) == 0xF8) extra = 4;
        else if ((lead & 0xFE) == 0xFC) extra = 5;
        else if (lead == 0xFE) extra = 6;
        else bad("flac", "has a badly coded frame number in its first frame header");
        const std::size_t at = 5 + extra;
        // Both forms store the size less one. With code 7, the bytes 04 97 give 0x0497 + 1 = 1176.
        if (code == 6) {
            if (at >= n) bad("flac", "ends inside its first frame header");
            return unsigned(f[at]) + 1;
        }
        if (at + 1 >= n) bad("flac", "ends inside its first frame header");
        return (unsigned(f[at]) << 8 | f[at + 1]) + 1;
    }

    // Serves libFLAC first from prefix_ and then from the hunk's input; one call may take bytes
    // from both. A short count is normal, and the stream ends only when neither has bytes left.
    static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self) {
        auto* c = static_cast<FlacCodec*>(self);
        std::size_t want = *bytes, got = 0;
        if (c->prefix_pos_ < sizeof c->prefix_) {
            const std::size_t k = std::min(want, sizeof c->prefix_ - c->prefix_pos_);
            std::memcpy(buffer, c->prefix_ + c->prefix_pos_, k);
            c->prefix_pos_ += k;
            got += k;
        }
        if (got < want && c->in_pos_ < c->in_size_) {
            const std::size_t k = std::min(want - got, c->in_size_ - c->in_pos_);
            std::memcpy(buffer + got, c->in_ + c->in_pos_, k);
            c->in_pos_ += k;
            got += k;
        }
        *bytes = got;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* self) {
        auto* c = static_cast<FlacCodec*>(self);
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            c->error_ = "has a frame of " + std::to_string(frame->header.channels) + " channels of " +
                        std::to_string(frame->header.bits_per_sample) + "-bit samples, not 2 of 16";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const std::size_t n = frame->header.blocksize;
        // pairs_done_ never exceeds pairs_needed_, so the subtraction cannot wrap, and a frame
        // that is too long is refused before it writes past the hunk.
        if (n > c->pairs_needed_ - c->pairs_done_) {
            c->error_ = "holds more than the hunk's " + std::to_string(c->pairs_needed_) + " sample pairs";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        std::uint8_t* o = c->out_ + c->pairs_done_ * 4;
        const FLAC__int32* l = buffer[0];
        const FLAC__int32* r = buffer[1];
        // buffer holds one array of 32-bit values per channel, interleaved here as left, right.
        // The sample 0x1234 becomes 12 34 after marker B and 34 12 after L.
        if (c->big_endian_) {
            for (std::size_t i = 0; i < n; ++i, o += 4) {
                o[0] = std::uint8_t(l[i] >> 8), o[1] = std::uint8_t(l[i]);
                o[2] = std::uint8_t(r[i] >> 8), o[3] = std::uint8_t(r[i]);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i, o += 4) {
                o[0] = std::uint8_t(l[i]), o[1] = std::uint8_t(l[i] >> 8);
                o[2] = std::uint8_t(r[i]), o[3] = std::uint8_t(r[i] >> 8);
            }
        }
        c->pairs_done_ += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self) {
        auto* c = static_cast<FlacCodec*>(self);
        if (c->error_.empty()) c->error_ = std::string("is invalid (") + FLAC__StreamDecoderErrorStatusString[status] + ")";
    }

    FLAC__StreamDecoder* dec_;
    std::uint8_t prefix_[42] = {};
    std::size_t prefix_pos_ = 0;
    const std::uint8_t* in_ = nullptr;
    std::size_t in_size_ = 0, in_pos_ = 0;
    std::uint8_t* out_ = nullptr;
    std::size_t pairs_needed_ = 0, pairs_done_ = 0;
    bool big_endian_ = false;
    std::string error_;
};

// The format's own codec: a small code sends the lengths of a 256-symbol
// code, which then codes every byte of the hunk.
class HuffCodec final : public HunkCodec {
public:
    void decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t hunk_bytes) override {
        BitReader bits(in, in_size);
        try {
            decode_bits(bits, out, hunk_bytes);
        } catch (const BitStreamEnd&) {
            bad("huff", "ends before the hunk is complete");
        } catch (const std::runtime_error& e) {
            bad("huff", e.what());
        }
        // The block must end in the byte that holds the last code bit.
        const std::uint64_t used = (bits.position() + 7) / 8;
        if (used != in_size)
            bad("huff", "is " + std::to_string(in_size) + " bytes long but its bit stream ends after " + std::to_string(used));
    }

private:
    using Fail = std::runtime_error;

    void decode_bits(BitReader& bits, std::uint8_t* out, std::size_t hunk_bytes) {
        std::uint8_t small_lengths[24] = {};
        small_lengths[0] = std::uint8_t(bits.read(3));
        // The 3 bits after symbol 0's length say how many symbols are skipped and stay at length
        // 0. A value of 2 starts the list at symbol 3; a length of 7 ends it early, with the rest
        // at 0.
        for (unsigned i = unsigned(bits.read(3)) + 1; i < 24; ++i) {
            const unsigned v = unsigned(bits.read(3));
            if (v == 7) break;
            small_lengths[i] = std::uint8_t(v);
        }
        try {
            small_.build(small_lengths, 24, 6);
        } catch (const std::exception& e) {
            throw Fail(std::string("has an unusable length code (") + e.what() + ")");
        }
        std::uint8_t lengths[256];
        unsigned n = 0;
        std::uint8_t last = 0;
        while (n < 256) {
            // A symbol s above 0 gives the length s - 1, so 1 marks a byte value without a code
            // and 10 means a 9-bit code. Symbol 0 repeats the last length, which is 0 when none
            // came before.
            const unsigned s = small_.decode(bits);
            if (s != 0) {
                if (s - 1 > 16) throw Fail("gives a byte a code length of " + std::to_string(s - 1) + ", longer than 16");
                last = std::uint8_t(s - 1);
                lengths[n++] = last;
                continue;
            }
            const unsigned c = unsigned(bits.read(3));
            // Three bits give runs of 2 to 8; the value 7 adds 8 more bits for runs from 9, so 7
            // followed by 20 is a run of 29.
            const unsigned count = c < 7 ? c + 2 : 9 + unsigned(bits.read(8));
            if (count > 256 - n) throw Fail("has a run of code lengths that goes past the 256 byte values");
            std::memset(lengths + n, last, count);
            n += count;
        }
        try {
            main_.build(lengths, 256, 16);
        } catch (const std::exception& e) {
            throw Fail(std::string("has an unusable byte code (") + e.what() + ")");
        }
        for (std::size_t k = 0; k < hunk_bytes; ++k) out[k] = std::uint8_t(main_.decode(bits));
    }

    HuffmanCode small_;
    HuffmanCode main_;
};

}  // namespace

// Must accept the same tags as make_codec: parse_header uses it to refuse a file before any hunk
// is read.
bool codec_supported(std::uint32_t tag) {
    return tag == codec_tag::zlib || tag == codec_tag::lzma || tag == codec_tag::zstd || tag == codec_tag::flac ||
           tag == codec_tag::huff;
}

std::string tag_text(std::uint32_t tag) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(tag >> shift);
        // One byte outside printable ASCII turns the whole tag into hex: 0x7A6C6962 reads zlib,
        // while 0x00000001 stays a number.
        if (c < 0x20 || c > 0x7E) {
            char b[16];
            std::snprintf(b, sizeof b, "0x%08x", tag);
            return b;
        }
        s += c;
    }
    return s;
}

// Picks the smallest size of the form 2 << i or 3 << i that holds a hunk, from 4096 up to 64 MiB.
// For 19584 bytes, 2 << 13 = 16384 is too small and 3 << 13 = 24576 is taken.
std::uint32_t lzma_dictionary_size(std::uint32_t hunk_bytes) {
    if (hunk_bytes >= (1u << 26)) return 1u << 26;
    for (unsigned i = 11; i <= 30; ++i) {
        if ((2u << i) >= hunk_bytes) return 2u << i;
        if ((3u << i) >= hunk_bytes) return 3u << i;
    }
    return 1u << 26;
}

// LZMA alone needs the hunk size at construction, for its dictionary; the others get it with each
// decode call.
std::unique_ptr<HunkCodec> make_codec(std::uint32_t tag, std::uint32_t hunk_bytes) {
    if (tag == codec_tag::zlib) return std::make_unique<ZlibCodec>();
    if (tag == codec_tag::lzma) return std::make_unique<LzmaCodec>(hunk_bytes);
    if (tag == codec_tag::zstd) return std::make_unique<ZstdCodec>();
    if (tag == codec_tag::flac) return std::make_unique<FlacCodec>();
    if (tag == codec_tag::huff) return std::make_unique<HuffCodec>();
    throw std::invalid_argument("no decoder for codec " + tag_text(tag));
}

}  // namespace qel::import::chd
