// Switches tests use to reach paths a normal run does not take: a lowered
// string limit, strings always copied, chunk objects made property by
// property. Only an addon built with the tests (CMake's MORVEX_TESTS, which
// defines MORVEX_TESTING_HOOKS) reads them from its MORVEX_TEST_* environment
// variables; the addon that ships reads none.
#pragma once

#include <cstdlib>

namespace morvex::node {

// The value of the environment variable `name` in a test build; null otherwise.
inline const char* testing_hook(const char* name) {
#ifdef MORVEX_TESTING_HOOKS
  return std::getenv(name);
#else
  (void)name;
  return nullptr;
#endif
}

}  // namespace morvex::node
