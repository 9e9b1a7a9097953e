// Release check: the version texts, the tag search in the endpoint's JSON,
// the libcurl transport and the checker's thread.
#include "runtime/app/start/release_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/app/net/curl_library.h"
#include "runtime/session/game_status.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Asks a release endpoint for its latest tag and compares that tag with this build's version, on a
// worker thread so that the request does not hold up the main loop. TitleReleaseCheck makes the
// UpdateChecker on the first pass that shows the title. The checker's thread then fetches through
// a ReleaseTransport, takes the tag from the JSON and compares the versions. The result comes back
// as one atomic flag that the main loop polls, and a failed step leaves it unset.
constexpr std::int64_t kLargestComponent = 1000000;
constexpr long kWholeRequestTimeoutMs = 15000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading "v", "V" and spaces are skipped, then numbers joined by single dots are read until
// something else comes, so "v1.3-beta" gives 1, 3 and the suffix is ignored. A text without a
// leading number, or with a component above the cap, gives false and no parts.
bool parse_version(const std::string& text, std::vector<std::int32_t>& parts) {
    parts.clear();
    std::size_t i = 0;
    while (i < text.size() && (text[i] == 'v' || text[i] == 'V' || text[i] == ' ')) ++i;
    if (i == text.size() || !is_digit(text[i])) return false;
    for (;;) {
        std::int64_t value = 0;
        while (i < text.size() && is_digit(text[i])) {
            value = value * 10 + (text[i] - '0');
            // Checked after each digit, so the value stays small enough for the 32-bit cast below
            // however many digits the text has.
            if (value > kLargestComponent) {
                parts.clear();
                return false;
            }
            ++i;
        }
        parts.push_back(static_cast<std::int32_t>(value));
        if (i + 1 >= text.size() || text[i] != '.' || !is_digit(text[i + 1])) break;
        ++i;
    }
    return !parts.empty();
}

class CurlTransport : public ReleaseTransport {
public:
    explicit CurlTransport(std::string ca_file) : ca_file_(std::move(ca_file)) {}

    ReleaseAnswer get(const std::string& url) override {
        ReleaseAnswer answer;
        const CurlLibrary* const c = curl_library();
        if (!c) return answer;
        CURL* curl = c->easy_init();
        if (!curl) return answer;
        curl_slist* headers = c->slist_append(nullptr, kReleaseAcceptHeader);
        Body body;
        c->easy_setopt(curl, CURLOPT_URL, url.c_str());
        c->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        c->easy_setopt(curl, CURLOPT_USERAGENT, kReleaseUserAgent);
        if (headers) c->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        c->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        c->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!ca_file_.empty()) c->easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
        // Keeps libcurl from using signals for its timeouts, which do not suit a request on a
        // worker thread.
        c->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        c->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kReleaseStepTimeoutMs);
        c->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // This option counts whole seconds, so 5000 ms becomes 5.
        c->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kReleaseStepTimeoutMs / 1000);
        c->easy_setopt(curl, CURLOPT_TIMEOUT_MS, kWholeRequestTimeoutMs);
        c->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlTransport::write);
        c->easy_setopt(curl, CURLOPT_WRITEDATA, &body);

        const CURLcode rc = c->easy_perform(curl);
        long status = 0;
        // A body cut off by write() ends the transfer with an error although the status line
        // arrived, so the status is still read then; after other failures it stays 0.
        if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && body.limited))
            c->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Freed only after the transfer, because libcurl keeps using the caller's list and does
        // not copy it.
        c->slist_free_all(headers);
        c->easy_cleanup(curl);
        answer.status = status;
        if (status == 200) answer.body = std::move(body.text);
        return answer;
    }

private:
    struct Body {
        std::string text;
        bool limited = false;
    };

    // Reads while at most the limit is held, so the body ends at most one
    // read beyond it; the rest is not fetched.
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
        Body& body = *static_cast<Body*>(user);
        // Tested before appending, so a body of exactly the limit still takes one more block.
        // Returning 0 for a delivered block makes libcurl stop with CURLE_WRITE_ERROR.
        if (body.text.size() > kReleaseBodyLimit) {
            body.limited = true;
            return 0;
        }
        body.text.append(data, size * count);
        return size * count;
    }

    std::string ca_file_;
};

}  // namespace

std::string build_release_version() { return "v1.2"; }

std::string release_tag_from_json(const std::string& json) {
    // The answer is outside input: parsed without exceptions, and only the
    // release's own "tag_name" (a member of the top object) counts.
    const nlohmann::json answer = nlohmann::json::parse(json, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return {};
    const auto tag = answer.find("tag_name");
    if (tag == answer.end() || !tag->is_string()) return {};
    const std::string& text = tag->get_ref<const std::string&>();
    if (text.size() >= 65) return {};
    return text;
}

int compare_release_versions(const std::string& a, const std::string& b) {
    std::vector<std::int32_t> va, vb;
    if (!parse_version(a, va) || !parse_version(b, vb)) return 0;
    // The shorter version is padded with zeros, so "v1.2" equals "1.2.0", while "v1.10" is newer
    // than "v1.2" because 10 and 2 are compared as numbers.
    const std::size_t n = va.size() > vb.size() ? va.size() : vb.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t x = i < va.size() ? va[i] : 0;
        const std::int32_t y = i < vb.size() ? vb[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

bool release_check_wanted(bool update_check_setting, const char* online_presence, const char* quillfen) {
    if (!update_check_setting) return false;
    if (online_presence && std::strcmp(online_presence, "0") == 0) return false;
    return quillfen == nullptr || quillfen[0] == '\0';
}

std::unique_ptr<ReleaseTransport> make_curl_release_transport(std::string ca_file) {
    // libcurl itself is loaded by the first request, on the checker's thread.
    return std::make_unique<CurlTransport>(std::move(ca_file));
}

UpdateChecker::UpdateChecker(std::unique_ptr<ReleaseTransport> transport, std::string endpoint)
    : transport_(std::move(transport)), endpoint_(std::move(endpoint)) {}

// The thread reaches transport_ and endpoint_ through this, so it must end before the members are
// destroyed.
UpdateChecker::~UpdateChecker() { join(); }

void UpdateChecker::join() {
    if (worker_.joinable()) worker_.join();
}

void UpdateChecker::start() noexcept {
    if (check_started_) return;
    // Set before the attempt, so a thread that could not be created is not tried again.
    check_started_ = true;
    try {
        if (!transport_) transport_ = make_curl_release_transport();
        worker_ = std::thread([this, version = build_release_version()] {
            try {
                const ReleaseAnswer answer = transport_->get(endpoint_);
                if (answer.status != 200) return;
                const std::string tag = release_tag_from_json(answer.body);
                // Relaxed order is enough because the flag publishes no other data.
                if (compare_release_versions(tag, version) > 0) newer_available_.store(true, std::memory_order_relaxed);
            } catch (...) {
                // Any failure only leaves the flag unset.
            }
        });
    } catch (...) {
        // No thread, no check in this run.
    }
}

// The first acceptable line wins; a rejected one is passed over and the search goes on.
std::string release_endpoint_from(const PcSettings& settings) {
    for (const KeptLine& line : settings.unknown_lines) {
        if (line.key != kReleaseEndpointKey) continue;
        const std::string& url = line.value;
        bool clean = url.rfind("https://", 0) == 0 && url.size() > 8;
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // control characters.
        for (const char c : url)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) clean = false;
        if (clean) return url;
    }
    return kReleaseEndpoint;
}

bool title_shown_in_status(std::uint32_t game_status) {
    namespace b = game_status_bits;
    return (game_status & b::kValid) && (game_status & b::kTitleReady) && !(game_status & b::kInPlay);
}

TitleReleaseCheck::TitleReleaseCheck(bool wanted, Factory make_checker)
    : wanted_(wanted), make_(std::move(make_checker)) {}

void TitleReleaseCheck::pass(bool title_shown) {
    if (!wanted_ || !title_shown || checker_ || !make_) return;
    try {
        checker_ = make_();
    } catch (...) {
        // No checker, no check in this run.
    }
    // The factory gets one chance: dropping it makes later passes return early even when it threw
    // or gave null.
    make_ = nullptr;
    if (checker_) checker_->start();
}

}  // namespace qel
