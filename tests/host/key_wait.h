// A key sent to the running program and a bounded wait for what it should
// bring about, for the whole-run tests that look at the program now and
// then. The wait counts the program's own progress, never wall time: the
// menu frames drawn since the key went (when the effect is the menu's) and
// the program's CPU time, which also bounds a program that draws no menu
// frames meanwhile (a menu that never opened, a renderer being built). A
// key whose effect has not shown within those bounds is sent again, up to
// its tries; after the last the wait has failed, and says what it waited
// for and for how long.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace qel::test {

class KeyWait {
public:
    struct Bounds {
        int frames = 40;           // menu frames after a send; 0: not bounded by frames
        double cpu_seconds = 30;   // the program's CPU seconds after a send
        int tries = 3;             // sends in all
    };
    enum class Now { send, wait, landed, failed };

    explicit KeyWait(std::string what) : KeyWait(std::move(what), Bounds{}) {}
    KeyWait(std::string what, Bounds bounds) : what_(std::move(what)), bounds_(bounds) {}

    // One look at the program: whether the effect shows, the menu frames
    // counted so far and the program's CPU seconds so far. `send` asks the
    // caller to send the key now (the first look that does not find the
    // effect already there, and each look after a send that went
    // unanswered); `landed` and `failed` stay once reached.
    Now look(bool landed, int frames, double cpu_seconds) {
        if (state_ == Now::landed || state_ == Now::failed) return state_;
        if (landed) return state_ = Now::landed;
        if (sends_ > 0) {
            frames_waited_ = frames - frames_at_send_;
            cpu_waited_ = cpu_seconds - cpu_at_send_;
            const bool unanswered =
                (bounds_.frames > 0 && frames_waited_ >= bounds_.frames) || cpu_waited_ >= bounds_.cpu_seconds;
            if (!unanswered) return state_ = Now::wait;
            if (sends_ >= bounds_.tries) return state_ = Now::failed;
        }
        ++sends_;
        frames_at_send_ = frames;
        cpu_at_send_ = cpu_seconds;
        return state_ = Now::send;
    }

    // The same look, which calls `send` when the key is to be sent (an
    // empty `send` for a wait that sends nothing).
    Now look(bool landed, int frames, double cpu_seconds, const std::function<void()>& send) {
        const Now now = look(landed, frames, cpu_seconds);
        if (now == Now::send && send) send();
        return now;
    }

    // For a run that ends on a failed wait: true once failed, with the
    // failure kept in `why`.
    bool ends_run(std::string& why) const {
        if (failed()) why = failure();
        return failed();
    }

    bool landed() const { return state_ == Now::landed; }
    bool failed() const { return state_ == Now::failed; }
    int sends() const { return sends_; }

    // What the wait waited for, and how long after its last send, once it
    // failed; empty otherwise.
    std::string failure() const {
        if (state_ != Now::failed) return {};
        char text[160];
        std::snprintf(text, sizeof text,
                      " did not show after %d sends (the last waited %d menu frames and %.1f s of the program's CPU "
                      "time)",
                      sends_, frames_waited_, cpu_waited_);
        return what_ + text;
    }

private:
    std::string what_;
    Bounds bounds_;
    Now state_ = Now::wait;
    int sends_ = 0;
    int frames_at_send_ = 0, frames_waited_ = 0;
    double cpu_at_send_ = 0, cpu_waited_ = 0;
};

// Keys sent one after another with room between them, where no sign shows
// that one has landed: after each send the menu draws `frames` frames, or
// the program uses `cpu_seconds` of CPU time should it draw none meanwhile
// (a key sent then still queues behind the one before).
class KeyPace {
public:
    explicit KeyPace(int frames = 2, double cpu_seconds = 10) : frames_(frames), cpu_seconds_(cpu_seconds) {}

    // One look: true when the next key may go now (at once for the first);
    // the caller then sends it and calls sent().
    bool ready(int frames, double cpu_seconds) const {
        return !started_ || frames - frames_at_send_ >= frames_ || cpu_seconds - cpu_at_send_ >= cpu_seconds_;
    }
    void sent(int frames, double cpu_seconds) {
        started_ = true;
        frames_at_send_ = frames;
        cpu_at_send_ = cpu_seconds;
    }

private:
    int frames_;
    double cpu_seconds_;
    bool started_ = false;
    int frames_at_send_ = 0;
    double cpu_at_send_ = 0;
};

// A key sent `count` times at the pace of a KeyPace, for a menu value
// stepped a known number of times where no sign shows each step.
class KeySeries {
public:
    explicit KeySeries(int count, KeyPace pace = KeyPace()) : count_(count), pace_(pace) {}

    // One look: `send` is called when the next key is to go; true once
    // every key has gone and the last had its pace (and on every look
    // after).
    bool look(int frames, double cpu_seconds, const std::function<void()>& send) {
        if (!pace_.ready(frames, cpu_seconds)) return false;
        if (sent_ >= count_) return true;
        send();
        pace_.sent(frames, cpu_seconds);
        ++sent_;
        return false;
    }
    int sent() const { return sent_; }

private:
    int count_;
    KeyPace pace_;
    int sent_ = 0;
};

}  // namespace qel::test
