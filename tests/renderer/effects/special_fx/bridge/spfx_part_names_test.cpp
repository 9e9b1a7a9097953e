// The part names of a model read from guest RAM: by part index, parts no
// record names get "#" and their index, names stop at 15 characters or a
// zero byte, records past the table's end or with an index past the count
// are left out, and a table that is missing, reversed, too large or outside
// RAM is refused without touching the caller's names.
#include "runtime/renderer/effects/special_fx/bridge/spfx_part_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/scene/guest_ram.h"

namespace qel::spfx {
namespace {

constexpr std::uint32_t kHeader = 0x80300000u;

struct Ram {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(scene::kGuestRamSize, 0);
    scene::GuestRam ram() const { return scene::GuestRam{bytes.data()}; }
    void put32(std::uint32_t at, std::uint32_t v) { std::memcpy(bytes.data() + (at & 0x7FFFFFFFu), &v, 4); }
    void name(std::uint32_t at, const std::string& text) {
        std::memcpy(bytes.data() + (at & 0x7FFFFFFFu), text.data(), text.size());
    }
    // Model `model` with a table of `records` records from header offset
    // 0x100 and `count` parts.
    void model(std::uint32_t model, std::uint32_t records, std::uint32_t count) {
        put32(0x247F30 + 4 * model, kHeader);
        put32(kHeader + 0x58, 0x100);
        put32(kHeader + 0x5C, 0x100 + 24 * records);
        put32(kHeader + 0x60, count);
    }
    void record(std::uint32_t k, const std::string& text, std::uint32_t index) {
        const std::uint32_t at = kHeader + 0x100 + 24 * k;
        name(at, text);
        put32(at + 0x14, index);
    }
};

TEST(SpfxPartNames, PartsTakeTheirRecordsNamesByIndex) {
    Ram r;
    r.model(7, 4, 4);
    r.record(0, "torch_flame", 2);
    r.record(1, "ABCDEFGHIJKLMNOPQRS", 0);  // 19 letters: the first 15 count
    r.record(2, "ghost", 9);                // past the count: left out
    r.record(3, "hilt", 1);
    r.put32(kHeader + 0x100 + 24 * 4 + 0x14, 3);  // a fifth record past the table's end
    r.name(kHeader + 0x100 + 24 * 4, "beyond");
    std::vector<std::string> names;
    ASSERT_TRUE(read_part_names(r.ram(), 7, names));
    EXPECT_EQ(names, (std::vector<std::string>{"ABCDEFGHIJKLMNO", "hilt", "torch_flame", "#3"}));
}

TEST(SpfxPartNames, TablesThatCannotBeReadAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Ram&)> change;
        std::uint32_t model = 7;
    };
    const Case cases[] = {
        {"no header", [](Ram& r) { r.put32(0x247F30 + 4 * 7, 0); }},
        {"a header that is no RAM address", [](Ram& r) { r.put32(0x247F30 + 4 * 7, 0x00300000u); }},
        {"a header at the end of RAM", [](Ram& r) { r.put32(0x247F30 + 4 * 7, 0x807FFF99u); }},
        {"no table", [](Ram& r) { r.put32(kHeader + 0x58, 0); }},
        {"a reversed table", [](Ram& r) { r.put32(kHeader + 0x5C, 0x80); }},
        {"a table over 0x30000 bytes", [](Ram& r) { r.put32(kHeader + 0x5C, 0x100 + 0x30001); }},
        {"more than 8,192 parts", [](Ram& r) { r.put32(kHeader + 0x60, 8193); }},
        {"a table past the end of RAM", [](Ram& r) {
             r.put32(0x247F30 + 4 * 7, 0x807F0000u);
             r.put32(0x807F0058u, 0x100);
             r.put32(0x807F005Cu, 0x20100);
             r.put32(0x807F0060u, 1);
         }},
        {"model 256", [](Ram&) {}, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ram r;
        r.model(7, 1, 1);
        r.record(0, "blade", 0);
        r.put32(0x247F30 + 4 * 256, kHeader);  // a word past the table, as a guest could hold
        c.change(r);
        std::vector<std::string> names = {"kept"};
        EXPECT_FALSE(read_part_names(r.ram(), c.model, names));
        EXPECT_EQ(names, std::vector<std::string>{"kept"});
    }
    Ram r;
    r.model(7, 1, 1);
    r.record(0, "blade", 0);
    std::vector<std::string> names;
    EXPECT_TRUE(read_part_names(r.ram(), 7, names)) << "the table the cases change";
    EXPECT_FALSE(read_part_names(scene::GuestRam{}, 7, names)) << "no RAM";
}

}  // namespace
}  // namespace qel::spfx
