#include "core/chunk/source_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "core/base/utf8.h"

namespace morvex::core::source_file {
namespace {

Error os_error(int code) { return Error(std::generic_category().message(code)); }

const char kNotRegular[] = "not a regular file";

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_source_file(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error(kNotRegular);

  // O_NONBLOCK: should the path be swapped for a FIFO after the check above,
  // opening it must not wait for a writer; the fstat below then refuses it.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return os_error(errno);
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error(kNotRegular);

  // One byte more than the size, so that a file read whole ends with a short read
  // and the end-of-file read is the only extra call; a growing file is read on.
  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t length = 0;
  for (;;) {
    if (length == text.size()) text.resize(text.size() * 2);
    ssize_t n = ::read(fd.get(), text.data() + length, text.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  text.resize(length);

  if (!utf8::is_valid(text)) return Error("stream did not contain valid UTF-8");
  return text;
}

}  // namespace morvex::core::source_file
