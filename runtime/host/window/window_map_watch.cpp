// The watch beside SDL's window map wait: a connection of its own to the X
// server (through XCB, whose errors come back with each reply instead of
// through Xlib's process-wide handler), the end signals' hand-over, and
// one thread that asks for the map again and ends the process at a signal.
#include "runtime/host/window/window_map_watch.h"

#include <signal.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// The end signal that came while a watch ran (0: none), and the handlers
// it was passed on to.
// process-wide: the end signal's handler writes it, and a handler is handed no argument
std::atomic<int> g_end_signal{0};
struct sigaction g_previous_term {};
struct sigaction g_previous_int {};

bool plain_handler(const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN &&
           a.sa_handler != nullptr;
}

void on_end_signal(int sig) {
    g_end_signal.store(sig);
    const struct sigaction& previous = sig == SIGTERM ? g_previous_term : g_previous_int;
    if (plain_handler(previous)) previous.sa_handler(sig);
}

// Puts the hand-over before the handler there is; a signal left to its
// default action (none installed) keeps it, and ends the process at once.
void take_signal(int sig, struct sigaction& previous) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler == on_end_signal || !plain_handler(now)) return;
    previous = now;
    struct sigaction ours = now;
    ours.sa_handler = on_end_signal;
    ::sigaction(sig, &ours, nullptr);
}

// Gives the signal back to its handler unless that replaced the hand-over
// itself meanwhile (SDL's puts itself back at each signal).
void give_signal_back(int sig, const struct sigaction& previous) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == on_end_signal) ::sigaction(sig, &previous, nullptr);
}

// The atom of `name`, made when no client named it yet (SDL names
// _NET_WM_PID only as it makes the window, which may come after the look).
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The process's top-level windows that are unmapped and that no window
// manager took (no WM_STATE): each is asked to be mapped. Their count.
int ask_for_maps(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pid_atom, xcb_atom_t wm_state) {
    if (pid_atom == XCB_ATOM_NONE || wm_state == XCB_ATOM_NONE) return 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree == nullptr) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    int asked = 0;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = children[i];
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool unmapped = a != nullptr && a->map_state == XCB_MAP_STATE_UNMAPPED && !a->override_redirect &&
                              a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(a);
        if (!unmapped) continue;
        xcb_get_property_reply_t* pid =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = pid != nullptr && pid->format == 32 && xcb_get_property_value_length(pid) == 4 &&
                          *static_cast<const std::uint32_t*>(xcb_get_property_value(pid)) ==
                              static_cast<std::uint32_t>(::getpid());
        std::free(pid);
        if (!ours) continue;
        xcb_get_property_reply_t* state =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
        const bool managed = state == nullptr || state->type != XCB_ATOM_NONE;
        std::free(state);
        if (managed) continue;
        xcb_map_window(c, w);
        ++asked;
    }
    std::free(tree);
    // A round trip: the requests are done by the server when this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Errors of the map requests (a window gone meanwhile) come as events.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    return asked;
}

}  // namespace

struct WindowMapWatch::Impl {
    EndProcess end_process = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<int> asked{0};
    std::atomic<int> looks{0};
    std::thread thread;

    void run() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        xcb_window_t root = XCB_WINDOW_NONE;
        xcb_atom_t pid_atom = XCB_ATOM_NONE, wm_state = XCB_ATOM_NONE;
        if (xcb_connection_has_error(c) == 0) {
            const xcb_setup_t* setup = xcb_get_setup(c);
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
            if (screens.rem > 0) root = screens.data->root;
            pid_atom = atom(c, "_NET_WM_PID");
            wm_state = atom(c, "WM_STATE");
        }
        Clock::time_point next_ask = Clock::now() + kAskAgain;
        Clock::time_point signalled{};
        std::unique_lock lock(mutex);
        while (!stop) {
            wake.wait_for(lock, std::chrono::milliseconds(100));
            if (stop) break;
            const Clock::time_point now = Clock::now();
            if (signalled == Clock::time_point{} && g_end_signal.load() != 0) signalled = now;
            if (signalled != Clock::time_point{} && now - signalled >= kSignalGrace && end_process != nullptr) {
                std::fprintf(stderr, "Window: the window manager has not shown the window; the end asked for by "
                                     "signal ends the program here\n");
                end_process(0);
            }
            if (root != XCB_WINDOW_NONE && now >= next_ask) {
                asked += ask_for_maps(c, root, pid_atom, wm_state);
                ++looks;
                next_ask = now + kAskAgain;
            }
        }
        xcb_disconnect(c);
    }
};

WindowMapWatch::WindowMapWatch(EndProcess end_process) : impl_(std::make_unique<Impl>()) {
    impl_->end_process = end_process;
    g_end_signal.store(0);
    take_signal(SIGTERM, g_previous_term);
    take_signal(SIGINT, g_previous_int);
    impl_->thread = std::thread([this] { impl_->run(); });
}

WindowMapWatch::~WindowMapWatch() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->wake.notify_all();
    impl_->thread.join();
    give_signal_back(SIGTERM, g_previous_term);
    give_signal_back(SIGINT, g_previous_int);
}

int WindowMapWatch::asked_again() const { return impl_->asked.load(); }
int WindowMapWatch::looks() const { return impl_->looks.load(); }
bool WindowMapWatch::end_signal_came() const { return g_end_signal.load() != 0; }

}  // namespace qel
