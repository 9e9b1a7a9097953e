// The native-code decision in a build without translated code: whatever the
// disk holds, the game program runs in the interpreter.
#include <gtest/gtest.h>

#include "runtime/app/run/start/native_code.h"
#include "runtime/cpu/registry.h"

namespace qel {
namespace {

TEST(NativeCodeWithoutTranslation, TheInterpreterRunsTheProgram) {
    EXPECT_EQ(translated_program_sha256(), "");
    EXPECT_EQ(translated_function_count(), 0u);
    const NativeCodeChoice choice =
        settle_native_code("c846fdcb44ab6d7df164aade5edc6626b3d0b973fd2969d30b585866b410fd0b");
    EXPECT_FALSE(choice.use_translation);
    EXPECT_EQ(choice.line, "Native code: none in this build; the game program runs in the interpreter");
    EXPECT_FALSE(translated_code_enabled());
}

}  // namespace
}  // namespace qel
