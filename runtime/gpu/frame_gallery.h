// Frame gallery: a sparse, bounded sample of a run's scan-outs (the first one
// and every 300th after it), saved after the run as numbered PPM captures with
// their JSON metadata and one timing.json. A save stages every file in a
// hidden folder inside the target and moves them out one by one without
// replacing anything; a failure removes what was already moved.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/frame_store.h"
#include "runtime/platform/files/output_path_guard.h"

namespace qel {

inline constexpr std::uint64_t kGalleryMaxFrames = 64;
inline constexpr std::uint64_t kGalleryPeriod = 300;
inline constexpr std::uint64_t kGalleryBookkeepingBytes = 2112;
inline constexpr std::uint64_t kGalleryDefaultBytes = 134217728;       // 128 MiB, also the largest budget
inline constexpr std::uint64_t kGalleryLargeFrameBytes = 2147483648;   // raised budget for frames above 4 MiB
inline constexpr std::uint64_t kGalleryFrameOverheadBytes = 56;

class FrameGallery {
public:
    // Raises cpu_frame_requests for the gallery's life. A budget outside
    // 2,112..134,217,728 bytes throws std::invalid_argument.
    explicit FrameGallery(std::uint64_t byte_limit = kGalleryDefaultBytes);
    ~FrameGallery();
    FrameGallery(const FrameGallery&) = delete;
    FrameGallery& operator=(const FrameGallery&) = delete;

    // One newly published frame (run thread). Takes the frame by value like
    // the video route's FrameObserver::observe, so an adapter forwards it.
    void observe(std::shared_ptr<const VideoFrame> frame);

    // The retained frame at `index`; std::out_of_range beyond the count.
    const std::shared_ptr<const VideoFrame>& frame(std::uint64_t index) const;

    // Checks the target folder and registers every possible gallery output
    // (all 64 slots and timing.json) in `guard`; throws on any problem,
    // before anything is written.
    void plan_outputs(const std::string& dir, OutputPathGuard& guard) const;
    // Writes the gallery into `dir` (a fresh guard when `guard` is null) and
    // returns the final image paths in order; empty, creating nothing, when
    // nothing was retained. A failure leaves no gallery file behind.
    std::vector<std::string> save(const std::string& dir, const OutputPathGuard* guard) const;

    std::uint64_t retained_count() const { return retained_; }
    std::uint64_t observed() const { return observed_; }
    std::uint64_t omitted() const { return omitted_; }
    std::uint64_t retained_bytes() const { return retained_bytes_; }
    std::uint64_t byte_limit() const { return byte_limit_; }

private:
    std::array<std::shared_ptr<const VideoFrame>, kGalleryMaxFrames> frames_;
    std::array<std::uint64_t, kGalleryMaxFrames> observations_{};
    std::array<std::uint64_t, kGalleryMaxFrames> host_times_{};
    std::chrono::steady_clock::time_point first_time_{};
    std::uint64_t retained_ = 0;
    std::uint64_t observed_ = 0;
    std::uint64_t omitted_ = 0;
    std::uint64_t phase_ = 0;
    std::uint64_t retained_bytes_ = kGalleryBookkeepingBytes;
    std::uint64_t byte_limit_;
};

// The gallery behind an observer interface of a layer above this one (the
// video route's FrameObserver): GalleryObserver<FrameObserver> forwards every
// observed frame, so this library needs no header of the application.
template <class Observer>
class GalleryObserver : public Observer {
public:
    explicit GalleryObserver(FrameGallery& gallery) : gallery_(gallery) {}
    void observe(std::shared_ptr<const VideoFrame> frame) override { gallery_.observe(std::move(frame)); }

private:
    FrameGallery& gallery_;
};

// The no-replace move behind publishing, replaceable by tests to provoke a
// failure; returns 0 or -1 with errno set, like renameat2(2).
struct FrameGalleryHooks {
    int (*move_noreplace)(const char* from, const char* to);
};
FrameGalleryHooks& frame_gallery_hooks();
void reset_frame_gallery_hooks();

}  // namespace qel
