// Redaction of the pieces cut from a scanned text (a chunk's content, an import
// line): the bytes of each secret are replaced by a marker naming its rule,
// "[REDACTED:private-key]", followed by the line feeds of the replaced bytes so
// that the piece keeps its lines and every line number stays right.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/secrets/detector.h"

namespace morvex::core::secrets {

// "[REDACTED:<rule name>]".
std::string marker(std::uint16_t rule);

// The findings that overlap the bytes [begin, end) of the text; `findings` as
// find_secrets gives them (sorted, without overlaps).
std::span<const Finding> overlapping(std::span<const Finding> findings, std::size_t begin, std::size_t end);

// `piece`, which holds the bytes [offset, offset + piece.size()) of the
// scanned text, with every part that a finding covers replaced. A secret cut
// by the piece's edge is replaced as far as the piece holds it.
std::string redact(std::string_view piece, std::size_t offset, std::span<const Finding> findings);

}  // namespace morvex::core::secrets
