// One creation step of an atmosphere pass: a failure is rethrown as
// "<pass>: <what> failed (<cause>)", so the renderer's start-up line names
// the pass and the object that could not be made.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace qel::atmosphere {

template <class F>
auto checked_step(const char* pass, const char* what, F&& make) {
    try {
        return make();
    } catch (const std::exception& e) {
        throw std::runtime_error((*pass ? std::string(pass) + ": " : std::string()) + what + " failed (" + e.what() + ")");
    }
}

}  // namespace qel::atmosphere
