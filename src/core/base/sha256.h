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
  // Folds `count` 64-byte blocks into the state.
  void compress(const std::uint8_t* blocks, std::size_t count);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // message length in bytes
};

// The compression function run by plain C++ and by the path this processor
// takes (its SHA instructions where it has them), for tests that hold the two
// together.
namespace sha256_testing {
std::array<std::uint32_t, 8> compress_portable_for_test(std::array<std::uint32_t, 8> state, const std::uint8_t* data,
                                                         std::size_t blocks);
std::array<std::uint32_t, 8> compress_best_for_test(std::array<std::uint32_t, 8> state, const std::uint8_t* data,
                                                     std::size_t blocks);
}  // namespace sha256_testing

}  // namespace morvex::core
