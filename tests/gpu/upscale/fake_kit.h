// The stand-in Streamline kit that the tests build, placed as the
// interposer of a runtime_dlls folder, and the test's window into it: the
// calls it received, the records it was handed and the results it gives.
// A kit once loaded stays loaded for the process, so a test program keeps
// one such folder for all its tests.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/support/scratch_dir.h"

namespace qel::test {

class FakeKit {
public:
    // Copies the built stand-in `built` into the process's kit folder
    // (once), with an empty file for each of `beside`, and makes that
    // folder the one the binding looks in. A stand-in an earlier test
    // loaded forgets its calls.
    explicit FakeKit(const char* built, std::initializer_list<const char*> beside = {}) {
        static ScratchDir shared{"qel-fake-kit"};
        folder_ = shared.path();
        const auto target = folder_ / upscale::kStreamlineLibrary;
        if (!std::filesystem::exists(target)) {
            std::filesystem::copy_file(built, target);
            ::chmod(target.c_str(), 0644);
        }
        for (const char* name : beside) {
            const auto file = folder_ / name;
            if (!std::filesystem::exists(file)) std::filesystem::copy_file(built, file);
            ::chmod(file.c_str(), 0644);
        }
        upscale::setDllFolder(folder_);
        if (module()) clear();
    }

    const std::filesystem::path& folder() const { return folder_; }
    // The stand-in the binding loaded (the same file is the same module);
    // null before the binding loaded it.
    void* module() {
        if (!module_) module_ = dlopen((folder_ / upscale::kStreamlineLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
        return module_;
    }
    // One line per call the kit received since the last clear.
    std::string calls() {
        auto f = module() ? reinterpret_cast<const char* (*)()>(dlsym(module(), "fake_kit_calls")) : nullptr;
        return f ? f() : "";
    }
    void clear() {
        if (module()) reinterpret_cast<void (*)()>(dlsym(module(), "fake_kit_clear"))();
    }
    // The record the kit was last handed through its export `name`.
    template <class T>
    const T& record(const char* name) {
        return *reinterpret_cast<const T* (*)()>(dlsym(module(), name))();
    }
    // The result the kit's feature query gives for `feature` from now on.
    void support(std::uint32_t feature, int result) {
        reinterpret_cast<void (*)(std::uint32_t, int)>(dlsym(module(), "fake_kit_support"))(feature, result);
    }

private:
    std::filesystem::path folder_;
    void* module_ = nullptr;
};

}  // namespace qel::test
