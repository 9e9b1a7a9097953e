// The ripple step compiles once and then comes from the shader cache under
// its keyed name, and its constant block has the host record's layout.
#include "runtime/renderer/surfaces/gpu/ripple_shader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>

#include "runtime/renderer/surfaces/ripple.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spirv_blocks.h"

namespace qel::scene_render::surfaces {
namespace {

// Compiles the ripple step twice into one scratch directory and requires the second result to be
// the first one's bytes, read back from the cache. In between, the block offsets found in the
// compiled code are compared with offsetof on the host record, so a field moved on one side alone
// fails here.
std::vector<gpu::RegisterBinding> bindings() { return gpu::binding_layout(ripple_root_signature()); }

TEST(RippleShader, CompilesOnceWithTheHostLayoutAndIsCachedUnderItsKey) {
    qel::test::ScratchDir dir("qel-ripple-shader");
    // The two compiles share the directory but not the cache object, so a hit has to come from
    // disk.
    const RippleShader first = compile_ripple_shader(gpu::ShaderCache(dir.path()), bindings());
    EXPECT_FALSE(first.from_cache);
    const auto blocks = qel::test::spirv_block_offsets(first.code.bytes);
    ASSERT_EQ(blocks.count(0), 1u);
    const std::vector<std::uint32_t> expected = {offsetof(ripple::Constants, grid), offsetof(ripple::Constants, shift_dt),
                                                 offsetof(ripple::Constants, params),
                                                 offsetof(ripple::Constants, stamp_p),
                                                 offsetof(ripple::Constants, stamp_t)};
    EXPECT_EQ(blocks.at(0), expected);
    // The offsets can't show the record's end: 32 entries of 16 bytes, 512 in all, must close it
    // without tail padding.
    EXPECT_EQ(offsetof(ripple::Constants, stamp_t) + 32 * 16, sizeof(ripple::Constants));

    const RippleShader again = compile_ripple_shader(gpu::ShaderCache(dir.path()), bindings());
    EXPECT_TRUE(again.from_cache);
    EXPECT_EQ(again.code.bytes, first.code.bytes);
    const std::uint64_t key = ripple_shader_key(ripple_shader_text());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ripple_shader_file(key)));
    // Six hex digits are padded with ten zeros to sixteen, in lower case.
    EXPECT_EQ(ripple_shader_file(0xABCDEF), "ripple_cs_0000000000abcdef.cso");
    // One byte is one round: xor first, then a multiply that wraps at 64 bits.
    EXPECT_EQ(ripple_shader_key("a"), (0x14650FB0739D0383ull ^ 'a') * 0x100000001B3ull);
}

}  // namespace
}  // namespace qel::scene_render::surfaces
