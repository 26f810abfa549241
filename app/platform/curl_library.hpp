#pragma once
// libcurl, loaded on the first request rather than linked: linked in, it and the libraries it
// needs are loaded on every start before main, for requests that come only after the window has
// painted. The declarations are the library's own; only the binding is deferred.

#include <expected>
#include <string>

#include <curl/curl.h>

namespace bw {

struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The library, loaded and initialised once for the whole process (it is never unloaded), or why
// it could not be loaded.
std::expected<const CurlLibrary*, std::string> curl_library();

}  // namespace bw
