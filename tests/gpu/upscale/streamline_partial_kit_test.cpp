// The Streamline binding over a stand-in kit that lacks one of the bound
// functions: the start succeeds, and the question that needs the missing
// function gets the kit's "not initialised" result 21 without a call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/support/scratch_dir.h"

namespace qel::upscale {
namespace {

TEST(StreamlinePartialKit, AMissingFunctionGivesResultTwentyOne) {
    test::ScratchDir scratch("qel-streamline-partial");
    const auto folder = scratch.path() / "runtime_dlls";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(QEL_FAKE_KIT_PARTIAL, folder / kStreamlineLibrary);
    ::chmod((folder / kStreamlineLibrary).c_str(), 0644);
    setDllFolder(folder);
    std::string error;
    ASSERT_TRUE(streamline::init({}, &error)) << error;
    const streamline::Support s = streamline::support(0);
    EXPECT_FALSE(s.dlss);
    EXPECT_EQ(s.dlssReason, "Streamline is not initialised (Streamline result 21)");
    EXPECT_EQ(streamline::resultText(21), "Streamline is not initialised");
    streamline::shutdown();
    setDllFolder({});
}

}  // namespace
}  // namespace qel::upscale
