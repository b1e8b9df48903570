#include "core/base/echo.h"

namespace morvex::core {

void append_echo(std::string& out, std::string_view input) {
  if (input.size() <= kEchoLimit) {
    out.append(input);
    return;
  }
  // Back off continuation bytes so that no UTF-8 sequence is split (at most
  // three: a longer run is not UTF-8, and is cut where it stands).
  std::size_t cut = kEchoLimit;
  for (int i = 0; i < 3 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80; ++i) --cut;
  if ((static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) cut = kEchoLimit;
  out.append(input.substr(0, cut)).append("\u2026 (").append(std::to_string(input.size())).append(" bytes)");
}

}  // namespace morvex::core
