// Vulkan GPU device: instance and device, objects, submission and waits.
#include "runtime/gpu/device/vulkan/vulkan_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "runtime/gpu/device/device_result.h"
#include "runtime/gpu/device/gpu_switches.h"
#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/device/vulkan/mesa_shader_cache.h"
#include "runtime/gpu/device/vulkan/vulkan_internal.h"
#include "runtime/platform/memory/frame_memory.h"

namespace qel::gpu::vulkan {

// Turns a result into text for exception messages. Only the codes listed here have a name. Any
// other one falls through to its number, so VK_INCOMPLETE, whose value is 5, comes out as
// "VkResult 5" and VK_ERROR_FRAGMENTED_POOL as "VkResult -12".
std::string result_name(VkResult r) {
    switch (r) {
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_UNKNOWN: return "VK_ERROR_UNKNOWN";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    default: return "VkResult " + std::to_string(static_cast<int>(r));
    }
}

// A format with no Vulkan counterpart here gives VK_FORMAT_UNDEFINED, and callers lean on that as
// their refusal: create_texture, placeable, adopt_image and render_target_properties all test for
// it. A new Format value therefore needs a case here before textures of it can be made.
VkFormat vk_format(Format f) {
    switch (f) {
    case Format::r32g32b32a32_float: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case Format::r32g32b32a32_uint: return VK_FORMAT_R32G32B32A32_UINT;
    case Format::r32g32b32a32_sint: return VK_FORMAT_R32G32B32A32_SINT;
    case Format::r32g32b32_float: return VK_FORMAT_R32G32B32_SFLOAT;
    case Format::r16g16b16a16_float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case Format::r16g16b16a16_uint: return VK_FORMAT_R16G16B16A16_UINT;
    case Format::r16g16b16a16_sint: return VK_FORMAT_R16G16B16A16_SINT;
    case Format::r32g32_float: return VK_FORMAT_R32G32_SFLOAT;
    case Format::r32g32_uint: return VK_FORMAT_R32G32_UINT;
    case Format::r32g32_sint: return VK_FORMAT_R32G32_SINT;
    // DXGI's R10G10B10A2 keeps red in the low bits, as Vulkan's A2B10G10R10 does.
    case Format::r10g10b10a2_unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case Format::r10g10b10a2_uint: return VK_FORMAT_A2B10G10R10_UINT_PACK32;
    // DXGI's R11G11B10 keeps red in the low bits too.
    case Format::r11g11b10_float: return VK_FORMAT_B10G11R11_UFLOAT_PACK32;
    case Format::r8g8b8a8_unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case Format::r8g8b8a8_unorm_srgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case Format::r8g8b8a8_uint: return VK_FORMAT_R8G8B8A8_UINT;
    case Format::r8g8b8a8_sint: return VK_FORMAT_R8G8B8A8_SINT;
    case Format::r16g16_float: return VK_FORMAT_R16G16_SFLOAT;
    case Format::r16g16_uint: return VK_FORMAT_R16G16_UINT;
    case Format::r16g16_sint: return VK_FORMAT_R16G16_SINT;
    case Format::r32_float: return VK_FORMAT_R32_SFLOAT;
    // Vulkan has no typeless formats, so the typeless form is stored as unsigned integers, which
    // keep all 32 bits as they are.
    case Format::r32_uint:
    case Format::r32_typeless: return VK_FORMAT_R32_UINT;
    case Format::r32_sint: return VK_FORMAT_R32_SINT;
    case Format::r8g8_unorm: return VK_FORMAT_R8G8_UNORM;
    case Format::r8g8_uint: return VK_FORMAT_R8G8_UINT;
    case Format::r8g8_sint: return VK_FORMAT_R8G8_SINT;
    case Format::r16_float: return VK_FORMAT_R16_SFLOAT;
    case Format::r16_uint: return VK_FORMAT_R16_UINT;
    case Format::r16_sint: return VK_FORMAT_R16_SINT;
    case Format::r8_unorm: return VK_FORMAT_R8_UNORM;
    case Format::r8_uint: return VK_FORMAT_R8_UINT;
    case Format::r8_sint: return VK_FORMAT_R8_SINT;
    case Format::b8g8r8a8_unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case Format::d32_float: return VK_FORMAT_D32_SFLOAT;
    case Format::d16_unorm: return VK_FORMAT_D16_UNORM;
    case Format::unknown: break;
    }
    // FixedStates passes an unknown depth format through here on purpose: VK_FORMAT_UNDEFINED as a
    // pipeline's depth attachment format means that it draws without a depth attachment.
    return VK_FORMAT_UNDEFINED;
}

namespace {

// The window-system surface extensions this device may present through.
constexpr const char* kX11SurfaceExtensions[] = {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface"};
constexpr const char* kWaylandSurfaceExtension = "VK_KHR_wayland_surface";

// VK_KHR_surface and the platform forms of it that the loader offers;
// nothing when it offers no VK_KHR_surface.
std::vector<std::string> offered_surface_extensions(bool wayland) {
    // The usual Vulkan pair of calls: the first asks for the count, the second fills the array. A
    // failure of either yields an empty list, so the instance is then made with just the
    // extensions the options name.
    std::uint32_t n = 0;
    if (vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr) != VK_SUCCESS) return {};
    std::vector<VkExtensionProperties> offered(n);
    // Only negative results are errors here. VK_INCOMPLETE is positive and means that the list
    // grew between the two calls; the entries that did fit are still good, and the resize below
    // trims the array to the number really written.
    if (n && vkEnumerateInstanceExtensionProperties(nullptr, &n, offered.data()) < 0) return {};
    offered.resize(n);
    auto has = [&](const char* name) {
        return std::any_of(offered.begin(), offered.end(),
                           [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    };
    std::vector<std::string> out;
    // The platform surface extensions depend on VK_KHR_surface, and enabling one without it would
    // make instance creation fail, so nothing is offered when the base extension is missing.
    if (!has(VK_KHR_SURFACE_EXTENSION_NAME)) return out;
    out.emplace_back(VK_KHR_SURFACE_EXTENSION_NAME);
    for (const char* e : kX11SurfaceExtensions)
        if (has(e)) out.emplace_back(e);
    // The Wayland form needs both the loader's offer and the caller's word that the session is a
    // Wayland one, while the X11 forms above need the offer alone.
    if (wayland && has(kWaylandSurfaceExtension)) out.emplace_back(kWaylandSurfaceExtension);
    return out;
}

VkShaderStageFlags vk_stages(Visibility v) {
    switch (v) {
    case Visibility::vertex: return VK_SHADER_STAGE_VERTEX_BIT;
    case Visibility::pixel: return VK_SHADER_STAGE_FRAGMENT_BIT;
    case Visibility::all: break;
    }
    // Visibility::all means all graphics stages here; the compute stage is added by
    // vk_layout_stages, which the set layouts use.
    return VK_SHADER_STAGE_ALL_GRAPHICS;
}

// Compute shaders see every register of their root signature, whatever its
// visibility, as in Direct3D.
VkShaderStageFlags vk_layout_stages(Visibility v) { return vk_stages(v) | VK_SHADER_STAGE_COMPUTE_BIT; }

VkBlendFactor vk_blend(BlendFactor f) {
    switch (f) {
    case BlendFactor::zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::one: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::src_alpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::inv_src_alpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::inv_dest_color: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::src1_color: return VK_BLEND_FACTOR_SRC1_COLOR;
    case BlendFactor::src_color: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::inv_src_color: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::dest_color: return VK_BLEND_FACTOR_DST_COLOR;
    }
    // Reached only by a value outside the enumeration, since each named factor returns from the
    // switch. A factor added to BlendFactor without a case here would blend as one.
    return VK_BLEND_FACTOR_ONE;
}

// Knows two operations: max, and addition for whatever else is passed. A further BlendOp would
// silently add until it gets its own branch.
VkBlendOp vk_blend_op(BlendOp op) { return op == BlendOp::max ? VK_BLEND_OP_MAX : VK_BLEND_OP_ADD; }

// Translates one target's blending. FixedStates compares the results byte by byte when the device
// cannot blend its targets differently, so the structure starts zeroed and each of its fields is
// set from the description.
VkPipelineColorBlendAttachmentState vk_attachment_blend(const Blend& blend, std::uint8_t mask) {
    VkPipelineColorBlendAttachmentState cba{};
    cba.blendEnable = blend.enable ? VK_TRUE : VK_FALSE;
    cba.srcColorBlendFactor = vk_blend(blend.src);
    cba.dstColorBlendFactor = vk_blend(blend.dst);
    cba.colorBlendOp = vk_blend_op(blend.op);
    cba.srcAlphaBlendFactor = vk_blend(blend.src_alpha);
    cba.dstAlphaBlendFactor = vk_blend(blend.dst_alpha);
    cba.alphaBlendOp = vk_blend_op(blend.op_alpha);
    // The mask's bits are passed on without translation, so write_mask has to keep Vulkan's order:
    // red 1, green 2, blue 4, alpha 8. The AND drops bits outside write_mask::all.
    cba.colorWriteMask = VkColorComponentFlags(mask & write_mask::all);
    return cba;
}

}  // namespace

// Walks a SPIR-V module's instructions and returns the name of its first entry point. It returns
// an empty string for a module that is too short, has the wrong magic number or declares no entry
// point, and make_shader_stages refuses the shader on that.
std::string spirv_entry_name(const std::vector<std::uint8_t>& bytes) {
    const std::size_t words = bytes.size() / 4;
    // The bytes come from a byte vector, so words are copied out rather than read through a cast
    // pointer, which would break the aliasing rules and might be misaligned.
    auto word = [&](std::size_t i) {
        std::uint32_t w;
        std::memcpy(&w, bytes.data() + 4 * i, 4);
        return w;
    };
    if (words < 5 || word(0) != 0x07230203u) return {};
    // Instructions start after the five header words. The first word of each holds its length in
    // words in the high half and its opcode in the low half: 0x0008000f is opcode 15,
    // OpEntryPoint, eight words long.
    for (std::size_t i = 5; i < words;) {
        const std::uint32_t count = word(i) >> 16, op = word(i) & 0xffff;
        // A length of zero would keep the loop on the same word for ever, and a length past the
        // end would let the name be read beyond the buffer, so either ends the walk.
        if (count == 0 || i + count > words) break;
        if (op == 15 && count > 3) {
            // The name follows the instruction word, the execution model and the function id,
            // hence the 3. The scan is bounded by the instruction: with eight words it looks at no
            // more than (8 - 3) * 4 = 20 bytes, even when no terminator is found.
            const char* name = reinterpret_cast<const char*>(bytes.data() + 4 * (i + 3));
            return std::string(name, strnlen(name, (count - 3) * 4));
        }
        i += count;
    }
    return {};
}

VulkanDevice::VulkanDevice(const VulkanOptions& options) : options_(options) {
    // Loading the drivers costs tens of milliseconds; without graphics
    // hardware nothing but the refused CPU device could come of it.
    if (options.refuse_cpu && options.probe_hardware && !graphics_hardware_present())
        throw DeviceCreationFailed(CreationStep::adapter, VK_ERROR_INITIALIZATION_FAILED,
                                   "no graphics hardware is present, and the CPU Vulkan device draws slower than "
                                   "the software path");
    // lavapipe reads where Mesa's cache lies when the instance lists it.
    if (!options.refuse_cpu) keep_mesa_cache_per_code_setting();
    // The order matters: each step uses handles and facts stored by those before it. The
    // destructor does not run when a constructor throws, so the steps that refuse a device destroy
    // the instance, and the logical device where it exists, before they throw.
    create_instance();
    choose_physical_device();
    const VkPhysicalDeviceProperties props = read_adapter_facts();
    create_logical_device(props);
    create_queue_objects();
    // Made last, since it is handed this device and by now the logical device, the command pool
    // and the queue's timeline all exist.
    compute_ = std::make_unique<VulkanRayTracing>(*this);
}

RayTracingDevice* VulkanDevice::ray_tracing() { return compute_.get(); }

void VulkanDevice::create_instance() {
    auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "qel_port";
    // Asks for the same version that choose_physical_device demands of an adapter. The code uses
    // 1.3 core calls such as vkQueueSubmit2 and vkCmdPipelineBarrier2 without an extension.
    app.apiVersion = VK_API_VERSION_1_3;
    auto ici = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    ici.pApplicationInfo = &app;
    // The list is kept as a member because offers_swap_chain later looks in it for VK_KHR_surface.
    // The caller's extensions come first, and offered ones are added only when they are not there
    // already, so no name is passed twice.
    instance_extensions_ = options_.surface_extensions;
    if (options_.offered_surface_extensions)
        for (const std::string& e : offered_surface_extensions(options_.wayland_session))
            if (std::find(instance_extensions_.begin(), instance_extensions_.end(), e) == instance_extensions_.end())
                instance_extensions_.push_back(e);
    // These pointers look into the strings of instance_extensions_, which therefore must not
    // change between here and vkCreateInstance.
    std::vector<const char*> surface_extensions;
    for (const std::string& e : instance_extensions_) surface_extensions.push_back(e.c_str());
    ici.enabledExtensionCount = std::uint32_t(surface_extensions.size());
    ici.ppEnabledExtensionNames = surface_extensions.data();
    const VkResult r = vkCreateInstance(&ici, nullptr, &instance_);
    if (r != VK_SUCCESS)
        throw DeviceCreationFailed(CreationStep::instance, r,
                                   "no Vulkan driver could be loaded (" + result_name(r) + ")");
}

// Finds the adapter and the queue family in one pass. The first suitable adapter is taken, and a
// later one replaces it only when it is of the preferred sort and the current one is not, so among
// equals the driver's order decides.
void VulkanDevice::choose_physical_device() {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count) vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    int best = -1;
    std::uint32_t best_family = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(devices[i], &p);
        if (p.apiVersion < VK_API_VERSION_1_3) continue;
        std::uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &families, props.data());
        // The first family that can draw and also write timestamps is used for everything: one
        // queue serves drawing, compute and copies. An adapter without such a family is passed
        // over, because create_timestamp_heap relies on timestamps.
        int family = -1;
        for (std::uint32_t f = 0; f < families; ++f)
            if ((props[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) && props[f].timestampValidBits > 0) {
                family = int(f);
                break;
            }
        if (family < 0) continue;
        const bool cpu = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
        bool better = best < 0;
        if (!better) {
            VkPhysicalDeviceProperties bp;
            vkGetPhysicalDeviceProperties(devices[best], &bp);
            const bool best_cpu = bp.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
            // With prefer_cpu off and the adapters CPU, GPU A, GPU B, the CPU one is taken first,
            // A replaces it, and B does not replace A, since the best is no longer a CPU. With
            // prefer_cpu on, the CPU adapter stays.
            better = options_.prefer_cpu ? (cpu && !best_cpu) : (!cpu && best_cpu);
        }
        if (better) {
            best = int(i);
            best_family = std::uint32_t(family);
        }
    }
    if (best < 0) {
        // Nothing but the instance exists yet, and the destructor will not run after this throw,
        // so the instance goes here.
        vkDestroyInstance(instance_, nullptr);
        throw DeviceCreationFailed(CreationStep::adapter, VK_ERROR_INITIALIZATION_FAILED,
                                   "no Vulkan 1.3 device with a graphics queue and timestamps is present");
    }
    physical_ = devices[best];
    family_ = best_family;
}

// Fills the members that describe the chosen adapter: its identifiers, memory types, names, ray
// tracing plan and clock. It has to run before create_logical_device, which reads the plan and
// puts the adapter's name into its error.
VkPhysicalDeviceProperties VulkanDevice::read_adapter_facts() {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(physical_, &props);
    // With refuse_cpu set, choose_physical_device settles on a CPU device only if nothing else was
    // suitable or prefer_cpu asked for it. The probe in the constructor may have been skipped or
    // have found a device node without a usable driver, so the type is tested again here.
    if (options_.refuse_cpu && props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
        vkDestroyInstance(instance_, nullptr);
        throw DeviceCreationFailed(CreationStep::adapter, VK_ERROR_INITIALIZATION_FAILED,
                                   std::string("only the CPU Vulkan device ") + props.deviceName +
                                       " is present, which draws slower than the software path");
    }
    auto id_props = vk_struct<VkPhysicalDeviceIDProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES);
    auto driver_props = vk_struct<VkPhysicalDeviceDriverProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES);
    // One query fills three structures: props2 points to id_props, which points to driver_props.
    // The links must be set before the call, as the driver follows them to find what to write.
    id_props.pNext = &driver_props;
    auto props2 = vk_struct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    props2.pNext = &id_props;
    vkGetPhysicalDeviceProperties2(physical_, &props2);
    std::copy(std::begin(id_props.deviceUUID), std::end(id_props.deviceUUID), adapter_id_.uuid.begin());
    // The LUID bytes mean something only when the driver marks them valid, so they are copied only
    // then, and luid_valid tells a reader of adapter_id_ which case it has.
    adapter_id_.luid_valid = id_props.deviceLUIDValid == VK_TRUE;
    if (adapter_id_.luid_valid)
        std::copy(std::begin(id_props.deviceLUID), std::end(id_props.deviceLUID), adapter_id_.luid.begin());
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    info_.backend = "vulkan";
    info_.adapter = props.deviceName;
    info_.driver = driver_props.driverName;
    if (driver_props.driverInfo[0] != '\0') info_.driver += std::string(" ") + driver_props.driverInfo;
    // This flag reports that the two extensions are offered. What is really enabled on the device
    // follows ray_tracing_plan_ below, which is the one the other methods ask.
    info_.ray_tracing = offers_ray_tracing();
    ray_tracing_plan_ = query_ray_tracing_plan(physical_);
    ray_tracing_features_ = ray_tracing_plan_.features;
    if (ray_tracing_plan_.enable) {
        auto structure_props = vk_struct<VkPhysicalDeviceAccelerationStructurePropertiesKHR>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR);
        auto props2b = vk_struct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
        props2b.pNext = &structure_props;
        vkGetPhysicalDeviceProperties2(physical_, &props2b);
        // The alignment is kept at 1 or more, so that rounding to it can never divide by zero.
        scratch_alignment_ = std::max<std::uint32_t>(1, structure_props.minAccelerationStructureScratchOffsetAlignment);
    }
    info_.cpu_implementation = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // Constant buffers stay uniform buffers on every device for now. Bound as
    // storage buffers, lavapipe gives wrong screen derivatives of their
    // values in some draws of a recording (ddy of a bare constant comes out
    // as large as the constant), although the changed module validates and
    // each pixel reads the right values: the scene shader's band-limited
    // patterns, which take ddx/ddy of a world position made from the frame
    // constants, fade to their mean. vulkan_constant_derivative_test shows
    // it. The change of the shaders (device_spirv) stays for when it can be
    // turned on again.
    constants_as_storage_ = false;
    // timestampPeriod is nanoseconds per tick, so the frequency is 1e9 divided by it, rounded to
    // the nearest integer: a period of 40 gives 25000000 ticks per second. A period of 0 would
    // divide by zero and is taken as one tick per nanosecond.
    info_.timestamp_frequency = props.limits.timestampPeriod > 0
                                    ? std::uint64_t(1e9 / double(props.limits.timestampPeriod) + 0.5)
                                    : 1000000000;
    return props;
}

// Both extensions are needed: acceleration structures to hold the scene and ray queries to trace
// through it from ordinary shaders. An adapter that lists just one of them counts as having no ray
// tracing.
bool VulkanDevice::offers_ray_tracing() const {
    // Hardware ray tracing: ray queries over acceleration structures.
    std::uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(physical_, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> exts(n);
    if (n > 0) vkEnumerateDeviceExtensionProperties(physical_, nullptr, &n, exts.data());
    bool query = false, structures = false;
    for (const VkExtensionProperties& e : exts) {
        query = query || std::strcmp(e.extensionName, VK_KHR_RAY_QUERY_EXTENSION_NAME) == 0;
        structures = structures || std::strcmp(e.extensionName, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) == 0;
    }
    return query && structures;
}

// Does more than pick features: it also sets the members that later methods consult, such as
// indexing_, the table limits, the anisotropy, the push constant size and the dynamic constants
// limit. create_logical_device has to call it before it reads indexing_.
VkPhysicalDeviceFeatures VulkanDevice::choose_features(const VkPhysicalDeviceProperties& props) {
    // Double precision (perspective texture coordinates) and dual-source
    // blending, where the device offers them.
    VkPhysicalDeviceFeatures offered_features{};
    // Bits are copied from what the device offers and never simply set, because vkCreateDevice
    // fails with VK_ERROR_FEATURE_NOT_PRESENT when asked for a feature that the device lacks.
    vkGetPhysicalDeviceFeatures(physical_, &offered_features);
    VkPhysicalDeviceFeatures features{};
    features.shaderFloat64 = offered_features.shaderFloat64;
    features.dualSrcBlend = offered_features.dualSrcBlend;
    // Tessellation and geometry stages, and blending that differs between
    // render targets, where the device offers them.
    features.tessellationShader = offered_features.tessellationShader;
    features.geometryShader = offered_features.geometryShader;
    features.independentBlend = offered_features.independentBlend;
    features.samplerAnisotropy = offered_features.samplerAnisotropy;
    // Unordered-access textures take the view's format, as in Direct3D.
    features.shaderStorageImageReadWithoutFormat = offered_features.shaderStorageImageReadWithoutFormat;
    features.shaderStorageImageWriteWithoutFormat = offered_features.shaderStorageImageWriteWithoutFormat;
    // Counts only when both reading and writing without a format are offered. make_shader_stages
    // hands the result to device_spirv, which adapts the shader code to the device.
    unformatted_storage_ = offered_features.shaderStorageImageReadWithoutFormat == VK_TRUE &&
                           offered_features.shaderStorageImageWriteWithoutFormat == VK_TRUE;
    // Arrays of descriptors indexed at run time.
    features.shaderSampledImageArrayDynamicIndexing = offered_features.shaderSampledImageArrayDynamicIndexing;
    features.shaderStorageImageArrayDynamicIndexing = offered_features.shaderStorageImageArrayDynamicIndexing;
    features.shaderStorageBufferArrayDynamicIndexing = offered_features.shaderStorageBufferArrayDynamicIndexing;
    auto f12 = vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    auto all = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    all.pNext = &f12;
    vkGetPhysicalDeviceFeatures2(physical_, &all);
    // What the device offers for indexed descriptor arrays, drawn from the core features and the
    // Vulkan 1.2 ones together. The root signature and the shader checks use this record later
    // rather than asking the driver again.
    indexing_ = indexing_offer(offered_features, f12);
    // An unbounded table reaches at most as many views as a stage may read,
    // and never more than a shader-resource heap holds: the layout's count
    // is what the device reserves and checks for every set.
    constexpr std::uint32_t kMostHeapViews = kMaxShaderHeapSlots;
    // The smallest of the three bounds wins. With a per-stage limit of 16 and a per-set limit of
    // 96, a table gets at most 16 views, however many slots the heap may have. The two blocks
    // below do the same for their own kinds.
    unbounded_limits_[std::size_t(ArrayKind::sampled_image)] =
        std::min(kMostHeapViews, std::min(props.limits.maxPerStageDescriptorSampledImages,
                                          props.limits.maxDescriptorSetSampledImages));
    unbounded_limits_[std::size_t(ArrayKind::storage_image)] =
        std::min(kMostHeapViews, std::min(props.limits.maxPerStageDescriptorStorageImages,
                                          props.limits.maxDescriptorSetStorageImages));
    unbounded_limits_[std::size_t(ArrayKind::storage_buffer)] =
        std::min(kMostHeapViews, std::min(props.limits.maxPerStageDescriptorStorageBuffers,
                                          props.limits.maxDescriptorSetStorageBuffers));
    anisotropy_ = offered_features.samplerAnisotropy == VK_TRUE;
    max_anisotropy_ = props.limits.maxSamplerAnisotropy;
    // The device's own limit, cut to 4096 bytes. plan_root_constants compares a root's constants
    // with this number to decide whether they can be pushed.
    push_constant_bytes_ = std::min<std::uint32_t>(props.limits.maxPushConstantsSize, 4096);
    // Constant offsets are multiples of 256, as Direct3D's are.
    const bool storage = constants_as_storage_;
    const VkDeviceSize alignment =
        storage ? props.limits.minStorageBufferOffsetAlignment : props.limits.minUniformBufferOffsetAlignment;
    // Offsets that are multiples of 256 suit the device only if its alignment divides 256: 64 and
    // 256 pass, while 512 leaves 256 % 512 = 256 and does not. In that case the limit is not taken
    // from the device here.
    if (alignment != 0 && 256 % alignment == 0)
        dynamic_constants_limit_ = storage ? props.limits.maxDescriptorSetStorageBuffersDynamic
                                           : props.limits.maxDescriptorSetUniformBuffersDynamic;
    // Tessellation and geometry shaders are reported as one ability, so a device with just one of
    // the two counts as having neither, and check_pipeline refuses both kinds of stage there.
    info_.geometry_stages = offered_features.tessellationShader && offered_features.geometryShader;
    info_.dual_source_blend = offered_features.dualSrcBlend == VK_TRUE;
    independent_blend_ = offered_features.independentBlend == VK_TRUE;
    return features;
}

// Asks the driver for the whole list at each call, which is fine for the few questions put while
// the device is being made.
bool VulkanDevice::offers_device_extension(const char* name) const {
    std::uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(physical_, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> offered(n);
    if (n) vkEnumerateDeviceExtensionProperties(physical_, nullptr, &n, offered.data());
    for (const VkExtensionProperties& e : offered)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

bool VulkanDevice::offers_swap_chain() const {
    // A device that may present enables the swap chain extension.
    const bool surfaces = std::find(instance_extensions_.begin(), instance_extensions_.end(),
                                    std::string(VK_KHR_SURFACE_EXTENSION_NAME)) != instance_extensions_.end();
    // Extensions named by the caller are taken as a sign that it means to present, even when
    // VK_KHR_surface is not among those found. With neither, the device is headless and the swap
    // chain extension is left off.
    if (!surfaces && options_.surface_extensions.empty()) return false;
    return offers_device_extension(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
}

// Sums usage and budget over the memory heaps. It returns false and leaves both outputs untouched
// when the budget extension is not enabled or the driver reports a budget of 0. Either pointer may
// be null if the caller does not want that number.
bool VulkanDevice::video_memory(std::uint64_t* usage, std::uint64_t* budget) const {
    if (!memory_budget_) return false;
    auto budgets = vk_struct<VkPhysicalDeviceMemoryBudgetPropertiesEXT>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT);
    auto props = vk_struct<VkPhysicalDeviceMemoryProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2);
    props.pNext = &budgets;
    vkGetPhysicalDeviceMemoryProperties2(physical_, &props);
    // The local heaps together (a device without one counts all of them).
    std::uint64_t used = 0, granted = 0, used_all = 0, granted_all = 0;
    for (std::uint32_t h = 0; h < props.memoryProperties.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h) {
        used_all += budgets.heapUsage[h];
        granted_all += budgets.heapBudget[h];
        if (props.memoryProperties.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            used += budgets.heapUsage[h];
            granted += budgets.heapBudget[h];
        }
    }
    // Example: a local heap with a budget of 7 GiB and a system heap with 15 GiB report 7 GiB. If
    // no heap is marked local, or the local ones report 0, the sums over all heaps are used in
    // their place.
    if (granted == 0) {
        used = used_all;
        granted = granted_all;
    }
    if (granted == 0) return false;
    if (usage) *usage = used;
    if (budget) *budget = granted;
    return true;
}

// Gathers features and extensions in a chain of structures that starts at dci and runs through f12
// and f13, with the ray tracing structures at its end where they are used. All of them are locals
// that must live until vkCreateDevice returns.
void VulkanDevice::create_logical_device(const VkPhysicalDeviceProperties& props) {
    const float priority = 1.0f;
    auto qci = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qci.queueFamilyIndex = family_;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    auto f13 = vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    // These two are set without asking, since Vulkan 1.3 obliges every device to have them and
    // older adapters were passed over in choose_physical_device. Pipelines are made without render
    // passes and submissions go through vkQueueSubmit2, so neither can be dropped.
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    // Shaders discard by demoting to helper invocations (HLSL's clip and
    // discard compile so for Vulkan 1.3) and declare maintenance4's local
    // sizes, where the device offers them.
    auto offered13 = vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    auto offered = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    offered.pNext = &offered13;
    vkGetPhysicalDeviceFeatures2(physical_, &offered);
    f13.shaderDemoteToHelperInvocation = offered13.shaderDemoteToHelperInvocation;
    f13.maintenance4 = offered13.maintenance4;
    auto f12 = vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    // Both are obligatory since Vulkan 1.2. The queue's own counter and all fences are timeline
    // semaphores, and create_timestamp_heap resets its queries from the host.
    f12.timelineSemaphore = VK_TRUE;
    f12.hostQueryReset = VK_TRUE;
    f12.pNext = &f13;
    auto dci = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    dci.pNext = &f12;
    // The core features travel in pEnabledFeatures, which Vulkan allows only as long as the chain
    // holds no VkPhysicalDeviceFeatures2. The call also fills indexing_, so the lines that read it
    // have to stay below.
    const VkPhysicalDeviceFeatures features = choose_features(props);
    dci.pEnabledFeatures = &features;
    // Descriptor indexing, where offered (choose_features read it).
    auto on = [](bool b) { return b ? VK_TRUE : VK_FALSE; };
    f12.runtimeDescriptorArray = on(indexing_.runtime_array);
    f12.descriptorBindingPartiallyBound = on(indexing_.partially_bound);
    f12.descriptorBindingVariableDescriptorCount = on(indexing_.variable_count);
    f12.shaderSampledImageArrayNonUniformIndexing = on(indexing_.sampled_non_uniform);
    f12.shaderStorageImageArrayNonUniformIndexing = on(indexing_.storage_image_non_uniform);
    f12.shaderStorageBufferArrayNonUniformIndexing = on(indexing_.storage_buffer_non_uniform);
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    std::vector<const char*> extensions;
    // Remembered as well as enabled, so that the rest of the device can tell whether presenting is
    // possible.
    swap_chain_enabled_ = offers_swap_chain();
    if (swap_chain_enabled_) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    // The memory budget, where offered: the scene statistics report it.
    memory_budget_ = offers_device_extension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    if (memory_budget_) extensions.push_back(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    // Inline ray tracing, where the adapter offers all it needs: the
    // structure and ray-query features, buffer device addresses and
    // partly bound descriptors.
    auto structures = vk_struct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    auto ray_query = vk_struct<VkPhysicalDeviceRayQueryFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR);
    if (ray_tracing_plan_.enable) {
        for (const char* e : ray_tracing_plan_.extensions) extensions.push_back(e);
        structures.accelerationStructure = VK_TRUE;
        ray_query.rayQuery = VK_TRUE;
        structures.pNext = &ray_query;
        // Appended behind f13, the last link so far. Without the ray tracing plan the two
        // structures stay out of the chain, because a device that lacks the extensions must not be
        // given them.
        f13.pNext = &structures;
        f12.bufferDeviceAddress = VK_TRUE;
        // Needs the descriptor indexing bits beyond what indexing_ asked for above, so partly
        // bound descriptors are switched on here whichever way the earlier assignment went.
        if (ray_tracing_features_.full_binding) {
            f12.descriptorBindingPartiallyBound = VK_TRUE;
            f12.descriptorBindingSampledImageUpdateAfterBind = VK_TRUE;
            f12.descriptorBindingStorageImageUpdateAfterBind = VK_TRUE;
        }
    }
    dci.enabledExtensionCount = std::uint32_t(extensions.size());
    dci.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
    const VkResult r = vkCreateDevice(physical_, &dci, nullptr, &device_);
    if (r != VK_SUCCESS) {
        // The device does not exist, so only the instance has to be taken down before the
        // exception leaves the constructor.
        vkDestroyInstance(instance_, nullptr);
        throw DeviceCreationFailed(CreationStep::device, r,
                                   "the Vulkan device " + info_.adapter + " could not be created (" +
                                       result_name(r) + ")");
    }
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    // The build commands exist only when the device gives every entry point
    // they call.
    ray_tracing_features_.build_commands = false;
    if (ray_tracing_plan_.enable) {
        // The loader returns the names it could not find, and an empty string means that all were
        // found. build_commands therefore becomes true only when the plan is enabled and each
        // entry point is there; an enabled extension alone is not enough.
        const std::string missing = load_structure_entry_points(
            structure_calls_, [this](const char* name) { return vkGetDeviceProcAddr(device_, name); });
        ray_tracing_features_.build_commands = missing.empty();
    }
}

// Makes the command pool that run_once takes its buffers from and the timeline semaphore that
// counts submissions. Either failure is turned into a DeviceCreationFailed of the queue step,
// after everything made so far has been destroyed.
void VulkanDevice::create_queue_objects() {
    try {
        auto pci = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        // Lets command buffers of this pool be reset one at a time instead of only together with
        // the pool.
        pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pci.queueFamilyIndex = family_;
        // Stored in a member because the exception thrown by check is caught below as a plain
        // std::exception, from which the Vulkan code could no longer be read.
        queue_setup_result_ = vkCreateCommandPool(device_, &pci, nullptr, &pool_);
        check(queue_setup_result_, "vkCreateCommandPool");
        auto type = vk_struct<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
        // A timeline semaphore holds a rising 64-bit number. Submission n signals n on it, which
        // lets wait_idle wait for the newest submission without a fence object for each one.
        type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
        auto sci = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
        sci.pNext = &type;
        queue_setup_result_ = vkCreateSemaphore(device_, &sci, nullptr, &queue_timeline_);
        check(queue_setup_result_, "vkCreateSemaphore");
    } catch (const std::exception& e) {
        // The semaphore is the last thing made, so when this runs there can be a pool but no
        // semaphore to destroy. The order of destruction is the reverse of creation.
        if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
        vkDestroyInstance(instance_, nullptr);
        throw DeviceCreationFailed(CreationStep::queue, queue_setup_result_,
                                   "the queue of the Vulkan device " + info_.adapter + " could not be set up (" +
                                       e.what() + ")");
    }
}

VulkanDevice::~VulkanDevice() {
    try {
        wait_idle();
    } catch (const std::exception&) {
        // A lost or hung device is torn down all the same.
    }
    // The objects must go before the device that made them, and after the wait above, so that the
    // queue is no longer working with them. No other method should be running on this device by
    // now.
    for (auto& [id, o] : objects_) release(*o);
    objects_.clear();
    vkDestroySemaphore(device_, queue_timeline_, nullptr);
    vkDestroyCommandPool(device_, pool_, nullptr);
    vkDestroyDevice(device_, nullptr);
    vkDestroyInstance(instance_, nullptr);
}

// Turns a result into an exception. Anything but VK_SUCCESS counts as failure, also positive codes
// such as VK_INCOMPLETE, so calls for which those are normal must not be passed through here.
void VulkanDevice::check(VkResult r, const std::string& step) const {
    if (r == VK_SUCCESS) return;
    if (r == VK_ERROR_DEVICE_LOST) {
        // The flag stays set for the device's life: later submissions throw at once and later
        // waits return device_lost, without a call into the driver.
        lost_ = true;
        throw DeviceLost("GPU: device lost during " + step);
    }
    throw DeviceCallFailed("Vulkan: " + step + " failed (" + result_name(r) + ")", r);
}

// Looks a handle up and throws if it is unknown or names another kind of object. The lock is
// released on return, so the caller must see to it that the object is not destroyed while it uses
// the reference. Adding others is harmless, since the map holds pointers.
VulkanDevice::Object& VulkanDevice::object(std::uint32_t id, Object::Kind kind, const char* what) {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    const auto found = objects_.find(id);
    if (found == objects_.end() || found->second->kind != kind)
        throw std::logic_error(std::string(what) + ": handle " + std::to_string(id) + " names no object of that kind");
    return *found->second;
}

// Like object, but accepts a buffer or a texture, the two kinds that a Resource handle can name.
VulkanDevice::Object& VulkanDevice::find_resource(std::uint32_t id, const char* what) {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    const auto found = objects_.find(id);
    if (found == objects_.end() ||
        (found->second->kind != Object::Kind::buffer && found->second->kind != Object::Kind::texture))
        throw std::logic_error(std::string(what) + ": handle " + std::to_string(id) + " names no live resource");
    return *found->second;
}

bool VulkanDevice::has(std::uint32_t id) const {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    return objects_.count(id) != 0;
}

// Registers a finished object and hands out its id. The id comes from an atomic counter before the
// lock is taken. Without a name the object gets the fallback with its id added: "buffer r" and id
// 7 give "buffer r7".
std::uint32_t VulkanDevice::add(std::unique_ptr<Object> o, const std::string& name, const std::string& fallback) {
    const std::uint32_t id = next_id_.fetch_add(1);
    o->name = name.empty() ? fallback + std::to_string(id) : name;
    std::lock_guard<std::mutex> lock(objects_mutex_);
    objects_[id] = std::move(o);
    return id;
}

// Returns the lowest type that the resource allows and that has all the wanted flags, or
// UINT32_MAX for none. With bits 0b0110, type 0 is not allowed; if type 1 lacks a wanted flag and
// type 2 has them all, the answer is 2.
std::uint32_t VulkanDevice::memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted) const {
    for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return UINT32_MAX;
}

// Allocates memory for one resource and passes its ownership to the caller, who stores it in the
// object that release will later free. No suitable type throws a runtime_error; a failed
// allocation goes through check and carries the step's name.
VkDeviceMemory VulkanDevice::allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags wanted,
                                      const std::string& step, bool device_address) {
    const std::uint32_t type = memory_type(req.memoryTypeBits, wanted);
    if (type == UINT32_MAX) throw std::runtime_error("Vulkan: " + step + " found no suitable memory type");
    auto ai = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    auto flags = vk_struct<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    // Memory bound to a buffer whose address shaders or builds may take has to be allocated with
    // this flag. Other allocations leave the structure out of the chain.
    if (device_address) ai.pNext = &flags;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    check(vkAllocateMemory(device_, &ai, nullptr, &memory), step);
    return memory;
}

void VulkanDevice::submit(VkCommandBuffer buffer, VkSemaphore semaphore, std::uint64_t value,
                          const std::string& step) {
    // Vulkan wants calls on one queue to be serialised, and queue_value_ must match the order of
    // submission, so both are guarded by this one mutex. Callers that already hold it use
    // submit_locked, since taking it twice would deadlock.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    submit_locked(buffer, semaphore, value, step);
}

// The caller must hold queue_mutex_. Each submission signals the queue's own timeline and, if one
// is given, a second semaphore with the caller's value. A null command buffer is allowed and makes
// a submission that only signals, which is how signal works.
void VulkanDevice::submit_locked(VkCommandBuffer buffer, VkSemaphore semaphore, std::uint64_t value,
                                 const std::string& step) {
    if (lost_) throw DeviceLost("GPU: device lost during " + step);
    VkSemaphoreSubmitInfo signals[2] = {vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO),
                                        vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO)};
    signals[0].semaphore = queue_timeline_;
    // With queue_value_ at 41 this submission signals 42, and the counter itself moves to 42 only
    // at the end.
    signals[0].value = queue_value_ + 1;
    signals[0].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    signals[1].semaphore = semaphore;
    signals[1].value = value;
    signals[1].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    auto cb = vk_struct<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
    cb.commandBuffer = buffer;
    auto si = vk_struct<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
    si.commandBufferInfoCount = buffer ? 1 : 0;
    si.pCommandBufferInfos = &cb;
    si.signalSemaphoreInfoCount = semaphore ? 2 : 1;
    si.pSignalSemaphoreInfos = signals;
    check(vkQueueSubmit2(queue_, 1, &si, VK_NULL_HANDLE), step);
    // Raised only after the submission succeeded. Were it raised before a failed one, wait_idle
    // would wait for a number that nothing is going to signal.
    ++queue_value_;
}

// Waits until the timeline has reached the value or passed it. A timeout is handed back and
// changes nothing else, while any result other than success or timeout is taken for a lost device
// and marks it so.
WaitResult VulkanDevice::wait_semaphore(VkSemaphore s, std::uint64_t value, std::uint32_t timeout_ms) const {
    if (lost_) return WaitResult::device_lost;
    auto wi = vk_struct<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
    wi.semaphoreCount = 1;
    wi.pSemaphores = &s;
    wi.pValues = &value;
    const VkResult r = vkWaitSemaphores(device_, &wi, wait_bound_ns(timeout_ms));
    if (r == VK_SUCCESS) return WaitResult::ready;
    if (r == VK_TIMEOUT) return WaitResult::timeout;
    lost_ = true;
    return WaitResult::device_lost;
}

// Waits for everything submitted up to this call. It needs queue_mutex_ to be free on entry, so it
// must not be called by code that holds it.
void VulkanDevice::wait_idle() {
    std::uint64_t last = 0;
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        // Only the number is read under the lock. The wait happens without it, so that other
        // threads can go on submitting; what they add after this point is not waited for.
        last = queue_value_;
    }
    switch (wait_semaphore(queue_timeline_, last, options_.internal_wait_ms)) {
    case WaitResult::ready: return;
    case WaitResult::timeout:
        // A queue that does not drain in time is treated as lost for good, since nobody can tell
        // when its work will end. Unlike a timeout in wait, this one ends all further submissions.
        lost_ = true;
        throw DeviceLost("GPU: the queue did not drain within " +
                         std::to_string(wait_bound_ms(info_, options_.internal_wait_ms)) + " ms");
    case WaitResult::device_lost: throw DeviceLost("GPU: device lost while waiting for the queue");
    }
}

// Brings a new image into the general layout and returns when the GPU has done so. Both ways of
// making a texture end with it, so those textures are in that layout from the moment they have a
// handle.
void VulkanDevice::to_general(VkImage image, VkImageAspectFlags aspect) {
    run_once(
        [&](VkCommandBuffer cb) {
            auto b = vk_struct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
            // A new image has no earlier work to wait for, so the source side is empty, while all
            // later commands wait for the move.
            b.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
            b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
            b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
            // Starting from the undefined layout lets the driver drop whatever the memory held.
            // That suits a texture with no contents yet, but the function would wipe one that is
            // already filled.
            b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
            b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            b.image = image;
            b.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
            auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
            di.imageMemoryBarrierCount = 1;
            di.pImageMemoryBarriers = &b;
            vkCmdPipelineBarrier2(cb, &di);
        },
        "texture set-up");
}

// Records, submits and waits for one short command buffer. Each call costs a full drain of the
// queue, so this is for set-up and not for work done in every frame.
void VulkanDevice::run_once(const std::function<void(VkCommandBuffer)>& record, const std::string& step) {
    // Command pools may be used by one thread at a time, and pool_ is shared, so the lock is held
    // until the buffer is freed. The callback must not call run_once again, as the mutex is not
    // recursive. submit takes queue_mutex_ inside this lock, never the other way round.
    std::lock_guard<std::mutex> lock(setup_mutex_);
    auto ai = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ai.commandPool = pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(device_, &ai, &cb), "vkAllocateCommandBuffers");
    auto bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &bi);
    try {
        record(cb);
        vkEndCommandBuffer(cb);
        submit(cb, VK_NULL_HANDLE, 0, step);
        // The command buffer may be freed only after the GPU has finished with it, hence the wait
        // before the free below.
        wait_idle();
    } catch (...) {
        vkFreeCommandBuffers(device_, pool_, 1, &cb);
        throw;
    }
    vkFreeCommandBuffers(device_, pool_, 1, &cb);
}

// Makes the buffer, its memory and, outside the GPU heap, a lasting mapping. The object is
// registered only when all of that worked, so a failure leaves no handle behind.
Resource VulkanDevice::create_buffer(const BufferDesc& desc) {
    if (desc.size == 0) throw std::invalid_argument("create_buffer: a buffer needs a size above 0");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::buffer;
    o->buffer_desc = desc;
    auto bci = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bci.size = desc.size;
    // BufferDesc names no purpose for the buffer, so all ordinary uses are allowed from the start.
    // A use missing here cannot be added later, as Vulkan fixes the usage at creation.
    bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    // With structures, any buffer may hold one or feed a build by address.
    if (ray_tracing_plan_.enable)
        bci.usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                     VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                     VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    check(vkCreateBuffer(device_, &bci, nullptr, &o->buffer), "vkCreateBuffer");
    try {
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device_, o->buffer, &req);
        // GPU buffers go to device-local memory and are not mapped. Upload and read-back buffers
        // need memory that the CPU can see; as it is also coherent, no flush or invalidate calls
        // are needed around writes and reads.
        const VkMemoryPropertyFlags wanted = desc.heap == HeapType::gpu
                                                 ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                                                 : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                       VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        o->memory = allocate(req, wanted, "buffer memory", ray_tracing_plan_.enable);
        check(vkBindBufferMemory(device_, o->buffer, o->memory, 0), "vkBindBufferMemory");
        // Mapped once for the buffer's whole life; map just returns this pointer. Freeing the
        // memory in release ends the mapping, so there is no unmap call.
        if (desc.heap != HeapType::gpu)
            check(vkMapMemory(device_, o->memory, 0, VK_WHOLE_SIZE, 0, &o->mapped), "vkMapMemory");
    } catch (...) {
        // release skips null handles, so it copes with an object that got only part of the way,
        // for example a buffer whose memory could not be allocated.
        release(*o);
        throw;
    }
    return Resource{add(std::move(o), desc.name, "buffer r")};
}

namespace {

// The image of a sampled, copyable texture of its mip levels; render targets
// are also colour or depth attachments (placed textures never are).
VkImageCreateInfo image_info(const TextureDesc& desc, VkFormat format) {
    // The one place that describes images: creation, the size query, the heap's probe and the
    // format query all use it. Requirements asked for one image therefore hold for the real one
    // made from the same description.
    auto ici = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = format;
    ici.extent = {desc.width, desc.height, 1};
    ici.mipLevels = desc.mip_levels;
    ici.arrayLayers = 1;
    // Vulkan's sample count bits have the value of the count itself, 1, 2, 4 or 8, so a checked
    // count can be cast.
    ici.samples = VkSampleCountFlagBits(desc.samples);
    ici.tiling = VK_IMAGE_TILING_OPTIMAL;
    ici.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (desc.render_target)
        ici.usage |= is_depth_format(desc.format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                  : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.unordered_access) ici.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return ici;
}

}  // namespace

Resource VulkanDevice::create_texture(const TextureDesc& desc) {
    const VkFormat format = vk_format(desc.format);
    if (desc.width == 0 || desc.height == 0 || format == VK_FORMAT_UNDEFINED)
        throw std::invalid_argument("create_texture: a texture needs a size and a known format");
    // Several samples need a render target whose format supports that count. The comparison with 1
    // comes first, so single-sampled textures pass without a question to the driver.
    if (desc.samples != 1 && (!desc.render_target || !supports_samples(desc.format, desc.samples)))
        throw std::invalid_argument("create_texture: " + desc.name + " cannot have " + std::to_string(desc.samples) +
                                    " samples");
    check_mip_levels(desc);
    const bool depth = is_depth_format(desc.format);
    if (desc.unordered_access) {
        VkFormatProperties fp{};
        vkGetPhysicalDeviceFormatProperties(physical_, format, &fp);
        // Writing from shaders is refused for depth formats, for multisampled textures and for
        // formats without the storage feature. Without this the image creation would be asked for
        // a usage that the format does not have.
        if (depth || desc.samples != 1 || (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) == 0)
            throw std::invalid_argument("create_texture: " + desc.name + " cannot be written by shaders on " +
                                        info_.adapter);
    }
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::texture;
    o->texture_desc = desc;
    const VkImageCreateInfo ici = image_info(desc, format);
    // Outside the try block because a failure here leaves nothing to release.
    check(vkCreateImage(device_, &ici, nullptr, &o->image), "vkCreateImage");
    const VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    try {
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, o->image, &req);
        o->memory = allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "texture memory");
        // Memory has to be bound before a view of the image can be made, and before to_general
        // touches it.
        check(vkBindImageMemory(device_, o->image, o->memory, 0), "vkBindImageMemory");
        auto vci = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        vci.image = o->image;
        vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vci.format = format;
        vci.subresourceRange = {aspect, 0, desc.mip_levels, 0, 1};
        check(vkCreateImageView(device_, &vci, nullptr, &o->view), "vkCreateImageView");
        // Shaders write one level through an unordered-access view: level 0.
        if (desc.unordered_access && desc.mip_levels > 1) {
            // vci still describes the full view made above; only the level count changes. Without
            // extra mip levels uav_view stays null, as the main view then covers level 0 alone.
            vci.subresourceRange.levelCount = 1;
            check(vkCreateImageView(device_, &vci, nullptr, &o->uav_view), "vkCreateImageView");
        }
        to_general(o->image, aspect);
    } catch (...) {
        release(*o);
        throw;
    }
    return Resource{add(std::move(o), desc.name, "texture r")};
}

namespace {

// Placed textures are plain sampled ones: with a size and a known format, one sample, and no use
// as render target, depth buffer or unordered-access texture. texture_allocation_info answers
// others with an empty result, create_placed_texture with an exception.
bool placeable(const TextureDesc& desc, VkFormat format) {
    return desc.width != 0 && desc.height != 0 && format != VK_FORMAT_UNDEFINED && !desc.render_target &&
           !is_depth_format(desc.format) && desc.samples == 1 && !desc.unordered_access;
}

}  // namespace

// Finds out how much heap space a texture takes by making the image, asking the driver and
// destroying it again without binding memory. A description that cannot be placed, or an image
// that cannot be made, gives an empty result rather than an exception.
TextureAllocation VulkanDevice::texture_allocation_info(const TextureDesc& desc, std::uint64_t alignment) {
    const VkFormat format = vk_format(desc.format);
    if (!placeable(desc, format)) return {};
    const VkImageCreateInfo ici = image_info(desc, format);
    VkImage image = VK_NULL_HANDLE;
    if (vkCreateImage(device_, &ici, nullptr, &image) != VK_SUCCESS) return {};
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device_, image, &req);
    vkDestroyImage(device_, image, nullptr);
    // Any multiple of the alignment the image needs will do.
    const std::uint64_t align = alignment != 0 && alignment % req.alignment == 0 ? alignment : req.alignment;
    // If the image needs 1024, a wish for 65536 is granted because it is a multiple, a wish for
    // 1000 is not and becomes 1024, and 0, meaning no wish, gives 1024 too.
    return {req.size, align};
}

TextureHeap VulkanDevice::create_texture_heap(std::uint64_t bytes) {
    if (bytes == 0) throw std::invalid_argument("create_texture_heap: a heap needs a size above 0");
    // The memory type of a typical texture; placements check theirs.
    TextureDesc probe;
    // The probe's size hardly matters, since just the allowed memory types are read from it. Its
    // format and usage stand for those of the sampled textures that will be placed.
    probe.width = probe.height = 1;
    const VkImageCreateInfo ici = image_info(probe, VK_FORMAT_R8G8B8A8_UNORM);
    VkImage image = VK_NULL_HANDLE;
    check(vkCreateImage(device_, &ici, nullptr, &image), "vkCreateImage");
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device_, image, &req);
    vkDestroyImage(device_, image, nullptr);
    const std::uint32_t type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type == UINT32_MAX) throw std::runtime_error("Vulkan: texture heap found no suitable memory type");
    // The probe's size is replaced by the heap's. The type bits stay, so allocate repeats the same
    // search and ends with the type found above, which is stored below for the checks of later
    // placements.
    req.size = bytes;
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::texture_heap;
    o->memory = allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "texture heap");
    o->heap_bytes = bytes;
    o->heap_memory_type = type;
    return TextureHeap{add(std::move(o), {}, "texture heap m")};
}

// Makes a texture in memory that belongs to a heap. The object keeps no link to that heap, so the
// caller has to keep the heap alive as long as the texture, and overlaps with other placements are
// not looked for here.
Resource VulkanDevice::create_placed_texture(TextureHeap heap, std::uint64_t offset, const TextureDesc& desc) {
    const VkFormat format = vk_format(desc.format);
    if (!placeable(desc, format))
        throw std::invalid_argument("create_placed_texture: only sampled colour textures can be placed");
    check_mip_levels(desc);
    auto& h = object(heap.id, Object::Kind::texture_heap, "create_placed_texture");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::texture;
    o->texture_desc = desc;
    const VkImageCreateInfo ici = image_info(desc, format);
    check(vkCreateImage(device_, &ici, nullptr, &o->image), "vkCreateImage");
    try {
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, o->image, &req);
        // Three conditions: the heap's memory type suits this image, the offset is aligned and the
        // end lies inside the heap. In a heap of 1048576 bytes, an image of 65536 bytes fits at
        // offset 983040 exactly and no higher.
        if ((req.memoryTypeBits & (1u << h.heap_memory_type)) == 0 || offset % req.alignment != 0 ||
            offset + req.size > h.heap_bytes)
            throw std::runtime_error("create_placed_texture: the texture does not fit the heap at offset " +
                                     std::to_string(offset));
        // The heap's memory is bound but not stored in o->memory, which stays null. That is what
        // keeps release from freeing the whole heap along with one texture.
        check(vkBindImageMemory(device_, o->image, h.memory, offset), "vkBindImageMemory");
        auto vci = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        vci.image = o->image;
        vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vci.format = format;
        vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, desc.mip_levels, 0, 1};
        check(vkCreateImageView(device_, &vci, nullptr, &o->view), "vkCreateImageView");
        to_general(o->image, VK_IMAGE_ASPECT_COLOR_BIT);
    } catch (...) {
        release(*o);  // its memory is the heap's
        throw;
    }
    return Resource{add(std::move(o), desc.name, "texture r")};
}

// Frees the heap's memory without waiting for the queue, unlike destroy. The caller must be done
// with the textures placed in it, on the GPU as well, before calling this.
void VulkanDevice::destroy_texture_heap(TextureHeap heap) {
    object(heap.id, Object::Kind::texture_heap, "destroy_texture_heap");
    std::unique_ptr<Object> o;
    {
        std::lock_guard<std::mutex> lock(objects_mutex_);
        const auto found = objects_.find(heap.id);
        if (found == objects_.end()) return;
        o = std::move(found->second);
        objects_.erase(found);
        ++objects_gone_;
    }
    release(*o);
}

// Destroys all that an object holds, whatever its kind, skipping what it does not have. Dependents
// go first: structures before their buffer, views before their image, images and buffers before
// their memory. The GPU must have finished with the object.
void VulkanDevice::release(Object& o) {
    for (const auto& [offset, structure] : o.structures) structure_calls_.destroy(device_, structure.handle, nullptr);
    for (VkAccelerationStructureKHR handle : o.replaced_structures) structure_calls_.destroy(device_, handle, nullptr);
    if (o.view) vkDestroyImageView(device_, o.view, nullptr);
    if (o.uav_view) vkDestroyImageView(device_, o.uav_view, nullptr);
    if (o.image) vkDestroyImage(device_, o.image, nullptr);
    if (o.buffer) vkDestroyBuffer(device_, o.buffer, nullptr);
    if (o.memory) vkFreeMemory(device_, o.memory, nullptr);
    if (o.pipeline) vkDestroyPipeline(device_, o.pipeline, nullptr);
    if (o.pipeline_layout) vkDestroyPipelineLayout(device_, o.pipeline_layout, nullptr);
    // Layouts go before the samplers further down, because the sampler layout was made with those
    // samplers fixed into it.
    for (VkDescriptorSetLayout l : o.layouts)
        if (l) vkDestroyDescriptorSetLayout(device_, l, nullptr);
    if (o.sampler_pool) vkDestroyDescriptorPool(device_, o.sampler_pool, nullptr);
    for (VkSampler s : o.samplers) vkDestroySampler(device_, s, nullptr);
    if (o.semaphore) vkDestroySemaphore(device_, o.semaphore, nullptr);
    if (o.queries) vkDestroyQueryPool(device_, o.queries, nullptr);
    // Resetting the object clears its handles, so releasing it a second time destroys nothing
    // twice. The kind is kept, so that the object can still be told apart.
    const auto kind = o.kind;
    o = Object();
    o.kind = kind;
}

// Swallows only DeviceLost, which also covers a queue that did not drain in time. Any other
// exception passes on and the caller's object stays registered, since this runs before the object
// is taken from the map.
void VulkanDevice::drain_before_release() {
    try {
        wait_idle();
    } catch (const DeviceLost&) {
        // A lost device runs nothing more: its objects may go (a window
        // gone under the presenter loses it, and destructors release).
    }
}

void VulkanDevice::destroy(Resource resource) {
    // Checked before the wait, so that a wrong handle throws at once instead of first draining the
    // queue.
    find_resource(resource.id, "destroy");
    // Work still queued may use it; Direct3D leaves that to the caller, here
    // the device waits (bounded) for its queue first.
    drain_before_release();
    // The object is moved out under the lock and released after it, which keeps the driver calls
    // out of the locked part. The second search is needed because another thread may have removed
    // the object during the wait; then there is nothing left to do.
    std::unique_ptr<Object> o;
    {
        std::lock_guard<std::mutex> lock(objects_mutex_);
        const auto found = objects_.find(resource.id);
        if (found == objects_.end()) return;
        o = std::move(found->second);
        objects_.erase(found);
        ++objects_gone_;
    }
    // Counts buffers and textures alone: forget_image raises it too, but destroy_object and
    // destroy_texture_heap do not.
    ++releases_;
    release(*o);
}

// The shared path of the handle types below: check the kind, drain the queue, take the object out
// under the lock, release it. Each overload names the kind it expects, so a pipeline's id passed
// as a fence throws instead of destroying the pipeline.
void VulkanDevice::destroy_object(std::uint32_t id, Object::Kind kind, const char* what) {
    object(id, kind, what);
    drain_before_release();
    std::unique_ptr<Object> o;
    {
        std::lock_guard<std::mutex> lock(objects_mutex_);
        const auto found = objects_.find(id);
        if (found == objects_.end()) return;
        o = std::move(found->second);
        objects_.erase(found);
        ++objects_gone_;
    }
    release(*o);
}

void VulkanDevice::destroy(DescriptorHeap heap) { destroy_object(heap.id, Object::Kind::heap, "destroy"); }
void VulkanDevice::destroy(RootSignature root) { destroy_object(root.id, Object::Kind::root, "destroy"); }
void VulkanDevice::destroy(Pipeline pipeline) { destroy_object(pipeline.id, Object::Kind::pipeline, "destroy"); }
void VulkanDevice::destroy(Fence fence) { destroy_object(fence.id, Object::Kind::fence, "destroy"); }
void VulkanDevice::destroy(QueryHeap heap) { destroy_object(heap.id, Object::Kind::queries, "destroy"); }

// Returns the pointer set up by create_buffer, so mapping costs nothing, can be repeated and needs
// no counterpart. The pointer is good until the buffer is destroyed. Buffers in the GPU heap have
// none and throw.
void* VulkanDevice::map(Resource buffer) {
    auto& o = object(buffer.id, Object::Kind::buffer, "map");
    if (!o.mapped) throw std::logic_error("map: only upload and read-back buffers can be mapped, not " + o.name);
    return o.mapped;
}

// A descriptor heap is bookkeeping on the CPU: no Vulkan object is made here. write_descriptor
// records what each slot shows.
DescriptorHeap VulkanDevice::create_descriptor_heap(DescriptorKind kind, std::uint32_t count) {
    if (count == 0) throw std::invalid_argument("create_descriptor_heap: a heap needs at least one slot");
    if (kind == DescriptorKind::shader_resource && count > kMaxShaderHeapSlots)
        throw std::invalid_argument("create_descriptor_heap: a shader-resource heap holds at most " +
                                    std::to_string(kMaxShaderHeapSlots) + " slots, not " + std::to_string(count));
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::heap;
    o->heap_kind = kind;
    // The four arrays have one entry per slot and keep the same length, so the bounds check that
    // write_descriptor makes against slots holds for the others as well.
    o->slots.assign(count, 0);
    o->read_only.assign(count, 0);
    o->views.assign(count, {});
    o->view_versions.assign(count, 0);
    return DescriptorHeap{add(std::move(o), {}, "heap h")};
}

namespace {

// What the device allows one-sample render targets of `format` that are
// also sampled and copied; none for a format it cannot make so.
std::optional<VkImageFormatProperties> render_target_properties(VkPhysicalDevice physical, Format format) {
    // Asks about an image with the very usage that create_texture would give a render target of
    // this format, depth formats included. The extent set below only completes the description; it
    // is not part of the query.
    const VkFormat f = vk_format(format);
    if (f == VK_FORMAT_UNDEFINED) return std::nullopt;
    TextureDesc desc;
    desc.width = desc.height = 1;
    desc.format = format;
    desc.render_target = true;
    const VkImageCreateInfo ici = image_info(desc, f);
    VkImageFormatProperties props{};
    if (vkGetPhysicalDeviceImageFormatProperties(physical, f, ici.imageType, ici.tiling, ici.usage, 0, &props) !=
        VK_SUCCESS)
        return std::nullopt;
    return props;
}

}  // namespace

// One sample is always accepted without asking the driver. Counts other than 1, 2, 4 and 8 are
// refused, which also keeps combined values such as 6 from matching bits in the test below.
bool VulkanDevice::supports_samples(Format format, std::uint32_t samples) const {
    if (samples == 1) return true;
    if (samples != 2 && samples != 4 && samples != 8) return false;
    const std::optional<VkImageFormatProperties> props = render_target_properties(physical_, format);
    // sampleCounts is a set of bits in which each bit's value is its count: for 4 samples the test
    // looks at bit value 4, VK_SAMPLE_COUNT_4_BIT.
    return props && (props->sampleCounts & samples) != 0;
}

bool VulkanDevice::supports_render_target(Format format) const {
    // Depth formats are turned away here, although render_target_properties would accept them,
    // because the question is about colour targets.
    if (is_depth_format(format) || !render_target_properties(physical_, format)) return false;
    VkFormatProperties fp{};
    vkGetPhysicalDeviceFormatProperties(physical_, vk_format(format), &fp);
    constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                            VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // The image query alone does not settle it. All four features must be there with optimal
    // tiling, so the masked value is compared with the whole mask and not just with 0.
    return (fp.optimalTilingFeatures & needed) == needed;
}

// An ordinary depth view with a mark on it. The kind of the heap and the texture's format are
// checked here; the slot's range and the render target flag are checked by write_descriptor.
void VulkanDevice::write_read_only_depth_view(DescriptorHeap heap, std::uint32_t slot, Resource texture) {
    auto& h = object(heap.id, Object::Kind::heap, "write_read_only_depth_view");
    if (h.heap_kind != DescriptorKind::depth) throw std::logic_error("write_read_only_depth_view needs a depth heap");
    auto& t = object(texture.id, Object::Kind::texture, "write_read_only_depth_view");
    if (!is_depth_format(t.texture_desc.format))
        throw std::logic_error("write_read_only_depth_view: " + t.name + " is not a depth texture");
    write_descriptor(heap, slot, texture);
    // Must follow write_descriptor, which clears the mark for the slot. It also relies on that
    // call to have thrown for a slot past the end.
    h.read_only[slot] = 1;
}

void VulkanDevice::write_descriptor(DescriptorHeap heap, std::uint32_t slot, Resource texture) {
    auto& h = object(heap.id, Object::Kind::heap, "write_descriptor");
    if (slot >= h.slots.size())
        throw std::logic_error("write_descriptor: slot " + std::to_string(slot) + " passes the end of the heap");
    auto& t = object(texture.id, Object::Kind::texture, "write_descriptor");
    // Colour and depth heaps take only textures made as render targets, since others lack the
    // attachment usage. A shader-resource heap takes any texture.
    if (h.heap_kind != DescriptorKind::shader_resource && !t.texture_desc.render_target)
        throw std::logic_error("write_descriptor: " + t.name + " was not made as a render target");
    h.slots[slot] = texture.id;
    // A slot can be reused: without this, one that once held a read-only depth view would stay
    // read-only for the next texture.
    h.read_only[slot] = 0;
    h.views[slot] = {Object::View::Kind::texture, texture.id, 0, 0, false};
    // Comes last, once the slot has its new contents.
    h.wrote_view(slot);
}

// Whether one parameter of root constants is pushed with the draw (it fits
// the device's push constants and is the root's only one), and whether the
// root's constant buffers take dynamic offsets.
void VulkanDevice::plan_root_constants(const RootSignatureDesc& desc, Object& root) const {
    // This method settles push_parameter, push_binding and constant_type. It has to run before
    // root_set_bindings, which leaves out the pushed parameter and gives the constant buffers this
    // type.
    if (constants_as_storage_) root.constant_type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    // One parameter of root constants that fits is pushed with the draw:
    // no descriptor set is bound and nothing is copied for new values.
    int constant_parameters = 0;
    for (std::size_t i = 0; i < desc.parameters.size(); ++i)
        if (desc.parameters[i].kind == RootParameter::Kind::constants) {
            ++constant_parameters;
            root.push_parameter = int(i);
            // Four bytes per constant, rounded up to a multiple of 16: 4 constants take 16 bytes,
            // 5 take 20 and become 32.
            root.push_bytes = (desc.parameters[i].count * 4 + 15) & ~15u;
        }
    // With no such parameter, with two or more, or with one that is too large, -1 says that
    // nothing is pushed, and the constants are then bound as buffers. push_bytes may keep a value,
    // which is looked at only when push_parameter is 0 or more.
    if (constant_parameters != 1 || root.push_bytes > push_constant_bytes_) root.push_parameter = -1;
    std::uint32_t constants = 0;
    for (const RegisterBinding& b : binding_layout(desc)) {
        if (b.parameter >= 0 && b.parameter == root.push_parameter) {
            // The binding number that the shaders use for these constants, so that
            // make_shader_stages can turn that block into push constants. It takes no descriptor
            // and is not counted below.
            root.push_binding = b.binding;
            continue;
        }
        constants += b.register_class == 'b';
    }
    // A CPU driver copies the whole set into new memory at every bind with
    // new dynamic offsets (lavapipe maps a page for each); there a set per
    // constant buffer address, kept by the recording across frames, binds
    // with no copy.
    if (constants > 0 && constants <= dynamic_constants_limit_ && !info_.cpu_implementation) {
        // With a limit of 8, three constant buffers get dynamic offsets and nine do not. A limit
        // of 0 rules them out altogether, since at least one buffer is needed to get here.
        root.dynamic_constants = true;
        root.constant_type = constants_as_storage_ ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC
                                                   : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    }
}

// The root's static samplers, made once for its life.
void VulkanDevice::make_root_samplers(const RootSignatureDesc& desc, Object& root) {
    for (const StaticSampler& s : desc.samplers) {
        auto sci = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        // Asking for anisotropy of 2 or more implies linear filtering, whatever the filter says.
        // If the device has no anisotropy, such a sampler is still linear.
        const bool linear = s.filter == Filter::linear || s.max_anisotropy >= 2;
        const VkFilter f = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        sci.magFilter = sci.minFilter = f;
        sci.mipmapMode = linear && !s.point_mips ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
        auto mode = [](AddressMode a) {
            switch (a) {
                case AddressMode::wrap: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
                case AddressMode::border: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
                case AddressMode::mirror: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
                default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
            }
        };
        sci.addressModeU = mode(s.address);
        // V and W follow the U mode unless the description gives them one of their own.
        sci.addressModeV = mode(s.address_v.value_or(s.address));
        sci.addressModeW = mode(s.address_w.value_or(s.address));
        if (s.max_anisotropy >= 2 && anisotropy_) {
            sci.anisotropyEnable = VK_TRUE;
            // The request is cut to the device's limit, since a higher value is invalid: 16 on a
            // device that reaches 8 gives 8.
            sci.maxAnisotropy = std::min(float(s.max_anisotropy), max_anisotropy_);
        }
        // Leaves the mip range open at the top. A limit of 0 would pin sampling to the first
        // level.
        sci.maxLod = VK_LOD_CLAMP_NONE;
        sci.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        VkSampler sampler = VK_NULL_HANDLE;
        check(vkCreateSampler(device_, &sci, nullptr, &sampler), "vkCreateSampler");
        // Stored at once, so that release finds the samplers made so far if a later one fails. The
        // vector must be complete before root_set_bindings takes pointers into it, as growing it
        // would move them.
        root.samplers.push_back(sampler);
    }
}

// The set layouts' bindings of the root's registers, and their flags.
void VulkanDevice::root_set_bindings(const RootSignatureDesc& desc, Object& root, RootSetBindings& sets,
                                     RootSetFlags& flags) {
    // Counts through root.samplers as sampler bindings turn up, so the order of samplers in
    // binding_layout has to be that of the description.
    std::size_t sampler_index = 0;
    for (const RegisterBinding& b : binding_layout(desc)) {
        // Pushed constants have no descriptor. The shader code is changed to match in
        // make_shader_stages, so the two places must agree on push_parameter.
        if (b.parameter >= 0 && b.parameter == root.push_parameter) continue;
        VkDescriptorSetLayoutBinding lb{};
        lb.binding = b.binding;
        lb.descriptorCount = b.count;
        lb.stageFlags = vk_layout_stages(b.visibility);
        VkDescriptorBindingFlags binding_flags = 0;
        if (b.count == kUnboundedCount) {
            // The views of the heap: one binding of its own set that
            // every unbounded table of the kind shares, partly bound,
            // of the count of the heap the table is bound to.
            const RootParameter& p = desc.parameters[b.parameter];
            const ArrayKind kind = p.views == RootParameter::Views::buffers ? ArrayKind::storage_buffer
                                   : p.unordered                           ? ArrayKind::storage_image
                                                                           : ArrayKind::sampled_image;
            if (!indexes_heap(indexing_))
                throw std::invalid_argument("create_root_signature: the unbounded table at " + b.name() +
                                            " cannot be bound on " + info_.adapter + ": " +
                                            array_refusal(indexing_, kind, true, true));
            // Replaces the marker kUnboundedCount with a real number, because Vulkan reserves
            // space for the count in the layout. The bound is also kept per set: a value other
            // than 0 tells make_root_layouts to pass the binding flags.
            lb.descriptorCount = unbounded_limit(kind);
            root.variable_bound[b.set] = lb.descriptorCount;
            binding_flags =
                VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
            // Extends the pipeline layout to all sets, so that the ones holding unbounded tables
            // are part of it.
            root.set_count = kSetCount;
        }
        // Marks sets with arrays, bounded or not. root_array_sizes works out pool sizes for these
        // sets only.
        if (b.count != 1) root.array_set[b.set] = true;
        if (b.register_class == 'b') {
            lb.descriptorType = root.constant_type;
        } else if (b.register_class == 't' || b.register_class == 'u') {
            // Root views and tables of buffer views are storage buffers.
            const RootParameter& p = desc.parameters[b.parameter];
            const bool buffers =
                p.kind == RootParameter::Kind::shader_resource || p.views == RootParameter::Views::buffers;
            lb.descriptorType = buffers         ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                                : p.unordered ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                              : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
            // A structure is its own descriptor type where the device
            // has structures; elsewhere no shader reading one can be
            // made, and the binding stays a buffer.
            if (p.kind == RootParameter::Kind::shader_resource && p.structure && builds_structures())
                lb.descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
        } else {
            lb.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
            // Points into the root object's own vector, which stays put until the layouts have
            // been made.
            lb.pImmutableSamplers = &root.samplers[sampler_index++];
        }
        // Unbounded tables of one kind share their binding.
        const auto shared = std::find_if(sets[b.set].begin(), sets[b.set].end(),
                                         [&](const VkDescriptorSetLayoutBinding& x) { return x.binding == lb.binding; });
        if (shared != sets[b.set].end()) {
            // Two bindings with one number are not allowed in a layout, so the second table adds
            // its stages to the first one's entry. Its flags need no merging, as both are
            // unbounded tables.
            shared->stageFlags |= lb.stageFlags;
            continue;
        }
        sets[b.set].push_back(lb);
        // sets and flags grow in step: Vulkan reads the flags by position, so each binding needs
        // its entry, even if it is 0.
        flags[b.set].push_back(binding_flags);
    }
}

// The descriptors a set of each array set takes (the variable binding's
// count is given at allocation).
void VulkanDevice::root_array_sizes(Object& root, const RootSetBindings& sets) {
    // Adds up the descriptors by type, as a pool is described that way. Sampled images in arrays
    // of 4 and 6 and a buffer array of 2 give two entries: 10 sampled images and 2 storage
    // buffers.
    for (std::uint32_t i = 0; i < kSetCount; ++i) {
        if (!root.array_set[i]) continue;
        root.array_sizes[i].clear();
        for (const VkDescriptorSetLayoutBinding& lb : sets[i]) {
            auto size = std::find_if(root.array_sizes[i].begin(), root.array_sizes[i].end(),
                                     [&](const VkDescriptorPoolSize& x) { return x.type == lb.descriptorType; });
            if (size == root.array_sizes[i].end())
                root.array_sizes[i].push_back({lb.descriptorType, lb.descriptorCount});
            else
                size->descriptorCount += lb.descriptorCount;
        }
    }
}

// The set layouts, the pipeline layout (with the pushed constants' range)
// and the sampler set, which never changes: made once, bound with every draw.
void VulkanDevice::make_root_layouts(Object& root, const RootSetBindings& sets, const RootSetFlags& flags) {
    root.has_unordered = !sets[kUnorderedSet].empty();
    // Each set gets a layout, also one without bindings, since the pipeline layout takes an array
    // in which a set's position is its number. Each handle is stored in the root directly, so
    // release can destroy those made before a failure.
    for (std::uint32_t i = 0; i < kSetCount; ++i) {
        auto lci = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        lci.bindingCount = std::uint32_t(sets[i].size());
        lci.pBindings = sets[i].data();
        auto lfi = vk_struct<VkDescriptorSetLayoutBindingFlagsCreateInfo>(
            VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO);
        lfi.bindingCount = std::uint32_t(flags[i].size());
        lfi.pBindingFlags = flags[i].data();
        // Only a set with an unbounded table passes its flags. In the others all flags are 0,
        // which is what Vulkan assumes when the structure is absent.
        if (root.variable_bound[i] != 0) lci.pNext = &lfi;
        check(vkCreateDescriptorSetLayout(device_, &lci, nullptr, &root.layouts[i]), "vkCreateDescriptorSetLayout");
        ++counters_.set_layouts;
    }
    auto pli = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    pli.setLayoutCount = root.set_count;
    pli.pSetLayouts = root.layouts;
    // One range from offset 0 that all stages see. It is attached only when a parameter is pushed,
    // because a range of size 0 would be invalid.
    const VkPushConstantRange push{VK_SHADER_STAGE_ALL, 0, root.push_bytes};
    if (root.push_parameter >= 0) {
        pli.pushConstantRangeCount = 1;
        pli.pPushConstantRanges = &push;
    }
    check(vkCreatePipelineLayout(device_, &pli, nullptr, &root.pipeline_layout), "vkCreatePipelineLayout");
    // The sampler set never changes: made once, bound with every draw.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_SAMPLER, std::max<std::uint32_t>(1, std::uint32_t(root.samplers.size()))};
    auto dpi = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // The pool belongs to this root signature and yields a single set, so it never has to be reset
    // and goes away with the root. Its size above is at least 1, because a pool size of 0 is not
    // allowed even when there are no samplers.
    dpi.maxSets = 1;
    dpi.poolSizeCount = 1;
    dpi.pPoolSizes = &size;
    check(vkCreateDescriptorPool(device_, &dpi, nullptr, &root.sampler_pool), "vkCreateDescriptorPool");
    ++counters_.descriptor_pools;
    auto sai = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    sai.descriptorPool = root.sampler_pool;
    sai.descriptorSetCount = 1;
    sai.pSetLayouts = &root.layouts[kSamplerSet];
    // No write follows: the samplers are fixed in the layout, so the set is complete as soon as it
    // is allocated.
    check(vkAllocateDescriptorSets(device_, &sai, &root.sampler_set), "vkAllocateDescriptorSets");
}

// Builds a root signature in steps that feed one another: the plan for constants, then samplers,
// bindings, pool sizes and layouts. They share the new object, and whatever they made before a
// failure is released together.
RootSignature VulkanDevice::create_root_signature(const RootSignatureDesc& desc) {
    validate_root_signature(desc);
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::root;
    // The description is kept because create_pipeline checks the vertex layout and the shaders'
    // bindings against it later.
    o->root = desc;
    o->registers = binding_layout(desc);
    plan_root_constants(desc, *o);
    try {
        make_root_samplers(desc, *o);
        RootSetBindings sets;
        RootSetFlags flags;
        root_set_bindings(desc, *o, sets, flags);
        root_array_sizes(*o, sets);
        make_root_layouts(*o, sets, flags);
    } catch (...) {
        release(*o);
        throw;
    }
    return RootSignature{add(std::move(o), {}, "root signature g")};
}

namespace {

// A graphics pipeline's fixed-function states for a description: vertex
// input, assembly, tessellation, viewport, rasterizer, samples, depth,
// blending, dynamic states and the targets' formats. The create info points
// into it, so it stays where it is made.
struct FixedStates {
    std::vector<VkVertexInputAttributeDescription> attributes;
    VkVertexInputBindingDescription binding{};
    VkPipelineVertexInputStateCreateInfo vi{};
    bool patches = false;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    VkPipelineTessellationStateCreateInfo ts{};
    VkPipelineTessellationDomainOriginStateCreateInfo tds{};
    VkPipelineViewportStateCreateInfo vp{};
    VkPipelineRasterizationStateCreateInfo rs{};
    VkPipelineMultisampleStateCreateInfo ms{};
    VkPipelineDepthStencilStateCreateInfo ds{};
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    VkPipelineColorBlendStateCreateInfo cb{};
    VkDynamicState dynamic[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dyn{};
    std::vector<VkFormat> colours;
    VkPipelineRenderingCreateInfo rendering{};

    FixedStates(const PipelineDesc& desc, const std::vector<Format>& formats, bool independent_blend,
                const std::string& adapter);
    // Copying would leave the copy's create infos pointing into the arrays of the original, which
    // may be gone by the time they are read.
    FixedStates(const FixedStates&) = delete;
    FixedStates& operator=(const FixedStates&) = delete;
};

FixedStates::FixedStates(const PipelineDesc& desc, const std::vector<Format>& formats, bool independent_blend,
                         const std::string& adapter) {
    // An element's position in the layout is its shader location, and all elements come from
    // vertex buffer binding 0. The order of the layout therefore has to match the locations the
    // vertex shader reads.
    for (std::size_t i = 0; i < desc.layout.size(); ++i)
        attributes.push_back({std::uint32_t(i), 0, vk_format(desc.layout[i].format), desc.layout[i].offset});
    binding = {0, desc.vertex_stride, VK_VERTEX_INPUT_RATE_VERTEX};
    vi = vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    // A pipeline without vertex elements, whose shader makes its own vertices, declares no binding
    // either, so no vertex buffer is needed to draw with it.
    if (!attributes.empty()) {
        vi.vertexBindingDescriptionCount = 1;
        vi.pVertexBindingDescriptions = &binding;
        vi.vertexAttributeDescriptionCount = std::uint32_t(attributes.size());
        vi.pVertexAttributeDescriptions = attributes.data();
    }
    patches = desc.topology == Topology::patch_list;
    ia = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    ia.topology = patches ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    ts = vk_struct<VkPipelineTessellationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO);
    // Filled in for every pipeline but handed to Vulkan only for patch lists, see the use of
    // patches in create_pipeline.
    ts.patchControlPoints = desc.patch_control_points;
    // Direct3D's domain has its origin at the top left, as the flipped
    // viewport keeps Direct3D's picture.
    tds = vk_struct<VkPipelineTessellationDomainOriginStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_DOMAIN_ORIGIN_STATE_CREATE_INFO);
    tds.domainOrigin = VK_TESSELLATION_DOMAIN_ORIGIN_UPPER_LEFT;
    ts.pNext = &tds;
    vp = vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Only the counts are given: the viewport and scissor themselves are dynamic states and have
    // to be set while recording.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    rs = vk_struct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = desc.cull == CullMode::back    ? VK_CULL_MODE_BACK_BIT
                  : desc.cull == CullMode::front ? VK_CULL_MODE_FRONT_BIT
                                                 : VK_CULL_MODE_NONE;
    // The flipped viewport keeps Direct3D's rows, so a triangle turns on
    // screen as it does there.
    rs.frontFace = desc.front_counter_clockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    rs.lineWidth = 1.0f;
    ms = vk_struct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    ms.rasterizationSamples = VkSampleCountFlagBits(desc.samples);
    ms.alphaToCoverageEnable = desc.alpha_to_coverage ? VK_TRUE : VK_FALSE;
    ds = vk_struct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    // Without a depth format the structure stays as it was made, with the depth test off.
    if (desc.depth != Format::unknown) {
        ds.depthTestEnable = desc.depth_state.test ? VK_TRUE : VK_FALSE;
        // Vulkan writes no depth while the test is off, so writing is declared only together with
        // the test. create_pipeline records pipeline_depth_write by the same rule, and the two
        // have to stay alike.
        ds.depthWriteEnable = desc.depth_state.test && desc.depth_state.write ? VK_TRUE : VK_FALSE;
        // CompareFunc keeps Vulkan's (and Direct3D's) order.
        ds.depthCompareOp = VkCompareOp(static_cast<int>(desc.depth_state.func));
    }
    // The description's own blend and mask are those of the first colour target, the rest come
    // from more_targets. The number of entries must equal the number of formats, since Vulkan
    // pairs them by position.
    if (!formats.empty()) blends.push_back(vk_attachment_blend(desc.blend, desc.write_mask));
    for (const ColourTarget& t : desc.more_targets) blends.push_back(vk_attachment_blend(t.blend, t.write_mask));
    // A device without independent blending wants the same state for all targets. The states hold
    // eight 32-bit fields and no padding, so comparing bytes compares values; write masks count as
    // well as blending.
    if (!independent_blend)
        for (const auto& b : blends)
            if (std::memcmp(&b, blends.data(), sizeof b) != 0)
                throw std::invalid_argument("create_pipeline: " + desc.name + " blends its targets differently, which " +
                                            adapter + " cannot");
    // The pointer is taken now that blends has all its entries; growing the vector afterwards
    // could move them. The same holds for attributes above and colours below.
    cb = vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    cb.attachmentCount = std::uint32_t(blends.size());
    cb.pAttachments = blends.data();
    dyn = vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dyn.dynamicStateCount = 2;
    dyn.pDynamicStates = dynamic;
    for (Format f : formats) colours.push_back(vk_format(f));
    rendering = vk_struct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = std::uint32_t(colours.size());
    rendering.pColorAttachmentFormats = colours.data();
    rendering.depthAttachmentFormat = vk_format(desc.depth);
}

}  // namespace

// The description's vertex layout, stages, blending and samples against its
// root signature and the adapter; the colour targets' formats.
std::vector<Format> VulkanDevice::check_pipeline(const PipelineDesc& desc, const Object& root) {
    // A root signature has to allow vertex input explicitly, as in Direct3D. All checks here run
    // before any Vulkan object is made, so they can throw without cleaning up.
    if (!desc.layout.empty() && !root.root.input_layout)
        throw std::invalid_argument("create_pipeline: " + desc.name + " has a vertex layout its root signature forbids");
    validate_pipeline(desc);
    if ((!desc.hs.empty() || !desc.gs.empty()) && !info_.geometry_stages)
        throw std::invalid_argument("create_pipeline: " + desc.name + " has stages that " + info_.adapter + " lacks");
    if (blends_second_source(desc) && !info_.dual_source_blend)
        throw std::invalid_argument("create_pipeline: " + desc.name + " blends with a second source, which " +
                                    info_.adapter + " lacks");
    std::vector<Format> formats = colour_formats(desc);
    // The sample count must suit each colour format. With one sample supports_samples agrees at
    // once, so ordinary pipelines cost no driver calls here.
    for (Format f : formats)
        if (!supports_samples(f, desc.samples))
            throw std::invalid_argument("create_pipeline: " + desc.name + " has " + std::to_string(desc.samples) +
                                        " samples, which one of its formats lacks");
    return formats;
}

// Each stage's SPIR-V checked against the root signature, fitted to the
// device and made a module.
std::vector<VkPipelineShaderStageCreateInfo> VulkanDevice::make_shader_stages(const PipelineDesc& desc,
                                                                              const Object& root,
                                                                              const std::vector<PipelineStage>& wanted,
                                                                              std::vector<VkShaderModule>& modules,
                                                                              std::vector<std::string>& entries) {
    // The caller sizes modules and entries to match wanted. Both are its vectors because they must
    // outlast this call: the returned stages hold module handles and pointers into the entry names
    // until the pipeline is made.
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto& bytes = wanted[i].code->bytes;
        entries[i] = spirv_entry_name(bytes);
        if (bytes.size() % 4 != 0 || entries[i].empty())
            throw std::invalid_argument("create_pipeline: " + desc.name + " has no SPIR-V code for " + wanted[i].name);
        // The checks read the module as it was delivered, before the rewriting below, so that
        // messages speak of the sets and bindings the shader declares.
        check_heap_arrays(bytes, root.root, indexing_, "create_pipeline: " + desc.name + " (" + wanted[i].name + ")");
        if (const auto missing = missing_binding(bytes, root.root))
            throw std::invalid_argument("create_pipeline: " + desc.name + " reads set " +
                                        std::to_string(missing->first) + " binding " +
                                        std::to_string(missing->second) + " in " + wanted[i].name +
                                        ", which its root signature does not have");
        // The code is first fitted to the device by device_spirv, then its heap arrays are tied to
        // the root's unbounded tables. This works on a copy of the words, and the caller's bytes
        // stay unchanged.
        std::vector<std::uint32_t> words =
            bind_heap_arrays(device_spirv(bytes, unformatted_storage_, constants_as_storage_),
                             unbounded_bindings(root.root), indexes_non_uniformly(indexing_));
        // The set layout has no binding for pushed constants, so the shader's block has to become
        // a push constant block too. Skipping this would leave the shader reading a binding that
        // the layout lacks.
        if (root.push_parameter >= 0) constants_to_push(words, root.push_binding);
        auto mci = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        mci.codeSize = words.size() * 4;
        mci.pCode = words.data();
        // Stored in the caller's vector straight away, so its cleanup also destroys the modules of
        // earlier stages when a later one throws.
        check(vkCreateShaderModule(device_, &mci, nullptr, &modules[i]), "vkCreateShaderModule");
        ++counters_.shader_modules;
        auto st = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        st.stage = wanted[i].stage;
        st.module = modules[i];
        st.pName = entries[i].c_str();
        stages.push_back(st);
    }
    return stages;
}

Pipeline VulkanDevice::create_pipeline(const PipelineDesc& desc) {
    const PipelineBuild build;  // refused once the program closes
    auto& root = object(desc.root.id, Object::Kind::root, "create_pipeline");
    const std::vector<Format> formats = check_pipeline(desc, root);
    // Lists the stages in pipeline order with the text that names them in errors. Hull and domain
    // shader come as a pair. The pixel shader is always on the list, so a description without one
    // is refused.
    std::vector<PipelineStage> wanted = {{&desc.vs, VK_SHADER_STAGE_VERTEX_BIT, "its vertex shader"}};
    if (!desc.hs.empty()) {
        wanted.push_back({&desc.hs, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, "its hull shader"});
        wanted.push_back({&desc.ds, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, "its domain shader"});
    }
    if (!desc.gs.empty()) wanted.push_back({&desc.gs, VK_SHADER_STAGE_GEOMETRY_BIT, "its geometry shader"});
    wanted.push_back({&desc.ps, VK_SHADER_STAGE_FRAGMENT_BIT, "its pixel shader"});
    std::vector<VkShaderModule> modules(wanted.size(), VK_NULL_HANDLE);
    std::vector<std::string> entries(wanted.size());
    // Modules are needed only while the pipeline is being made, so they are destroyed on success
    // as well as on failure. Slots not reached yet are null and skipped.
    auto cleanup = [&] {
        for (VkShaderModule m : modules)
            if (m) vkDestroyShaderModule(device_, m, nullptr);
    };
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::pipeline;
    o->pipeline_root = desc.root.id;
    for (const PipelineStage& stage : wanted) {
        // What each stage declares is gathered from the original code and kept with the pipeline.
        for (const auto& b : spirv_bindings(stage.code->bytes)) o->declared.push_back(b);
        for (const auto& [binding, bytes] : spirv_block_sizes(stage.code->bytes, kConstantSet))
            o->constant_bytes[binding] = std::max(o->constant_bytes[binding], bytes);
    }
    // No vertex layout gives 0; with one the stride is at least 1, so 0 can be read as "needs no
    // vertex buffer".
    o->vertex_stride = desc.layout.empty() ? 0 : std::max<std::uint32_t>(desc.vertex_stride, 1);
    o->pipeline_samples = desc.samples;
    o->pipeline_targets = formats;
    o->pipeline_depth = desc.depth;
    o->pipeline_depth_write = desc.depth != Format::unknown && desc.depth_state.test && desc.depth_state.write;
    // The pipeline is the only Vulkan handle the object will hold and the last thing made, so a
    // failure needs the modules destroyed but no release of the object.
    try {
        const std::vector<VkPipelineShaderStageCreateInfo> stages =
            make_shader_stages(desc, root, wanted, modules, entries);
        const FixedStates fixed(desc, formats, independent_blend_, info_.adapter);
        auto gpi = vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
        // Stands in for a render pass: with dynamic rendering the pipeline knows just the formats
        // of its targets. fixed must live until the create call returns, as gpi points into it
        // throughout.
        gpi.pNext = &fixed.rendering;
        gpi.stageCount = std::uint32_t(stages.size());
        gpi.pStages = stages.data();
        gpi.pVertexInputState = &fixed.vi;
        gpi.pInputAssemblyState = &fixed.ia;
        gpi.pTessellationState = fixed.patches ? &fixed.ts : nullptr;
        gpi.pViewportState = &fixed.vp;
        gpi.pRasterizationState = &fixed.rs;
        gpi.pMultisampleState = &fixed.ms;
        gpi.pDepthStencilState = &fixed.ds;
        gpi.pColorBlendState = &fixed.cb;
        gpi.pDynamicState = &fixed.dyn;
        gpi.layout = root.pipeline_layout;
        check(vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &gpi, nullptr, &o->pipeline),
              "vkCreateGraphicsPipelines (" + desc.name + ")");
        ++counters_.pipelines;
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    return Pipeline{add(std::move(o), desc.name, "pipeline p")};
}

std::unique_ptr<CommandList> VulkanDevice::create_command_list() { return std::make_unique<VulkanList>(*this); }

QueryHeap VulkanDevice::create_timestamp_heap(std::uint32_t count) {
    if (count == 0) throw std::invalid_argument("create_timestamp_heap: a heap needs at least one timestamp");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::queries;
    o->query_count = count;
    auto qci = vk_struct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    qci.queryType = VK_QUERY_TYPE_TIMESTAMP;
    qci.queryCount = count;
    check(vkCreateQueryPool(device_, &qci, nullptr, &o->queries), "vkCreateQueryPool");
    // New queries must be reset before they are first written. This is done from the host, with no
    // command buffer, thanks to the hostQueryReset feature enabled on the device.
    vkResetQueryPool(device_, o->queries, 0, count);
    return QueryHeap{add(std::move(o), {}, "timestamps q")};
}

Fence VulkanDevice::create_fence(std::uint64_t initial) {
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::fence;
    auto type = vk_struct<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    type.initialValue = initial;
    auto sci = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    sci.pNext = &type;
    check(vkCreateSemaphore(device_, &sci, nullptr, &o->semaphore), "vkCreateSemaphore");
    // Starts the check in signal at the initial value: a fence made with 5 refuses a signal of 5
    // and takes 6.
    o->last_signal = initial;
    return Fence{add(std::move(o), {}, "fence f")};
}

void VulkanDevice::execute(CommandList& list) {
    // A list of another backend has no Vulkan command buffer and is refused, as is one that is
    // still being recorded.
    auto* vl = dynamic_cast<VulkanList*>(&list);
    if (vl == nullptr) throw std::logic_error("execute: the list belongs to another device");
    if (!vl->closed()) throw std::logic_error("execute: the command list was not closed");
    // A CPU driver copies a draw's state into a 64 KiB block of the
    // process heap, all freed once the list has run: the heap keeps room
    // for half as much again as the list's draws take, so that a frame's
    // peak, which moves with the driver threads' timing, finds its pages.
    if (info_.cpu_implementation) ready_heap_room(vl->draws() * (std::size_t(96) << 10));
    // A list that draws to no swap chain image has no semaphore to wait for and takes the short
    // path through submit, which locks the queue itself.
    const VulkanList::ImageWait image = vl->take_image_wait();
    if (!image.semaphore) {
        submit(vl->buffer(), vl->done(), vl->next_submission(), "execute");
        return;
    }
    // The list draws into a swap chain's image: it waits for the image
    // where it writes colour or copies, after the image's layout move.
    auto wait = vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    wait.semaphore = image.semaphore;
    wait.stageMask = kImageWaitStages;
    // Order matters: the first buffer moves the image to its layout, the second draws. Both go in
    // one submission, after the wait.
    const VkCommandBuffer buffers[2] = {image.first, vl->buffer()};
    // submit_after_locked does not lock by itself. The lock covers the submission and the step of
    // queue_value_ that belongs to it.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    submit_after_locked(wait, buffers, vl->done(), vl->next_submission(), "execute");
}

// The counterpart of submit_locked for work that must first wait on a semaphore, and able to take
// several command buffers. The caller must hold queue_mutex_. The queue's timeline is signalled
// the same way, so wait_idle covers these submissions too.
void VulkanDevice::submit_after_locked(const VkSemaphoreSubmitInfo& wait, std::span<const VkCommandBuffer> buffers,
                                       VkSemaphore semaphore, std::uint64_t value, const std::string& step) {
    if (lost_) throw DeviceLost("GPU: device lost during " + step);
    VkSemaphoreSubmitInfo signals[2] = {vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO),
                                        vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO)};
    signals[0].semaphore = queue_timeline_;
    signals[0].value = queue_value_ + 1;
    signals[0].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    signals[1].semaphore = semaphore;
    signals[1].value = value;
    signals[1].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    std::vector<VkCommandBufferSubmitInfo> cbs;
    for (VkCommandBuffer b : buffers) {
        // An empty handle is left out rather than submitted, so a caller can pass a fixed array
        // whose first entry may be unused.
        if (!b) continue;
        cbs.push_back(vk_struct<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO));
        cbs.back().commandBuffer = b;
    }
    auto si = vk_struct<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
    si.waitSemaphoreInfoCount = 1;
    si.pWaitSemaphoreInfos = &wait;
    si.commandBufferInfoCount = std::uint32_t(cbs.size());
    si.pCommandBufferInfos = cbs.data();
    si.signalSemaphoreInfoCount = semaphore ? 2 : 1;
    si.pSignalSemaphoreInfos = signals;
    check(vkQueueSubmit2(queue_, 1, &si, VK_NULL_HANDLE), step);
    ++queue_value_;
}

// Wraps an image made elsewhere, such as a window's, in a texture handle. Only the view belongs to
// this device: no memory is recorded and the image's layout is not touched.
Resource VulkanDevice::adopt_image(VkImage image, const TextureDesc& desc) {
    const VkFormat format = vk_format(desc.format);
    if (!image || format == VK_FORMAT_UNDEFINED) throw std::invalid_argument("adopt_image: no image or no known format");
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::texture;
    o->texture_desc = desc;
    o->image = image;
    auto vci = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    vci.image = image;
    vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vci.format = format;
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    check(vkCreateImageView(device_, &vci, nullptr, &o->view), "vkCreateImageView (window image)");
    return Resource{add(std::move(o), desc.name, "window image ")};
}

// The way to let go of an adopted image; destroy would destroy the image itself as well. An
// unknown handle is ignored. It does not wait for the queue, so the caller must know that the GPU
// is done with the view.
void VulkanDevice::forget_image(Resource texture) {
    std::unique_ptr<Object> o;
    {
        std::lock_guard<std::mutex> lock(objects_mutex_);
        const auto it = objects_.find(texture.id);
        if (it == objects_.end() || it->second->kind != Object::Kind::texture) return;
        o = std::move(it->second);
        objects_.erase(it);
        ++objects_gone_;
    }
    // Cleared before release, which destroys any image it still finds in the object.
    o->image = VK_NULL_HANDLE;  // the swap chain's
    ++releases_;
    release(*o);
}

void VulkanDevice::signal(Fence fence, std::uint64_t value) {
    auto& o = object(fence.id, Object::Kind::fence, "signal");
    // The check, the submission and the new last value form one step, so
    // that two threads signalling one fence keep its values rising in queue
    // order.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // A timeline semaphore may only rise, so a value equal to the last one is refused as well. The
    // message names the value that has to be passed.
    if (value <= o.last_signal)
        throw std::logic_error("signal: " + o.name + " must rise past " + std::to_string(o.last_signal));
    submit_locked(VK_NULL_HANDLE, o.semaphore, value, "signal");
    // Set only after the submission went through, so a failed signal can be tried again with the
    // same value.
    o.last_signal = value;
}

std::uint64_t VulkanDevice::completed_value(Fence fence) const {
    // The cast is needed because object is not const; nothing is changed through the reference.
    // The value read may already be out of date on return, but it can only have grown.
    auto& o = const_cast<VulkanDevice*>(this)->object(fence.id, Object::Kind::fence, "completed_value");
    std::uint64_t value = 0;
    check(vkGetSemaphoreCounterValue(device_, o.semaphore, &value), "vkGetSemaphoreCounterValue");
    return value;
}

// The time limit is the caller's, and running into it is an ordinary answer that leaves the device
// usable. The fence must not be destroyed while a thread is waiting here.
WaitResult VulkanDevice::wait(Fence fence, std::uint64_t value, std::uint32_t timeout_ms) {
    return wait_semaphore(object(fence.id, Object::Kind::fence, "wait").semaphore, value, timeout_ms);
}

VulkanCounts VulkanDevice::counts() const {
    VulkanCounts c;
    // Each counter is read on its own, so while other threads create objects the numbers may come
    // from slightly different moments.
    c.pipelines = counters_.pipelines.load();
    c.shader_modules = counters_.shader_modules.load();
    c.set_layouts = counters_.set_layouts.load();
    c.descriptor_pools = counters_.descriptor_pools.load();
    c.descriptor_sets = counters_.descriptor_sets.load();
    c.descriptors = counters_.descriptors.load();
    c.command_blocks = counters_.command_blocks.load();
    return c;
}

}  // namespace qel::gpu::vulkan

namespace qel::gpu {

std::string vulkan_result_name(std::int32_t result) { return vulkan::result_name(static_cast<VkResult>(result)); }

std::unique_ptr<Device> create_vulkan_device(const VulkanOptions& options) {
    return std::make_unique<vulkan::VulkanDevice>(options);
}

std::vector<std::string> vulkan_instance_extensions(const Device& device) {
    // For a device of another backend the cast gives null and the answer is an empty list. The two
    // functions below treat foreign devices the same way, so callers need not know which backend
    // they have.
    const auto* v = dynamic_cast<const vulkan::VulkanDevice*>(&device);
    return v != nullptr ? v->instance_extensions() : std::vector<std::string>{};
}

AdapterId vulkan_adapter_id(const Device& device) {
    const auto* v = dynamic_cast<const vulkan::VulkanDevice*>(&device);
    return v != nullptr ? v->adapter_id() : AdapterId{};
}

VulkanCounts vulkan_counts(const Device& device) {
    const auto* v = dynamic_cast<const vulkan::VulkanDevice*>(&device);
    return v != nullptr ? v->counts() : VulkanCounts{};
}

bool cpu_vulkan_devices_allowed() { return read_gpu_switches().allow_cpu_device; }

// Looks for device nodes instead of loading drivers, which is what makes it cheap enough to ask
// before an instance is made. It shows that a node is there, not that a working Vulkan driver is.
bool graphics_hardware_present(const std::string& device_folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* node : {"nvidiactl", "dxg"})
        if (fs::exists(fs::path(device_folder) / node, ec)) return true;
    // The overloads with an error code do not throw: a missing "dri" folder sets ec, the loop does
    // not start and the answer is false. An error while stepping on ends the search in the same
    // way.
    for (fs::directory_iterator it(fs::path(device_folder) / "dri", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // rfind with position 0 tests for a prefix: "renderD128" and "card0" count, an entry such
        // as "by-path" does not.
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return false;
}

}  // namespace qel::gpu
