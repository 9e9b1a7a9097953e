// Damaged presets, shaders and look-up textures: seeded mutations of a
// two-pass preset (with a reference, look-up textures and parameter values)
// read with its shaders, of a shader (with includes, pragmas and blocks)
// read alone, and of a progressive JPEG look-up texture, are taken or
// refused with the reader's own error within the allocation limits; the
// kept cases are the texts that once overflowed the stack (long runs under a
// regular expression) or expanded one small set of files a thousandfold.
#include <gtest/gtest.h>

#include "runtime/gpu/post/presets/lut_image.h"
#include "runtime/gpu/post/presets/preset_chain.h"
#include "runtime/gpu/post/presets/slang_shader.h"
#include "tests/gpu/post/presets/jpeg_files.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;
namespace fz = qel::test::fuzz;

// Each test fills its own scratch folder with the fixed files its input names, derives damaged
// cases from one well-formed input and hands them to fz::run with a callback. For each case the
// callback overwrites one file and calls the reader on its path inside refused_by<PresetError>,
// returning that result. The values read are dropped; only the outcome counts. kShader has two
// roles: an undamaged pass behind the damaged presets, and the text that is itself damaged in the
// shader test.
const std::string kShader =
    "#version 450\n"
    "#include \"common.inc\"\n"
    "#pragma name First\n"
    "#pragma parameter gain \"Gain\" 0.5 0.0 2.0 0.05 // a comment\n"
    "#pragma parameter sep-line \"---\" 0 0 0 0\n"
    "/* #pragma stage geometry */\n"
    "layout(push_constant, std140) uniform Push { vec4 SourceSize; float gain, lift; } params;\n"
    "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; } global;\n"
    "#pragma stage vertex\n"
    "layout(location = 0) in vec4 Position;\n"
    "void main() { gl_Position = global.MVP * Position; }\n"
    "#pragma stage fragment\n"
    "layout(set = 0, binding = 2) uniform mediump sampler2D Source;\n"
    "layout(location = 0) out vec4 FragColor;\n"
    "void main() { FragColor = texture(Source, vec2(0.5)) * params.gain; }\n";

TEST(PresetFuzz, DamagedPresetsAreReadWithTheirShadersOrRefused) {
    qel::test::ScratchDir dir;
    fz::write_file(dir.path() / "first.slang", fz::to_bytes(kShader));
    fz::write_file(dir.path() / "common.inc", fz::to_bytes("#pragma parameter lift \"Lift\" 0 0 1 0.1\n"));
    // Reached only through the #reference line: it scales pass 0, while the preset below gives a
    // scale for pass 1 alone.
    fz::write_file(dir.path() / "base.slangp", fz::to_bytes("scale_type0 = source\nscale0 = 2.0\n"));
    // The value 0.75 replaces the shader's default of 0.5 for gain, and mask_type matches no
    // parameter of the shaders here. The two pictures are named but not written to the folder, so
    // the cases exercise the text and the shaders, not picture decoding.
    const std::string good = "#reference \"base.slangp\"\n"
                             "shaders = 2\n"
                             "shader0 = first.slang\n"
                             "filter_linear0 = true /* smooth */\n"
                             "shader1 = \"first.slang\"\n"
                             "alias1 = Second\n"
                             "scale_type1 = viewport\n"
                             "scale1 = 1.0\n"
                             "wrap_mode1 = repeat\n"
                             "feedback_pass = 1\n"
                             "textures = \"Mask;Grid\"\n"
                             "Mask = mask.png\n"
                             "Grid = grid.jpg\n"
                             "Grid_mipmap = true\n"
                             "gain = 0.75\n"
                             "mask_type = 2\n";
    fz::Plan plan;
    plan.seed = 12701;
    const fs::path preset = dir.path() / "look.slangp";
    fz::run("slang preset", fz::text_mutations(good, plan, 40), [&](const fz::Bytes& b) {
        fz::write_file(preset, b);
        return fz::refused_by<PresetError>([&] { read_preset(preset); });
    });
}

TEST(PresetFuzz, DamagedShadersAreReadOrRefused) {
    qel::test::ScratchDir dir;
    fz::write_file(dir.path() / "common.inc", fz::to_bytes("#pragma parameter lift \"Lift\" 0 0 1 0.1\n"));
    // Eight includes of the next level at each of 12 levels: 8^12 reads of
    // a few hundred bytes of files.
    for (int level = 0; level < 12; ++level) {
        // i0.inc names i1.inc eight times, and so on up to i11.inc, which names i12.inc: 8^12 is
        // 68,719,476,736 expansions from 13 small files.
        std::string text;
        for (int k = 0; k < 8; ++k) text += "#include \"i" + std::to_string(level + 1) + ".inc\"\n";
        fz::write_file(dir.path() / ("i" + std::to_string(level) + ".inc"), fz::to_bytes(text));
    }
    // The leaf must exist, or the first descent would end at a missing file and the growth of the
    // tree would go untested.
    fz::write_file(dir.path() / "i12.inc", fz::to_bytes("float lifted;\n"));
    fz::Plan plan;
    plan.seed = 12702;
    std::vector<fz::Mutation> cases = fz::text_mutations(kShader, plan, 40);
    // Both stages in their shortest form, so that the long run or the include tree is the only
    // unusual part of the cases below.
    const std::string stages = "#pragma stage vertex\nvoid main() {}\n#pragma stage fragment\nvoid main() {}\n";
    cases.push_back(fz::exact("a long layout( run", fz::to_bytes("#version 450\nlayout" + std::string(30000, '(') +
                                                                  "\n" + stages)));
    cases.push_back(fz::exact("a long parameter description",
                              fz::to_bytes("#version 450\n#pragma parameter p \"" + std::string(30000, 'x') +
                                           "\" 0 0 1 1\n" + stages)));
    // The comment opens after both stages so that it cannot swallow them. Each of its asterisks
    // could begin the closing mark, but no slash follows.
    cases.push_back(fz::exact("a long unterminated comment",
                              fz::to_bytes("#version 450\n" + stages + "/*" + std::string(30000, '*'))));
    cases.push_back(fz::exact("an include tree", fz::to_bytes("#version 450\n#include \"i0.inc\"\n" + stages)));
    const fs::path shader = dir.path() / "pass.slang";
    // No look.slangp is written in this test; the reader is only given its path and a number as
    // the pass's origin.
    const Origin pass{dir.path() / "look.slangp", 3};
    fz::run("slang shader", cases, [&](const fz::Bytes& b) {
        fz::write_file(shader, b);
        return fz::refused_by<PresetError>([&] { read_slang_shader(shader, pass); });
    });
}

TEST(PresetFuzz, DamagedProgressiveJpegsAreReadOrRefused) {
    qel::test::ScratchDir dir;
    test::Texels picture{24, 16, {}};
    // The factors 7 and 13 make the channels differ, and the casts wrap at 256: texel 40 becomes
    // 280 - 256 = 24, 520 - 512 = 8 and 40.
    for (std::uint32_t i = 0; i < 24 * 16; ++i)
        picture.rgba.insert(picture.rgba.end(), {std::uint8_t(i * 7), std::uint8_t(i * 13), std::uint8_t(i), 255});
    fz::Plan plan;
    plan.seed = 12703;
    const fs::path file = dir.path() / "lut.jpg";
    const Origin at{dir.path() / "look.slangp", 9};
    fz::run("progressive JPEG", fz::binary_mutations(test::jpeg_bytes(picture, {true}), plan), [&](const fz::Bytes& b) {
        fz::write_file(file, b);
        return fz::refused_by<PresetError>([&] {
            // The size is asked for first, so a case refused here never reaches the full read;
            // damage that this call lets through is left to the next one.
            lut_image_size(file, at);
            read_lut_image(file, at);
        });
    });
}

}  // namespace
}  // namespace qel::post::presets
