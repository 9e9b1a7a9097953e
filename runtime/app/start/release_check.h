// Release check: once per run, on a thread of its own, asks the release
// description endpoint over HTTPS (certificates verified, short time limits)
// for the latest published release and sets a flag when its tag is newer than
// this build. Silent in every other case: every failure leaves the flag unset.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "runtime/settings/settings_file_report.h"

namespace qel {

struct PcSettings;

// The version of this build, "v1.2".
std::string build_release_version();
// The release's "tag_name": the string member of the answer's top object
// (escapes decoded), or empty when the answer is no JSON object, has no
// such string, or it is 65 characters or longer.
std::string release_tag_from_json(const std::string& json);
// 1 when version a is newer than b, -1 when older, 0 when equal or when
// either cannot be read ("v1.10", "V 2", "1.3-beta"; components up to 1,000,000).
int compare_release_versions(const std::string& a, const std::string& b);

// Whether the check runs at all: the update_check setting is on, the
// QEL_ONLINE_PRESENCE value (null when unset) is not "0" and the launcher's
// QUILLFEN value (null when unset) is unset or empty.
bool release_check_wanted(bool update_check_setting, const char* online_presence, const char* quillfen);

inline constexpr const char* kReleaseEndpoint = "https://api.github.com/repos/qel-port/qel_port/releases/latest";
// The settings file's key for the endpoint (a kept line the settings file
// does not warn about); only https:// URLs are taken.
inline constexpr const char* kReleaseEndpointKey = kUpdateEndpointKey;
inline constexpr const char* kReleaseUserAgent = "TolvaneAK-update-check";
inline constexpr const char* kReleaseAcceptHeader = "Accept: application/vnd.github+json";
inline constexpr long kReleaseStepTimeoutMs = 5000;
inline constexpr std::size_t kReleaseBodyLimit = 1048576;

struct ReleaseAnswer {
    long status = 0;   // HTTP status; 0 when no answer arrived
    std::string body;  // at most one read beyond kReleaseBodyLimit
};

// One HTTPS GET of the release description. Implementations never throw for
// network or TLS failures; they answer with status 0.
class ReleaseTransport {
public:
    virtual ~ReleaseTransport() = default;
    virtual ReleaseAnswer get(const std::string& url) = 0;
};

// The libcurl transport: TLS peer and host verification on, 5 s to connect,
// an answer stalled for 5 s or taking more than 15 s in all is given up.
// `ca_file` replaces the system's trusted certificates (tests); empty keeps them.
// Call on the main thread (it sets up libcurl once per process).
std::unique_ptr<ReleaseTransport> make_curl_release_transport(std::string ca_file = {});

class UpdateChecker {
public:
    // Null `transport`: the libcurl transport with the system's certificates.
    explicit UpdateChecker(std::unique_ptr<ReleaseTransport> transport = nullptr,
                           std::string endpoint = kReleaseEndpoint);
    // Waits for a running check.
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Starts the check on its own thread the first time; later calls do
    // nothing. Never throws. Main thread only.
    void start() noexcept;
    // Waits for a started check to end (shutdown, tests).
    void join();
    // A newer release was published; read on every pass of the main loop.
    bool newer_available() const { return newer_available_.load(std::memory_order_relaxed); }

private:
    bool check_started_ = false;
    std::atomic<bool> newer_available_{false};
    std::unique_ptr<ReleaseTransport> transport_;
    std::string endpoint_;
    std::thread worker_;
};

// The release-description endpoint: the settings file's "update_endpoint"
// line when it is an https:// URL without spaces or control characters,
// else kReleaseEndpoint.
std::string release_endpoint_from(const PcSettings& settings);

// The title screen shows (a valid game status, title ready, not in play).
bool title_shown_in_status(std::uint32_t game_status);

// Starts the release check the first time the title screen shows, when the
// check is wanted; nothing contacts the network otherwise. Main thread.
class TitleReleaseCheck {
public:
    using Factory = std::function<std::unique_ptr<UpdateChecker>()>;
    TitleReleaseCheck(bool wanted, Factory make_checker);

    // Every pass of the main loop.
    void pass(bool title_shown);
    bool started() const { return checker_ != nullptr; }
    // A newer release was published (the title's "Update available" note).
    bool update_available() const { return checker_ && checker_->newer_available(); }
    // Waits for a running check (tests; the destructor waits as well).
    void join() {
        if (checker_) checker_->join();
    }

private:
    bool wanted_;
    Factory make_;
    std::unique_ptr<UpdateChecker> checker_;
};

}  // namespace qel
