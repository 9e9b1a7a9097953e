// Vulkan swap chain: surface, image chain, per-image copy and present.
#include "runtime/gpu/device/vulkan/vulkan_swap_chain.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "runtime/gpu/device/vulkan/vulkan_internal.h"

namespace qel::gpu {
namespace vulkan {
namespace {

// Puts the device's finished pictures into a window through a Vulkan swap chain, either by
// blitting a texture into a window image (present) or by lending a window image to a command list
// (acquire, then present_acquired). Both paths pass through ready_for, which rebuilds a stale
// chain, then acquire_image, and end in submit_and_present. Changes of size, colour space or
// present mode merely set stale_, so the Vulkan objects are replaced at the next frame. An image
// that has been lent out must be settled before another is taken or the chain is released, because
// its fence stays unsignalled until something is submitted for it.
VkColorSpaceKHR vk_colour_space(ColourSpace space) {
    switch (space) {
    case ColourSpace::linear_709: return VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
    case ColourSpace::pq_2020: return VK_COLOR_SPACE_HDR10_ST2084_EXT;
    case ColourSpace::srgb_gamma22: break;
    }
    // Reached by breaking out of the switch, so a value outside the enumeration also gets the sRGB
    // colour space.
    return VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
}

// Window image formats in order of preference for each colour space: the
// SDR chain takes an 8-bit UNORM image (the presenter's pictures are
// gamma-encoded already), the HDR ones a 10-bit or half-float image.
std::vector<VkFormat> preferred_formats(ColourSpace space) {
    switch (space) {
    case ColourSpace::pq_2020: return {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_A2R10G10B10_UNORM_PACK32};
    case ColourSpace::linear_709: return {VK_FORMAT_R16G16B16A16_SFLOAT};
    case ColourSpace::srgb_gamma22: break;
    }
    return {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
}

// Widens before multiplying: 5000 ms is 5,000,000,000 ns, which would overflow 32 bits.
std::uint64_t ns(std::uint32_t ms) { return std::uint64_t(ms) * 1000000ull; }

// The device layer's format of a window image format; unknown for one the
// layer has no name for (such images are only copied into).
Format layer_format(VkFormat f) {
    switch (f) {
    case VK_FORMAT_B8G8R8A8_UNORM: return Format::b8g8r8a8_unorm;
    case VK_FORMAT_R8G8B8A8_UNORM: return Format::r8g8b8a8_unorm;
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return Format::r10g10b10a2_unorm;
    case VK_FORMAT_R16G16B16A16_SFLOAT: return Format::r16g16b16a16_float;
    // VK_FORMAT_A2R10G10B10_UNORM_PACK32, the second choice for pq_2020, ends up here. A chain
    // with that format reports renders_into_images() as false and is filled through present's
    // blit.
    default: break;
    }
    return Format::unknown;
}

// Marks drawn_ as holding no image; an index from vkAcquireNextImageKHR is below the image count
// and cannot equal it.
constexpr std::uint32_t kNoImage = UINT32_MAX;

// Owns the surface, the chain and the objects kept per image, while the device and the window are
// borrowed and must outlive it. Apart from the atomic copy counter, its state has no lock of its
// own; the device's queue mutex covers just the submit and present calls.
class VulkanSwapChain final : public SwapChain {
public:
    VulkanSwapChain(VulkanDevice& device, WindowSurface& window, const SwapChainDesc& desc);
    ~VulkanSwapChain() override;

    const SwapChainDesc& desc() const override { return desc_; }
    std::uint32_t image_count() const override { return std::uint32_t(images_.size()); }
    // The extent the chain was last built with, not the size asked for in desc_; it is 0 by 0
    // until a build has succeeded.
    void image_size(std::uint32_t& width, std::uint32_t& height) const override {
        width = extent_.width;
        height = extent_.height;
    }
    bool tearing_supported() const override { return immediate_; }
    PresentResult present(Resource texture, std::uint32_t sync_interval, bool allow_tearing,
                          std::uint32_t timeout_ms) override;
    // Needs both halves: surface usage flags that allow drawing and reading back, and a format the
    // device layer can name for the adopted textures.
    bool renders_into_images() const override { return attachable_ && layer_format(format_.format) != Format::unknown; }
    // Falls back to the format the caller asked for when the window's own format has no name in
    // the layer; present then converts while blitting.
    Format image_format() const override {
        const Format f = layer_format(format_.format);
        return f != Format::unknown ? f : desc_.format;
    }
    Resource acquire(CommandList& list, std::uint32_t width, std::uint32_t height, std::uint32_t sync_interval,
                     bool allow_tearing, std::uint32_t timeout_ms) override;
    PresentResult present_acquired(std::uint32_t timeout_ms) override;
    std::uint64_t copies() const override { return copies_.load(); }
    bool has_latency_wait() const override { return true; }
    WaitResult wait_latency(std::uint32_t timeout_ms) override;
    void resize_buffers(std::uint32_t width, std::uint32_t height, Format format) override;
    std::uint64_t rebuilds() const override { return rebuilds_; }
    bool colour_space_supported(ColourSpace space) const override;
    void set_colour_space(ColourSpace space) override;
    ColourSpace colour_space() const override { return colour_space_; }
    void set_hdr_metadata(const HdrMetadata& metadata) override { metadata_ = metadata; }
    HdrMetadata hdr_metadata() const override { return metadata_; }
    // The window, not the Vulkan surface, takes the display mode.
    std::int32_t set_fullscreen(bool on) override { return window_.set_fullscreen(on); }
    bool fullscreen() const override { return window_.fullscreen(); }
    bool output(OutputFacts& facts) const override { return window_.output(facts); }

private:
    // Builds (or rebuilds) the chain at the surface's current extent; false
    // when the window has no area just now.
    bool build(std::uint32_t timeout_ms);
    // Takes the present mode of the interval and tearing asked for, and
    // rebuilds a stale chain; false when the window has no area.
    bool ready_for(std::uint32_t sync_interval, bool allow_tearing, std::uint32_t timeout_ms);
    // Acquires the next image and waits until its last frame's work is
    // done; false when the images were out of date.
    bool acquire_image(std::uint32_t timeout_ms, std::uint32_t& index, bool& suboptimal, VkSemaphore& acquired);
    // Queues image `index` after `buffer` (which signals the image's fence
    // and the semaphore the present waits on), with `wait` first when given.
    PresentResult submit_and_present(std::uint32_t index, VkCommandBuffer buffer, const VkSemaphoreSubmitInfo* wait,
                                     bool suboptimal);
    // An image acquired for drawing that was never presented: its waits
    // are settled and its fence signalled, so the chain can be released.
    void settle_acquired();
    void wait_frames(std::uint32_t timeout_ms);
    void release_chain(VkSwapchainKHR chain);
    VkSurfaceFormatKHR pick_format(ColourSpace space) const;
    std::vector<VkSurfaceFormatKHR> surface_formats() const;
    [[noreturn]] void lost(const std::string& what) const;

    VulkanDevice& device_;
    WindowSurface& window_;
    // Width and height matter to build just when the surface leaves its extent open; the format
    // here does not choose the window images' format, pick_format does.
    SwapChainDesc desc_;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkSwapchainKHR chain_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkExtent2D extent_{0, 0};
    // What the next build will use. After set_colour_space it can differ from the format of the
    // chain still in place, until ready_for rebuilds.
    VkSurfaceFormatKHR format_{};
    VkPresentModeKHR mode_ = VK_PRESENT_MODE_FIFO_KHR;
    bool immediate_ = false, mailbox_ = false;
    // Holds 0 or 1, since ready_for folds longer intervals into 1.
    std::uint32_t sync_interval_ = 1;
    bool tearing_ = false;  // the chain was built for presents that may tear
    // Starts true so that the first present or acquire builds a chain if the constructor could
    // not.
    bool stale_ = true;
    // SIZE_MAX, set again by each successful build, is beyond any fence index, so wait_latency has
    // nothing to wait for.
    std::size_t last_present_ = SIZE_MAX;  // the image whose copy was submitted last
    std::uint64_t builds_ = 0, rebuilds_ = 0;
    ColourSpace colour_space_ = ColourSpace::srgb_gamma22;
    HdrMetadata metadata_;
    std::vector<VkImage> images_;
    // One of each per window image: the copy's commands, its fence and the
    // semaphore the present waits on.
    std::vector<VkCommandBuffer> commands_;
    std::vector<VkFence> fences_;
    std::vector<VkSemaphore> copied_;
    // Acquire semaphores, one more than the images, used round robin.
    std::vector<VkSemaphore> acquired_;
    std::size_t next_acquire_ = 0;
    // Drawing into the images: whether they are render targets, their
    // textures in the device, and per image the move into the general
    // layout that the drawing list runs first.
    bool attachable_ = false;
    std::vector<Resource> textures_;
    std::vector<VkCommandBuffer> to_general_;
    // The image acquired for drawing and not yet presented.
    std::uint32_t drawn_ = kNoImage;
    bool drawn_suboptimal_ = false;
    // Not owned. present_acquired calls through it, so the list must stay alive until the acquired
    // image has been presented or settled.
    VulkanList* drawn_list_ = nullptr;
    std::atomic<std::uint64_t> copies_{0};  // read from other threads
};

// Opens the surface, checks that the queue can present to it, notes the optional present modes,
// then picks a format and builds the first chain.
VulkanSwapChain::VulkanSwapChain(VulkanDevice& device, WindowSurface& window, const SwapChainDesc& desc)
    : device_(device), window_(window), desc_(desc) {
    if (!device_.swap_chain_enabled())
        throw DeviceUnavailable("the Vulkan device was made without window support (no VK_KHR_swapchain)");
    std::string error;
    surface_ = VkSurfaceKHR(window_.create_vulkan_surface(device_.instance(), error));
    if (surface_ == VK_NULL_HANDLE)
        throw DeviceUnavailable("the window gave no Vulkan surface (" + (error.empty() ? "no reason given" : error) + ")");
    // The destructor does not run for an object whose constructor throws, so from here on the
    // surface, pool and chain have to be released by the handler below.
    try {
        VkBool32 supported = VK_FALSE;
        device_.check(vkGetPhysicalDeviceSurfaceSupportKHR(device_.physical(), device_.queue_family(), surface_, &supported),
                      "vkGetPhysicalDeviceSurfaceSupportKHR");
        if (!supported) throw DeviceUnavailable("the Vulkan device's queue cannot present to this window");
        std::uint32_t n = 0;
        vkGetPhysicalDeviceSurfacePresentModesKHR(device_.physical(), surface_, &n, nullptr);
        std::vector<VkPresentModeKHR> modes(n);
        if (n) vkGetPhysicalDeviceSurfacePresentModesKHR(device_.physical(), surface_, &n, modes.data());
        for (VkPresentModeKHR m : modes) {
            if (m == VK_PRESENT_MODE_IMMEDIATE_KHR) immediate_ = true;
            if (m == VK_PRESENT_MODE_MAILBOX_KHR) mailbox_ = true;
        }
        format_ = pick_format(colour_space_);
        if (format_.format == VK_FORMAT_UNDEFINED)
            throw DeviceUnavailable("the window's surface offers no 8-bit sRGB image format");
        auto pci = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        // Lets the buffers be reset one at a time with vkResetCommandBuffer; without it the whole
        // pool would have to be reset, including buffers of frames still running.
        pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pci.queueFamilyIndex = device_.queue_family();
        device_.check(vkCreateCommandPool(device_.vk(), &pci, nullptr, &pool_), "vkCreateCommandPool (swap chain)");
        // The result is ignored on purpose of the flow: for a window with no area chain_ stays
        // null and stale_ stays true, and ready_for tries again at the next frame.
        build(device_.internal_wait_ms());
    } catch (...) {
        // Copes with a half-built chain, since failed creations leave null handles in the vectors
        // and Vulkan's destroy and free calls accept those. It must precede the pool's destruction
        // because it frees command buffers into that pool.
        release_chain(chain_);
        chain_ = VK_NULL_HANDLE;
        if (pool_) vkDestroyCommandPool(device_.vk(), pool_, nullptr);
        vkDestroySurfaceKHR(device_.instance(), surface_, nullptr);
        throw;
    }
}

VulkanSwapChain::~VulkanSwapChain() {
    try {
        // Has to come before the wait: acquire_image has reset the lent image's fence, and without
        // a submission to signal it wait_frames would run into its timeout.
        settle_acquired();
        wait_frames(device_.internal_wait_ms());
    } catch (const std::exception&) {
        // A lost device is torn down all the same.
    }
    // The order follows ownership: command buffers go back to the pool before it is destroyed, and
    // the swap chain goes before the surface it was made for.
    release_chain(chain_);
    vkDestroyCommandPool(device_.vk(), pool_, nullptr);
    vkDestroySurfaceKHR(device_.instance(), surface_, nullptr);
}

// Marks the device first, so that later calls which test device_.lost() report the loss instead of
// touching the chain again.
void VulkanSwapChain::lost(const std::string& what) const {
    device_.mark_lost();
    throw DeviceLost("GPU: " + what);
}

// Asks the surface on each call and keeps no copy, so colour_space_supported answers for the
// surface as it is now.
std::vector<VkSurfaceFormatKHR> VulkanSwapChain::surface_formats() const {
    std::uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_.physical(), surface_, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    if (n) vkGetPhysicalDeviceSurfaceFormatsKHR(device_.physical(), surface_, &n, formats.data());
    // The second query may write fewer entries than the first one counted; this drops the unused
    // tail.
    formats.resize(n);
    return formats;
}

// The outer loop runs over our preferences, so their order beats the surface's. If the surface
// lists R8G8B8A8 before B8G8R8A8, both in sRGB, B8G8R8A8 is still returned. VK_FORMAT_UNDEFINED
// means that no pair matched in both format and colour space.
VkSurfaceFormatKHR VulkanSwapChain::pick_format(ColourSpace space) const {
    const VkColorSpaceKHR wanted = vk_colour_space(space);
    const std::vector<VkSurfaceFormatKHR> formats = surface_formats();
    for (VkFormat f : preferred_formats(space))
        for (const VkSurfaceFormatKHR& s : formats)
            if (s.format == f && s.colorSpace == wanted) return s;
    return {VK_FORMAT_UNDEFINED, wanted};
}

bool VulkanSwapChain::colour_space_supported(ColourSpace space) const {
    return pick_format(space).format != VK_FORMAT_UNDEFINED;
}

// Throws before any member changes, so a refused colour space leaves the current one in use. On
// success the old chain stays until the next frame rebuilds it.
void VulkanSwapChain::set_colour_space(ColourSpace space) {
    if (space == colour_space_) return;
    const VkSurfaceFormatKHR f = pick_format(space);
    if (f.format == VK_FORMAT_UNDEFINED)
        throw std::invalid_argument("set_colour_space: the window's surface does not offer that colour space");
    colour_space_ = space;
    format_ = f;
    stale_ = true;
}

// Records the request and leaves the work to the next build. Zero sizes are raised to 1, so 0 by
// 720 becomes 1 by 720. Where the surface dictates its extent, the size given here has no effect
// on the images.
void VulkanSwapChain::resize_buffers(std::uint32_t width, std::uint32_t height, Format format) {
    desc_.width = std::max<std::uint32_t>(width, 1);
    desc_.height = std::max<std::uint32_t>(height, 1);
    desc_.format = format;
    stale_ = true;
}

// Waits for the fences of the whole chain together. This relies on unused fences being created
// signalled and on settle_acquired having run, as a fence that was reset but not submitted would
// hold it up until the timeout, which counts as a lost device.
void VulkanSwapChain::wait_frames(std::uint32_t timeout_ms) {
    // vkWaitForFences requires at least one fence, and there are none before the first build.
    if (fences_.empty()) return;
    const VkResult r = vkWaitForFences(device_.vk(), std::uint32_t(fences_.size()), fences_.data(), VK_TRUE,
                                       device_.wait_bound_ns(timeout_ms));
    if (r == VK_TIMEOUT)
        lost("the window's copies did not finish within " +
             std::to_string(wait_bound_ms(device_.info(), timeout_ms)) + " ms");
    device_.check(r, "vkWaitForFences (swap chain)");
}

// The caller must have waited for the frames, as buffers, fences and semaphores are destroyed
// outright. The window images belong to the swap chain and go with it, so images_ is just cleared,
// but the device's textures over them are forgotten first. chain_ itself is left for the caller to
// replace.
void VulkanSwapChain::release_chain(VkSwapchainKHR chain) {
    VkDevice d = device_.vk();
    for (Resource t : textures_) device_.forget_image(t);
    textures_.clear();
    if (!to_general_.empty()) vkFreeCommandBuffers(d, pool_, std::uint32_t(to_general_.size()), to_general_.data());
    to_general_.clear();
    if (!commands_.empty()) vkFreeCommandBuffers(d, pool_, std::uint32_t(commands_.size()), commands_.data());
    for (VkFence f : fences_) vkDestroyFence(d, f, nullptr);
    for (VkSemaphore s : copied_) vkDestroySemaphore(d, s, nullptr);
    for (VkSemaphore s : acquired_) vkDestroySemaphore(d, s, nullptr);
    commands_.clear();
    fences_.clear();
    copied_.clear();
    acquired_.clear();
    images_.clear();
    if (chain) vkDestroySwapchainKHR(d, chain, nullptr);
}

// Checks the surface before disturbing the old chain, so a window without area or with unusable
// images leaves it in place. After that it settles and drains the old frames, creates the new
// chain from the old one, releases the old one and fills the per-image vectors.
bool VulkanSwapChain::build(std::uint32_t timeout_ms) {
    VkSurfaceCapabilitiesKHR caps;
    device_.check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_.physical(), surface_, &caps),
                  "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    VkExtent2D extent = caps.currentExtent;
    // The special width 0xFFFFFFFF means that the surface takes its size from the swap chain. Then
    // the requested size is used within the surface's limits: 5000 wide with a maximum of 4096
    // gives 4096.
    if (extent.width == 0xFFFFFFFFu) {
        extent.width = std::clamp(desc_.width, caps.minImageExtent.width, caps.maxImageExtent.width);
        extent.height = std::clamp(desc_.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    if (extent.width == 0 || extent.height == 0) return false;  // minimised: keep the old chain
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
        throw DeviceUnavailable("the window's images cannot be copied into");
    // Images that can be drawn into and read back (captures) are render
    // targets of the device as well.
    constexpr VkImageUsageFlags kDrawn = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    attachable_ = (caps.supportedUsageFlags & kDrawn) == kDrawn;
    // Taken after attachable_ is updated, because renders_into_images() reads it, together with
    // the format the new chain will have.
    const bool drawn = renders_into_images();

    // May present the lent image to the old chain, so it has to run while chain_, images_ and
    // fences_ still describe that chain. The wait then covers this submission too.
    settle_acquired();
    wait_frames(timeout_ms);
    std::uint32_t count = std::max(desc_.buffer_count, caps.minImageCount);
    // A maximum of 0 means no upper limit. Asking for 2 buffers with a minimum of 3 and a maximum
    // of 0 gives 3; asking for 8 with a maximum of 4 gives 4.
    if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
    // Interval 0 shows at once: immediate when it may tear, else mailbox
    // (the newest picture at the next blank, without waiting for it);
    // otherwise FIFO, which every surface offers.
    mode_ = VK_PRESENT_MODE_FIFO_KHR;
    if (sync_interval_ == 0) {
        if (tearing_ && immediate_)
            mode_ = VK_PRESENT_MODE_IMMEDIATE_KHR;
        else if (mailbox_)
            mode_ = VK_PRESENT_MODE_MAILBOX_KHR;
    }
    auto sci = vk_struct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    sci.surface = surface_;
    sci.minImageCount = count;
    sci.imageFormat = format_.format;
    sci.imageColorSpace = format_.colorSpace;
    sci.imageExtent = extent;
    sci.imageArrayLayers = 1;
    sci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | (drawn ? kDrawn : 0);
    sci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    sci.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                           ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                           : caps.currentTransform;
    // Without opaque support this takes the lowest supported bit, as exactly one may be set: flags
    // of 6 (binary 110) give 6 & -6 = 2, which is pre-multiplied alpha.
    sci.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                             ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                             : VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
    sci.presentMode = mode_;
    sci.clipped = VK_TRUE;
    // Lets the driver hand resources over from the old chain. The old handle must remain valid
    // during the call, so release_chain comes after it.
    sci.oldSwapchain = chain_;
    VkSwapchainKHR chain = VK_NULL_HANDLE;
    const VkResult r = vkCreateSwapchainKHR(device_.vk(), &sci, nullptr, &chain);
    if (r == VK_ERROR_SURFACE_LOST_KHR || r == VK_ERROR_NATIVE_WINDOW_IN_USE_KHR) lost("the window's surface was lost");
    device_.check(r, "vkCreateSwapchainKHR");
    // Empties the per-image vectors as well, which the push_back calls below depend on.
    release_chain(chain_);
    chain_ = chain;
    extent_ = extent;

    VkDevice d = device_.vk();
    // The driver may create more images than minImageCount asked for, so everything kept per image
    // is sized from this count and not from the request.
    std::uint32_t n = 0;
    device_.check(vkGetSwapchainImagesKHR(d, chain_, &n, nullptr), "vkGetSwapchainImagesKHR");
    images_.resize(n);
    device_.check(vkGetSwapchainImagesKHR(d, chain_, &n, images_.data()), "vkGetSwapchainImagesKHR");
    commands_.resize(n);
    auto ai = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ai.commandPool = pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = n;
    device_.check(vkAllocateCommandBuffers(d, &ai, commands_.data()), "vkAllocateCommandBuffers (swap chain)");
    auto fci = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // Created signalled because acquire_image and wait_frames wait on fences before any frame has
    // used them.
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    auto sem = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The null entry goes in before the create call, so if creation fails release_chain finds
        // a null handle there and not a missing or wild one.
        fences_.push_back(VK_NULL_HANDLE);
        device_.check(vkCreateFence(d, &fci, nullptr, &fences_.back()), "vkCreateFence (swap chain)");
        copied_.push_back(VK_NULL_HANDLE);
        device_.check(vkCreateSemaphore(d, &sem, nullptr, &copied_.back()), "vkCreateSemaphore (swap chain)");
    }
    // Note the <=: 3 images get 4 semaphores. An acquire needs its semaphore before the image
    // index is known. Among any 4 acquires one image must come up twice, and the second time
    // acquire_image waits for its fence, which also covers earlier submissions on the queue. So
    // the first semaphore's wait is over before the round robin returns to it.
    for (std::uint32_t i = 0; i <= n; ++i) {
        acquired_.push_back(VK_NULL_HANDLE);
        device_.check(vkCreateSemaphore(d, &sem, nullptr, &acquired_.back()), "vkCreateSemaphore (swap chain)");
    }
    if (drawn) {
        to_general_.resize(n);
        device_.check(vkAllocateCommandBuffers(d, &ai, to_general_.data()), "vkAllocateCommandBuffers (swap chain)");
        TextureDesc td;
        td.width = extent.width;
        td.height = extent.height;
        td.format = layer_format(format_.format);
        td.render_target = true;
        td.name = "window image";
        // Registers the window images as device textures in image order, so textures_[i] and
        // images_[i] share an index. release_chain undoes this with forget_image.
        for (std::uint32_t i = 0; i < n; ++i) textures_.push_back(device_.adopt_image(images_[i], td));
    }
    next_acquire_ = 0;
    last_present_ = SIZE_MAX;
    // The first successful build is not a rebuild: builds_ goes from 0 to 1 and rebuilds_ stays 0;
    // the second build makes rebuilds_ 1.
    if (builds_++ > 0) ++rebuilds_;
    stale_ = false;
    return true;
}

// Waits until the GPU has finished the most recently submitted frame. Unlike the waits inside
// present, running out of time here is an ordinary result and does not mark the device lost.
WaitResult VulkanSwapChain::wait_latency(std::uint32_t timeout_ms) {
    if (device_.lost()) return WaitResult::device_lost;
    if (last_present_ >= fences_.size()) return WaitResult::ready;
    const VkResult r = vkWaitForFences(device_.vk(), 1, &fences_[last_present_], VK_TRUE, ns(timeout_ms));
    if (r == VK_TIMEOUT) return WaitResult::timeout;
    device_.check(r, "vkWaitForFences (frame latency)");
    return WaitResult::ready;
}

// Only whether the interval is zero matters: intervals 2 and 4 both become 1, so switching between
// them costs no rebuild. Tearing takes effect when the interval is 0 and both the call and desc_
// allow it. The present mode is fixed when a chain is created, so a change in either value makes
// the chain stale.
bool VulkanSwapChain::ready_for(std::uint32_t sync_interval, bool allow_tearing, std::uint32_t timeout_ms) {
    const std::uint32_t interval = sync_interval == 0 ? 0 : 1;
    const bool tearing = interval == 0 && allow_tearing && desc_.allow_tearing;
    if (interval != sync_interval_ || tearing != tearing_) {
        sync_interval_ = interval;
        tearing_ = tearing;
        stale_ = true;
    }
    return !stale_ || build(timeout_ms);
}

bool VulkanSwapChain::acquire_image(std::uint32_t timeout_ms, std::uint32_t& index, bool& suboptimal,
                                    VkSemaphore& acquired) {
    VkDevice d = device_.vk();
    // The semaphore is used up only by a successful acquire. The out-of-date return leaves it
    // unsignalled and next_acquire_ unchanged, so the next attempt can take it again.
    acquired = acquired_[next_acquire_];
    const VkResult r = vkAcquireNextImageKHR(d, chain_, ns(timeout_ms), acquired, VK_NULL_HANDLE, &index);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        stale_ = true;
        return false;
    }
    if (r == VK_TIMEOUT || r == VK_NOT_READY)
        lost("the window gave no image within " + std::to_string(timeout_ms) + " ms");
    if (r == VK_ERROR_SURFACE_LOST_KHR) lost("the window's surface was lost");
    // Suboptimal is a success code: an image was delivered and the semaphore will be signalled, so
    // the frame goes on and the rebuild waits until after its present.
    if (r != VK_SUBOPTIMAL_KHR) device_.check(r, "vkAcquireNextImageKHR");
    suboptimal = r == VK_SUBOPTIMAL_KHR;
    next_acquire_ = (next_acquire_ + 1) % acquired_.size();

    // Having the image does not mean that our last submission for it is done. Its command buffer
    // is about to be reset and recorded again, which is not allowed while the GPU may still be
    // running it.
    const VkResult waited = vkWaitForFences(d, 1, &fences_[index], VK_TRUE, device_.wait_bound_ns(timeout_ms));
    if (waited == VK_TIMEOUT) lost("the window's previous copy did not finish within " +
                                    std::to_string(wait_bound_ms(device_.info(), timeout_ms)) + " ms");
    device_.check(waited, "vkWaitForFences (swap chain)");
    // Reset only after the wait, since vkQueueSubmit2 needs an unsignalled fence. From here the
    // caller owes a submission for this image.
    device_.check(vkResetFences(d, 1, &fences_[index]), "vkResetFences (swap chain)");
    return true;
}

// Common end of both paths. The submission signals copied_[index], which the present waits on, and
// fences_[index], which the next use of the image waits on. An out-of-date or suboptimal result
// marks the chain stale for the next frame.
PresentResult VulkanSwapChain::submit_and_present(std::uint32_t index, VkCommandBuffer buffer,
                                                  const VkSemaphoreSubmitInfo* wait, bool suboptimal) {
    auto signal = vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    signal.semaphore = copied_[index];
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    auto cbi = vk_struct<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
    cbi.commandBuffer = buffer;
    auto si = vk_struct<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
    si.waitSemaphoreInfoCount = wait ? 1 : 0;
    si.pWaitSemaphoreInfos = wait;
    si.commandBufferInfoCount = 1;
    si.pCommandBufferInfos = &cbi;
    si.signalSemaphoreInfoCount = 1;
    si.pSignalSemaphoreInfos = &signal;
    auto pi = vk_struct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &copied_[index];
    pi.swapchainCount = 1;
    pi.pSwapchains = &chain_;
    pi.pImageIndices = &index;
    VkResult r;
    {
        // Vulkan requires that a queue is used by one thread at a time. Holding the lock across
        // both calls also keeps other submissions that take this mutex from coming between the
        // copy and its present.
        std::lock_guard<std::mutex> lock(device_.queue_mutex());
        device_.check(vkQueueSubmit2(device_.queue(), 1, &si, fences_[index]), "vkQueueSubmit2 (swap chain)");
        // Set between the two calls, so wait_latency follows the submitted work even if the
        // present then fails.
        last_present_ = index;
        r = vkQueuePresentKHR(device_.queue(), &pi);
    }
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        stale_ = true;
        return PresentResult::out_of_date;
    }
    if (r == VK_ERROR_SURFACE_LOST_KHR) lost("the window's surface was lost");
    if (r == VK_SUBOPTIMAL_KHR)
        suboptimal = true;
    else
        device_.check(r, "vkQueuePresentKHR");
    // True if either the acquire or the present reported it. The picture was queued all the same.
    if (suboptimal) {
        stale_ = true;
        return PresentResult::suboptimal;
    }
    return PresentResult::presented;
}

// Blits the texture's first mip and layer over the whole window image, scaling if the sizes
// differ. An out_of_date result can mean a window with no area, a failed acquire or a present the
// window refused; in the first two cases nothing was submitted for this texture.
PresentResult VulkanSwapChain::present(Resource texture, std::uint32_t sync_interval, bool allow_tearing,
                                       std::uint32_t timeout_ms) {
    if (device_.lost()) lost("device lost before a present");
    // Looks the texture up before an image is acquired, so a bad handle does not leave an image
    // without its submission.
    auto& source = device_.object(texture.id, VulkanDevice::Object::Kind::texture, "present");
    settle_acquired();
    if (!ready_for(sync_interval, allow_tearing, timeout_ms)) return PresentResult::out_of_date;
    std::uint32_t index = 0;
    bool suboptimal = false;
    VkSemaphore acquired = VK_NULL_HANDLE;
    if (!acquire_image(timeout_ms, index, suboptimal, acquired)) return PresentResult::out_of_date;

    VkCommandBuffer cb = commands_[index];
    device_.check(vkResetCommandBuffer(cb, 0), "vkResetCommandBuffer (swap chain)");
    auto bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    device_.check(vkBeginCommandBuffer(cb, &bi), "vkBeginCommandBuffer (swap chain)");
    // The texture stays in the general layout; all earlier work on the
    // queue finishes writing it before the copy reads it.
    VkImageMemoryBarrier2 b[2] = {vk_struct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2),
                                  vk_struct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2)};
    b[0].srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b[0].srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b[0].dstStageMask = VK_PIPELINE_STAGE_2_BLIT_BIT;
    b[0].dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b[0].srcQueueFamilyIndex = b[0].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b[0].image = source.image;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The submission waits for the acquire semaphore at the blit stage, and naming that stage as
    // the source makes the layout change wait for it too. A source stage of none would let the
    // transition start while the window still held the image.
    b[1].srcStageMask = VK_PIPELINE_STAGE_2_BLIT_BIT;  // chained to the acquire's wait
    b[1].dstStageMask = VK_PIPELINE_STAGE_2_BLIT_BIT;
    b[1].dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    // Discards the old contents, which is fine because the blit covers the full extent.
    b[1].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b[1].newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b[1].srcQueueFamilyIndex = b[1].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b[1].image = images_[index];
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    di.imageMemoryBarrierCount = 2;
    di.pImageMemoryBarriers = b;
    vkCmdPipelineBarrier2(cb, &di);
    const TextureDesc& td = source.texture_desc;
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {std::int32_t(td.width), std::int32_t(td.height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {std::int32_t(extent_.width), std::int32_t(extent_.height), 1};
    // Equal sizes copy texel for texel, so nearest is enough; a 1280 by 720 picture in a 1920 by
    // 1080 window is scaled with linear filtering.
    const bool same = td.width == extent_.width && td.height == extent_.height;
    vkCmdBlitImage(cb, source.image, VK_IMAGE_LAYOUT_GENERAL, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &blit, same ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    auto to_present = vk_struct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    to_present.srcStageMask = VK_PIPELINE_STAGE_2_BLIT_BIT;
    to_present.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    // No later stage in this queue needs the image; the semaphore signalled by the submission
    // orders the present after this barrier.
    to_present.dstStageMask = VK_PIPELINE_STAGE_2_NONE;
    to_present.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    to_present.srcQueueFamilyIndex = to_present.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_present.image = images_[index];
    to_present.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    di.imageMemoryBarrierCount = 1;
    di.pImageMemoryBarriers = &to_present;
    vkCmdPipelineBarrier2(cb, &di);
    device_.check(vkEndCommandBuffer(cb), "vkEndCommandBuffer (swap chain)");

    auto wait = vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    wait.semaphore = acquired;
    wait.stageMask = VK_PIPELINE_STAGE_2_BLIT_BIT;
    ++copies_;
    return submit_and_present(index, cb, &wait, suboptimal);
}

// Lends the next window image to the list as a texture in the general layout. An empty Resource
// means that this frame cannot be drawn directly: no area, images that cannot be drawn into, a
// size other than the one asked for, or an out-of-date chain. No image is held in that case.
Resource VulkanSwapChain::acquire(CommandList& list, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t sync_interval, bool allow_tearing, std::uint32_t timeout_ms) {
    if (device_.lost()) lost("device lost before an acquire");
    auto* vl = dynamic_cast<VulkanList*>(&list);
    if (vl == nullptr) throw std::logic_error("acquire: the list belongs to another device");
    settle_acquired();
    // ready_for has to be tested first, since it may rebuild the chain and so change the format,
    // textures_ and extent_ that the other conditions read.
    if (!ready_for(sync_interval, allow_tearing, timeout_ms) || !renders_into_images() || textures_.empty() ||
        extent_.width != width || extent_.height != height)
        return {};
    std::uint32_t index = 0;
    bool suboptimal = false;
    VkSemaphore acquired = VK_NULL_HANDLE;
    if (!acquire_image(timeout_ms, index, suboptimal, acquired)) return {};

    // The list first moves the image into the general layout, where the
    // device's textures live, once the window has given it up.
    VkCommandBuffer cb = to_general_[index];
    device_.check(vkResetCommandBuffer(cb, 0), "vkResetCommandBuffer (swap chain)");
    auto bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    device_.check(vkBeginCommandBuffer(cb, &bi), "vkBeginCommandBuffer (swap chain)");
    auto b = vk_struct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    // The same stages at which the list is to wait for the acquire semaphore, so the layout change
    // cannot run ahead of the window giving up the image.
    b.srcStageMask = kImageWaitStages;  // chained to the acquire's wait
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = images_[index];
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    di.imageMemoryBarrierCount = 1;
    di.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cb, &di);
    device_.check(vkEndCommandBuffer(cb), "vkEndCommandBuffer (swap chain)");
    // The list takes over both the wait and the layout change; if it is not executed,
    // present_acquired takes them back.
    vl->wait_before_execute({acquired, cb});
    drawn_ = index;
    drawn_suboptimal_ = suboptimal;
    drawn_list_ = vl;
    return textures_[index];
}

// Moves the lent image into the present layout and queues it. It works whether or not the list was
// executed: the wait left in the list tells the two cases apart.
PresentResult VulkanSwapChain::present_acquired(std::uint32_t timeout_ms) {
    (void)timeout_ms;
    if (drawn_ == kNoImage) throw std::logic_error("present_acquired: no image was acquired");
    if (device_.lost()) lost("device lost before a present");
    const std::uint32_t index = drawn_;
    // A list that was never executed leaves its wait here.
    const VulkanList::ImageWait pending = drawn_list_->take_image_wait();
    // Cleared before recording and submitting, so if one of those throws, settle_acquired does not
    // try to present the same image again.
    drawn_ = kNoImage;
    drawn_list_ = nullptr;

    // A different buffer from to_general_[index], which may still be running as part of the list.
    // This one is free because acquire_image waited for the image's fence.
    VkCommandBuffer cb = commands_[index];
    device_.check(vkResetCommandBuffer(cb, 0), "vkResetCommandBuffer (swap chain)");
    auto bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    device_.check(vkBeginCommandBuffer(cb, &bi), "vkBeginCommandBuffer (swap chain)");
    auto to_present = vk_struct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    to_present.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    to_present.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    to_present.dstStageMask = VK_PIPELINE_STAGE_2_NONE;
    // Without the drawing the image holds nothing worth keeping.
    to_present.oldLayout = pending.semaphore ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL;
    to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    to_present.srcQueueFamilyIndex = to_present.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_present.image = images_[index];
    to_present.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    di.imageMemoryBarrierCount = 1;
    di.pImageMemoryBarriers = &to_present;
    vkCmdPipelineBarrier2(cb, &di);
    device_.check(vkEndCommandBuffer(cb), "vkEndCommandBuffer (swap chain)");
    auto wait = vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    wait.semaphore = pending.semaphore;
    wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    // If the list was executed, its submission has already consumed the semaphore, and a second
    // wait would have no signal to match. Submission order and the all-commands barrier then keep
    // the drawing ahead of the present. If not, this submission waits on it, which frees the
    // semaphore for reuse.
    return submit_and_present(index, cb, pending.semaphore ? &wait : nullptr, drawn_suboptimal_);
}

// Called wherever a lent image would get in the way: before another present or acquire, before a
// rebuild, and in the destructor. It does nothing when no image is out, including after
// present_acquired.
void VulkanSwapChain::settle_acquired() {
    if (drawn_ == kNoImage) return;
    // Shown as it is (the window's image is given back): a rebuild or the
    // end of the chain follows, or the caller drew nothing.
    present_acquired(device_.internal_wait_ms());
}

}  // namespace
}  // namespace vulkan

// Throws DeviceUnavailable for a device of another back end; the chain keeps references to the
// device and window passed in, so both must outlive it.
std::unique_ptr<SwapChain> create_vulkan_swap_chain(Device& device, WindowSurface& window, const SwapChainDesc& desc) {
    auto* vk = dynamic_cast<vulkan::VulkanDevice*>(&device);
    if (vk == nullptr) throw DeviceUnavailable("only a Vulkan device presents to a window");
    return std::make_unique<vulkan::VulkanSwapChain>(*vk, window, desc);
}

// Only the Vulkan back end presents to windows.
std::unique_ptr<SwapChain> create_swap_chain(Device& device, WindowSurface& window, const SwapChainDesc& desc) {
    return create_vulkan_swap_chain(device, window, desc);
}

}  // namespace qel::gpu
