// A regular expression of the effect map, searched in texture names: the
// ECMAScript grammar (lookaround and back references included), without
// regard to case. The patterns come from outside files, so a search is
// bounded: past its match, depth and memory limits it finds nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qel::spfx {

class NamePattern {
public:
    // Null, with the engine's reason in `why`, when the pattern does not
    // compile.
    static std::shared_ptr<const NamePattern> compile(std::string_view pattern, std::string* why);
    ~NamePattern();
    NamePattern(const NamePattern&) = delete;
    NamePattern& operator=(const NamePattern&) = delete;

    // Whether the pattern is found anywhere in `text`. Safe to call from
    // several threads at once.
    [[nodiscard]] bool found(std::string_view text) const;

private:
    struct Compiled;
    explicit NamePattern(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace qel::spfx
