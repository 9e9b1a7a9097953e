// Helpers of the application-main tests: an in-memory environment.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel::testing {

// Answers reads and writes from a map of its own, so a test neither sees nor changes the process's
// real environment.
class FakeEnvironment : public ProcessEnvironment {
public:
    FakeEnvironment() = default;
    FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}
    std::optional<std::string> get(const std::string& name) const override {
        const auto it = values_.find(name);
        // A variable set to empty text is still found; only an absent name gives nullopt.
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    bool set(const std::string& name, const std::string& value) override {
        // Refusing comes before the store, so the old value stays readable.
        if (refuse_writes) return false;
        values_[name] = value;
        return true;
    }
    bool writable() const override { return single_thread; }
    bool refuse_writes = false;
    // Only writable() reports this; set() still stores when it is false.
    bool single_thread = true;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace qel::testing
