// Index: the parsed index.txt of one pack folder, the list of keys it serves
// and the type of each key's image. Built once, then only read: it is handed
// out as a shared pointer to a constant Index, so a holder keeps a consistent
// index while a newer one replaces it in a cache.
//
// index.txt is whitespace-separated tokens taken two at a time, in practice
// one pair per line: a key, then a type ("webp", "png", anything else means
// JPEG), optionally followed by "@" and a second key whose image file serves
// the first. Later pairs for a key overwrite earlier ones. A pair is skipped
// when its key is not 16 characters or the "@" does not stand exactly 16
// characters before the end; a key or alias that is not 16 lowercase
// hexadecimal digits (it could name a path such as "../../etc/passwd") is
// refused with a line, as is every key beyond the budget of pack_limits.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qel::textures {

struct Index {
    std::uint64_t revision = 0;
    std::filesystem::path dir;
    std::unordered_map<std::string, char> types;           // 'w' WebP, 'p' PNG, 'j' JPEG
    std::unordered_map<std::string, std::string> aliases;  // key -> key whose file serves it
    std::unordered_map<std::string, std::filesystem::path> folders;  // merged monster index only
};

// Reads folder/index.txt; an empty folder, a missing file or a refused file
// gives an empty index.
std::shared_ptr<const Index> read_index(std::filesystem::path folder, std::uint64_t revision);

// Parses index.txt's text into `index`; `source` names the file in refusal lines.
void parse_index(std::string_view text, Index& index, const std::filesystem::path& source);

}  // namespace qel::textures
