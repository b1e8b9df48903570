#include "core/walk/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace morvex::core::file_text {
namespace {

std::string error_text(int error) {
  if (error == EFBIG) return "ignore file larger than 100 MiB, not read";
  return std::system_category().message(error);
}

// What a read that failed with `error` gives: none when there is no such file
// (ENOENT, ENOTDIR), else an error naming the fault. `no_follow` tells that
// the file was opened without following links, where ELOOP means a link.
Result<std::optional<std::string>> read_failure(int error, bool no_follow) {
  if (error == ENOENT || error == ENOTDIR) return std::optional<std::string>();
  return Error(error == ELOOP && no_follow ? "symbolic link not followed" : error_text(error));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// The whole text of the file open as `fd`, which must be a regular one.
Result<std::optional<std::string>> read_open(int fd, bool no_follow) {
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

}  // namespace

Result<std::optional<std::string>> read(const std::string& path) {
  const Descriptor fd(::open(path.c_str(), kFileFlags));
  if (fd.get() < 0) return read_failure(errno, false);
  return read_open(fd.get(), false);
}

Result<std::optional<std::string>> read_beneath(const std::string& dir, std::string_view rel) {
  // Each component is opened relative to the one before, so no link among
  // them is followed, whatever the path's text says.
  Descriptor at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return read_failure(errno, false);
  for (;;) {
    const std::size_t slash = rel.find('/');
    const std::string name(rel.substr(0, slash));
    if (slash == std::string_view::npos) {
      const Descriptor fd(::openat(at.get(), name.c_str(), kFileFlags | O_NOFOLLOW));
      if (fd.get() < 0) return read_failure(errno, true);
      return read_open(fd.get(), true);
    }
    const int next = ::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (next < 0) {
      int error = errno;
      // A link opened as a directory without following is "not a directory"
      // to some systems: say that it is a link.
      struct stat st;
      if (error == ENOTDIR && ::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        error = ELOOP;
      }
      return read_failure(error, true);
    }
    at.reset(next);
    rel.remove_prefix(slash + 1);
  }
}

std::optional<std::string> read_if_readable(const std::string& path) {
  Result<std::optional<std::string>> text = read(path);
  if (!text.ok()) return std::nullopt;
  return std::move(*text);
}

}  // namespace morvex::core::file_text
