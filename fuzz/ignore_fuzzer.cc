// Fuzzes the gitignore pattern compiler and matcher. The input's first line is
// a path relative to the ignore file's directory; the rest is the ignore file.
// Each line is also parsed on its own and matched against the path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/walk/ignore.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvex::core;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t feed = input.find('\n');
  const std::string_view path = input.substr(0, feed);
  const std::string_view file = feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1);
  const std::size_t slash = path.rfind('/');
  const std::string_view basename = slash == std::string_view::npos ? path : path.substr(slash + 1);

  const ignore::PatternList list = ignore::PatternList::parse(file);
  const ignore::Match as_file = list.matched(path, false);
  const ignore::Match as_dir = list.matched(path, true);
  // No pattern at all decides nothing.
  if (list.empty()) FUZZ_CHECK(as_file == ignore::Match::None && as_dir == ignore::Match::None);

  std::size_t pos = 0;
  while (pos < file.size()) {
    const std::size_t end = file.find('\n', pos);
    const std::string_view line = file.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? file.size() : end + 1;
    Result<std::optional<ignore::Pattern>> pattern = ignore::Pattern::parse(line);
    if (!pattern.ok()) {
      FUZZ_CHECK(!pattern.error().message().empty());
      continue;
    }
    if (pattern->has_value()) (void)(*pattern)->matches(path, basename);
  }
  return 0;
}
