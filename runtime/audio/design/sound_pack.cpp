// Sound pack reader (versions 1, 2 and 3) and the version-1 writer.
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <opus/opus.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "runtime/audio/design/clips/clip_codec.h"
#include "runtime/audio/design/engine_state.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/audio/design/clips/sound_map.h"

namespace qel {
namespace {

// Loads a binary sound pack into the engine's tables and writes the current tables back out.
// Loading takes the file strictly in order through one bounds-checked Reader: header, rules,
// clips, beds, bed clips, trailer. The section readers fill local tables and queue compressed
// event clips as decode jobs; load_pack then checks ids, sample counts and the memory total,
// decodes, and installs the tables last, so a refused pack leaves the installed ones alone. Saving
// writes the same layout with plain PCM, so a change to the field order must be made on both
// sides.
constexpr std::uint32_t kMaxRules = 100000;
constexpr std::uint32_t kMaxClips = 100000;
constexpr std::uint32_t kMaxList = 4096;
constexpr std::uint32_t kMaxKey = 256;
constexpr std::uint32_t kMaxPayload = 268435456;
// A compressed stream cannot stand for more samples than this per byte (a
// 1-byte 120 ms Opus packet with its length is 3840 stereo samples per byte).
constexpr std::uint64_t kMaxSamplesPerByte = 8192;

// Little-endian cursor over the pack. The first failure clears `ok` for good and later reads do
// nothing, so callers may read several fields in a row and test `ok` once, but must test it before
// they use a value as a size or count.
struct Reader {
    explicit Reader(std::ifstream& stream) : in(stream) {}
    std::ifstream& in;
    bool ok = true;
    std::uint32_t version = 1;
    // Must be set before the first read: with the initial 0, remaining() is 0 and any non-empty
    // read fails.
    std::uint64_t size = 0;  // file size
    // Jobs hold pointers to the pcm vectors of the clips table, so that table must not be resized
    // or moved until the jobs are decoded.
    std::vector<VorbisJob> jobs;
    std::vector<std::size_t> job_clip;  // clip index of each job
    // Counts samples of all channels together, so one second of stereo at 48 kHz is 96000.
    std::vector<std::uint32_t> clip_samples;  // declared sample count per clip
    std::uint64_t declared_samples = 0;       // event clips and bed clips together

    std::uint64_t remaining() {
        auto pos = in.tellg();
        if (pos < 0) return 0;
        auto p = static_cast<std::uint64_t>(pos);
        return p <= size ? size - p : 0;
    }
    // The length is compared with the rest of the file before reading, so a field that runs past
    // the end fails without touching dst.
    bool bytes(void* dst, std::size_t n) {
        if (!ok) return false;
        if (n > remaining()) return ok = false;
        in.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
        if (!in) ok = false;
        return ok;
    }
    std::uint32_t u32() {
        unsigned char b[4] = {};
        bytes(b, 4);
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32() {
        std::uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    std::uint8_t u8() {
        std::uint8_t b = 0;
        bytes(&b, 1);
        return b;
    }
    bool fail() { return ok = false; }

    // The count is checked against the list limit and the bytes left before the vector is sized,
    // so a bad count cannot cause a large allocation. A failure returns an empty list with `ok`
    // cleared.
    std::vector<std::int32_t> ids() {
        std::vector<std::int32_t> out;
        std::uint32_t n = u32();
        if (!ok || n > kMaxList) return fail(), out;
        if (static_cast<std::uint64_t>(n) * 4 > remaining()) return fail(), out;
        out.resize(n);
        for (auto& v : out) v = i32();
        return out;
    }
    // Reads in pieces of at most 4096 samples: 10000 samples take three rounds of 4096, 4096 and
    // 1808. Each pair of bytes is joined low byte first, so 0x34 0x12 becomes 0x1234 on any host.
    bool pcm(std::vector<std::int16_t>& out, std::uint32_t samples) {
        if (static_cast<std::uint64_t>(samples) * 2 > remaining()) return fail();
        out.resize(samples);
        unsigned char buf[8192];
        std::size_t done = 0;
        while (ok && done < samples) {
            std::size_t n = std::min<std::size_t>(samples - done, sizeof buf / 2);
            if (!bytes(buf, n * 2)) break;
            for (std::size_t i = 0; i < n; ++i)
                out[done + i] = static_cast<std::int16_t>(buf[i * 2] | (buf[i * 2 + 1] << 8));
            done += n;
        }
        return ok;
    }
    // A 32-bit byte count followed by that many bytes. The limit of 2^28 also keeps the size
    // within int, which the stb_vorbis call for beds relies on.
    std::string payload() {
        std::string out;
        std::uint32_t b = u32();
        if (!ok || b > kMaxPayload || b > remaining()) return fail(), out;
        out.resize(b);
        bytes(out.data(), b);
        return out;
    }
};

// Reads `count` rules. Fields that the pack does not carry, such as max_seconds and normalize,
// keep the defaults of Rule.
bool read_rules(Reader& r, std::uint32_t count, std::vector<Rule>& rules) {
    // The reservation is capped because the count is not yet backed by data; a larger list grows
    // as rules are really read.
    rules.reserve(std::min<std::uint32_t>(count, 1024));
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        Rule rule;
        std::uint32_t len = r.u32();
        if (!r.ok || len > kMaxKey) return r.fail();
        rule.key.resize(len);
        if (!r.bytes(rule.key.data(), len)) return false;
        rule.key = upper_ascii(rule.key);
        // Splits at the first slash, so "A/B/C" gives bank "A" and name "B/C"; a key without a
        // slash refuses the pack.
        auto slash = rule.key.find('/');
        if (slash == std::string::npos) return r.fail();
        rule.bank = rule.key.substr(0, slash);
        rule.name = rule.key.substr(slash + 1);
        rule.replace = r.u8() != 0;
        rule.positional = r.u8() != 0;
        rule.gain = r.f32();
        rule.pitch_var = r.f32();
        rule.chance = r.f32();
        rule.delay = r.f32();
        if (!r.ok) return false;
        // The comparisons state what is accepted and are then negated, so a NaN, which compares
        // false with everything, is refused as well.
        if (!(std::isfinite(rule.gain) && rule.gain >= 0.0f) || !(rule.pitch_var >= 0.0f && rule.pitch_var <= 0.5f) ||
            !(rule.chance >= 0.0f && rule.chance <= 1.0f) || !(rule.delay >= 0.0f && rule.delay <= 2.0f))
            return r.fail();
        // The ids cannot be range-checked yet, because the clips follow the rules in the file;
        // load_pack does it once the clip count is known.
        rule.clips = r.ids();
        rules.push_back(std::move(rule));
    }
    return r.ok;
}

bool read_clips(Reader& r, std::vector<Clip>& clips) {
    std::uint32_t count = r.u32();
    if (!r.ok || count > kMaxClips) return r.fail();
    // Sized once, before any job takes the address of an element's pcm.
    clips.resize(count);
    r.clip_samples.resize(count);
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        Clip& c = clips[i];
        c.channels = r.u32();
        std::uint32_t s = r.u32();
        if (!r.ok || (c.channels != 1 && c.channels != 2) || s > kMaxPayload) return r.fail();
        r.clip_samples[i] = s;
        r.declared_samples += s;
        // Version 1 stores the samples themselves, so they go straight into the clip and no job is
        // needed. Whole stereo frames are checked later in load_pack for this path.
        if (r.version == 1) {
            if (!r.pcm(c.pcm, s)) return false;
            continue;
        }
        VorbisJob job;
        job.channels = c.channels;
        job.data = r.payload();
        job.opus = r.version == 3;
        if (!r.ok || s % c.channels != 0) return r.fail();
        // Bounds the declared length by the payload: 10 bytes may stand for at most 81920 samples,
        // and an empty payload for none.
        if (s > job.data.size() * kMaxSamplesPerByte) return r.fail();
        // The target is sized only once the whole pack has been checked.
        job.pcm = &c.pcm;
        r.jobs.push_back(std::move(job));
        r.job_clip.push_back(i);
    }
    return r.ok;
}

bool read_beds(Reader& r, std::vector<Bed>& beds) {
    std::uint32_t count = r.u32();
    if (!r.ok || count > kMaxList) return r.fail();
    beds.resize(count);
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        // Signed, because scope codes include the negative values -1 and -2.
        beds[i].key = r.i32();
        beds[i].gain = r.f32();
        beds[i].clips = r.ids();
    }
    return r.ok;
}

// Checks that a compressed bed is stereo and at least as long as declared, without decoding its
// audio here. The Vorbis stream is opened only to query it and closed again; for Opus the parsed
// index is kept in the clip.
bool compressed_bed_ok(Reader& r, BedClip& clip, std::uint32_t samples) {
    std::uint64_t frames = samples / 2;
    if (r.version == 2) {
        int err = 0;
        stb_vorbis* v = stb_vorbis_open_memory(reinterpret_cast<unsigned char const*>(clip.data->data()),
                                               static_cast<int>(clip.data->size()), &err, nullptr);
        if (!v) return false;
        stb_vorbis_info info = stb_vorbis_get_info(v);
        std::uint64_t length = stb_vorbis_stream_length_in_samples(v);
        stb_vorbis_close(v);
        return info.channels == 2 && info.sample_rate == 48000 && length >= frames;
    }
    auto index = std::make_shared<OpusIndex>();
    if (!index->parse(*clip.data) || index->channels != 2) return false;
    // The packets must cover the pre-skip as well as the audio. With 960-sample packets, a
    // pre-skip of 312 and 48000 frames, 50 packets (48000) are too few and 51 (48960) suffice. The
    // cast makes the product 64-bit.
    if (static_cast<std::uint64_t>(index->offsets.size()) * index->frame_size < index->pre_skip + frames) return false;
    clip.opus = std::move(index);
    return true;
}

bool read_bed_clips(Reader& r, std::vector<BedClip>& bed_clips) {
    std::uint32_t count = r.u32();
    if (!r.ok || count > kMaxList) return r.fail();
    bed_clips.resize(count);
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        BedClip& c = bed_clips[i];
        std::uint32_t s = r.u32();
        // Beds have no channel field and are stereo, so the count must be even; the minimum of 4
        // samples is two frames.
        if (!r.ok || s % 2 != 0 || s < 4 || s > kMaxPayload) return r.fail();
        // Compressed beds count at their full decoded size too, although no decode job is queued
        // for them.
        r.declared_samples += s;
        if (r.version == 1) {
            if (!r.pcm(c.pcm, s)) return false;
            continue;
        }
        // The compressed bytes stay with the clip; a non-null `data` is what makes
        // BedClip::streamed() true.
        c.data = std::make_shared<std::string>(r.payload());
        if (!r.ok) return false;
        if (s > c.data->size() * kMaxSamplesPerByte) return r.fail();
        c.frames = s / 2;
        if (!compressed_bed_ok(r, c, s)) return r.fail();
    }
    return r.ok;
}

// Writes the low byte first whatever the host's order, matching Reader::u32.
void put32(DurableSink& out, std::uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(b, 4);
}
// Stores the float's bit pattern, so a value survives a save and load unchanged.
void putf(DurableSink& out, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(out, v);
}
// Writes the sample count, then the samples in chunks of up to 131072 bytes. Two bytes are added
// per sample, so the buffer reaches that size exactly and never outgrows its reservation.
void put_pcm(DurableSink& out, std::vector<std::int16_t> const& pcm) {
    put32(out, static_cast<std::uint32_t>(pcm.size()));
    std::vector<unsigned char> buf;
    buf.reserve(std::min<std::size_t>(pcm.size(), 65536) * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        auto v = static_cast<std::uint16_t>(pcm[i]);
        buf.push_back(static_cast<unsigned char>(v));
        buf.push_back(static_cast<unsigned char>(v >> 8));
        if (buf.size() >= 131072) {
            out.write(buf.data(), buf.size());
            buf.clear();
        }
    }
    if (!buf.empty()) out.write(buf.data(), buf.size());
}
void put_ids(DurableSink& out, std::vector<std::int32_t> const& ids) {
    put32(out, static_cast<std::uint32_t>(ids.size()));
    for (auto v : ids) put32(out, static_cast<std::uint32_t>(v));
}

}  // namespace

// Returns false with a message in `error` when the pack is refused.
bool SoundEngine::load_pack(std::string const& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open sound pack " + path;
        return false;
    }
    char magic[8] = {};
    in.read(magic, 8);
    if (!in || std::memcmp(magic, kPackMagic, 8) != 0) {
        error = "not a sound pack: " + path;
        return false;
    }
    unsigned char head[12] = {};
    in.read(reinterpret_cast<char*>(head), 8);
    auto word = [&](int at) {
        return static_cast<std::uint32_t>(head[at]) | (static_cast<std::uint32_t>(head[at + 1]) << 8) |
               (static_cast<std::uint32_t>(head[at + 2]) << 16) | (static_cast<std::uint32_t>(head[at + 3]) << 24);
    };
    std::uint32_t version = word(0), rate = word(4);
    if (!in || version < 1 || version > 3 || rate != 48000) {
        error = "unsupported sound pack version or rate: " + path;
        return false;
    }
    // The gain is read apart from version and rate, so a file that stops after those two is
    // reported as corrupt and not as unsupported.
    in.read(reinterpret_cast<char*>(head + 8), 4);
    bool gain_read = static_cast<bool>(in);
    float master_gain;
    std::uint32_t g = word(8);
    std::memcpy(&master_gain, &g, 4);
    // A short read leaves the stream failed and seeking would then fail too; `gain_read` has
    // already kept the result.
    in.clear();
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    // The header is 20 bytes: 8 of magic and three 4-byte words. The rule count comes next.
    in.seekg(20, std::ios::beg);
    std::string corrupt = "corrupt sound pack: " + path;
    if (end < 0 || !in || !gain_read) {
        error = corrupt;
        return false;
    }
    Reader r(in);
    r.version = version;
    r.size = static_cast<std::uint64_t>(end);
    std::uint32_t rule_count = r.u32();
    if (!r.ok || !std::isfinite(master_gain) || master_gain < 0.0f || rule_count > kMaxRules) {
        error = corrupt;
        return false;
    }
    SoundTables t;
    t.master_gain = master_gain;
    bool ok = read_rules(r, rule_count, t.rules) && read_clips(r, t.clips);
    for (Rule const& rule : t.rules) {
        // The sign is tested before the cast, since -1 as size_t would be a huge index. With 3
        // clips only ids 0 to 2 pass.
        for (auto id : rule.clips) ok = ok && id >= 0 && static_cast<std::size_t>(id) < t.clips.size();
    }
    ok = ok && read_beds(r, t.beds) && read_bed_clips(r, t.bed_clips);
    for (Bed const& bed : t.beds) {
        for (auto id : bed.clips) ok = ok && id >= 0 && static_cast<std::size_t>(id) < t.bed_clips.size();
    }
    char trailer[4] = {};
    if (ok) ok = r.bytes(trailer, 4) && std::memcmp(trailer, "END1", 4) == 0;
    if (!ok) {
        error = "corrupt or truncated sound pack: " + path;
        return false;
    }
    for (std::size_t i = 0; i < t.clips.size(); ++i) {
        // Refuses empty clips and partial frames, such as 3 samples in a stereo clip.
        if (r.clip_samples[i] == 0 || r.clip_samples[i] % t.clips[i].channels != 0) {
            error = "corrupt sound pack clip: " + path;
            return false;
        }
    }
    // Two bytes per sample, tested before the decode targets are allocated. The 64-bit sum cannot
    // overflow within the count limits above.
    if (r.declared_samples * 2 > kPackAudioBudgetBytes) {
        error = "sound pack needs more memory than allowed: " + path;
        return false;
    }
    // Every count is checked: the decoders' targets can be sized now.
    for (std::size_t k = 0; k < r.jobs.size(); ++k) r.jobs[k].pcm->assign(r.clip_samples[r.job_clip[k]], 0);
    // Takes both codecs, as each job carries its own `opus` flag; a version 1 pack has no jobs.
    if (!decode_vorbis_jobs(r.jobs, error)) {
        error += ": " + path;
        return false;
    }
    impl_->install(std::move(t.clips), std::move(t.rules), std::move(t.bed_clips), std::move(t.beds), t.master_gain);
    return true;
}

bool SoundEngine::save_pack(std::string const& path, std::string& error) const {
    return save_pack(path, error, nullptr);
}

// The guard, when given, is asked before the lock is taken and before the file is touched; its
// exception becomes the error text.
bool SoundEngine::save_pack(std::string const& path, std::string& error, OutputPathGuard const* guard) const {
    if (guard) {
        try {
            guard->validate_output(path, "sound pack");
        } catch (std::exception const& e) {
            error = e.what();
            return false;
        }
    }
    // Held for the whole write, so the counts written ahead of each section match the entries that
    // follow.
    std::lock_guard lock(impl_->mutex);
    Impl const& m = *impl_;
    try {
        write_file_durably(path, DurableFileOptions{}, [&](DurableSink& out) {
            out.write(kPackMagic, 8);
            // The output is version 1 even when the tables came from a compressed pack.
            put32(out, 1);
            put32(out, 48000);
            putf(out, m.master_gain);
            put32(out, static_cast<std::uint32_t>(m.rules.size()));
            for (Rule const& r : m.rules) {
                put32(out, static_cast<std::uint32_t>(r.key.size()));
                out.write(r.key.data(), r.key.size());
                unsigned char flags[2] = {static_cast<unsigned char>(r.replace ? 1 : 0),
                                          static_cast<unsigned char>(r.positional ? 1 : 0)};
                out.write(flags, 2);
                putf(out, r.gain);
                putf(out, r.pitch_var);
                putf(out, r.chance);
                putf(out, r.delay);
                put_ids(out, r.clips);
            }
            put32(out, static_cast<std::uint32_t>(m.clips.size()));
            for (Clip const& c : m.clips) {
                put32(out, c.channels);
                put_pcm(out, c.pcm);
            }
            put32(out, static_cast<std::uint32_t>(m.beds.size()));
            for (Bed const& b : m.beds) {
                put32(out, static_cast<std::uint32_t>(b.key));
                putf(out, b.gain);
                put_ids(out, b.clips);
            }
            put32(out, static_cast<std::uint32_t>(m.bed_clips.size()));
            // decoded() gives a streamed clip its PCM and keeps it there, so saving can raise the
            // engine's memory use even though this method is const.
            for (BedClip const& c : m.bed_clips) put_pcm(out, c.decoded().pcm);
            out.write("END1", 4);
        });
    } catch (DurableFileError const& e) {
        // Failures in the steps up to creating the file are worded as "cannot create"; those in
        // the remaining steps as "write failed".
        bool create = e.step() == DurableStep::folder || e.step() == DurableStep::stage ||
                      e.step() == DurableStep::reserve || e.step() == DurableStep::create;
        error = (create ? "cannot create " : "write failed: ") + path;
        return false;
    }
    return true;
}

}  // namespace qel
