/*
 * Opens a file and exposes its bytes either through a private read-only mapping or, when that is
 * not possible, through a string filled by reading to the end. `mapped_` records which of the two
 * owns the bytes, and release() and the move assignment depend on it to unmap once and to point
 * `data_` at the right storage.
 */
#include "core/base/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace morvex::core {
namespace {

Error system_error(int error) { return Error(std::system_category().message(error)); }

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this == &other) return *this;
  release();
  mapped_ = other.mapped_;
  size_ = other.size_;
  read_ = std::move(other.read_);
  // A mapping keeps its address when moved, but a short string holds its bytes inside the object
  // itself, so the pointer must be taken again from this object's `read_`.
  data_ = mapped_ ? other.data_ : read_.data();
  other.data_ = nullptr;
  other.size_ = 0;
  // Without this, the destructor of `other` would unmap pages that now belong to this object.
  other.mapped_ = false;
  return *this;
}

void MappedFile::release() {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
  read_.clear();
}

Result<MappedFile> MappedFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  // Closes the descriptor on every return below; a mapping stays valid after its descriptor is
  // closed.
  const FileCloser closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return system_error(errno);
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  MappedFile file;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
    flags |= MAP_POPULATE;  // the whole file is read once, from its start: map it in one go
#endif
    void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, flags, fd, 0);
    if (data != MAP_FAILED) {
      file.data_ = static_cast<const char*>(data);
      file.size_ = static_cast<std::size_t>(st.st_size);
      file.mapped_ = true;
      return file;
    }
  }
  // Empty by its size (a proc file, a pipe) or not mappable: read to its end.
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      // A signal interrupted the call before it read anything, so it is tried again.
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (got == 0) break;
    file.read_.append(chunk, static_cast<std::size_t>(got));
  }
  file.data_ = file.read_.data();
  file.size_ = file.read_.size();
  return file;
}

}  // namespace morvex::core
