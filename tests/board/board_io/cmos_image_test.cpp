// CMOS image file: an image read whole loads into the device, and reads
// that refuse every other size.
#include "runtime/board/board_io/cmos_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "runtime/board/board_io/marlo_io.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Gives each test a private, empty directory named after the process id and the running test, so
// tests running side by side do not share files. Every CMOS image file is written there and read
// back through read_cmos_image.
class CmosImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qel_cmos_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of a run that had the same process id and test name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // a reader opens it; binary mode keeps the bytes untranslated.
    void write_raw(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

    fs::path dir;
};

TEST_F(CmosImageTest, AnImageReadLoadsIntoTheDevice) {
    MarloIo io({2000, 1, 1, 7, 0, 0, 0}, 100'000'000);
    // This is a copy, so the changed byte reaches the device only through the file and load_nvram.
    std::array<uint8_t, kCmosImageBytes> image = io.nvram();
    image[0x1234] = 0x42;
    const fs::path target = dir / "timekeeper.bin";
    write_raw(target, std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    const auto bytes = read_cmos_image(target);
    ASSERT_EQ(bytes.size(), kCmosImageBytes);
    ASSERT_TRUE(io.load_nvram(bytes.data(), bytes.size())) << io.last_error();
    EXPECT_EQ(io.nvram()[0x1234], 0x42);
}

TEST_F(CmosImageTest, ReadRefusesWrongSizesAndMissingFiles) {
    struct Case {
        const char* name;
        size_t size;
    };
    // 32767 and 32769 sit one byte either side of 32768; 32832 is 32768 plus a 64-byte header.
    for (const Case& c : {Case{"empty", 0}, Case{"short", 32767}, Case{"long", 32769}, Case{"rtc state size", 32832}}) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        write_raw(p, std::string(c.size, '\x5a'));
        try {
            read_cmos_image(p);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            // rfind from position 0 matches a prefix only, so the message may go on after it.
            EXPECT_EQ(std::string(e.what()).rfind("M48T37 NVRAM seed must be exactly 32768 bytes", 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(read_cmos_image(dir / "absent.bin"), std::runtime_error);
    EXPECT_THROW(read_cmos_image(dir), std::runtime_error);  // a folder is not an image
}

}  // namespace
}  // namespace qel
