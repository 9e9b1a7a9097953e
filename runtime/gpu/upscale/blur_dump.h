// The motion blur dump: a diagnostic that, chosen by QEL_MOTION_BLUR_DUMP
// ("FOLDER@FIRST:STEP:COUNT" in blurred frames, or "FOLDER@t:START:INTERVAL:COUNT"
// in source time), reads back the sharp and blurred pictures, the motion
// vectors, the mask and the frame's HUD-free and UI pictures, and writes
// them as PPM files with a text file of the frame's source time at the
// start of the next frame. A folder the output guard protects is refused.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/presentation/presenter_types.h"

namespace qel::upscale {

struct BlurDumpPlan {
    std::filesystem::path folder;
    bool timeMode = false;
    std::uint64_t first = 0, step = 1, count = 1;  // frame mode
    double start = 0.0, interval = 1.0;            // time mode
};

// The plan a QEL_MOTION_BLUR_DUMP value asks for; none when it asks for
// nothing (no '@'). The last '@' separates the folder from the schedule:
// "first:step:count" frames, or "t:start:interval:count" in seconds.
std::optional<BlurDumpPlan> parseBlurDump(const std::string& value);

// Output-guard role of the dump's files.
inline constexpr const char* kBlurDumpRole = "motion blur dump";

class BlurDump {
public:
    BlurDump() = default;
    explicit BlurDump(std::optional<BlurDumpPlan> plan);
    // From QEL_MOTION_BLUR_DUMP; a refused folder leaves it off, saying why
    // on standard error.
    static BlurDump fromEnvironment();

    bool on() const { return plan_.has_value(); }
    bool pending() const { return pending_; }
    std::uint64_t written() const { return written_; }
    const std::string& refusal() const { return refusal_; }

    // After a blurred frame: copies the sharp and blurred output, the motion
    // vectors and the mask when this frame is one to dump. `blurredBefore`
    // counts the blurred frames before this one; the sharp output, motion
    // and mask are in 0xC0, the blurred picture in PIXEL_SHADER_RESOURCE.
    void offer(gpu::Device& device, gpu::CommandList& list, std::uint64_t blurredBefore, double sourceTime,
               std::uint64_t frame, gpu::Resource sharpTexture, gpu::Resource blurred, gpu::Resource motion,
               gpu::Resource maskTexture, std::uint32_t outputWidth,
               std::uint32_t outputHeight, std::uint32_t renderWidth, std::uint32_t renderHeight);
    // While a dump is pending: the frame's HUD-free and UI pictures.
    void frameUi(gpu::Device& device, const gpu::FrameUiInputs& inputs, std::uint32_t width, std::uint32_t height);
    // Writes the pending dump's files (the queue must be idle).
    void write(gpu::Device& device);
    void release(gpu::Device& device);

    enum Slot : std::uint32_t { sharp, blur, mv, hudless, ui, mask, kSlots };

private:
    struct Copy {
        gpu::Resource buffer;
        std::uint32_t width = 0, height = 0, pitch = 0;
        gpu::Format format = gpu::Format::unknown;
        bool ready = false;
    };
    void copy(gpu::Device& device, gpu::CommandList& list, Slot slot, gpu::Resource texture,
              gpu::ResourceStates state, gpu::Format format, std::uint32_t width, std::uint32_t height);

    std::optional<BlurDumpPlan> plan_;
    std::string refusal_;
    bool pending_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t number_ = 0;
    double nextTime_ = 0.0;
    double dumpSource_ = 0.0;
    std::uint64_t dumpFrame_ = 0;
    std::array<Copy, kSlots> slots_{};
};

// The PPM pixels of the dump's slot formats.
void motionColour(float x, float y, std::uint8_t rgb[3]);

}  // namespace qel::upscale
