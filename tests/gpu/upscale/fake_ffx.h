// The stand-in FidelityFX kit that the tests build, placed in a
// runtime_dlls folder of the process, and the test's window into it: the
// calls it received, the records it was handed and the failures it is to
// give. A kit once loaded stays loaded for the process, so a test program
// keeps one such folder for all its tests.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/gpu/upscale/fidelityfx_kit.h"
#include "runtime/gpu/upscale/fsr_frame_generation.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/support/scratch_dir.h"

namespace qel::test {

class FakeFfx {
public:
    // Copies the built stand-in `built` into the process's kit folder
    // (once), makes that folder the one the binding looks in and loads the
    // kit; the stand-in forgets its calls and failures.
    explicit FakeFfx(const char* built) {
        static ScratchDir shared{"qel-fake-ffx"};
        const auto target = shared.path() / upscale::kFidelityFxLibrary;
        if (!std::filesystem::exists(target)) {
            std::filesystem::copy_file(built, target);
            ::chmod(target.c_str(), 0644);
        }
        upscale::setDllFolder(shared.path());
        loaded_ = upscale::fsrfg::available(&why_);
        if (loaded_) module_ = dlopen(target.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module_) {
            fail(0, 0, 0);
            fail_frame_generation(0, 0, 0, 0);
            clear();
        }
    }
    ~FakeFfx() { upscale::setDllFolder({}); }
    FakeFfx(const FakeFfx&) = delete;
    FakeFfx& operator=(const FakeFfx&) = delete;

    // The binding loaded the stand-in; else why not.
    bool loaded() const { return loaded_ && module_; }
    const std::string& why() const { return why_; }

    template <class T>
    T fn(const char* name) {
        return reinterpret_cast<T>(dlsym(module_, name));
    }
    // One line per call since the last clear.
    std::string calls() { return fn<const char* (*)()>("fake_ffx_calls")(); }
    void clear() { fn<void (*)()>("fake_ffx_clear")(); }
    void fail(std::uint32_t create, std::uint32_t query, std::uint32_t dispatch) {
        fn<void (*)(std::uint32_t, std::uint32_t, std::uint32_t)>("fake_ffx_fail")(create, query, dispatch);
    }
    void fail_frame_generation(std::uint32_t swap, std::uint32_t context, std::uint32_t configure,
                               std::uint32_t prepare) {
        fn<void (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>("fake_ffx_fail_frame_generation")(
            swap, context, configure, prepare);
    }
    // The record the kit was last handed through its export `name`.
    template <class T>
    const T& record(const char* name) {
        return *fn<const T* (*)()>(name)();
    }
    void* device() { return fn<void* (*)()>("fake_ffx_device")(); }
    int contexts() { return fn<int (*)()>("fake_ffx_contexts")(); }
    struct Presents {
        int presents = 0, generated = 0, with_reset = 0;
    };
    Presents presents() {
        Presents p;
        fn<void (*)(int*, int*, int*)>("fake_ffx_presents")(&p.presents, &p.generated, &p.with_reset);
        return p;
    }

private:
    bool loaded_ = false;
    std::string why_;
    void* module_ = nullptr;
};

}  // namespace qel::test
