// Fuzzes the configuration reader with arbitrary text. Whatever the bytes, it
// gives a Config or one error; white space around an accepted text changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  morvex::core::Result<morvex::core::Config> config = morvex::core::parse_config(text);
  if (!config.ok()) {
    FUZZ_CHECK(!config.error().message().empty());
    return 0;
  }
  const std::string padded = " \n\t" + std::string(text) + "\r\n ";
  morvex::core::Result<morvex::core::Config> again = morvex::core::parse_config(padded);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *config);
  return 0;
}
