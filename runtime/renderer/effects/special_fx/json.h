// The effect engine's small JSON reader. It reads the user's (or a mod's) effect
// map, recipe and tune files, which are outside input: it never throws on bad
// input, never reads past the end of the text, bounds its nesting to 32 levels
// below the top value, and reports success through one flag. Its leniencies are
// deliberate and relied upon by the tune files in the wild: numbers are whatever
// strtod accepts (+1, .5, 0x10, inf), literals are recognised by their letters
// alone, \u escapes become a single '?', other escapes stand for their letter
// (except \n and \t), duplicate keys are all kept, and text after the top value
// is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::spfx::json {

inline constexpr int kMaxDepth = 32;

enum Kind : std::uint8_t { kNull = 0, kBoolean = 1, kNumber = 2, kString = 3, kArray = 4, kObject = 5 };

// One node of the document tree; owns its children. Only the field that belongs
// to `kind` is filled.
struct Value {
    std::uint8_t kind = kNull;
    std::uint8_t boolean = 0;
    double number = 0.0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // The first member with exactly this key (keys are case-sensitive), or null
    // when this is not an object or has no such member.
    [[nodiscard]] const Value* find(std::string_view key) const;
};

// A cursor over one text. `ok` stays true until the first syntax error; after an
// error the tree holds what was read so far and must be discarded.
struct Parser {
    const char* pos = nullptr;
    const char* end = nullptr;
    bool ok = true;

    Value value(int depth);
    std::string string();

private:
    void skip_space();
    [[nodiscard]] bool remains(std::size_t n) const { return static_cast<std::size_t>(end - pos) >= n; }
    void number(Value& out);
};

struct Document {
    Value value;
    bool ok = false;
};

// Reads a whole text: its top value, ignoring anything behind it.
[[nodiscard]] Document parse(std::string_view text);

}  // namespace qel::spfx::json
