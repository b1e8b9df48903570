// Planted secrets for the tests, assembled at run time from split prefixes and
// pseudo-random bodies, so that no credential-shaped text sits verbatim in the
// repository for a code host's scanner to flag.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace morvex::core::secrets::fixtures {

inline constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
inline constexpr std::string_view kUpperBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
inline constexpr std::string_view kLowerHex = "0123456789abcdef";
inline constexpr std::string_view kDigits = "0123456789";

// `size` bytes drawn from `alphabet`, the same for the same seed; bodies of 12
// bytes or more hold a digit when the alphabet has one, as random ones do.
inline std::string random_text(std::string_view alphabet, std::size_t size, std::uint32_t seed) {
  std::uint32_t x = seed * 2654435761u + 12345u;
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(alphabet[x % alphabet.size()]);
  }
  const std::size_t digit = alphabet.find_first_of("0123456789");
  if (size >= 12 && out.find_first_of("0123456789") == std::string::npos && digit != std::string_view::npos) {
    out[size / 2] = alphabet[digit + (seed % 10 < alphabet.size() - digit ? seed % 10 : 0)];
  }
  return out;
}

inline std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

inline std::string base64url(std::string_view bytes) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kBase64Url[(bits >> count) & 63]);
    }
  }
  if (count > 0) out.push_back(kBase64Url[(bits << (6 - count)) & 63]);
  return out;
}

// A PEM block of `kind` ("RSA PRIVATE KEY", "PRIVATE KEY", ...) with `lines`
// lines of 64 base64 bytes, each line ended by `eol` ("\n", or "\\n" for a
// key inside a string literal).
inline std::string pem_block(std::string_view kind, int lines, std::uint32_t seed, std::string_view eol = "\n") {
  std::string out = join({"-----", "BEGIN ", kind, "-----", eol});
  for (int i = 0; i < lines; ++i) out += random_text(kBase64, 64, seed + static_cast<std::uint32_t>(i)) + std::string(eol);
  out += join({"-----", "END ", kind, "-----"});
  return out;
}

}  // namespace morvex::core::secrets::fixtures
