// Whether one technique of the settings menu (an upscaler choice, "dlss_g",
// "reflex", "ray_tracing") runs on this graphics card and driver, and if
// not, why, in words for the user. What the answer depends on comes
// through TechniqueSources, so that any adapter can be put to it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/upscaler.h"

namespace qel::gpu {

struct AdapterFacts {
    std::string name;  // UTF-8
    std::uint32_t vendor = 0;
    std::uint64_t luid = 0;
};

struct TechniqueSources {
    // The stages are installed and the shared device exists.
    std::function<bool()> ready;
    // The shared device traces rays; false with the reason in `*why`.
    std::function<bool(std::string* why)> ray_tracing;
    // The adapter's description; empty when it cannot be read.
    std::function<std::optional<AdapterFacts>()> adapter;
    std::function<std::vector<upscale::Availability>(std::uint64_t luid, std::uint32_t vendor)> enumerate;
    std::function<bool()> streamline_active;
    std::function<bool()> streamline_start_pending;
    // The installed wrapper's Streamline error text; empty when no wrapper
    // is installed.
    std::function<std::optional<std::string>()> streamline_error;
    std::function<int()> streamline_generation;
    std::function<upscale::streamline::Support(std::uint64_t luid)> streamline_support;
};

class TechniqueStatus {
public:
    explicit TechniqueStatus(TechniqueSources sources) : sources_(std::move(sources)) {}
    // 1 it runs; 0 it does not, with the reason in `*reason` (when not
    // null); -1 this cannot tell, and the caller keeps its own answer.
    int answer(const std::string& name, std::string* reason);

private:
    TechniqueSources sources_;
    std::mutex rt_mutex_;
    int rt_state_ = -1;
    std::string rt_why_;
    std::mutex list_mutex_;
    std::vector<upscale::Availability> list_;
    bool listed_ = false;
    std::mutex cache_mutex_;
    upscale::streamline::Support cached_;
    int cached_gen_ = -1;
};

// An adapter name as plain ASCII: every character outside it stands as "?"
// (two for one beyond the basic plane, as UTF-16 counts them).
std::string narrow_adapter_name(const std::string& utf8);

}  // namespace qel::gpu
