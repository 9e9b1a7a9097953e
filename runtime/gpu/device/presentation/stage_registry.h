// The GPU stage registry: process-wide slots through which the scene
// source, the upscale and post stages, the overlay texture source, a device
// provider and the presenter factory meet without linking to each other.
// Each slot is one atomic pointer; the registry owns nothing, and an owner
// empties its slot before it destroys the object.
#pragma once

#include <memory>
#include <string>

#include "runtime/gpu/device/presentation/device_provider.h"
#include "runtime/gpu/device/presentation/stages.h"

namespace qel::gpu {

void set_device_provider(DeviceProvider* provider);  // null restores the plain provider
DeviceProvider& device_provider();                   // the installed provider or the plain one

void set_scene_source(ImageSource* source);
void set_upscale_stage(UpscaleStage* stage);
void set_post_stage(PostStage* stage);
void set_overlay_texture_source(OverlayTextureSource* source);
ImageSource* scene_source();
UpscaleStage* upscale_stage();
PostStage* post_stage();
OverlayTextureSource* overlay_texture_source();

// The presenter factory's table, installed by the presenter's own static
// initialisation; `construct` builds a presenter or throws.
struct PresenterApi {
    std::unique_ptr<Presenter> (*construct)(const PresenterCreate& create) = nullptr;
};
void set_presenter_api(const PresenterApi* api);
const PresenterApi* presenter_api();

// Builds a presenter through the installed table. A failure of the
// standard exception family, or no table at all, gives null with the
// reason in `*error` (when `error` is not null); the caller then falls back
// to the SDL renderer.
std::unique_ptr<Presenter> create_presenter(const PresenterCreate& create, std::string* error);

}  // namespace qel::gpu
