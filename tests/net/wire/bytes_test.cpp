// The bounded reader: every field read past the end fails the reader and
// yields zero, and a failed reader stays failed.
#include <gtest/gtest.h>

#include "runtime/net/wire/bytes.h"

namespace qel::net {
namespace {

// Fields carry no tags, so they must be read in the order and widths they were written.
TEST(ByteReader, ReadsLittleEndianFieldsAndStrings) {
    Bytes b;
    put_u8(b, 0x12);
    put_u16(b, 0x3456);
    put_le32(b, 0x789abcde);
    put_u64(b, 0x0102030405060708ull);
    // A string is a 16-bit length followed by its bytes, here put together by hand.
    put_u16(b, 3);
    put_raw(b, "abc", 3);
    ByteReader in(b);
    EXPECT_EQ(in.u8(), 0x12);
    EXPECT_EQ(in.u16(), 0x3456);
    EXPECT_EQ(in.u32(), 0x789abcdeu);
    EXPECT_EQ(in.u64(), 0x0102030405060708ull);
    EXPECT_EQ(in.string(), "abc");
    EXPECT_TRUE(in.at_end());
}

TEST(ByteReader, FieldPastTheEndFailsAndStaysFailed) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"u32 of three bytes", {1, 2, 3}},
        {"string length past the end", {5, 0, 'a', 'b'}},
        {"string length field cut", {5}},
    };
    for (const Case& c : cases) {
        ByteReader in(c.bytes);
        // The byte count picks the read: only the u32 case has three bytes, so a new string case
        // must have another length.
        if (c.bytes.size() == 3) {
            EXPECT_EQ(in.u32(), 0u) << c.what;
        } else {
            EXPECT_EQ(in.string(), "") << c.what;
        }
        EXPECT_FALSE(in.ok()) << c.what;
        // Bytes 1, 2, 3 are still unread after the failed u32, yet u8 gives 0 rather than 1.
        EXPECT_EQ(in.u8(), 0) << c.what << ": a failed reader reads nothing more";
        EXPECT_EQ(in.remaining(), 0u) << c.what;
    }
}

TEST(Fnv1a32, StandardVectors) {
    // A null pointer is accepted with length 0.
    EXPECT_EQ(fnv1a32(nullptr, 0), 0x811C9DC5u);
    const std::uint8_t a[] = {'a'};
    EXPECT_EQ(fnv1a32(a, 1), 0xE40C292Cu);
    const char* foobar = "foobar";
    EXPECT_EQ(fnv1a32(reinterpret_cast<const std::uint8_t*>(foobar), 6), 0xBF9CF968u);
}

}  // namespace
}  // namespace qel::net
