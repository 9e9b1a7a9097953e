// Vendor kit libraries: where they may come from and whether they may be
// loaded. A kit library is looked up only in the `runtime_dlls` folder
// beside the program, and loaded only when it passes the trust check: a
// regular file owned by root or by the user running the program and not
// writable by group or others, so that nobody else can have swapped its
// code. The module's log channel lives here too.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace qel::upscale {

// Names of the kit libraries (a Linux build of each kit).
constexpr const char* kStreamlineLibrary = "libsl.interposer.so";
constexpr const char* kFidelityFxLibrary = "libamd_fidelityfx.so";
constexpr const char* kXessLibrary = "libxess.so";

// The program's folder followed by "/runtime_dlls", computed once.
const std::filesystem::path& dllFolder();
// Replaces the folder for later look-ups; empty computes the default again.
void setDllFolder(const std::filesystem::path& folder);

// Levels: 0 kit state reports, 1 warnings with a reduced fallback, 2 failed
// single calls into a kit library.
using LogCallback = void (*)(std::int32_t level, const char* text);
void setLogCallback(LogCallback callback);

// A loaded kit library; closes it when it goes.
class VendorModule {
public:
    VendorModule() = default;
    explicit VendorModule(void* handle) : handle_(handle) {}
    ~VendorModule();
    VendorModule(VendorModule&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    VendorModule& operator=(VendorModule&& other) noexcept;
    VendorModule(const VendorModule&) = delete;
    VendorModule& operator=(const VendorModule&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    // The address of the exported `name`, null when the library lacks it.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

namespace detail {
// Stores `text` into `*error` when `error` is not null.
void setError(std::string* error, const std::string& text);
// Formats at most 2047 characters and hands them to the callback; does
// nothing (not even the formatting) without one.
void logMsg(std::int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::filesystem::path dllPath(const std::string& name);
// True when the path exists and is not a folder.
bool fileExists(const std::filesystem::path& path);
// The version a library's file name carries after ".so." ("1.3.0.0" of
// libxess.so.1.3.0.0, following links), as four numbers; empty when none.
std::string fileVersion(const std::filesystem::path& path);
// Looks the library up in the folder, checks it and loads it; an empty
// module with the reason in `*error` on failure.
VendorModule loadVendorDll(const std::string& name, std::string* error);
// loadVendorDll, then a check that the library exports every one of
// `names`; an empty module with `missing` in `*error` when one lacks.
VendorModule loadKit(const char* library, std::initializer_list<const char*> names, const char* missing,
                     std::string* error);
}  // namespace detail

}  // namespace qel::upscale
