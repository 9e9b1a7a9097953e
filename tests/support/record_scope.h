// Test helper: renderer record options given for one scope, as the settings
// hand a record over at start (the pairs laid over the current record; an
// empty value unsets an option), and the record before handed back when
// the scope ends.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/options/published_record.h"

namespace qel::test {

class RecordScope {
public:
    explicit RecordScope(std::initializer_list<std::pair<std::string, std::string>> pairs)
        : before_(renderer_record()) {
        publish_renderer_record(renderer_record_with(*before_, {pairs.begin(), pairs.end()}));
    }
    ~RecordScope() { publish_renderer_record(*before_); }
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

private:
    std::shared_ptr<const RendererRecord> before_;
};

}  // namespace qel::test
