/*
 * Loads libcurl at run time instead of linking it. load opens the shared library, binds each
 * needed function into a CurlLibrary, and runs curl_global_init. curl_library keeps the outcome,
 * success or error, in a function-local static, so every caller gets the same table or the same
 * message.
 */
#include "platform/curl_library.hpp"

#include <dlfcn.h>

namespace bw {
namespace {

constexpr char kLibraryName[] = "libcurl.so.4";

// The pointer is stored even when the symbol is missing; the return value tells the caller whether
// it was found.
template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  void* symbol = dlsym(library, name);
  function = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

std::expected<CurlLibrary, std::string> load() {
  // RTLD_NOW resolves the library's symbols at load time, and RTLD_LOCAL keeps them out of the
  // symbol lookup of libraries loaded later.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return std::unexpected(std::string("cannot load ") + kLibraryName + ": " +
                           (reason != nullptr ? reason : "unknown error"));
  }
  // Value-initialisation starts every function pointer at null.
  CurlLibrary curl{};
  decltype(&curl_global_init) global_init = nullptr;
  // && stops at the first missing function, leaving the later members null. global_init stays
  // local because it is called only here.
  const bool bound = bind(library, "curl_global_init", global_init) &&
                     bind(library, "curl_easy_init", curl.easy_init) &&
                     bind(library, "curl_easy_setopt", curl.easy_setopt) &&
                     bind(library, "curl_easy_perform", curl.easy_perform) &&
                     bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                     bind(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                     bind(library, "curl_easy_strerror", curl.easy_strerror) &&
                     bind(library, "curl_slist_append", curl.slist_append) &&
                     bind(library, "curl_slist_free_all", curl.slist_free_all);
  if (!bound) return std::unexpected(std::string(kLibraryName) + " lacks a function it needs");
  // Global initialisation happens inside load, which the static below runs only once.
  if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::unexpected(std::string("cannot initialise ") + kLibraryName + ": " +
                           curl.easy_strerror(code));
  }
  return curl;
}

}  // namespace

std::expected<const CurlLibrary*, std::string> curl_library() {
  // The static is initialised once, even with concurrent first callers. A failure is cached as
  // well, so later calls return the same error without retrying.
  static const std::expected<CurlLibrary, std::string> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  // The pointer refers to the static and stays valid for the rest of the program.
  return &*loaded;
}

}  // namespace bw
