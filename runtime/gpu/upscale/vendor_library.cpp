/*
 * Turns a kit library's file name into a loaded module, or into an empty one with a reason in the
 * caller's error string. loadKit calls loadVendorDll, which builds the path from the shared
 * folder, tests that the file exists, runs the trust check and only then opens it. The resulting
 * VendorModule owns the handle and closes it when destroyed. The folder is guarded by a mutex and
 * the log callback is atomic, as both are process-wide.
 */
#include "runtime/gpu/upscale/vendor_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "runtime/platform/files/own_program.h"
#include "runtime/platform/files/trusted_library.h"

namespace qel::upscale {
namespace {

// process-wide: where the process finds its vendor libraries, and their log
std::mutex g_folder_mutex;
std::filesystem::path g_dllFolder;
std::atomic<LogCallback> g_log{nullptr};

}  // namespace

const std::filesystem::path& dllFolder() {
    // First use may come from the presenter thread, the menu or a
    // background kit start at once.
    std::lock_guard lock(g_folder_mutex);
    // An empty path marks the default as not yet computed, so it is built on first use and again
    // after setDllFolder is given an empty path.
    if (g_dllFolder.empty()) g_dllFolder = own_program_folder() / "runtime_dlls";
    return g_dllFolder;
}

void setDllFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_folder_mutex);
    g_dllFolder = folder;
}

void setLogCallback(LogCallback callback) { g_log.store(callback); }

VendorModule::~VendorModule() {
    if (handle_) dlclose(handle_);
}

VendorModule& VendorModule::operator=(VendorModule&& other) noexcept {
    if (this != &other) {
        // The handle held so far is closed first, or it would leak; the self-assignment test keeps
        // that from closing the handle being kept.
        if (handle_) dlclose(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

// The null test matters because glibc takes a null handle as RTLD_DEFAULT and would search the
// whole process.
void* VendorModule::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

namespace detail {

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

void logMsg(std::int32_t level, const char* format, ...) {
    // Loaded once, so a concurrent setLogCallback(nullptr) cannot null the pointer between the
    // test and the call.
    const LogCallback log = g_log.load();
    if (!log) return;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log(level, text);
}

std::filesystem::path dllPath(const std::string& name) { return dllFolder() / name; }

bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    const auto s = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(s) && !std::filesystem::is_directory(s);
}

std::string fileVersion(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    const std::string name = (ec ? path : real).filename().string();
    const std::size_t at = name.find(".so.");
    if (at == std::string::npos) return {};
    unsigned part[4] = {0, 0, 0, 0};
    int count = 0;
    const char* p = name.c_str() + at + 4;
    while (count < 4 && *p >= '0' && *p <= '9') {
        unsigned long v = 0;
        while (*p >= '0' && *p <= '9' && v <= 0xFFFF) v = v * 10 + unsigned(*p++ - '0');
        // The digit loop stops once the value passes 65535, so a long number cannot overflow:
        // "70000" gives an empty version.
        if (v > 0xFFFF) return {};
        part[count++] = unsigned(v);
        if (*p == '.') ++p;
        else break;
    }
    if (count == 0 || *p != '\0') return {};
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", part[0], part[1], part[2], part[3]);
    return text;
}

VendorModule loadVendorDll(const std::string& name, std::string* error) {
    const std::filesystem::path path = dllPath(name);
    if (!fileExists(path)) {
        setError(error, name + " is not in the runtime_dlls folder");
        return {};
    }
    // Must precede dlopen, which already runs the library's initialisers.
    if (!library_trusted(path, error)) return {};
    // By full path only; its own dependencies are found beside it through
    // the kit's own run path, never from the current folder.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read once into a variable, since dlerror clears its message when read.
        const char* why = dlerror();
        setError(error, std::string("the library could not be loaded (") + (why ? why : "unknown error") + ")");
        return {};
    }
    return VendorModule(handle);
}

VendorModule loadKit(const char* library, std::initializer_list<const char*> names, const char* missing,
                     std::string* error) {
    VendorModule module = loadVendorDll(library, error);
    if (!module) return {};
    for (const char* name : names) {
        if (!module.symbol(name)) {
            setError(error, missing);
            // Returning here destroys `module`, which closes the incomplete library.
            return {};
        }
    }
    return module;
}

}  // namespace detail
}  // namespace qel::upscale
