// Whether the build runs under the address sanitizer, as gcc and clang each
// say it: for code that must hand the sanitizer plain heap blocks, and for
// tests that its shadow mappings would defeat.
#pragma once

namespace morvex::core {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace morvex::core
