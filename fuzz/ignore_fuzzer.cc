// Fuzzes the gitignore pattern compiler and matcher. The input's first line is
// a path relative to the ignore file's directory; the rest is the ignore file.
// Each line is also parsed on its own and matched against the path, and the
// last matching line must give the whole list's verdict.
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

  // Each line parsed on its own: the last pattern that matches must give the
  // list's verdict, for the path as a file and as a directory.
  ignore::Match expected_file = ignore::Match::None;
  ignore::Match expected_dir = ignore::Match::None;
  std::string_view rest = file;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Result<std::optional<ignore::Pattern>> pattern = ignore::Pattern::parse(line);
    if (!pattern.ok()) {
      FUZZ_CHECK(!pattern.error().message().empty());
      continue;
    }
    if (!pattern->has_value() || !(*pattern)->matches(path, basename)) continue;
    const ignore::Match verdict = (*pattern)->negated() ? ignore::Match::Whitelist : ignore::Match::Ignore;
    expected_dir = verdict;
    if (!(*pattern)->directory_only()) expected_file = verdict;
  }
  FUZZ_CHECK(as_file == expected_file);
  FUZZ_CHECK(as_dir == expected_dir);
  return 0;
}
