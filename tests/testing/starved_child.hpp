#pragma once

#include <sys/resource.h>

#include <functional>

#include "testing/temp_home.hpp"

namespace bw::testing {

// Lowers the limit on descriptors so that only `spare` more can be opened, and puts the old
// limit back when the object dies.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare);
  ~DescriptorLimit();
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// Expects `check` to return true in a child process of its own (a death test), where it may
// starve itself of descriptors without harming the rest of the run. The child runs the test
// again up to this call, so it builds its own copy of `fixture`; it removes that copy before
// it exits.
//
// The undefined-behaviour checker probes the type behind a virtual call through a pipe of its
// own whenever its small cache of checked types misses, and without descriptors for the pipe it
// reports a type error that is not there. The child therefore lets that check report and go
// on (the build makes it the one check that can); what `check` returns decides the outcome.
void expect_in_child(const TempDir& fixture, const std::function<bool()>& check);

}  // namespace bw::testing
