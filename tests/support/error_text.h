// The text of the exception a call throws, or "(no error)" when it returns.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace qel::test {

template <class Error = std::exception>
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace qel::test
