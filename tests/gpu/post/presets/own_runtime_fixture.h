// The program's own preset runtime under the post chain, for the preset
// tests: the chain on lavapipe with a picture and an output it reads back,
// the chain on the recording device, and a preset written pass by pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/post/post_chain.h"
#include "runtime/gpu/post/presets/preset_runtime.h"
#include "tests/gpu/post/chain_fixture.h"
#include "tests/gpu/post/vulkan_chain_fixture.h"

namespace qel::post::presets {

namespace fs = std::filesystem;

class OwnRuntimeVulkan : public test::VulkanChainFixture {
protected:
    void SetUp() override {
        test::VulkanChainFixture::SetUp();
        if (IsSkipped()) return;
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        ChainSetup setup;
        setup.data_root = test::shared_data_root();
        setup.runtime = own_runtime_table();
        chain = std::make_unique<PostChain>(*device, setup);
        output = device->create_texture(test::output_desc(320, 240, gpu::Format::r8g8b8a8_unorm));
        device->write_descriptor(rtv, 0, output);
    }
    void TearDown() override {
        chain.reset();
        if (device) {
            for (gpu::Resource r : {output, source}) if (r) device->destroy(r);
            if (rtv) device->destroy(rtv);
        }
    }
    void make_source(std::uint32_t rgba) {
        if (source) device->destroy(source);
        source = upload_picture(256, 192, std::vector<std::uint32_t>(256u * 192u, rgba));
    }
    // The centre texel of the output after one frame (of the picture
    // before when `new_picture` is false).
    std::uint32_t frame(bool new_picture = true) {
        const Output o{rtv, 0, gpu::Format::r8g8b8a8_unorm, 320, 240};
        run([&](gpu::CommandList& l) {
            if (new_picture) chain->process(l, source, 256, 192);
            chain->present(l, o);
        });
        return read_target(output, 320, 240)[120u * 320u + 160u];
    }

    std::unique_ptr<PostChain> chain;
    gpu::DescriptorHeap rtv;
    gpu::Resource output, source;
};

inline int channel(std::uint32_t texel, int c) { return int((texel >> (8 * c)) & 0xFF); }

// A preset of the shaders given, pass by pass, and the extra lines.
inline fs::path write_passes(const fs::path& dir, const std::vector<std::string>& shaders, const std::string& lines) {
    std::string preset = "shaders = " + std::to_string(shaders.size()) + "\n";
    for (std::size_t i = 0; i < shaders.size(); ++i) {
        const std::string name = "pass" + std::to_string(i) + ".slang";
        test::write_file(dir / name, shaders[i]);
        preset += "shader" + std::to_string(i) + " = " + name + "\n";
    }
    return test::write_file(dir / "look.slangp", preset + lines);
}

inline std::uint32_t rgba(int r, int g, int b) { return 0xFF000000u | std::uint32_t(b) << 16 | std::uint32_t(g) << 8 | std::uint32_t(r); }

// A chain with the program's runtime on the recording device, presenting
// into a 320 x 240 output from a 256 x 192 picture.
struct RecordedChain {
    explicit RecordedChain(const std::string& data_root = test::shared_data_root(), const fs::path& user_cache = {}) {
        ChainSetup setup;
        setup.data_root = data_root;
        setup.user_cache = user_cache;
        setup.runtime = own_runtime_table();
        chain = std::make_unique<PostChain>(device, setup);
        rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        out = device.create_texture(test::output_desc(320, 240, gpu::Format::r8g8b8a8_unorm));
        device.write_descriptor(rtv, 0, out);
        src = device.create_texture(
            {256, 192, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "source"});
        chain->settings().fit_mode = 1;
    }
    // The lines of `op` that one frame executed.
    std::size_t frame(const std::string& op) {
        const std::size_t before = device.executed_lines(op).size();
        auto list = device.create_command_list();
        chain->process(*list, src, 256, 192);
        chain->present(*list, Output{rtv, 0, gpu::Format::r8g8b8a8_unorm, 320, 240});
        list->close();
        device.execute(*list);
        return device.executed_lines(op).size() - before;
    }
    gpu::RecordingDevice device;
    std::unique_ptr<PostChain> chain;
    gpu::DescriptorHeap rtv;
    gpu::Resource out, src;
};

}  // namespace qel::post::presets
