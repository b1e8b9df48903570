// Fuzzes the secret detector and redaction with arbitrary text. Findings must
// lie inside the text, in order, without overlaps, with the right line; a
// redacted text keeps its line count, and a piece cut anywhere is redacted
// without reading outside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/secrets/detector.h"
#include "core/secrets/redact.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace secrets = morvex::core::secrets;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto found = secrets::find_secrets(text);
  std::size_t previous_end = 0;
  for (const secrets::Finding& f : found) {
    FUZZ_CHECK(f.begin < f.end && f.end <= text.size());
    FUZZ_CHECK(f.begin >= previous_end);
    FUZZ_CHECK(f.rule < secrets::rules().size());
    FUZZ_CHECK(f.line == 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(f.begin), '\n')));
    previous_end = f.end;
  }
  const std::string redacted = secrets::redact(text, 0, found);
  FUZZ_CHECK(std::count(redacted.begin(), redacted.end(), '\n') == std::count(text.begin(), text.end(), '\n'));
  if (size > 2) {
    const std::size_t from = data[0] % size;
    const std::size_t to = from + (data[1] % (size - from));
    secrets::redact(text.substr(from, to - from), from, found);
  }
  return 0;
}
