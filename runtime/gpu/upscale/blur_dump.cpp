/*
 * Picks the blurred frames to dump, copies their pictures into readback buffers and later writes
 * those out as files. A dump starts in offer, which records the copies and sets `pending_`;
 * frameUi may add two more pictures for the same frame number, and write maps the finished buffers
 * and ends the dump. One dump is in flight at a time, because offer does nothing while `pending_`
 * is set. A slot's `ready` flag tells write whether its buffer belongs to the current dump.
 */
#include "runtime/gpu/upscale/blur_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/gpu/presenter/presenter_capture.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/image/ppm_image.h"
#include "runtime/gpu/device/gpu_switches.h"

namespace qel::upscale {
namespace {

// The order must follow BlurDump::Slot, because write looks the name up by slot number.
constexpr const char* kSlotNames[BlurDump::kSlots] = {"sharp", "blur", "mv", "hudless", "ui", "mask"};
constexpr gpu::ResourceStates kShaderRead = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;

// The number is padded to four digits, so 7 with "_mv.ppm" gives mb_0007_mv.ppm; larger numbers
// simply grow longer.
std::string numbered(const std::filesystem::path& folder, std::uint64_t number, const char* suffix) {
    char name[96];
    std::snprintf(name, sizeof name, "mb_%04llu%s", static_cast<unsigned long long>(number), suffix);
    return (folder / name).string();
}

std::uint8_t unit_byte(float v) {
    // Written as a negated comparison so that NaN gives 0 as well as zero and negative values.
    // Values above 1 are cut to 255, and 0.5 gives 127.5, which rounds to 128.
    if (!(v > 0.0f)) return 0;
    return std::uint8_t(std::lround(std::min(v, 1.0f) * 255.0f));
}

}  // namespace

// "out@100:10:5" plans blurred frames 100, 110, 120, 130 and 140; "out@t:5:0.5:3" plans three
// dumps from 5 seconds on, at least half a second apart. Splitting at the last '@' lets the folder
// name contain one. sscanf stops at the first field it cannot read, so that field and those after
// it keep their defaults.
std::optional<BlurDumpPlan> parseBlurDump(const std::string& value) {
    const std::size_t at = value.rfind('@');
    if (value.empty() || at == std::string::npos) return std::nullopt;
    BlurDumpPlan plan;
    plan.folder = value.substr(0, at);
    const std::string schedule = value.substr(at + 1);
    if (schedule.rfind("t:", 0) == 0) {
        plan.timeMode = true;
        unsigned long long count = 1;
        std::sscanf(schedule.c_str() + 2, "%lf:%lf:%llu", &plan.start, &plan.interval, &count);
        if (!(plan.interval > 0.0)) plan.interval = 1.0;
        plan.count = count;
    } else {
        unsigned long long first = 0, step = 1, count = 1;
        std::sscanf(schedule.c_str(), "%llu:%llu:%llu", &first, &step, &count);
        plan.first = first;
        // A step of 0 would make offer take a remainder by zero.
        plan.step = step == 0 ? 1 : step;
        plan.count = count;
    }
    return plan;
}

BlurDump::BlurDump(std::optional<BlurDumpPlan> plan) : plan_(std::move(plan)) {
    if (!plan_) return;
    nextTime_ = plan_->start;
    try {
        // The folder itself must not be one whose files are never written.
        run_guard()->validate_output(plan_->folder / "mb_0000.txt", kBlurDumpRole);
    } catch (const std::exception& e) {
        // Dropping the plan makes on() false and offer return at once, so a refused folder costs
        // nothing per frame.
        refusal_ = e.what();
        plan_.reset();
    }
}

BlurDump BlurDump::fromEnvironment() {
    const std::optional<std::string> value = gpu::read_gpu_switches().motion_blur_dump;
    BlurDump dump(value ? parseBlurDump(*value) : std::nullopt);
    if (!dump.refusal().empty())
        std::fprintf(stderr, "UPSCALE motion blur dump refused: %s\n", dump.refusal().c_str());
    return dump;
}

void BlurDump::copy(gpu::Device& device, gpu::CommandList& list, Slot slot, gpu::Resource texture,
                    gpu::ResourceStates state, gpu::Format format, std::uint32_t width, std::uint32_t height) {
    Copy& c = slots_[slot];
    // Cleared before the early returns, so a missing texture or a failed allocation leaves the
    // slot out of write instead of showing an older picture.
    c.ready = false;
    if (!texture || width == 0 || height == 0) return;
    const std::uint32_t texel = gpu::bytes_per_texel(format);
    // Rows are padded to a multiple of 256 bytes: 100 texels of 4 bytes are 400 bytes and take a
    // pitch of 512. Write has to step by this pitch, not by the width.
    const std::uint32_t pitch = (width * texel + 255u) / 256u * 256u;
    if (c.buffer) device.destroy(c.buffer);
    c.buffer = {};
    try {
        c.buffer = device.create_buffer(
            {std::uint64_t(pitch) * height, gpu::HeapType::readback, gpu::state::copy_dest, "motion blur dump"});
    } catch (const std::exception&) {
        return;
    }
    // The texture is returned to `state` after the copy, so work recorded later finds it as it
    // was; one already in copy_source needs neither barrier.
    if (state != gpu::state::copy_source) list.barrier(texture, state, gpu::state::copy_source);
    list.copy_texture_to_buffer(c.buffer, 0, pitch, texture);
    if (state != gpu::state::copy_source) list.barrier(texture, gpu::state::copy_source, state);
    c.width = width;
    c.height = height;
    c.pitch = pitch;
    c.format = format;
    c.ready = true;
}

void BlurDump::offer(gpu::Device& device, gpu::CommandList& list, std::uint64_t blurredBefore, double sourceTime,
                     std::uint64_t frame, gpu::Resource sharpTexture, gpu::Resource blurred, gpu::Resource motion,
                     gpu::Resource maskTexture, std::uint32_t ow, std::uint32_t oh,
                     std::uint32_t rw, std::uint32_t rh) {
    if (!plan_ || pending_ || written_ >= plan_->count) return;
    if (plan_->timeMode) {
        if (sourceTime < nextTime_) return;
        number_ = written_;
        // The next time counts from the frame actually taken: with an interval of 2, a frame at
        // 5.3 puts the next dump at 7.3 or later, so a long gap is not followed by a burst of
        // catch-up dumps.
        nextTime_ = std::max(sourceTime, nextTime_) + plan_->interval;
    } else {
        // The first test also keeps the unsigned subtraction from wrapping.
        if (blurredBefore < plan_->first || (blurredBefore - plan_->first) % plan_->step != 0) return;
        number_ = blurredBefore;
    }
    // These three may get no copy in this dump, and a flag left from the last one would write its
    // picture under the new number. The other three are reset by copy itself.
    for (Slot s : {hudless, ui, Slot::mask}) slots_[s].ready = false;
    dumpSource_ = sourceTime;
    dumpFrame_ = frame;
    copy(device, list, sharp, sharpTexture, kShaderRead, gpu::Format::r16g16b16a16_float, ow, oh);
    copy(device, list, blur, blurred, gpu::state::pixel_shader_resource, gpu::Format::r16g16b16a16_float, ow, oh);
    copy(device, list, mv, motion, kShaderRead, gpu::Format::r16g16_float, rw, rh);
    if (maskTexture) copy(device, list, Slot::mask, maskTexture, kShaderRead, gpu::Format::r8_unorm, rw, rh);
    pending_ = true;
}

void BlurDump::frameUi(gpu::Device& device, const gpu::FrameUiInputs& in, std::uint32_t width, std::uint32_t height) {
    // The frame number must match so that the interface pictures belong to the blurred frame
    // already copied. Only the 8-bit RGBA format passes, since write reads these slots as four
    // bytes per texel.
    if (!pending_ || !in.list || !in.hud_free || in.frame != dumpFrame_ || in.format != gpu::Format::r8g8b8a8_unorm)
        return;
    copy(device, *in.list, hudless, in.hud_free, in.hud_free_state, in.format, width, height);
    copy(device, *in.list, ui, in.ui, in.ui_state, in.format, width, height);
}

void BlurDump::write(gpu::Device& device) {
    pending_ = false;
    // The conditional yields a temporary path, which this reference keeps alive to the end of the
    // method.
    const std::filesystem::path& folder = plan_ ? plan_->folder : std::filesystem::path();
    char text[64];
    std::snprintf(text, sizeof text, "source_time=%.4f\n", dumpSource_);
    const std::string t(text);
    gpu::write_guarded_file(numbered(folder, number_, ".txt"), kBlurDumpRole, nullptr,
                            std::vector<std::uint8_t>(t.begin(), t.end()));
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        Copy& c = slots_[i];
        if (!c.ready || !c.buffer) continue;
        const auto* bytes = static_cast<const std::uint8_t*>(device.map(c.buffer));
        if (!bytes) continue;
        const auto row_at = [&](std::uint32_t y) { return bytes + std::size_t(y) * c.pitch; };
        const std::vector<std::uint8_t> rgb = form_ppm(c.width, c.height, [&](std::uint32_t y, std::uint8_t* px) {
            const std::uint8_t* row = row_at(y);
            for (std::uint32_t x = 0; x < c.width; ++x, px += 3) {
                if (i == sharp || i == blur) {
                    std::uint16_t h[4];
                    // A texel here is four half floats, 8 bytes; the fourth is not written to the
                    // picture.
                    std::memcpy(h, row + x * 8, 8);
                    for (int k = 0; k < 3; ++k) px[k] = unit_byte(gpu::half_to_float(h[k]));
                } else if (i == mv) {
                    std::uint16_t h[2];
                    std::memcpy(h, row + x * 4, 4);
                    motionColour(gpu::half_to_float(h[0]), gpu::half_to_float(h[1]), px);
                } else if (i == Slot::mask) {
                    px[0] = px[1] = px[2] = row[x];
                } else {
                    std::memcpy(px, row + x * 4, 3);
                }
            }
        });
        const std::string suffix = std::string("_") + kSlotNames[i] + ".ppm";
        gpu::write_guarded_file(numbered(folder, number_, suffix.c_str()), kBlurDumpRole, nullptr, rgb);
        if (i != ui) continue;
        // The interface's coverage as a grey picture.
        const std::vector<std::uint8_t> alpha = form_ppm(c.width, c.height, [&](std::uint32_t y, std::uint8_t* px) {
            const std::uint8_t* row = row_at(y);
            for (std::uint32_t x = 0; x < c.width; ++x, px += 3) px[0] = px[1] = px[2] = row[x * 4 + 3];
        });
        gpu::write_guarded_file(numbered(folder, number_, "_ui_a.ppm"), kBlurDumpRole, nullptr, alpha);
    }
    ++written_;
}

void BlurDump::release(gpu::Device& device) {
    for (Copy& c : slots_) {
        if (c.buffer) device.destroy(c.buffer);
        // Resetting the whole slot also clears `ready`, so write cannot map a destroyed buffer.
        c = {};
    }
}

// Direction becomes hue and length becomes brightness, full from 24 on. For (12, 0) the angle is
// 0, so h is 3, sector 3 with f 0 gives (0, 1, 1), and half brightness makes it (0, 128, 128).
// Vectors too short to have a useful direction get a fixed dark grey.
void motionColour(float x, float y, std::uint8_t rgb[3]) {
    const double length = std::sqrt(double(x) * x + double(y) * y);
    if (length < 0.0001) {
        rgb[0] = rgb[1] = rgb[2] = 16;
        return;
    }
    const double pi = 3.14159265358979323846;
    const double h = (std::atan2(double(y), double(x)) / (2.0 * pi) + 0.5) * 6.0;
    // An angle of exactly pi gives h = 6; the remainder brings it back to sector 0, the same
    // colour as h = 0.
    const int sector = int(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    double c[3];
    switch (sector) {
    case 0: c[0] = 1, c[1] = f, c[2] = 0; break;
    case 1: c[0] = 1 - f, c[1] = 1, c[2] = 0; break;
    case 2: c[0] = 0, c[1] = 1, c[2] = f; break;
    case 3: c[0] = 0, c[1] = 1 - f, c[2] = 1; break;
    case 4: c[0] = f, c[1] = 0, c[2] = 1; break;
    default: c[0] = 1, c[1] = 0, c[2] = 1 - f; break;
    }
    const double brightness = std::min(length / 24.0, 1.0);
    for (int k = 0; k < 3; ++k) rgb[k] = std::uint8_t(std::lround(c[k] * brightness * 255.0));
}

}  // namespace qel::upscale
