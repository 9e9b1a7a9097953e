// The effect JSON reader: its accepted forms and leniencies, and a corpus of
// malformed texts it must reject without throwing or reading past the end.
#include "runtime/renderer/effects/special_fx/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qel::spfx::json {
namespace {

// With an empty inner text the innermost array is empty, which matters for the depth limit: it
// then holds no element one level further down.
std::string nested(int levels, const std::string& inner) {
    return std::string(static_cast<std::size_t>(levels), '[') + inner + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(SpfxJson, AcceptedTextsGiveTheirValues) {
    struct Case {
        std::string text;
        std::uint8_t kind;
        double number;
    };
    // The number column also holds the expected boolean, 1 or 0. Words are matched by their
    // leading letters and text after the top value is ignored, which is why "truex" reads as true
    // here but "[truex]" is refused in the malformed corpus.
    const Case cases[] = {
        {"{}", kObject, 0},       {" { \t\r\n } ", kObject, 0}, {"[]", kArray, 0},  {"[ \n ]", kArray, 0},
        {"+1.5", kNumber, 1.5},   {".5", kNumber, 0.5},         {"0x10", kNumber, 16}, {"1e3", kNumber, 1000},
        {"007", kNumber, 7},      {"5.", kNumber, 5},           {"-2", kNumber, -2}, {"true", kBoolean, 1},
        {"false", kBoolean, 0},   {"null", kNull, 0},           {"truex", kBoolean, 1}, {"\"s\"", kString, 0},
        {"{} trailing words", kObject, 0}, {"{}{\"a\":1}", kObject, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Document d = parse(c.text);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.value.kind, c.kind);
        if (c.kind == kNumber) {
            EXPECT_DOUBLE_EQ(d.value.number, c.number);
        }
        if (c.kind == kBoolean) {
            EXPECT_EQ(d.value.boolean, c.number);
        }
    }
}

TEST(SpfxJson, HugeAndSpecialNumbersAreStrtodValues) {
    // Overflow gives infinity, not an error, so code that uses the values must expect infinities
    // and NaN from a document that parsed.
    const Document big = parse("1e999");
    ASSERT_TRUE(big.ok);
    EXPECT_TRUE(std::isinf(big.value.number));
    const Document inf = parse("[-inf, nan]");
    ASSERT_TRUE(inf.ok);
    ASSERT_EQ(inf.value.items.size(), 2u);
    EXPECT_TRUE(std::isinf(inf.value.items[0].number) && inf.value.items[0].number < 0);
    EXPECT_TRUE(std::isnan(inf.value.items[1].number));
    const std::string digits(5000, '9');
    // All 5000 digits must be taken as one number, or the closing bracket would not be the next
    // byte.
    const Document many = parse("[" + digits + "]");
    ASSERT_TRUE(many.ok);
    EXPECT_TRUE(std::isinf(many.value.items[0].number));
    EXPECT_EQ(parse("1e-999").value.number, 0.0);
}

TEST(SpfxJson, StringEscapesAndRawBytes) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {R"("a\u00e9b")", "a?b"},
        {R"("\r")", "r"},
        {R"("\b\f\/\\\"")", "bf/\\\""},
        {R"("x\ny\tz")", "x\ny\tz"},
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
        // Invalid UTF-8 and control bytes pass through unchanged.
        {"\"\xFF\xC0\x80\x01\"", "\xFF\xC0\x80\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Document d = parse(c.text);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.value.kind, kString);
        EXPECT_EQ(d.value.text, c.bytes);
    }
}

TEST(SpfxJson, DuplicateKeysAreKeptAndLookupsSeeTheFirst) {
    const Document d = parse(R"({"k": 1, "K": 3, "k": 2})");
    ASSERT_TRUE(d.ok);
    // Members form a list in document order, so repeated keys survive. Lookup is case-sensitive
    // and stops at the first match: "k" gives 1, though 2 comes later.
    ASSERT_EQ(d.value.members.size(), 3u);
    EXPECT_EQ(d.value.members[0].first, "k");
    EXPECT_EQ(d.value.members[2].second.number, 2);
    ASSERT_NE(d.value.find("k"), nullptr);
    EXPECT_EQ(d.value.find("k")->number, 1);
    EXPECT_EQ(d.value.find("K")->number, 3);
    EXPECT_EQ(d.value.find("missing"), nullptr);
    // Looking up a key in something other than an object gives null, so callers need not test the
    // kind first.
    EXPECT_EQ(parse("[1]").value.find("k"), nullptr);
}

TEST(SpfxJson, DepthIsBoundedToThirtyTwoLevelsBelowTheTop) {
    // The top value is at depth 0, so the innermost of 33 arrays is at depth 32, the last one
    // allowed.
    EXPECT_TRUE(parse(nested(33, "")).ok);     // innermost empty array at depth 32
    EXPECT_FALSE(parse(nested(33, "1")).ok);   // its element would sit at depth 33
    EXPECT_TRUE(parse(nested(32, "1")).ok);
    EXPECT_FALSE(parse(nested(34, "")).ok);
    // Far deeper texts fail without exhausting the stack.
    EXPECT_FALSE(parse(std::string(1'000'000, '[')).ok);
    // Objects nest through their member values rather than array elements, so the limit has to
    // hold on that path as well.
    std::string objects;
    for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
    EXPECT_FALSE(parse(objects).ok);
}

TEST(SpfxJson, MalformedCorpusIsRejectedWithoutThrowing) {
    // Besides texts cut short, the corpus holds wrong separators, a trailing comma, an unquoted
    // key, a bracket closed by a brace, and bytes that are not UTF-8.
    const std::string corpus[] = {
        "",
        "   ",
        "[1,]",
        "[1 2]",
        "[",
        "{",
        "[1,",
        "{\"a\":1,",
        "{\"a\" 1}",
        "{a:1}",
        "{\"a\":}",
        "\"unterminated",
        "\"ends in escape\\",
        "\"short \\u00",
        "-",
        "+",
        "[truex]",
        "{\"a\":1",
        "[\"a\"",
        "{\"a\":[1,{\"b\":",
        "tru",
        "nul",
        "@",
        "{\"\xFF\":\"\xC3\"",
        "[1}",
    };
    for (const auto& text : corpus) {
        SCOPED_TRACE(text);
        EXPECT_NO_THROW({
            const Document d = parse(text);
            EXPECT_FALSE(d.ok);
        });
    }
}

TEST(SpfxJson, EveryTruncationOfAValidDocumentFailsInsideItsBuffer) {
    // The top value must be an object or array for this test: its closing brace is the last byte,
    // so no shorter prefix is complete. A bare number such as 123 would still parse when cut to
    // 12.
    const std::string doc =
        R"({"recipes": [{"category": "combo", "class": "wizard", "tier": 3.9, "layers": ["particles", "decal"],)"
        R"( "palette": {"core": [1, 0.5, 0.25]}, "ribbon": true, "decal": "scorch\u00e9", "echo": false,)"
        R"( "n": null, "x": -1.5e2}]})";
    // Without this check the loop would prove nothing, as a broken text fails at any length.
    ASSERT_TRUE(parse(doc).ok);
    for (std::size_t n = 0; n < doc.size(); ++n) {
        // Each prefix lives in its own exact-size buffer with no terminator, so
        // a read past the end shows up under the address sanitizer.
        auto buffer = std::make_unique<char[]>(n == 0 ? 1 : n);
        // For n = 0 one byte is allocated but the view is empty, so the parser gets a real pointer
        // with length zero.
        doc.copy(buffer.get(), n);
        SCOPED_TRACE(n);
        const Document d = parse(std::string_view(buffer.get(), n));
        EXPECT_FALSE(d.ok);
    }
}

TEST(SpfxJson, AnErrorKeepsWhatWasReadSoFar) {
    // Drives the parser by hand, since pos and end are all it needs. The text stops after the key
    // "b", before its colon.
    Parser p;
    const std::string text = "[1, 2, {\"a\": true, \"b\"";
    p.pos = text.data();
    p.end = text.data() + text.size();
    const Value v = p.value(0);
    EXPECT_FALSE(p.ok);
    ASSERT_EQ(v.kind, kArray);
    ASSERT_EQ(v.items.size(), 3u);
    EXPECT_EQ(v.items[1].number, 2);
    // The unfinished object is still kept as the third item. Its complete member "a" stays, while
    // "b", which never got a value, is not added.
    ASSERT_EQ(v.items[2].members.size(), 1u);
    EXPECT_EQ(v.items[2].members[0].second.boolean, 1);
}

TEST(SpfxJson, StringReadsOnlyAtAQuote) {
    Parser p;
    const std::string text = " \"a\"";
    p.pos = text.data();
    p.end = text.data() + text.size();
    // This reader does not skip blanks: the caller must already stand on the quote. Otherwise it
    // returns an empty text and clears ok.
    EXPECT_EQ(p.string(), "");
    EXPECT_FALSE(p.ok);
}

}  // namespace
}  // namespace qel::spfx::json
