// What a Vulkan adapter offers for inline ray tracing: the acceleration-
// structure and ray-query extensions with their feature bits (a
// ray-tracing pipeline alone is the older tier without ray queries),
// partly bound descriptors and descriptor arrays over the heap.
#include <string>
#include <utility>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_internal.h"

namespace qel::gpu::vulkan {

// Works out the ray-tracing plan for one physical device. It gathers extension names, then feature
// bits, into a RayTracingOffer, and plan_ray_tracing does the deciding, so that logic needs no
// device. The order matters: the extension list settles which structures join the feature query,
// and the offer's bits may be read only after that query has filled them. If counting the
// extensions fails, the plan returned carries just query_error.
RayTracingPlan query_ray_tracing_plan(VkPhysicalDevice physical) {
    std::uint32_t n = 0;
    // Called with a null array, Vulkan writes only the count to n; the second call fills the array
    // sized from it.
    if (vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, nullptr) != VK_SUCCESS) {
        RayTracingPlan failed;
        failed.features.query_error = "vkEnumerateDeviceExtensionProperties failed";
        return failed;
    }
    std::vector<VkExtensionProperties> exts(n);
    if (n > 0) vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, exts.data());
    RayTracingOffer offer;
    for (const VkExtensionProperties& e : exts) offer.extensions.emplace_back(e.extensionName);
    auto has = [&](const char* name) {
        for (const std::string& e : offer.extensions)
            if (e == name) return true;
        return false;
    };

    // Feature bits are asked for only where the extension exists.
    auto structures = vk_struct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    auto query = vk_struct<VkPhysicalDeviceRayQueryFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR);
    auto pipeline = vk_struct<VkPhysicalDeviceRayTracingPipelineFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR);
    auto f12 = vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    void* chain = &f12;
    // std::exchange returns the old head of the chain and makes this structure the new one, so
    // each links to what came before. With all three extensions the order is pipeline, query,
    // structures, f12; with none, f12 alone.
    if (has(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME)) structures.pNext = std::exchange(chain, &structures);
    if (has(VK_KHR_RAY_QUERY_EXTENSION_NAME)) query.pNext = std::exchange(chain, &query);
    if (has(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME)) pipeline.pNext = std::exchange(chain, &pipeline);
    auto features = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = chain;
    vkGetPhysicalDeviceFeatures2(physical, &features);

    offer.acceleration_structure = structures.accelerationStructure == VK_TRUE;
    offer.ray_query = query.rayQuery == VK_TRUE;
    offer.ray_tracing_pipeline = pipeline.rayTracingPipeline == VK_TRUE;
    offer.buffer_device_address = f12.bufferDeviceAddress == VK_TRUE;
    offer.partially_bound = f12.descriptorBindingPartiallyBound == VK_TRUE;
    offer.sampled_image_update_after_bind = f12.descriptorBindingSampledImageUpdateAfterBind == VK_TRUE;
    offer.storage_image_update_after_bind = f12.descriptorBindingStorageImageUpdateAfterBind == VK_TRUE;
    // Needs both the core bits in features.features and the 1.2 bits in f12, so it has to follow
    // the feature query.
    offer.heap_arrays = indexes_heap(indexing_offer(features.features, f12));
    return plan_ray_tracing(offer);
}

// Copies descriptor-indexing bits from two sources: f10 tells whether shaders may index arrays
// with a dynamic value, f12 whether that index may differ between invocations, plus the
// array-layout bits. It makes no decision; the caller hands the result to indexes_heap.
DescriptorIndexingOffer indexing_offer(const VkPhysicalDeviceFeatures& f10, const VkPhysicalDeviceVulkan12Features& f12) {
    DescriptorIndexingOffer o;
    o.sampled_dynamic = f10.shaderSampledImageArrayDynamicIndexing == VK_TRUE;
    o.storage_image_dynamic = f10.shaderStorageImageArrayDynamicIndexing == VK_TRUE;
    o.storage_buffer_dynamic = f10.shaderStorageBufferArrayDynamicIndexing == VK_TRUE;
    o.runtime_array = f12.runtimeDescriptorArray == VK_TRUE;
    o.partially_bound = f12.descriptorBindingPartiallyBound == VK_TRUE;
    o.variable_count = f12.descriptorBindingVariableDescriptorCount == VK_TRUE;
    o.sampled_non_uniform = f12.shaderSampledImageArrayNonUniformIndexing == VK_TRUE;
    o.storage_image_non_uniform = f12.shaderStorageImageArrayNonUniformIndexing == VK_TRUE;
    o.storage_buffer_non_uniform = f12.shaderStorageBufferArrayNonUniformIndexing == VK_TRUE;
    return o;
}

}  // namespace qel::gpu::vulkan
