// Presented frames for the tests of the frame-generation providers: a scene
// picture on the recording device (colour, depth and motion at render
// size) and one frame through a provider and the upscale stage, in the
// presenter's order.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/gpu/device/presentation/device_provider.h"
#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/presenter_stage.h"

namespace qel::test {

// A scene render of `width` x `height` whose depth and motion are in the
// states given, which the picture declares too.
inline gpu::GpuImage scene_picture(gpu::RecordingDevice& device, std::uint32_t width, std::uint32_t height,
                                   float aspect,
                                   gpu::ResourceStates depth_state = gpu::state::pixel_shader_resource,
                                   gpu::ResourceStates motion_state = gpu::state::pixel_shader_resource) {
    gpu::GpuImage picture;
    picture.texture = device.create_texture(
        {width, height, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "colour"});
    picture.upscale.depth_state = depth_state;
    picture.upscale.motion_state = motion_state;
    picture.upscale.depth = device.create_texture({width, height, gpu::Format::r32_float, false, depth_state, "depth"});
    picture.upscale.motion =
        device.create_texture({width, height, gpu::Format::r16g16_float, false, motion_state, "motion"});
    picture.width = width, picture.height = height;
    picture.aspect = aspect;
    picture.scene.is_scene = true;
    return picture;
}

// Frame `n`: begin_frame, the stage's evaluate of `picture` (none: a frame
// without scene data), `before_close` (may be empty), the provider's hook
// before the list closes, then the list's execution.
inline void present_frame(gpu::DeviceProvider& provider, upscale::PresenterStage& stage, gpu::RecordingDevice& device,
                          gpu::CommandList& list, std::uint64_t n, gpu::GpuImage* picture,
                          const std::function<void()>& before_close = {}) {
    provider.begin_frame(std::uint32_t(n));
    if (picture) {
        gpu::FrameTime t;
        t.frame = n;
        picture->identity_value = double(n);
        stage.evaluate(t, &list, *picture);
    }
    if (before_close) before_close();
    provider.before_execute(list);
    list.close();
    device.execute(list);
    list.reset();
}

}  // namespace qel::test
