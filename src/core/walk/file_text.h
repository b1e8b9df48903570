// Reading the small text files the walk consults: ignore files, git's
// configuration and the pointer files of a git directory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace morvex::core::file_text {

// Git refuses pattern files above this size; so does the walk, rather than hold them.
inline constexpr std::size_t kMaxBytes = std::size_t{100} << 20;

// The whole text of a regular file; none when there is no such file (ENOENT,
// ENOTDIR). Anything else that stops the read is an error naming the fault: a
// symbolic link where `no_follow` ("symbolic link not followed"), not a regular
// file (a FIFO or device could block or never end), a file above kMaxBytes, or
// the system's error text.
Result<std::optional<std::string>> read(const std::string& path, bool no_follow);

// The text of a file when it can be read, else none, whatever the reason.
std::optional<std::string> read_if_readable(const std::string& path);

}  // namespace morvex::core::file_text
