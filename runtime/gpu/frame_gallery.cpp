// Frame gallery: selection and retention of scan-outs during the run, and the
// staged, rolled-back save into the target folder.
#include "runtime/gpu/frame_gallery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/graphics/voodoo/live_renderer.h"
#include "runtime/platform/files/durable_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Samples scan-out frames during a run and later writes them to disk as one all-or-nothing set.
// The observing step counts frames, picks a sparse few and keeps shared references to them within
// a slot limit and a byte budget. Saving drains pending frames, checks the output names, writes
// everything into a hidden staging folder, then moves the files to their final names one at a
// time. If a move fails, the files moved so far are deleted and the error is passed on. The
// constructor and destructor hold a process-wide request for CPU frames up for the object's life.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kLargeFramePixelBytes = 4194304;  // 4 MiB of pixels
constexpr int kStagingAttempts = 32;

// Fails with EEXIST in the kernel when the target name is taken, which closes the gap between the
// absence check and the move.
int rename_noreplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::string system_text(int error) { return std::generic_category().message(error); }

// Slots count from 0 and file names from 1: index 0 gives frame_001.ppm and index 63 gives
// frame_064.ppm.
fs::path gallery_path(const fs::path& dir, std::uint64_t index) {
    std::string number = std::to_string(index + 1);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    return dir / ("frame_" + number + ".ppm");
}

// Nothing (file, folder or link) may exist at an output's final name.
void require_absent(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing. A missing path
    // can set ec too, so the type is tested before the error.
    const fs::file_status st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) return;
    if (ec) throw std::runtime_error("cannot inspect frame gallery output: " + path.string() + " (" + ec.message() + ")");
    throw std::runtime_error("frame gallery output already exists: " + path.string());
}

// Counts capacity rather than size, because a recycled pixel buffer can hold more storage than its
// frame uses.
std::uint64_t pixel_capacity_bytes(const VideoFrame& frame) {
    return static_cast<std::uint64_t>(frame.pixels.capacity()) * sizeof(std::uint32_t);
}

// Moves a staged file to its final name without replacing anything, with the
// file flushed before and the folder entry after the move.
void publish_file(const fs::path& staged, const fs::path& final_path) {
    int error = flush_to_disk(staged, false).value();
    // The order matters: contents reach the disk before the name appears, and errno is read right
    // after the move. If only the folder flush fails, the file already has its final name and is
    // removed here, because the caller does not yet count it as moved.
    if (error == 0 && frame_gallery_hooks().move_noreplace(staged.c_str(), final_path.c_str()) != 0) {
        error = errno;
    } else if (error == 0 && (error = flush_to_disk(final_path.parent_path(), true).value()) != 0) {
        std::error_code ignored;
        fs::remove(final_path, ignored);
    }
    if (error != 0)
        throw std::runtime_error("cannot publish frame gallery output: " + final_path.string() + " (" +
                                 system_text(error) + ")");
}

fs::path reserve_staging(const fs::path& dir) {
    std::random_device random;
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
        const std::uint32_t a = random();
        const std::uint32_t b = random();
        fs::path staging = dir / (".qel-frames-" + std::to_string(a) + "-" + std::to_string(b));
        // mkdir creates the folder or fails in one step, so success means this call made it. A
        // taken name leads to another random pair, while other errors end the search at once.
        if (::mkdir(staging.c_str(), 0700) == 0) return staging;
        if (errno != EEXIST) throw std::runtime_error("cannot stage frame gallery: " + system_text(errno));
    }
    throw std::runtime_error("cannot reserve frame gallery staging directory");
}

// Deletes the staging folder on success and on failure alike. Errors are swallowed because a
// destructor that throws during unwinding would end the process.
class StagingRemoval {
public:
    explicit StagingRemoval(fs::path path) : path_(std::move(path)) {}
    ~StagingRemoval() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingRemoval(const StagingRemoval&) = delete;
    StagingRemoval& operator=(const StagingRemoval&) = delete;

private:
    fs::path path_;
};

FrameGalleryHooks default_hooks() { return FrameGalleryHooks{&rename_noreplace}; }

}  // namespace

FrameGalleryHooks& frame_gallery_hooks() {
    // process-wide: a test's seam for the gallery's captures
    static FrameGalleryHooks hooks = default_hooks();
    return hooks;
}

void reset_frame_gallery_hooks() { frame_gallery_hooks() = default_hooks(); }

FrameGallery::FrameGallery(std::uint64_t byte_limit) : byte_limit_(byte_limit) {
    // Thrown before the request count is raised; the destructor does not run for a failed
    // construction, so the count stays balanced. The lower bound also keeps the subtraction in
    // observe from wrapping.
    if (byte_limit < kGalleryBookkeepingBytes || byte_limit > kGalleryDefaultBytes)
        throw std::invalid_argument("frame gallery retention limit is outside its bounded range");
    cpu_frame_requests.fetch_add(1);
}

FrameGallery::~FrameGallery() { cpu_frame_requests.fetch_sub(1); }

void FrameGallery::observe(std::shared_ptr<const VideoFrame> frame) {
    // A null frame advances neither the count nor the phase.
    if (!frame) return;
    const bool first = observed_ == 0;
    if (observed_ < kMax64) ++observed_;
    // The phase is kept apart from observed_, so sampling goes on even once that counter stops at
    // its maximum. The first frame is kept by its own test, then each return to 0: observations 1,
    // 300, 600 and so on.
    phase_ = phase_ + 1 == kGalleryPeriod ? 0 : phase_ + 1;
    if (!first && phase_ != 0) return;

    const std::size_t pixel_bytes = frame->pixels.size() * sizeof(std::uint32_t);
    // Raises the budget once, and only when it is the default; a smaller limit chosen by the
    // caller stays. A 1280x1024 frame has 5,242,880 pixel bytes and raises it, a 1024x1024 one has
    // exactly 4,194,304 and does not.
    if (byte_limit_ == kGalleryDefaultBytes && pixel_bytes > kLargeFramePixelBytes) byte_limit_ = kGalleryLargeFrameBytes;

    const std::uint64_t cost = kGalleryFrameOverheadBytes + pixel_capacity_bytes(*frame);
    // retained_bytes_ starts at the bookkeeping size and never passes the limit, so the
    // subtraction cannot underflow. With tightly sized 1024x768 frames, each costs 3,145,784 bytes
    // and the default budget holds 42, before the 64 slots run out.
    if (retained_ >= kGalleryMaxFrames || cost > byte_limit_ - retained_bytes_) {
        if (omitted_ < kMax64) ++omitted_;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (retained_ == 0) first_time_ = now;
    observations_[retained_] = observed_;
    host_times_[retained_] =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - first_time_).count());
    frames_[retained_] = std::move(frame);
    ++retained_;
    retained_bytes_ += cost;
}

const std::shared_ptr<const VideoFrame>& FrameGallery::frame(std::uint64_t index) const {
    if (index >= retained_) throw std::out_of_range("frame gallery index");
    return frames_[index];
}

void FrameGallery::plan_outputs(const std::string& dir, OutputPathGuard& guard) const {
    if (dir.empty()) throw std::invalid_argument("empty frame gallery directory");
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(dir, ec);
    if (own.type() != fs::file_type::not_found) {
        if (ec) throw std::runtime_error("cannot inspect frame gallery directory: " + ec.message());
        if (own.type() != fs::file_type::directory)
            throw std::runtime_error("frame gallery target must be a real directory");
    }

    // The target, every folder the save will create and the nearest existing
    // ancestor become inputs, so no other output of the run can take their place.
    fs::path current = fs::absolute(dir).lexically_normal();
    // A trailing slash leaves an empty last component, as in /a/b/, which is dropped so the walk
    // starts at the folder itself.
    if (!current.has_filename() && current != current.root_path()) current = current.parent_path();
    for (;;) {
        guard.add_input(current.string(), "frame gallery directory", false);
        std::error_code sec;
        // Unlike the check of the target itself, this follows links, so an ancestor may be a link
        // to a folder.
        const fs::file_status st = fs::status(current, sec);
        if (st.type() == fs::file_type::directory) break;
        if (st.type() != fs::file_type::not_found) throw std::runtime_error("frame gallery parent must be a directory");
        const fs::path parent = current.parent_path();
        if (parent.empty() || parent == current) break;
        current = parent;
    }

    const fs::path target(dir);
    const std::string timing = (target / "timing.json").string();
    guard.add_output(timing, "frame gallery timings");
    guard.validate_output(timing, "frame gallery timings");
    require_absent(timing);
    // Covers all 64 slots, not just the filled ones, so the result does not depend on how many
    // frames were retained.
    for (std::uint64_t index = 0; index < kGalleryMaxFrames; ++index) {
        const std::string image = gallery_path(target, index).string();
        const std::string metadata = image + ".json";
        guard.add_output(image, "frame gallery image");
        guard.add_output(metadata, "frame gallery metadata");
        guard.validate_output(image, "frame gallery image");
        guard.validate_output(metadata, "frame gallery metadata");
        require_absent(image);
        require_absent(metadata);
    }
}

std::vector<std::string> FrameGallery::save(const std::string& dir, const OutputPathGuard* guard) const {
    // Runs before retained_ is read, so frames the drain passes to observe are still saved.
    if (FrameDrainFn drain = pending_frame_drain.load()) drain();
    // Works on a copy, so the caller's guard does not gain the gallery's entries.
    OutputPathGuard checked = guard ? *guard : *run_guard();
    plan_outputs(dir, checked);

    std::vector<std::string> result;
    if (retained_ == 0) return result;

    const fs::path target(dir);
    fs::create_directories(target);
    // Staging lies inside the target so that the moves are plain renames on one file system.
    const fs::path staging = reserve_staging(target);
    StagingRemoval removal(staging);

    std::vector<fs::path> staged;
    std::vector<fs::path> finals;
    for (std::uint64_t i = 0; i < retained_; ++i) {
        const fs::path staged_image = gallery_path(staging, i);
        write_frame(*frames_[i], staged_image);
        const fs::path final_image = gallery_path(target, i);
        result.push_back(final_image.string());
        staged.push_back(staged_image);
        // write_frame puts the metadata beside the image under this name, so it needs its own
        // move.
        staged.push_back(staged_image.string() + ".json");
        finals.push_back(final_image);
        finals.push_back(final_image.string() + ".json");
    }

    const fs::path staged_timing = staging / "timing.json";
    {
        std::ofstream out;
        if (!open_output_stream(out, staged_timing, OutputMode::replace)) throw std::runtime_error("cannot stage frame gallery timings");
        out << "{\n"
            << "  \"schema\": \"QEL_FRAME_GALLERY_TIMING_V1\",\n"
            << "  \"clock\": \"steady_clock nanoseconds since first retained scanout; includes host pauses; never "
               "used for guest timing\",\n"
            << "  \"observed_scanouts\": " << observed_ << ",\n"
            << "  \"samples\": [\n";
        for (std::uint64_t i = 0; i < retained_; ++i) {
            const VideoFrame& f = *frames_[i];
            out << "    {\"image\": \"" << gallery_path(fs::path(), i).filename().string()
                << "\", \"observation\": " << observations_[i] << ", \"sequence\": " << f.sequence
                << ", \"bus_ticks\": " << f.bus_ticks << ", \"host_nanoseconds\": " << host_times_[i] << "}"
                << (i + 1 < retained_ ? ",\n" : "\n");
        }
        out << "  ]\n}\n";
        // Closing flushes the buffer, so a late write error shows up in the test that follows.
        out.close();
        if (!out) throw std::runtime_error("frame gallery timing write failed");
    }
    staged.push_back(staged_timing);
    finals.push_back(target / "timing.json");

    std::size_t moved = 0;
    try {
        for (std::size_t j = 0; j < finals.size(); ++j) {
            // Images and metadata alternate, with the timings last. With two frames, indexes 0 and
            // 2 are images, 1 and 3 metadata and 4 the timings; 4 is even, so it must be tested
            // first.
            const char* role = j == 2 * retained_ ? "frame gallery timings"
                               : (j % 2 == 1)    ? "frame gallery metadata"
                                                 : "frame gallery image";
            checked.validate_output(finals[j].string(), role);
            // Repeats the planning check, since a name may have been taken while the files were
            // being staged.
            require_absent(finals[j]);
            publish_file(staged[j], finals[j]);
            // Advances only after a completed publish, so the rollback never deletes a file that
            // someone else put at the name where the move failed.
            moved = j + 1;
        }
    } catch (...) {
        for (std::size_t j = 0; j < moved; ++j) {
            std::error_code ignored;
            fs::remove(finals[j], ignored);
        }
        throw;
    }
    return result;
}

}  // namespace qel
