// What a Vulkan adapter offers for inline ray tracing: the acceleration-
// structure and ray-query extensions with their feature bits (a
// ray-tracing pipeline alone is the older tier without ray queries), and
// the descriptor indexing that heap-indexed shaders need.
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_internal.h"

namespace qel::gpu::vulkan {

RayTracingFeatures query_ray_tracing_features(VkPhysicalDevice physical) {
    RayTracingFeatures f;
    std::uint32_t n = 0;
    if (vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, nullptr) != VK_SUCCESS) {
        f.query_error = "vkEnumerateDeviceExtensionProperties failed";
        return f;
    }
    std::vector<VkExtensionProperties> exts(n);
    if (n > 0) vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, exts.data());
    auto has = [&](const char* name) {
        for (const VkExtensionProperties& e : exts)
            if (std::strcmp(e.extensionName, name) == 0) return true;
        return false;
    };
    const bool structures_ext = has(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
    const bool query_ext = has(VK_KHR_RAY_QUERY_EXTENSION_NAME);
    const bool pipeline_ext = has(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);

    // Feature bits are asked for only where the extension exists.
    auto structures = vk_struct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    auto query = vk_struct<VkPhysicalDeviceRayQueryFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR);
    auto pipeline = vk_struct<VkPhysicalDeviceRayTracingPipelineFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR);
    auto f12 = vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    void* chain = &f12;
    if (structures_ext) structures.pNext = std::exchange(chain, &structures);
    if (query_ext) query.pNext = std::exchange(chain, &query);
    if (pipeline_ext) pipeline.pNext = std::exchange(chain, &pipeline);
    auto features = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = chain;
    vkGetPhysicalDeviceFeatures2(physical, &features);

    f.acceleration_structures = structures_ext && structures.accelerationStructure == VK_TRUE;
    f.ray_queries = query_ext && query.rayQuery == VK_TRUE;
    f.ray_pipelines = pipeline_ext && pipeline.rayTracingPipeline == VK_TRUE;
    f.heap_indexing = f12.runtimeDescriptorArray == VK_TRUE && f12.shaderSampledImageArrayNonUniformIndexing == VK_TRUE &&
                      f12.shaderStorageImageArrayNonUniformIndexing == VK_TRUE;
    f.full_binding = f12.descriptorBindingPartiallyBound == VK_TRUE &&
                     f12.descriptorBindingSampledImageUpdateAfterBind == VK_TRUE &&
                     f12.descriptorBindingStorageImageUpdateAfterBind == VK_TRUE;
    f.build_commands = false;  // this back end records no structure builds
    return f;
}

}  // namespace qel::gpu::vulkan
