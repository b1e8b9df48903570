#include "core/base/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/base/buffer.h"

namespace morvex::core {
namespace {

// The most one read(2) asks for: large enough that the system calls cost
// nothing beside the copying, and below the 2 GiB that Linux gives at most.
constexpr std::size_t kReadBlock = std::size_t{64} << 20;
// The first buffer of a file whose size says nothing (a pipe, a proc file).
constexpr std::size_t kFirstBuffer = std::size_t{64} << 10;

Error system_error(int error) { return Error(std::system_category().message(error)); }

// A buffer read(2) fills right away: huge pages spare it most first-write page
// faults, which would cost as much as the copying.
std::unique_ptr<char[]> fresh_buffer(std::size_t bytes) {
  auto buffer = std::make_unique_for_overwrite<char[]>(bytes);
  if (bytes >= (std::size_t{4} << 20)) advise_huge_pages(buffer.get(), bytes);
  return buffer;
}

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

Result<FileBytes> FileBytes::read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  const FileCloser closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);

  // The size the file has now, plus one byte, so that a file that has not
  // grown is known to be at its end without a second buffer.
  std::size_t capacity = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : kFirstBuffer;
  FileBytes file;
  file.data_ = fresh_buffer(capacity);
  for (;;) {
    if (file.size_ == capacity) {
      // The file grew while it was read, or its size said nothing: a larger buffer takes it.
      const std::size_t larger = capacity * 2;
      auto grown = fresh_buffer(larger);
      std::memcpy(grown.get(), file.data_.get(), file.size_);
      file.data_ = std::move(grown);
      capacity = larger;
    }
    const ssize_t got = ::read(fd, file.data_.get() + file.size_, std::min(capacity - file.size_, kReadBlock));
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (got == 0) break;
    file.size_ += static_cast<std::size_t>(got);
  }
  return file;
}

}  // namespace morvex::core
