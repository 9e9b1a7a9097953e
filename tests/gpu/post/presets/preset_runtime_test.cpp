// The program's own preset runtime under the post chain: a preset of two
// passes (the first at half the input's size under an alias, scaling the
// picture by a parameter; the second reading the first by its alias and the
// original picture, with the sizes and frame count of the uniform blocks)
// drawn on lavapipe and read back, the parameter's preset value and a change
// of it through the chain; the same preset recorded on the recording device;
// and presets the runtime cannot run refused with their line while the
// native picture goes on.
#include "runtime/gpu/post/presets/preset_runtime.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/post/post_chain.h"
#include "tests/gpu/post/chain_fixture.h"
#include "tests/gpu/vulkan_test_device.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;

const char* const kFirstPass =
    "#version 450\n"
    "#pragma parameter gain \"Gain of the first pass\" 1.0 0.0 2.0 0.1\n"
    "layout(push_constant) uniform Push { vec4 SourceSize; float gain; } params;\n"
    "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; vec4 OutputSize; } global;\n"
    "#pragma stage vertex\n"
    "layout(location = 0) in vec4 Position;\n"
    "layout(location = 1) in vec2 TexCoord;\n"
    "layout(location = 0) out vec2 vTexCoord;\n"
    "void main() { gl_Position = global.MVP * Position; vTexCoord = TexCoord; }\n"
    "#pragma stage fragment\n"
    "layout(location = 0) in vec2 vTexCoord;\n"
    "layout(location = 0) out vec4 FragColor;\n"
    "layout(set = 0, binding = 2) uniform sampler2D Source;\n"
    "void main() { FragColor = vec4(texture(Source, vTexCoord).rgb * params.gain, 1.0); }\n";

// Red from the first pass (by its alias); green from the original picture
// where the first pass's size is half the original's; blue 64 a frame.
const char* const kSecondPass =
    "#version 450\n"
    "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; vec4 FirstSize; uint FrameCount; } global;\n"
    "#pragma stage vertex\n"
    "layout(location = 0) in vec4 Position;\n"
    "layout(location = 1) in vec2 TexCoord;\n"
    "layout(location = 0) out vec2 vTexCoord;\n"
    "void main() { gl_Position = global.MVP * Position; vTexCoord = TexCoord; }\n"
    "#pragma stage fragment\n"
    "layout(location = 0) in vec2 vTexCoord;\n"
    "layout(location = 0) out vec4 FragColor;\n"
    "layout(set = 0, binding = 2) uniform sampler2D First;\n"
    "layout(set = 0, binding = 3) uniform sampler2D Original;\n"
    "void main() {\n"
    "    bool half_size = global.FirstSize.x == 128.0 && global.FirstSize.w == 1.0 / 96.0;\n"
    "    FragColor = vec4(texture(First, vTexCoord).r, half_size ? texture(Original, vTexCoord).g : 0.0,\n"
    "                     float(global.FrameCount) * 64.0 / 255.0, 1.0);\n"
    "}\n";

fs::path write_preset(const fs::path& dir, const std::string& extra = "") {
    test::write_file(dir / "shaders" / "first.slang", kFirstPass);
    test::write_file(dir / "shaders" / "second.slang", kSecondPass);
    return test::write_file(dir / "look.slangp",
                            "shaders = 2\n"
                            "shader0 = shaders/first.slang\n"
                            "alias0 = First\n"
                            "scale_type0 = source\n"
                            "scale0 = 0.5\n"
                            "shader1 = shaders/second.slang\n"
                            "gain = 0.5\n" +
                                extra);
}

class OwnRuntimeVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        qel::test::VulkanDeviceFixture::SetUp();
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
    template <class F>
    void run(F&& body) {
        auto list = device->create_command_list();
        body(*list);
        list->close();
        device->execute(*list);
        const gpu::Fence f = device->create_fence(0);
        device->signal(f, 1);
        ASSERT_EQ(device->wait(f, 1, 60000), gpu::WaitResult::ready);
        device->destroy(f);
    }
    void make_source(std::uint32_t rgba) {
        gpu::TextureDesc d{256, 192, gpu::Format::r8g8b8a8_unorm, false, gpu::state::copy_dest, "source"};
        source = device->create_texture(d);
        const gpu::Resource up =
            device->create_buffer({256u * 192u * 4u, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::vector<std::uint32_t> texels(256u * 192u, rgba);
        std::memcpy(device->map(up), texels.data(), texels.size() * 4);
        run([&](gpu::CommandList& l) {
            l.copy_buffer_to_texture(source, up, 0, 256 * 4);
            l.barrier(source, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        });
        device->destroy(up);
    }
    // The centre texel of the output after one frame.
    std::uint32_t frame() {
        const Output o{rtv, 0, gpu::Format::r8g8b8a8_unorm, 320, 240};
        run([&](gpu::CommandList& l) {
            chain->process(l, source, 256, 192);
            chain->present(l, o);
        });
        const gpu::Resource rb = device->create_buffer({320u * 240u * 4u, gpu::HeapType::readback,
                                                        gpu::state::copy_dest, "rb"});
        run([&](gpu::CommandList& l) {
            l.barrier(output, gpu::state::render_target, gpu::state::copy_source);
            l.copy_texture_to_buffer(rb, 0, 320 * 4, output);
            l.barrier(output, gpu::state::copy_source, gpu::state::render_target);
        });
        std::uint32_t texel = 0;
        std::memcpy(&texel, static_cast<const std::uint8_t*>(device->map(rb)) + (120u * 320u + 160u) * 4u, 4);
        device->destroy(rb);
        return texel;
    }

    std::unique_ptr<PostChain> chain;
    gpu::DescriptorHeap rtv;
    gpu::Resource output, source;
};

int channel(std::uint32_t texel, int c) { return int((texel >> (8 * c)) & 0xFF); }

TEST_F(OwnRuntimeVulkan, ATwoPassPresetDrawsWhatItsPassesSay) {
    EXPECT_TRUE(chain->shader_runtime_available());
    const fs::path dir = test::test_folder("own_runtime");
    std::string error;
    ASSERT_TRUE(chain->set_preset(write_preset(dir).string(), &error)) << error;
    ASSERT_EQ(chain->parameters().size(), 1u);
    EXPECT_FLOAT_EQ(chain->parameters()[0].preset_value, 0.5f) << "the preset's own value";
    chain->settings().fit_mode = 1;
    make_source(0xFF30A0C8u);  // R 0xC8, G 0xA0, B 0x30
    std::uint32_t t = frame();
    EXPECT_NEAR(channel(t, 0), 0xC8 / 2, 3) << std::hex << t;  // the first pass's gain of 0.5
    EXPECT_NEAR(channel(t, 1), 0xA0, 3) << std::hex << t;      // the original, with the first pass half its size
    EXPECT_NEAR(channel(t, 2), 0, 2) << std::hex << t;         // frame 0
    chain->set_parameter("gain", 1.5f);
    t = frame();
    EXPECT_NEAR(channel(t, 0), 255, 3) << std::hex << t;  // 0xC8 * 1.5, saturated
    EXPECT_NEAR(channel(t, 2), 64, 2) << "the second frame's count";
    fs::remove_all(dir);
}

TEST_F(OwnRuntimeVulkan, WhatItCannotRunIsRefusedWithItsLineAndThePictureStaysNative) {
    const fs::path dir = test::test_folder("own_refusals");
    struct Case {
        const char* extra;
        const char* said;
    };
    const Case cases[] = {
        {"srgb_framebuffer0 = true\n", "look.slangp line 2: sRGB frame buffers are not supported yet"},
        {"mipmap_input1 = true\n", "look.slangp line 6: mipmapped inputs are not supported yet"},
        {"scale_type1 = source\n", "look.slangp line 6: the last pass must draw at the output's size"},
        {"textures = Lut\nLut = lut.png\n", "look.slangp line 9: look-up textures (Lut) are not supported yet"},
        {"alias0 = Other\n", "look.slangp line 6: the shader reads First, which this runtime does not provide"},
    };
    make_source(0xFF30A0C8u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        std::string error;
        EXPECT_FALSE(chain->set_preset(write_preset(dir, c.extra).string(), &error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    EXPECT_EQ(chain->preset_path(), "");
    chain->settings().fit_mode = 1;
    const std::uint32_t t = frame();  // the native pipeline's picture
    EXPECT_NEAR(channel(t, 0), 0xC8, 3) << std::hex << t;
    EXPECT_NEAR(channel(t, 1), 0xA0, 3) << std::hex << t;
    fs::remove_all(dir);
}

TEST(OwnRuntimeRecording, RecordsOneDrawPerPassAtThePresetsSizes) {
    gpu::RecordingDevice device;
    ChainSetup setup;
    setup.data_root = test::shared_data_root();
    setup.runtime = own_runtime_table();
    PostChain chain(device, setup);
    const fs::path dir = test::test_folder("own_recording");
    std::string error;
    ASSERT_TRUE(chain.set_preset(write_preset(dir).string(), &error)) << error;
    const gpu::DescriptorHeap rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    const gpu::Resource out = device.create_texture(test::output_desc(320, 240, gpu::Format::r8g8b8a8_unorm));
    device.write_descriptor(rtv, 0, out);
    const gpu::Resource src = device.create_texture(
        {256, 192, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "source"});
    chain.settings().fit_mode = 1;
    auto list = device.create_command_list();
    chain.process(*list, src, 256, 192);
    chain.present(*list, Output{rtv, 0, gpu::Format::r8g8b8a8_unorm, 320, 240});
    list->close();
    device.execute(*list);
    const std::vector<std::string> viewports = device.executed_lines("set_viewport");
    const std::vector<std::string> draws = device.executed_lines("draw");
    // The input copy, the two passes, the final native draw.
    ASSERT_EQ(draws.size(), 4u);
    ASSERT_EQ(viewports.size(), 4u);
    EXPECT_NE(viewports[1].find("128"), std::string::npos) << viewports[1];  // half of 256
    EXPECT_NE(viewports[2].find("320"), std::string::npos) << viewports[2];  // the output
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::post::presets
