// Test helper: the process's test hooks changed for one scope, and the
// hooks before handed back when the scope ends.
#pragma once

#include "runtime/platform/process/test_hooks.h"

namespace qel::test {

class HooksScope {
public:
    HooksScope() : before_(test_hooks()) {}
    ~HooksScope() { test_hooks() = before_; }
    HooksScope(const HooksScope&) = delete;
    HooksScope& operator=(const HooksScope&) = delete;

    TestHooks* operator->() { return &test_hooks(); }

private:
    TestHooks before_;
};

}  // namespace qel::test
