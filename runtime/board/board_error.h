// The hardware boundary's last-error text and unmapped flag, shared by the
// board glue's source files.
#pragma once

#include <atomic>
#include <string>

namespace qel::board {

struct LastError {
    const char* text = "";   // a literal or detail.c_str()
    std::string detail;
    bool unmapped = false;
};

// Made on first use; one load away after that.
// process-wide: the board's last error, read through the C boundary that takes no run
extern std::atomic<LastError*> last_error_instance;
LastError& make_last_error();
inline LastError& last_error() {
    LastError* e = last_error_instance.load(std::memory_order_acquire);
    return e ? *e : make_last_error();
}

inline void set_error(const char* literal) { last_error().text = literal; }
inline void set_error_text(std::string text) {
    LastError& e = last_error();
    e.detail = std::move(text);
    e.text = e.detail.c_str();
}
inline void clear_error() { last_error().text = ""; }

}  // namespace qel::board
