#include "runtime/gpu/upscale/streamline.h"

#include <atomic>

#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale {
namespace {

std::atomic<bool> g_initialised{false};
std::atomic<int> g_generation{0};
std::atomic<bool> g_startPending{false};

}  // namespace

namespace streamline {

bool active() { return g_initialised.load(); }
int generation() { return g_generation.load(); }
void setStartPending(bool pending) { g_startPending.store(pending); }
bool startPending() { return g_startPending.load(); }

std::string resultText(int result) {
    switch (result) {
    case 2: return "the NVIDIA driver is too old for this feature";
    case 3: return "the operating system is too old for this feature";
    case 4: return "hardware-accelerated GPU scheduling is switched off";
    case 6:
    case 7: return "this GPU does not support the feature";
    case 21: return "Streamline is not initialised";
    case 28: return "the Streamline plug-in for this feature is missing";
    case 31: return "the feature library is missing from the runtime_dlls folder";
    case 32: return "the feature is not supported on this system";
    default: return "Streamline reported an error (see the log)";
    }
}

}  // namespace streamline

bool rayReconstructionAvailable(std::uint64_t, std::string* why) {
    // The kit never runs without its interposer, which this build finds
    // only when present; until it has started nothing is available.
    if (!g_initialised.load()) {
        detail::setError(why, "Streamline is not running");
        return false;
    }
    detail::setError(why, std::string(streamline::kRayReconstructionLibraries[0]) + " or " +
                              streamline::kRayReconstructionLibraries[1] + " is not in the runtime_dlls folder");
    return false;
}

namespace detail {

void dlssAvailability(std::uint64_t, std::uint32_t vendorId, Availability& availability) {
    availability.available = false;
    if (vendorId != streamline::kNvidiaVendor) {
        availability.reason = "DLSS needs an NVIDIA RTX GPU";
        return;
    }
    const auto interposer = dllPath(kStreamlineLibrary);
    if (!fileExists(interposer)) {
        availability.reason = std::string(kStreamlineLibrary) + " is not in the runtime_dlls folder";
        return;
    }
    availability.version = fileVersion(interposer);
    for (const char* name : streamline::kDlssLibraries) {
        if (!fileExists(dllPath(name))) {
            availability.reason = std::string(streamline::kDlssLibraries[2]) + ", " + streamline::kDlssLibraries[1] +
                                  " or " + streamline::kDlssLibraries[0] + " is not in the runtime_dlls folder";
            return;
        }
    }
    availability.reason = "Streamline was not started before the device was created";
}

}  // namespace detail
}  // namespace qel::upscale
