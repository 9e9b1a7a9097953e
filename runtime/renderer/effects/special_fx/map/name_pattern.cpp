#include "runtime/renderer/effects/special_fx/map/name_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace qel::spfx {

namespace {

// Bounds of one search: backtracking steps, nested backtracking depth and
// the memory the search may take (KiB).
constexpr uint32_t kMatchLimit = 100000;
constexpr uint32_t kDepthLimit = 1000;
constexpr uint32_t kHeapLimitKiB = 1024;

// The options that make the engine read a pattern as ECMAScript does: \u and
// \x escapes, a back reference to a group not yet set matches nothing, an
// empty class [] matches no character, and $ matches only at the end.
constexpr uint32_t kCompileOptions = PCRE2_CASELESS | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;

}  // namespace

struct NamePattern::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_context* limits = nullptr;
    ~Compiled() {
        pcre2_match_context_free(limits);
        pcre2_code_free(code);
    }
};

NamePattern::NamePattern(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
NamePattern::~NamePattern() = default;

std::shared_ptr<const NamePattern> NamePattern::compile(std::string_view pattern, std::string* why) {
    auto c = std::make_unique<Compiled>();
    int error = 0;
    PCRE2_SIZE offset = 0;
    c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions, &error,
                            &offset, nullptr);
    if (c->code == nullptr) {
        if (why != nullptr) {
            PCRE2_UCHAR text[256];
            const int n = pcre2_get_error_message(error, text, sizeof text);
            *why = (n > 0 ? std::string(reinterpret_cast<const char*>(text), std::size_t(n)) : "not valid") +
                   " at offset " + std::to_string(offset);
        }
        return nullptr;
    }
    c->limits = pcre2_match_context_create(nullptr);
    if (c->limits == nullptr) {
        if (why != nullptr) *why = "out of memory";
        return nullptr;
    }
    pcre2_set_match_limit(c->limits, kMatchLimit);
    pcre2_set_depth_limit(c->limits, kDepthLimit);
    pcre2_set_heap_limit(c->limits, kHeapLimitKiB);
    return std::shared_ptr<const NamePattern>(new NamePattern(std::move(c)));
}

bool NamePattern::found(std::string_view text) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
    if (data == nullptr) return false;
    // Any error, a reached limit included, finds nothing.
    const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                               compiled_->limits);
    pcre2_match_data_free(data);
    return rc >= 0;
}

}  // namespace qel::spfx
