// Standard output (or error) of an in-process run, shared by the main
// thread, the run thread and a test's own thread; it can wait for a text to
// appear, and may pass what it takes on to another buffer as well.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <string>

#include "tests/support/eventually.h"

namespace qel::test {

class WatchedOutput final : public std::streambuf {
public:
    using Clock = std::chrono::steady_clock;
    // `forward`, when given, gets every write too (the test's own stream).
    explicit WatchedOutput(std::streambuf* forward = nullptr) : forward_(forward) {}
    void forward_to(std::streambuf* forward) {
        std::lock_guard<std::mutex> lock(mutex_);
        forward_ = forward;
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    // True once `needle` appeared after position `from`, false once `bound`
    // (the run's work, not wall time) is spent.
    bool wait_for(const std::string& needle, WorkBound& bound, std::size_t from = 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto found = [&] { return text_.find(needle, from) != std::string::npos; };
        while (!found()) {
            if (!bound.within()) return found();
            changed_.wait_for(lock, std::chrono::milliseconds(100), found);
        }
        return true;
    }
    bool contains(const std::string& needle) {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_.find(needle) != std::string::npos;
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_.size();
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(s, static_cast<std::size_t>(n));
            if (forward_ != nullptr) forward_->sputn(s, n);
        }
        changed_.notify_all();
        return n;
    }
    int sync() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return forward_ != nullptr ? forward_->pubsync() : 0;
    }

private:
    std::streambuf* forward_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

}  // namespace qel::test
