// libcurl, loaded on first use rather than linked: a run that never asks for
// a release loads none of libcurl and the thirty-odd libraries behind it, so
// the process starts sooner.
#pragma once

#include <curl/curl.h>

namespace qel {

// The libcurl entry points the release check calls.
struct CurlLibrary {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// The library, loaded and globally initialised by the first call (from any
// thread); null when it cannot be loaded or lacks an entry point, for good.
const CurlLibrary* curl_library();

}  // namespace qel
