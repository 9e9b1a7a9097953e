/*
 * Cuts GLSL text into tokens and blanks comments out of single lines, both in one forward pass
 * over the characters. The token scan chooses a kind from the first character, moves the index
 * past the token and records its offset, size and a view. Those views point into the caller's
 * text, which must outlive the tokens. The line routine works apart from it and carries its
 * block-comment state between calls through the caller's flag, so lines must be passed in order.
 */
#include "runtime/gpu/post/presets/glsl_tokens.h"

namespace qel::post::presets {
namespace {

bool word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool word_char(char c) { return word_start(c) || digit(c); }

}  // namespace

std::vector<GlslToken> glsl_tokens(std::string_view s) {
    std::vector<GlslToken> out;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
            continue;
        }
        GlslToken t;
        t.at = i;
        if (word_start(c)) {
            t.kind = GlslToken::Kind::word;
            while (i < n && word_char(s[i])) ++i;
        } else if (digit(c) || (c == '.' && i + 1 < n && digit(s[i + 1]))) {
            t.kind = GlslToken::Kind::number;
            ++i;
            // A sign belongs to the number only straight after e or E, so 1.5e-3 is one token
            // while 1-2 is three. Letters are taken too, which keeps a suffix attached, as in
            // 1.0f.
            while (i < n && (word_char(s[i]) || s[i] == '.' ||
                             ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
        } else if (c == '"') {
            t.kind = GlslToken::Kind::string;
            ++i;
            while (i < n && s[i] != '"' && s[i] != '\n') ++i;
            if (i < n && s[i] == '"') ++i;
        } else {
            t.kind = GlslToken::Kind::mark;
            ++i;
        }
        t.size = i - t.at;
        t.text = s.substr(t.at, t.size);
        out.push_back(t);
    }
    return out;
}

std::string without_comments(std::string_view line, bool& in_comment) {
    std::string out(line);
    bool quoted = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (in_comment) {
            if (out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/') {
                // Both marks become spaces, so what follows keeps its column: a seven-character
                // line holding a five-character block comment stays seven long.
                out[i] = out[i + 1] = ' ';
                ++i;
                in_comment = false;
            } else {
                out[i] = ' ';
            }
            continue;
        }
        if (out[i] == '"') quoted = !quoted;
        if (quoted || out[i] != '/' || i + 1 >= out.size()) continue;
        if (out[i + 1] == '/') {
            out.resize(i);
            break;
        }
        if (out[i + 1] == '*') {
            out[i] = out[i + 1] = ' ';
            ++i;
            in_comment = true;
        }
    }
    return out;
}

}  // namespace qel::post::presets
