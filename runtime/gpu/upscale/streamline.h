// The NVIDIA Streamline binding: the kit's state as the upscale stage and
// the menu see it (usable, its generation, a start still pending) and the
// DLSS availability answer. The kit is found only in the runtime_dlls
// folder; nothing links against it.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/upscale/upscaler.h"

namespace qel::upscale {

namespace streamline {
// The kit's libraries in the runtime_dlls folder.
constexpr const char* kDlssLibraries[3] = {"libnvngx_dlss.so", "libsl.dlss.so", "libsl.common.so"};
constexpr const char* kRayReconstructionLibraries[2] = {"libsl.dlss_d.so", "libnvngx_dlssd.so"};
constexpr std::uint32_t kNvidiaVendor = 0x10DE;

bool active();
// Rises by one each time the kit becomes usable.
int generation();
void setStartPending(bool pending);
bool startPending();
// The user's text for a kit result code.
std::string resultText(int result);
}  // namespace streamline

bool rayReconstructionAvailable(std::uint64_t adapter, std::string* why);

namespace detail {
void dlssAvailability(std::uint64_t adapter, std::uint32_t vendorId, Availability& availability);
}  // namespace detail

}  // namespace qel::upscale
