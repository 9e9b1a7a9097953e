/*
 * A recursive-descent reader in which one cursor moves forward through the text and each nested
 * value is returned by value into its parent. Errors travel through the shared ok flag: whoever
 * finds one clears it, and the container loops check it after each nested call and unwind. The
 * finished tree copies its strings, so it does not refer back to the input text.
 */
#include "runtime/renderer/effects/special_fx/json.h"

#include <cstdlib>
#include <cstring>

namespace qel::spfx::json {

const Value* Value::find(std::string_view key) const {
    if (kind != kObject) return nullptr;
    // Members keep their order in the text, so among duplicate keys the earliest wins.
    for (const auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

void Parser::skip_space() {
    while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r')) ++pos;
}

namespace {

// Bytes strtod may consume: digits, signs, the decimal point, exponent and hex
// letters, the words for infinity and not-a-number and the nan(...) payload.
bool number_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.' || c == '_' || c == '(' || c == ')';
}

}  // namespace

void Parser::number(Value& out) {
    // strtod is given a zero-terminated copy of the bytes it could consume, so
    // the scan never runs past `end` whatever the caller's buffer holds behind it.
    const char* run = pos;
    while (run < end && number_byte(*run)) ++run;
    const std::string copy(pos, run);
    char* stop = nullptr;
    const double v = std::strtod(copy.c_str(), &stop);
    // strtod may use less than the run: for 1.5abc it takes three characters and leaves abc, which
    // an enclosing array or object then rejects as a missing separator.
    const auto used = static_cast<std::size_t>(stop - copy.c_str());
    // This also catches characters that cannot start any value, such as a stray bracket, since the
    // copy is then empty.
    if (used == 0) {
        ok = false;
        return;
    }
    out.kind = kNumber;
    out.number = v;
    pos += used;
}

std::string Parser::string() {
    std::string out;
    if (pos >= end || *pos != '"') {
        ok = false;
        return out;
    }
    ++pos;
    while (true) {
        if (pos >= end) {
            ok = false;  // unterminated string
            return out;
        }
        const char c = *pos;
        if (c == '"') {
            ++pos;
            return out;
        }
        // A backslash as the very last byte has no partner to read; it is stored as a plain
        // character and the next round reports the unterminated string.
        if (c == '\\' && end - pos >= 2) {
            const char e = pos[1];
            pos += 2;
            if (e == 'n') {
                out.push_back('\n');
            } else if (e == 't') {
                out.push_back('\t');
            } else if (e == 'u') {
                out.push_back('?');
                // The four characters are skipped without checking that they are hex digits. With
                // fewer than four left, the cursor goes to the end, which makes the string
                // unterminated.
                pos = remains(4) ? pos + 4 : end;
            } else {
                out.push_back(e);
            }
            continue;
        }
        out.push_back(c);
        ++pos;
    }
}

Value Parser::value(int depth) {
    Value out;
    skip_space();
    // Bounds the recursion, and with it the stack: the top value has depth 0, depth 32 is still
    // read and depth 33 fails.
    if (depth > kMaxDepth || pos >= end) {
        ok = false;
        return out;
    }
    const char c = *pos;
    if (c == '"') {
        out.kind = kString;
        out.text = string();
    } else if (c == '[') {
        out.kind = kArray;
        ++pos;
        skip_space();
        // The empty array needs its own exit because value() would reject the closing bracket. For
        // the same reason a trailing comma, as in [1,], is an error.
        if (pos < end && *pos == ']') {
            ++pos;
            return out;
        }
        while (ok) {
            out.items.push_back(value(depth + 1));
            if (!ok) break;
            skip_space();
            if (pos < end && *pos == ',') {
                ++pos;
            } else if (pos < end && *pos == ']') {
                ++pos;
                break;
            } else {
                ok = false;
            }
        }
    } else if (c == '{') {
        out.kind = kObject;
        ++pos;
        skip_space();
        if (pos < end && *pos == '}') {
            ++pos;
            return out;
        }
        while (ok) {
            // string() does not skip spaces itself and fails unless the cursor stands on a quote,
            // so unquoted keys and a comma before the closing brace are errors.
            skip_space();
            std::string key = string();
            if (!ok) break;
            skip_space();
            if (pos >= end || *pos != ':') {
                ok = false;
                break;
            }
            ++pos;
            Value member = value(depth + 1);
            out.members.emplace_back(std::move(key), std::move(member));
            if (!ok) break;
            skip_space();
            if (pos < end && *pos == ',') {
                ++pos;
            } else if (pos < end && *pos == '}') {
                ++pos;
                break;
            } else {
                ok = false;
            }
        }
    } else if (remains(4) && std::memcmp(pos, "true", 4) == 0) {
        out.kind = kBoolean;
        out.boolean = 1;
        pos += 4;
    } else if (remains(5) && std::memcmp(pos, "false", 5) == 0) {
        out.kind = kBoolean;
        pos += 5;
    } else if (remains(4) && std::memcmp(pos, "null", 4) == 0) {
        // Only the cursor moves, since a new Value already has kind kNull.
        pos += 4;
    } else {
        number(out);
    }
    return out;
}

// Empty or blank text is an error, not a null value.
Document parse(std::string_view text) {
    Parser p;
    p.pos = text.data();
    p.end = text.data() + text.size();
    Document doc;
    doc.value = p.value(0);
    doc.ok = p.ok;
    return doc;
}

}  // namespace qel::spfx::json
