// Reading the small text files the walk consults: ignore files, git's
// configuration and the pointer files of a git directory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace morvex::core::file_text {

// Git refuses pattern files above this size; so does the walk, rather than hold them.
inline constexpr std::size_t kMaxBytes = std::size_t{100} << 20;

// The whole text of the regular file at `path`, through symbolic links: for
// the user's own files (git's configuration, the global excludes file). None
// when there is no such file (ENOENT, ENOTDIR). Anything else that stops the
// read is an error naming the fault: not a regular file (a FIFO or device
// could block or never end), a file above kMaxBytes, or the system's error
// text.
Result<std::optional<std::string>> read(const std::string& path);

// The same for the file `rel` ("/" separated) below the directory `dir`,
// never through a symbolic link: `dir` is reached as named, but a link as any
// component of `rel` is the error "symbolic link not followed". For the files
// a repository supplies (its ignore files, the files of its git directory), so
// that a link among them cannot make the walk read another file of the machine.
Result<std::optional<std::string>> read_beneath(const std::string& dir, std::string_view rel);

// The text of a file when it can be read, else none, whatever the reason.
std::optional<std::string> read_if_readable(const std::string& path);

}  // namespace morvex::core::file_text
