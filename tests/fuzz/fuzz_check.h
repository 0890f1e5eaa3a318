#pragma once

#include <cstdio>
#include <cstdlib>

namespace velkaro::fuzz {

// A broken invariant is a finding like a crash: print what broke and abort, so that libFuzzer
// keeps the input that did it.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace velkaro::fuzz

#define FUZZ_REQUIRE(condition) \
  ((condition) ? void(0) : ::velkaro::fuzz::fail(#condition, __FILE__, __LINE__))
