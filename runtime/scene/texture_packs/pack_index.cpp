/*
 * Turns the text of a pack's index.txt into the lookup tables of an Index. read_index loads the
 * size-limited file and hands its bytes to parse_index, which pulls tokens in pairs, drops or
 * refuses unfit ones and stores the rest under their key. Keys and aliases pass is_key_text before
 * they are stored, because the lookup later builds file names from them. The tokens are views into
 * the caller's text, so that text must outlive the parse; what the Index keeps are copies.
 */
#include "runtime/scene/texture_packs/pack_index.h"

#include <cstddef>
#include <vector>

#include "runtime/scene/texture_packs/pack_files.h"
#include "runtime/scene/texture_packs/pack_limits.h"
#include "runtime/scene/texture_packs/pack_report.h"
#include "runtime/scene/texture_packs/texture_key.h"

namespace qel::textures {
namespace {

// A damaged file could refuse every line; the first few tell the author
// enough, the rest are counted in one closing line.
constexpr int kMaxRefusalLines = 8;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}
    // The next token and the line it starts on; false at the end.
    bool next(std::string_view& token, std::size_t& line) {
        // The newline that ends a token is counted only when the next call skips it, so the line
        // reported is the one the token starts on.
        while (pos_ < text_.size() && is_space(text_[pos_])) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size()) return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
        token = text_.substr(start, pos_ - start);
        line = line_;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

std::string shown(std::string_view token) {
    // Quoted, cut short and with control bytes replaced, so that a hostile
    // token cannot flood or garble the line.
    std::string s = "\"";
    // A 45-byte token shows its first 40 bytes and then three dots.
    for (std::size_t i = 0; i < token.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        s += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
    }
    if (token.size() > 40) s += "...";
    return s + "\"";
}

}  // namespace

void parse_index(std::string_view text, Index& index, const std::filesystem::path& source) {
    Tokens tokens(text);
    int refused = 0;
    auto refuse = [&](std::size_t line, const std::string& why) {
        // Counting goes on past the limit: ten refusals print eight lines here and one closing
        // line for the other 2.
        if (++refused <= kMaxRefusalLines) report_refusal(source, "line " + std::to_string(line) + ": " + why);
    };
    std::string_view key, type;
    std::size_t key_line = 0, type_line = 0;
    // Both tokens are taken before any check, so a skipped pair leaves the next one aligned; a
    // lone key at the end is dropped.
    while (tokens.next(key, key_line) && tokens.next(type, type_line)) {
        if (key.size() != 16) continue;
        std::string_view alias;
        if (const std::size_t at = type.find('@'); at != std::string_view::npos) {
            // In "webp@" plus 16 digits the "@" is at 4, and 4 + 17 is the length, 21.
            if (at + 17 != type.size()) continue;
            alias = type.substr(at + 1);
            type = type.substr(0, at);
        }
        if (!is_key_text(key)) {
            refuse(key_line, "key " + shown(key) + " is not 16 lowercase hexadecimal digits");
            continue;
        }
        if (!alias.empty() && !is_key_text(alias)) {
            refuse(key_line, "alias " + shown(alias) + " is not 16 lowercase hexadecimal digits");
            continue;
        }
        const char code = type == "webp" ? 'w' : type == "png" ? 'p' : 'j';
        std::string name(key);
        auto found = index.types.find(name);
        if (found == index.types.end()) {
            // Only a new key meets the limit, so a key already listed can still change its type in
            // a full index.
            if (index.types.size() >= kMaxIndexKeys) {
                report_refusal(source, "line " + std::to_string(key_line) + ": more than " +
                                           std::to_string(kMaxIndexKeys) + " keys; the rest of the file is ignored");
                break;
            }
            found = index.types.emplace(name, code).first;
        }
        found->second = code;
        if (!alias.empty()) index.aliases[name] = std::string(alias);
    }
    if (refused > kMaxRefusalLines)
        report_refusal(source, std::to_string(refused - kMaxRefusalLines) + " further lines refused");
}

std::shared_ptr<const Index> read_index(std::filesystem::path folder, std::uint64_t revision) {
    auto index = std::make_shared<Index>();
    // Filled in before the early returns, so an empty index still tells its revision and folder.
    index->revision = revision;
    index->dir = folder;
    index->types.max_load_factor(1.0f);
    index->aliases.max_load_factor(1.0f);
    index->folders.max_load_factor(1.0f);
    if (folder.empty()) return index;
    const std::filesystem::path file = folder / "index.txt";
    std::vector<std::uint8_t> bytes;
    if (read_pack_file(folder, file, kMaxIndexFileBytes, bytes) != PackRead::ok) return index;
    parse_index(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *index, file);
    return index;
}

}  // namespace qel::textures
