// The once-per-process initialisation of the online kit and the shipped
// build's stand-in, which has no online service.
#include "runtime/net/online/online_backend.h"

namespace qel::net {

bool transient_online_result(int result) {
    using namespace online_result;
    return result == too_many_requests || result == not_found || result == timed_out || result == service_failure ||
           result == unexpected;
}

int OnlineSdk::initialize() {
    std::call_once(once_, [this] { result_ = start(); });
    return result_;
}

namespace {

class UnavailableSdk final : public OnlineSdk {
public:
    bool available() const override { return false; }
    std::string result_text(int) const override { return kOnlineUnavailable; }
    std::unique_ptr<OnlineBackend> create_platform(const OnlineCredentials&) override { return nullptr; }

protected:
    int start() override { return online_result::unexpected; }
};

}  // namespace

OnlineSdk& shipped_online_sdk() {
    // process-wide: the online service shipped in this build, the same for the whole process
    static UnavailableSdk sdk;
    return sdk;
}

}  // namespace qel::net
