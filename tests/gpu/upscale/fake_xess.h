// The stand-in XeSS library that the tests build, placed in a runtime_dlls
// folder of the process, and the test's window into it: the calls it
// received, the records it was handed and the failures it is to give. The
// binding keeps a library it loaded for the process, so a test program
// keeps one such folder (and one stand-in) for all its tests.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/gpu/upscale/xess_kit.h"
#include "tests/support/scratch_dir.h"

namespace qel::test {

class FakeXess {
public:
    // Copies the built stand-in `built` into the process's kit folder
    // (once), makes that folder the one the binding looks in, and opens the
    // same file (the binding's load then finds this one); the stand-in
    // forgets its calls and failures.
    explicit FakeXess(const char* built) {
        static ScratchDir shared{"qel-fake-xess"};
        const auto target = shared.path() / upscale::kXessLibrary;
        if (!std::filesystem::exists(target)) {
            std::filesystem::copy_file(built, target);
            ::chmod(target.c_str(), 0644);
        }
        upscale::setDllFolder(shared.path());
        module_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module_ != nullptr) {
            fail(0, 0, 0, 0);
            driver(0);
            clear();
        }
    }
    ~FakeXess() {
        upscale::setDllFolder({});
        if (module_ != nullptr) dlclose(module_);
    }
    FakeXess(const FakeXess&) = delete;
    FakeXess& operator=(const FakeXess&) = delete;

    bool loaded() const { return module_ != nullptr; }

    template <class T>
    T fn(const char* name) {
        return reinterpret_cast<T>(dlsym(module_, name));
    }
    // One line per call since the last clear.
    std::string calls() { return fn<const char* (*)()>("fake_xess_calls")(); }
    void clear() { fn<void (*)()>("fake_xess_clear")(); }
    void fail(int create, int init, int query, int execute) {
        fn<void (*)(int, int, int, int)>("fake_xess_fail")(create, init, query, execute);
    }
    // What the driver check answers (2: older than recommended).
    void driver(int answer) { fn<void (*)(int)>("fake_xess_driver")(answer); }
    const upscale::xess::InitParams& init() { return *fn<const upscale::xess::InitParams* (*)()>("fake_xess_init")(); }
    const upscale::xess::ExecuteParams& execute() {
        return *fn<const upscale::xess::ExecuteParams* (*)()>("fake_xess_execute")();
    }
    void* device() { return fn<void* (*)()>("fake_xess_device")(); }
    void* command_list() { return fn<void* (*)()>("fake_xess_command_list")(); }
    int contexts() { return fn<int (*)()>("fake_xess_contexts")(); }

private:
    void* module_ = nullptr;
};

}  // namespace qel::test
