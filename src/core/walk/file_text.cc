#include "core/walk/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace morvex::core::file_text {
namespace {

std::string error_text(int error) {
  if (error == EFBIG) return "ignore file larger than 100 MiB, not read";
  return std::system_category().message(error);
}

// What a read that failed with `error` gives: none when there is no such file
// (ENOENT, ENOTDIR), else an error naming the fault.
Result<std::optional<std::string>> read_failure(int error, bool no_follow) {
  if (error == ENOENT || error == ENOTDIR) return std::optional<std::string>();
  return Error(error == ELOOP && no_follow ? "symbolic link not followed" : error_text(error));
}

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

Result<std::optional<std::string>> read(const std::string& path, bool no_follow) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return read_failure(errno, no_follow);
  const FileCloser closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return read_failure(errno, no_follow);
  if (!S_ISREG(st.st_mode)) return read_failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, no_follow);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes) return read_failure(EFBIG, no_follow);
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (text.size() >= kMaxBytes) return read_failure(EFBIG, no_follow);
      text.resize(text.size() + 4096);  // the file grew since fstat
    }
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return read_failure(errno, no_follow);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return std::optional<std::string>(std::move(text));
}

std::optional<std::string> read_if_readable(const std::string& path) {
  Result<std::optional<std::string>> text = read(path, false);
  if (!text.ok()) return std::nullopt;
  return std::move(*text);
}

}  // namespace morvex::core::file_text
