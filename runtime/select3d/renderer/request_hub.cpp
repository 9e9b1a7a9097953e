#include "runtime/select3d/renderer/request_hub.h"

#include <atomic>
#include <mutex>

namespace qel::select3d {

namespace {

struct Hub {
    std::mutex lock;
    Request request;
    bool pending = false;
    Status status;
};

// Made on first use and never destroyed: the presenter thread may still
// ask for it while the program ends.
Hub& hub() {
    // process-wide: the requests to the process's one 3D hero renderer, which the screens may still make while the program ends
    static Hub* const h = new Hub;
    return *h;
}

// process-wide: the requests to the process's one 3D hero renderer, which the screens may still make while the program ends
std::atomic<bool> g_available{false};
std::atomic<double> g_presenter_frame{0.0};
std::atomic<CpuRenderer> g_cpu{nullptr};

}  // namespace

void publish_request(const Request& request) {
    Hub& h = hub();
    std::lock_guard<std::mutex> guard(h.lock);
    h.request = request;
    h.pending = true;
}

bool take_request(Request& out) {
    Hub& h = hub();
    std::lock_guard<std::mutex> guard(h.lock);
    if (!h.pending) return false;
    out = h.request;
    h.pending = false;
    return true;
}

bool request_pending() {
    Hub& h = hub();
    std::lock_guard<std::mutex> guard(h.lock);
    return h.pending;
}

bool latest_request(Request& out) {
    Hub& h = hub();
    std::lock_guard<std::mutex> guard(h.lock);
    out = h.request;
    return out.serial != 0;
}

void publish_status(const Status& status) {
    Hub& h = hub();
    std::lock_guard<std::mutex> guard(h.lock);
    h.status = status;
}

Status status() {
    Hub& h = hub();
    std::lock_guard<std::mutex> guard(h.lock);
    return h.status;
}

bool renderer_available() { return g_available.load(); }
void set_renderer_available(bool available) { g_available.exchange(available); }
void note_presenter_frame(double seconds) { g_presenter_frame.exchange(seconds); }
double last_presenter_frame() { return g_presenter_frame.load(); }
void set_cpu_renderer(CpuRenderer fn) { g_cpu.exchange(fn); }
CpuRenderer cpu_renderer() { return g_cpu.load(); }

}  // namespace qel::select3d
