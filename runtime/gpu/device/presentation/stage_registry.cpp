// The GPU stage registry's slots and the presenter factory.
#include "runtime/gpu/device/presentation/stage_registry.h"

#include <atomic>
#include <exception>

namespace qel::gpu {

namespace {

// process-wide: the stages installed on the process's one shared graphics device, found there by the presenter and the scene source
DeviceProvider plain_provider;
// Null here means that plain_provider answers, so device_provider() has an object to return even
// before anything is installed.
std::atomic<DeviceProvider*> installed_provider{nullptr};
std::atomic<ImageSource*> scene_source_slot{nullptr};
std::atomic<UpscaleStage*> upscale_stage_slot{nullptr};
std::atomic<PostStage*> post_stage_slot{nullptr};
std::atomic<OverlayTextureSource*> overlay_texture_source_slot{nullptr};
// Constant-initialised like the other slots, so a static initialiser in another source file can
// fill it without its value being overwritten later.
std::atomic<const PresenterApi*> presenter_api_slot{nullptr};

}  // namespace

std::unique_ptr<Device> DeviceProvider::create_device(const VulkanOptions& options) {
    return create_vulkan_device(options);
}

// The pointer that exchange returns is dropped: the replaced provider is neither told nor
// destroyed.
void set_device_provider(DeviceProvider* provider) { installed_provider.exchange(provider); }

DeviceProvider& device_provider() {
    // Loaded once, so the null test and the dereference use the same pointer even if another
    // thread changes the slot in between.
    DeviceProvider* p = installed_provider.load();
    return p != nullptr ? *p : plain_provider;
}

void set_scene_source(ImageSource* source) { scene_source_slot.exchange(source); }
void set_upscale_stage(UpscaleStage* stage) { upscale_stage_slot.exchange(stage); }
void set_post_stage(PostStage* stage) { post_stage_slot.exchange(stage); }
void set_overlay_texture_source(OverlayTextureSource* source) { overlay_texture_source_slot.exchange(source); }
// Unlike device_provider(), these getters return null while their slot is empty.
ImageSource* scene_source() { return scene_source_slot.load(); }
UpscaleStage* upscale_stage() { return upscale_stage_slot.load(); }
PostStage* post_stage() { return post_stage_slot.load(); }
OverlayTextureSource* overlay_texture_source() { return overlay_texture_source_slot.load(); }

void set_presenter_api(const PresenterApi* api) { presenter_api_slot.exchange(api); }
const PresenterApi* presenter_api() { return presenter_api_slot.load(); }

std::unique_ptr<Presenter> create_presenter(const PresenterCreate& create, std::string* error) {
    const PresenterApi* api = presenter_api();
    // A table whose construct was left at its null default counts as no table.
    if (api == nullptr || api->construct == nullptr) {
        if (error != nullptr) *error = "no GPU presenter is built into this program";
        return nullptr;
    }
    try {
        return api->construct(create);
    } catch (const std::exception& e) {
        // The text is copied into the caller's string while the exception still exists. On success
        // the string is left untouched, so the returned pointer tells the outcome; exceptions
        // outside std::exception pass through to the caller.
        if (error != nullptr) *error = e.what();
        return nullptr;
    }
}

}  // namespace qel::gpu
