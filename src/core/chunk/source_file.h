// Reading one source file whole, for the chunker. Only regular files are opened
// (after following links), so that a FIFO, socket or device in a repository can
// never make a scan hang; the text must be valid UTF-8.
#pragma once

#include <string>

#include "core/base/error.h"

namespace morvex::core::source_file {

// The whole content of the file at `path`. Fails with "not a regular file", the
// operating system's text for a failed stat, open or read, or "stream did not
// contain valid UTF-8".
Result<std::string> read_source_file(const std::string& path);

}  // namespace morvex::core::source_file
