// A check that stops a fuzz target with a message when an invariant of the code
// under test does not hold. Unlike assert() it is never compiled out, and the
// abort lets libFuzzer save the input that broke the invariant.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                           \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)
