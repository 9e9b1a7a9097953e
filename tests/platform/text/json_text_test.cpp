// A name as a JSON string: quoted, with what JSON must escape escaped and
// every byte from 0x20 up kept (UTF-8 whole); bytes that are not UTF-8
// become U+FFFD, so the line stays JSON any reader takes.
#include "runtime/platform/text/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

TEST(JsonText, QuotesEscapesAndKeepsTheRest) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"ach_first_blood", "\"ach_first_blood\""},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x1f", "\"\\u001f\""},
        {"caf\xc3\xa9 \x7f", "\"caf\xc3\xa9 \x7f\""},
        {"", "\"\""},
        {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
        {"cut \xc3", "\"cut \xef\xbf\xbd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qel
