#pragma once
// The application's version: the reply of get_app_version, the package version of the
// compiled-in context and the running version the updater compares with. It is compiled from
// app.json into a file of its own, so that a test can build the same program as a later
// version.

#include <string_view>

namespace bw {

extern const std::string_view kAppVersion;

}  // namespace bw
