// SHA-256 as FIPS 180-4 defines it: the digest behind chunk identifiers.
// Feed bytes with update() in any number of pieces, then take digest() once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::core {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  void update(std::string_view bytes);
  // Pads the message and returns the digest; the object is spent afterwards.
  Digest digest();

  // The digest of `bytes` as 64 lower-case hexadecimal digits.
  static std::string hex(std::string_view bytes);
  // A digest as 64 lower-case hexadecimal digits.
  static std::string to_hex(const Digest& digest);

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // message length in bytes
};

}  // namespace morvex::core
