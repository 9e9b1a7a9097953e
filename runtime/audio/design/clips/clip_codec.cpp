// Raw Opus container index, parallel event clip decoding and bed streams.
#include "runtime/audio/design/clips/clip_codec.h"

#include <opus/opus.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "runtime/platform/process/processors.h"

namespace qel {
namespace {

// Turns compressed sound into 16-bit samples at 48 kHz along two paths. Event clips go through
// decode_vorbis_jobs, where the calling thread and its helpers claim jobs from one shared counter
// and each job fills its own presized vector completely or fails the load. Bed clips go through
// BedStream, which decodes a packet or block on demand into a ring and wraps to the clip's start
// at its length, so a caller can keep asking for higher frame numbers.
constexpr int kRate = 48000;
constexpr int kMaxPacketFrames = 5760;  // 120 ms

std::uint16_t le16(unsigned char const* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(unsigned char const* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Counts here are samples, not frames. A stereo clip of 48000 frames with pre_skip 312 gives count
// 96000, l 624 and m 96624, so 50 packets of 960 frames (96000 samples) are refused before a
// decoder is made, while 51 are enough.
bool decode_opus_job(VorbisJob& job, std::string& error) {
    OpusIndex index;
    if (!index.parse(job.data) || index.channels != job.channels) {
        error = "bad Opus clip";
        return false;
    }
    std::uint64_t count = job.pcm->size();
    std::uint64_t l = static_cast<std::uint64_t>(job.channels) * index.pre_skip;
    std::uint64_t m = count + l;
    if (static_cast<std::uint64_t>(index.frame_size) * index.offsets.size() * job.channels < m) {
        error = "Opus clip decodes short";
        return false;
    }
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(kRate, static_cast<int>(job.channels), &err);
    if (!dec || err != OPUS_OK) {
        if (dec) opus_decoder_destroy(dec);
        error = "cannot create an Opus decoder";
        return false;
    }
    // One buffer serves all packets because parse accepts only packets of one common length.
    std::vector<opus_int16> buf(static_cast<std::size_t>(index.frame_size) * job.channels);
    auto const* bytes = reinterpret_cast<unsigned char const*>(job.data.data());
    std::uint64_t o = 0;
    for (std::size_t k = 0; k < index.offsets.size() && o < m; ++k) {
        int g = opus_decode(dec, bytes + index.offsets[k], index.sizes[k], buf.data(),
                            static_cast<int>(index.frame_size), 0);
        if (g < 1) {
            opus_decoder_destroy(dec);
            error = "Opus packet does not decode";
            return false;
        }
        std::uint64_t n = static_cast<std::uint64_t>(g) * job.channels;
        for (std::uint64_t i = 0; i < n; ++i, ++o) {
            // o counts the pre-skip samples too, so the window from l to m drops the front as well
            // as whatever the last packet holds past the clip's end.
            if (o >= l && o < m) (*job.pcm)[o - l] = buf[i];
        }
    }
    opus_decoder_destroy(dec);
    if (o < m) {
        error = "Opus clip decodes short";
        return false;
    }
    // Swapping with an empty string gives the compressed bytes back at once, where clear() may
    // keep the capacity.
    std::string().swap(job.data);
    return true;
}

bool decode_ogg_job(VorbisJob& job, std::string& error) {
    int err = 0;
    stb_vorbis* v = stb_vorbis_open_memory(reinterpret_cast<unsigned char const*>(job.data.data()),
                                           static_cast<int>(job.data.size()), &err, nullptr);
    if (!v) {
        error = "bad Ogg Vorbis clip (stb_vorbis error " + std::to_string(err) + ")";
        return false;
    }
    stb_vorbis_info info = stb_vorbis_get_info(v);
    if (static_cast<std::uint32_t>(info.channels) != job.channels || info.sample_rate != 48000) {
        stb_vorbis_close(v);
        error = "Ogg Vorbis clip has the wrong channel count or rate";
        return false;
    }
    std::uint64_t count = job.pcm->size();
    std::uint64_t written = 0;
    while (written < count) {
        // The library takes its room in samples but returns frames per channel, hence the
        // multiplication when written advances. The cap keeps the request within an int.
        std::uint64_t room = std::min<std::uint64_t>(count - written, 1048576);
        int frames = stb_vorbis_get_samples_short_interleaved(v, info.channels, job.pcm->data() + written,
                                                               static_cast<int>(room));
        if (frames <= 0) break;
        written += static_cast<std::uint64_t>(frames) * job.channels;
    }
    stb_vorbis_close(v);
    if (written < count) {
        error = "Ogg Vorbis clip decodes short (" + std::to_string(written) + " of " + std::to_string(count) +
                " samples)";
        return false;
    }
    std::string().swap(job.data);
    return true;
}

}  // namespace

// Layout: pre_skip and channels as 16-bit and the packet count as 32-bit little-endian values,
// then for each packet a 16-bit length and its bytes. Call it on a fresh index, since packets are
// appended to the vectors and frame_size is taken from the first packet only while it is still 0.
bool OpusIndex::parse(std::string const& bytes) {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    std::size_t size = bytes.size();
    if (size < 8) return false;
    pre_skip = le16(p);
    channels = le16(p + 2);
    std::uint32_t packets = le32(p + 4);
    if (channels != 1 && channels != 2) return false;
    if (packets < 1 || packets > 16777216u) return false;
    // Every packet takes at least 3 bytes, so a count the container cannot hold
    // is refused before anything is reserved.
    if (packets > (size - 8) / 3) return false;
    offsets.reserve(packets);
    sizes.reserve(packets);
    std::size_t pos = 8;
    for (std::uint32_t k = 0; k < packets; ++k) {
        // pos never passes size, so the subtraction cannot wrap, and the next check may take off 2
        // more only because this one has passed.
        if (size - pos < 2) return false;
        std::uint16_t len = le16(p + pos);
        if (len == 0 || size - pos - 2 < len) return false;
        int n = opus_packet_get_nb_samples(p + pos + 2, len, kRate);
        if (n < 1) return false;
        // One common length lets opus_seek find a packet by division instead of summing durations.
        if (frame_size == 0) {
            frame_size = static_cast<std::uint32_t>(n);
        } else if (frame_size != static_cast<std::uint32_t>(n)) {
            return false;
        }
        offsets.push_back(static_cast<std::uint32_t>(pos + 2));
        sizes.push_back(len);
        pos += 2 + len;
    }
    // Bytes left over after the last packet make the container invalid.
    return pos == size;
}

bool decode_vorbis_jobs(std::vector<VorbisJob>& jobs, std::string& error) {
    return decode_vorbis_jobs(jobs, error, usable_processors());
}

bool decode_vorbis_jobs(std::vector<VorbisJob>& jobs, std::string& error, unsigned hardware_threads) {
    // The largest compressed clips start first, so a long one is not left running alone at the
    // end. Reordering is harmless to the results because each job carries its own target pointer.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](VorbisJob const& a, VorbisJob const& b) { return a.data.size() > b.data.size(); });
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> next{0};
    std::mutex error_mutex;
    auto fail = [&](std::string const& text) {
        std::lock_guard lock(error_mutex);
        // Only the first failure writes the text; the lock keeps two failing workers from touching
        // the string together.
        if (!failed.exchange(true)) error = text;
    };
    auto worker = [&] {
        while (!failed.load()) {
            // fetch_add hands each index to exactly one worker, so jobs need no lock as long as no
            // two share a target vector. A failure stops new claims, but jobs already running go
            // on to their end.
            std::size_t i = next.fetch_add(1);
            if (i >= jobs.size()) return;
            std::string text;
            bool ok = jobs[i].opus ? decode_opus_job(jobs[i], text) : decode_ogg_job(jobs[i], text);
            if (!ok) fail(text);
        }
    };
    // The caller counts as one of the t threads: 8 hardware threads and 3 jobs give t = 3, so two
    // helpers are started. With 0 or 1 the caller does all the work.
    std::size_t t = std::min<std::size_t>(hardware_threads, jobs.size());
    std::vector<std::thread> threads;
    if (t >= 2) {
        threads.reserve(t - 1);
        for (std::size_t k = 0; k + 1 < t; ++k) {
            try {
                threads.emplace_back(worker);
            } catch (std::system_error const&) {
                // The threads already started and this one finish the work.
                break;
            }
        }
    }
    worker();
    // The workers hold references to this function's locals, so they must all end before it
    // returns.
    for (std::thread& th : threads) th.join();
    return !failed.load();
}

// A length of 0 is raised to 1, as the modulo here would otherwise divide by zero. position_ is
// computed from length_, which works because length_ is declared first.
BedStream::BedStream(BedClip const& clip, std::uint64_t start_frame)
    : length_(clip.frames ? clip.frames : 1), position_(start_frame % length_), ring_(kRingFrames * 2, 0) {
    if (clip.opus) {
        // Sharing ownership of the bytes and the index keeps them alive for an Opus stream even if
        // the clip goes away.
        data_ = clip.data;
        opus_ = clip.opus;
        int err = 0;
        decoder_ = opus_decoder_create(kRate, 2, &err);
        if (err != OPUS_OK && decoder_) {
            opus_decoder_destroy(decoder_);
            decoder_ = nullptr;
        }
        scratch_.resize(kMaxPacketFrames * 2);
        opus_seek(position_);
    } else if (clip.data) {
        int err = 0;
        vorbis_ = stb_vorbis_open_memory(reinterpret_cast<unsigned char const*>(clip.data->data()),
                                         static_cast<int>(clip.data->size()), &err, nullptr);
        // When the seek fails the stream starts at frame 0, and position_ is set to match so that
        // the loop end still falls in the right place.
        if (vorbis_ && position_ != 0 && !stb_vorbis_seek(vorbis_, static_cast<unsigned>(position_))) {
            stb_vorbis_seek_start(vorbis_);
            position_ = 0;
        }
        scratch_.resize(2048 * 2);
    }
}

BedStream::~BedStream() {
    if (vorbis_) stb_vorbis_close(vorbis_);
    if (decoder_) opus_decoder_destroy(decoder_);
}

// Moves only the decoder; position_ must already equal p, as it does at both calls here. With
// pre_skip 312 and packets of 960, p = 48000 gives 48312 / 960 = packet 50 and skip_ 312, after
// packets 46 to 49 have been decoded and thrown away.
void BedStream::opus_seek(std::uint64_t p) {
    if (!decoder_ || !opus_ || opus_->frame_size == 0) return;
    opus_decoder_ctl(decoder_, OPUS_RESET_STATE);
    std::uint64_t fs = opus_->frame_size;
    std::uint64_t packets = opus_->offsets.size();
    next_packet_ = std::min<std::uint64_t>((p + opus_->pre_skip) / fs, packets);
    // 3840 frames are 80 ms, rounded up to whole packets: 4 packets of 960 or 2 of 2880. Opus
    // predicts from earlier packets, so starting cold would be audible. Near the start there are
    // fewer packets to use.
    std::uint64_t preroll = std::min<std::uint64_t>(next_packet_, (3840 + fs - 1) / fs);
    std::vector<opus_int16> discard(fs * 2);
    auto const* bytes = reinterpret_cast<unsigned char const*>(data_->data());
    for (std::uint64_t k = next_packet_ - preroll; k < next_packet_; ++k) {
        // Pre-roll output is discarded; a packet that fails here only shortens it.
        (void)!opus_decode(decoder_, bytes + opus_->offsets[k], opus_->sizes[k], discard.data(), static_cast<int>(fs), 0);
    }
    std::uint64_t start = p + opus_->pre_skip;
    std::uint64_t base = next_packet_ * fs;
    skip_ = start > base ? start - base : 0;
}

// Null frames write silence. produced_ counts output frames without end and picks the ring slot,
// while position_ is the place inside the loop that decode_chunk resets.
void BedStream::append(std::int16_t const* frames, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        std::size_t at = static_cast<std::size_t>((produced_ + i) % kRingFrames) * 2;
        ring_[at] = frames ? frames[i * 2] : 0;
        ring_[at + 1] = frames ? frames[i * 2 + 1] : 0;
    }
    produced_ += count;
    position_ += count;
}

void BedStream::decode_chunk() {
    // An Opus clip whose decoder could not be created still takes this branch and plays as
    // silence.
    if (opus_ || decoder_) {
        std::uint64_t fs = opus_ ? std::max<std::uint32_t>(opus_->frame_size, 1) : 960;
        int g = 0;
        std::uint64_t c = 0;
        if (decoder_ && opus_ && next_packet_ < opus_->offsets.size()) {
            auto const* bytes = reinterpret_cast<unsigned char const*>(data_->data());
            g = opus_decode(decoder_, bytes + opus_->offsets[next_packet_], opus_->sizes[next_packet_],
                            scratch_.data(), kMaxPacketFrames, 0);
            ++next_packet_;
            if (g < 1) g = 0;
            c = std::min<std::uint64_t>(skip_, static_cast<std::uint64_t>(g));
            skip_ -= c;
        }
        if (g >= 1) {
            // Never runs past the loop end. With length 48000, pre_skip 312 and packets of 960,
            // the first packet gives 648 frames, the next 49 bring it to 47688, and the 51st adds
            // only 312.
            std::uint64_t n = std::min<std::uint64_t>(length_ - position_, static_cast<std::uint64_t>(g) - c);
            append(scratch_.data() + c * 2, n);
        } else {
            // A failed or missing packet is replaced by silence, so frame() keeps advancing and
            // the loop keeps its length.
            append(nullptr, std::min<std::uint64_t>(length_ - position_, fs));
        }
        if (position_ >= length_) {
            position_ = 0;
            opus_seek(0);
        }
        return;
    }
    std::uint64_t want = std::min<std::uint64_t>(length_ - position_, 2048);
    int f = 0;
    if (vorbis_) {
        f = stb_vorbis_get_samples_short_interleaved(vorbis_, 2, scratch_.data(), static_cast<int>(want * 2));
    }
    if (f > 0) {
        append(scratch_.data(), static_cast<std::uint64_t>(f));
    } else {
        append(nullptr, want);
    }
    if (position_ >= length_) {
        position_ = 0;
        if (vorbis_) stb_vorbis_seek_start(vorbis_);
    }
}

// Decodes forward until frame n exists. Only the last kRingFrames frames are kept, so n must not
// lie further back than that, and the returned pointer should be read before later calls overwrite
// its slot.
std::int16_t const* BedStream::frame(std::uint64_t n) {
    while (n >= produced_) decode_chunk();
    return &ring_[static_cast<std::size_t>(n % kRingFrames) * 2];
}

// Decodes the whole loop on the first call and keeps it in pcm, so later calls return at once. pcm
// is assigned only after the last frame is ready.
BedClip const& BedClip::decoded() const {
    if (data && pcm.empty()) {
        std::vector<std::int16_t> out(frames * 2, 0);
        BedStream stream(*this, 0);
        for (std::uint64_t i = 0; i < frames; ++i) {
            std::int16_t const* f = stream.frame(i);
            out[i * 2] = f[0];
            out[i * 2 + 1] = f[1];
        }
        pcm = std::move(out);
    }
    return *this;
}

}  // namespace qel
