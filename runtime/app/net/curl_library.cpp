// Loading libcurl by its run-time name and finding its entry points.
#include "runtime/app/net/curl_library.h"

#include <dlfcn.h>

namespace qel {
namespace {

template <class F>
bool find(void* handle, const char* name, F& entry) {
    entry = reinterpret_cast<F>(::dlsym(handle, name));
    return entry != nullptr;
}

const CurlLibrary* load() {
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    // process-wide: the C library's handle, opened once per process
    static CurlLibrary lib;
    CURLcode (*global_init)(long) = nullptr;
    const bool complete = find(handle, "curl_global_init", global_init) && find(handle, "curl_easy_init", lib.easy_init) &&
                          find(handle, "curl_easy_setopt", lib.easy_setopt) &&
                          find(handle, "curl_easy_perform", lib.easy_perform) &&
                          find(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
                          find(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
                          find(handle, "curl_slist_append", lib.slist_append) &&
                          find(handle, "curl_slist_free_all", lib.slist_free_all);
    // The handle stays open: the entry points are used until the process ends.
    if (!complete || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &lib;
}

}  // namespace

const CurlLibrary* curl_library() {
    static const CurlLibrary* const lib = load();
    return lib;
}

}  // namespace qel
