// Holds every packet of a netfilter queue for a fixed time before letting
// it go on: the delay of a test link, for kernels without a delaying queue
// discipline. The test's packet filter sends the packets it wants delayed
// to the queue (an NFQUEUE rule with --queue-bypass, so that the traffic
// flows on when this program is gone); this program, started inside the
// test's network namespace, gives each packet its accept verdict the given
// number of milliseconds after it arrived, in arrival order. It prints
// "queue-delay: ready" once it listens, ends on SIGTERM or SIGINT, and ends
// with its parent.
//
// queue_delay --queue N --delay-ms MS
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <arpa/inet.h>
#include <linux/netfilter.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

struct Held {
    std::uint32_t id;
    Clock::time_point due;
};

struct Queue {
    std::deque<Held> held;
    Clock::duration delay{};
};

int on_packet(nfq_q_handle*, nfgenmsg*, nfq_data* data, void* user) {
    auto& q = *static_cast<Queue*>(user);
    const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
    if (header) q.held.push_back({ntohl(header->packet_id), Clock::now() + q.delay});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int queue_number = 0;
    long delay_ms = 40;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--queue") queue_number = std::atoi(argv[i + 1]);
        else if (key == "--delay-ms") delay_ms = std::atol(argv[i + 1]);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 1;  // the parent is already gone
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    Queue q;
    q.delay = std::chrono::milliseconds(delay_ms);
    nfq_handle* handle = nfq_open();
    if (!handle) {
        std::printf("queue-delay: cannot open the netfilter queue: %s\n", std::strerror(errno));
        return 2;
    }
    nfq_q_handle* queue = nfq_create_queue(handle, static_cast<std::uint16_t>(queue_number), &on_packet, &q);
    if (!queue || nfq_set_mode(queue, NFQNL_COPY_META, 0) < 0) {
        std::printf("queue-delay: cannot bind queue %d: %s\n", queue_number, std::strerror(errno));
        nfq_close(handle);
        return 2;
    }
    nfq_set_queue_maxlen(queue, 8192);
    const int fd = nfq_fd(handle);
    std::printf("queue-delay: ready\n");
    std::fflush(stdout);

    char buffer[4096] __attribute__((aligned));
    while (!g_stop) {
        const Clock::time_point now = Clock::now();
        while (!q.held.empty() && q.held.front().due <= now) {
            nfq_set_verdict(queue, q.held.front().id, NF_ACCEPT, 0, nullptr);
            q.held.pop_front();
        }
        int wait_ms = 100;
        if (!q.held.empty())
            wait_ms = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(q.held.front().due - now).count()) + 1;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) nfq_handle_packet(handle, buffer, static_cast<int>(n));
        else if (n < 0 && errno == ENOBUFS) std::printf("queue-delay: the kernel dropped queued packets\n");
    }
    for (const Held& h : q.held) nfq_set_verdict(queue, h.id, NF_ACCEPT, 0, nullptr);
    nfq_destroy_queue(queue);
    nfq_close(handle);
    return 0;
}
