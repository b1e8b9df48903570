// A whole file's bytes, read into memory with read(2) in large blocks. Once
// read() returns the bytes are the program's own: a file that another process
// truncates or rewrites afterwards changes nothing that was read. (A mapping of
// the file would fault on every page the file lost, ending the process.)
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace morvex::core {

class FileBytes {
 public:
  // Every byte of the file at `path` (symbolic links followed), read to its
  // end, whatever its size said: a pipe or a file of the proc file system
  // too. The error is the system's text ("No such file or directory", "Is a
  // directory").
  static Result<FileBytes> read(const std::string& path);

  FileBytes() = default;
  FileBytes(FileBytes&&) noexcept = default;
  FileBytes& operator=(FileBytes&&) noexcept = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view bytes() const { return {data_.get(), size_}; }

 private:
  // Not a std::string: its resize would zero every byte before read(2) writes it.
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace morvex::core
