// A whole file's bytes, read-only, mapped from the page cache rather than read
// into fresh memory: tens of megabytes of results are then never copied, and
// no page of them is zeroed first. A file that cannot be mapped (a pipe, a
// file of the proc file system) is read into memory instead.
//
// The mapping is only read. A file truncated by another process while it is
// mapped would fault on access to the pages it lost; the tool maps the files
// it was given for the few hundred milliseconds of one join.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace morvex::core {

class MappedFile {
 public:
  // The file at `path` (symbolic links followed). The error is the system's
  // text ("No such file or directory", "Is a directory").
  static Result<MappedFile> open(const std::string& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { release(); }

  std::string_view bytes() const { return {data_, size_}; }

 private:
  void release();

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  std::string read_;  // the bytes of a file that could not be mapped
};

}  // namespace morvex::core
