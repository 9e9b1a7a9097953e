// Host information: the technique test in the order of its steps (vendor
// files matched by whole name without regard to case), the ray-tracing
// record, and on this machine the Vulkan device's real names, with lavapipe
// reporting no hardware ray tracing.
#include "runtime/host/ui/pc_menu/host_info.h"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/settings/settings_catalog.h"
#include "tests/gpu/vulkan_test_device.h"

namespace qel {
namespace {

TEST(HostInfo, TechniquesNeedTheirVendorFilesInOrder) {
    PcMenuHostInfo none;
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool available;
        const char* reason;
    };
    // The names the kit loaders open from runtime_dlls.
    const std::vector<std::string> dlss_g = {"libsl.interposer.so", "libsl.common.so",   "libsl.dlss.so",
                                             "libnvngx_dlss.so",    "libsl.dlss_g.so",   "libnvngx_dlssg.so",
                                             "libsl.reflex.so",     "libsl.pcl.so"};
    const Case cases[] = {
        {"off", {}, true, ""},
        {"msaa_4x", {}, true, ""},
        {"dlss_quality", {}, false, "the NVIDIA DLSS files are not in the runtime_dlls folder beside the program"},
        {"dlaa", {}, false, "the NVIDIA DLSS files are not in the runtime_dlls folder beside the program"},
        {"dlss_quality", {"libnvngx_dlss.so", "libsl.dlss.so"}, true, ""},
        // Names differing in case are other files here: the loader would not find them.
        {"dlss_quality", {"LIBNVNGX_DLSS.SO", "LIBSL.DLSS.SO"}, false, "the NVIDIA DLSS files are not in the runtime_dlls folder beside the program"},
        // The Windows names are not what this build loads.
        {"dlss_quality", {"nvngx_dlss.dll", "sl.dlss.dll"}, false, "the NVIDIA DLSS files are not in the runtime_dlls folder beside the program"},
        {"dlss_quality", {"libnvngx_dlss.so.bak", "libsl.dlss.so"}, false,
         "the NVIDIA DLSS files are not in the runtime_dlls folder beside the program"},
        {"DLSS_QUALITY", {"libnvngx_dlss.so", "libsl.dlss.so"}, false, "unknown technique"},
        {"fsr_fg", {"libamd_fidelityfx.so"}, true, ""},
        {"fsr_nonsense", {"libamd_fidelityfx.so"}, false, "unknown upscaler quality"},
        {"xess_quality", {"libxess.so"}, true, ""},
        {"xess_quality", {}, false, "the Intel XeSS file is not in the runtime_dlls folder beside the program"},
        {"xess_nonsense", {"libxess.so"}, false, "unknown upscaler quality"},
        {"reflex", {}, false, "the NVIDIA Reflex files are not in the runtime_dlls folder beside the program"},
        {"dlss_g", std::vector<std::string>(dlss_g.begin(), dlss_g.end() - 1), false,
         "the NVIDIA DLSS Frame Generation files are not in the runtime_dlls folder beside the program"},
        {"dlss_g", dlss_g, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcMenuHostInfo info;
        info.runtime_libraries = c.files;
        const MenuTechniqueStatus st = pc_menu_technique_status(c.name, info);
        EXPECT_EQ(st.available, c.available);
        EXPECT_EQ(st.reason, c.reason);
    }
    EXPECT_FALSE(pc_menu_ships_nvidia(none));
    PcMenuHostInfo nvidia;
    nvidia.runtime_libraries = {"libsl.reflex.so"};
    EXPECT_TRUE(pc_menu_ships_nvidia(nvidia));
}

// Every choice of the anti-aliasing row and every frame service, asked on a
// PC whose runtime_dlls folder holds no kit: only what the program draws
// itself (off and MSAA) is offered.
TEST(HostInfo, WithoutKitsNoVendorTechniqueIsOffered) {
    const SettingInfo* row = setting_info("aa_mode");
    ASSERT_NE(row, nullptr);
    std::vector<std::string> names = {"dlss_g", "fsr_fg", "reflex"};
    std::istringstream values(row->values);
    for (std::string v; std::getline(values, v, ',');) names.push_back(v.substr(v.find_first_not_of(' ')));
    ASSERT_GT(names.size(), 15u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const MenuTechniqueStatus st = pc_menu_technique_status(name, PcMenuHostInfo{});
        const bool own = name == "off" || name.rfind("msaa", 0) == 0;
        EXPECT_EQ(st.available, own);
        EXPECT_EQ(st.reason.empty(), own) << st.reason;
    }
}

TEST(HostInfo, RayTracingIsAvailableUntilTheDeviceSaysOtherwise) {
    EXPECT_TRUE(pc_menu_technique_status("ray_tracing", {}).available) << "nothing recorded yet";
    set_pc_menu_ray_tracing(false, "");
    EXPECT_EQ(pc_menu_ray_tracing_status().reason, "this graphics card cannot trace rays");
    EXPECT_FALSE(pc_menu_technique_status("ray_tracing", {}).available);
    set_pc_menu_ray_tracing(true, "ignored");
    EXPECT_TRUE(pc_menu_ray_tracing_status().available);
    EXPECT_EQ(pc_menu_ray_tracing_status().reason, "");
}

TEST(HostInfo, TheVulkanDeviceNamesItselfAndItsDriverAndWhetherItTracesRays) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    const gpu::DeviceInfo& info = device->info();
    EXPECT_FALSE(info.adapter.empty());
    EXPECT_FALSE(info.driver.empty());
    if (info.cpu_implementation) {
        EXPECT_NE(info.adapter.find("llvmpipe"), std::string::npos) << info.adapter;
    }
    // The ray-tracing fact is the device's own: a device that claims it offers ray queries.
    if (info.ray_tracing) {
        EXPECT_TRUE(device->ray_tracing_features().ray_queries);
    }
    // The published record keeps the device's names when the application
    // publishes its own facts later.
    set_pc_menu_graphics_device(info.adapter, info.driver);
    PcMenuHostInfo facts;
    facts.build = "test";
    set_pc_menu_host_info(facts);
    EXPECT_EQ(pc_menu_host_info().graphics_device, info.adapter);
    EXPECT_EQ(pc_menu_host_info().graphics_driver, info.driver);
}

}  // namespace
}  // namespace qel
