// Recording stand-in for the GPU renderer: every call lands in a shared log
// the test keeps after the recorder has taken ownership of the renderer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runtime/graphics/voodoo/live_renderer.h"

namespace qel::gpu::testing {

struct LiveCall {
    std::string op;   // record, append2, append3, append_run, publish, request_frame,
                      // take_frame, scale, statistics, destroy
    unsigned kind = 0;
    std::vector<uint32_t> words;
};

struct FakeLiveLog {
    std::vector<LiveCall> calls;
    std::vector<LiveRenderer::FrameInfo> requests;
    std::deque<std::pair<LiveRenderer::FrameInfo, std::vector<uint32_t>>> finished;
    std::string failure;       // non-empty: feed operations throw it
    std::string statistics;    // returned by statistics()
    unsigned scale = 1;
    bool exact = false;
    bool depth16 = false;

    size_t count(const std::string& op) const {
        size_t n = 0;
        for (const LiveCall& c : calls) n += c.op == op;
        return n;
    }

    // The record stream (header words and payloads) the renderer thread would
    // see after the last publish, grouped as the renderer groups items:
    // batched items of one kind share a record, runs continue while the
    // address follows on (at most 65,535 values), a publish closes the record.
    std::vector<uint32_t> published_stream() const {
        std::vector<uint32_t> stream, visible;
        size_t open = SIZE_MAX;   // index of the open record's header
        unsigned open_kind = 0;
        uint32_t next_address = 0;
        auto close = [&] {
            if (open != SIZE_MAX) stream[open] |= uint32_t(stream.size() - open - 1) << 8;
            open = SIZE_MAX;
            open_kind = 0;
        };
        auto start = [&](unsigned kind) {
            close();
            open = stream.size();
            open_kind = kind;
            stream.push_back(kind);
        };
        for (const LiveCall& c : calls) {
            if (c.op == "record") {
                close();
                stream.push_back(c.kind | uint32_t(c.words.size()) << 8);
                stream.insert(stream.end(), c.words.begin(), c.words.end());
            } else if (c.op == "append2" || c.op == "append3") {
                if (open_kind != c.kind) start(c.kind);
                stream.insert(stream.end(), c.words.begin(), c.words.end());
            } else if (c.op == "append_run") {
                if (open_kind != c.kind || c.words[0] != next_address || stream.size() - open - 2 >= 65535) {
                    start(c.kind);
                    stream.push_back(c.words[0]);
                }
                stream.push_back(c.words[1]);
                next_address = c.words[0] + 4;
            } else if (c.op == "publish" || c.op == "request_frame") {
                close();
                visible = stream;
            }
        }
        return visible;
    }
};

class FakeLiveRenderer : public LiveRenderer {
public:
    explicit FakeLiveRenderer(std::shared_ptr<FakeLiveLog> log) : log_(std::move(log)) {}
    ~FakeLiveRenderer() override { log_->calls.push_back({"destroy", 0, {}}); }

    void record(unsigned kind, const uint32_t* words, uint64_t count) override {
        check();
        log_->calls.push_back({"record", kind, std::vector<uint32_t>(words, words + count)});
    }
    void append2(unsigned kind, uint32_t first, uint32_t second) override {
        check();
        log_->calls.push_back({"append2", kind, {first, second}});
    }
    void append3(unsigned kind, uint32_t first, uint32_t second, uint32_t third) override {
        check();
        log_->calls.push_back({"append3", kind, {first, second, third}});
    }
    void append_run(unsigned kind, uint32_t address, uint32_t value) override {
        check();
        log_->calls.push_back({"append_run", kind, {address, value}});
    }
    void publish() override {
        check();
        log_->calls.push_back({"publish", 0, {}});
    }
    void request_frame(const FrameInfo& info) override {
        check();
        log_->calls.push_back({"request_frame", 0, {info.width, info.height}});
        log_->requests.push_back(info);
    }
    bool take_frame(FrameInfo& info, std::vector<uint32_t>& pixels, bool wait) override {
        log_->calls.push_back({"take_frame", 0, {wait ? 1u : 0u}});
        if (log_->finished.empty()) return false;
        info = log_->finished.front().first;
        pixels.swap(log_->finished.front().second);
        log_->finished.pop_front();
        return true;
    }
    unsigned scale() const override {
        log_->calls.push_back({"scale", 0, {}});
        return log_->scale;
    }
    void rescale(unsigned scale) override {
        check();
        log_->calls.push_back({"rescale", 0, {scale}});
        log_->scale = scale;
    }
    std::string statistics() override {
        log_->calls.push_back({"statistics", 0, {}});
        return log_->statistics;
    }

private:
    void check() const {
        if (!log_->failure.empty()) throw std::runtime_error(log_->failure);
    }

    std::shared_ptr<FakeLiveLog> log_;
};

}  // namespace qel::gpu::testing
