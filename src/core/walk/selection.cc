/*
 * Turns a configuration into a filter and applies it to paths, stopping at the first rule that
 * rejects. Walked entries and bare paths take separate routes through the directory rules, then
 * share the same final checks for files. An empty Verdict means left out.
 */
#include "core/walk/selection.h"

#include "core/base/languages.h"
#include "core/base/records.h"
#include "core/base/utf8.h"

namespace morvex::core::walker {

Result<Selection> Selection::from_config(const Config& config) {
  Selection selection;
  for (const std::string& glob : config.exclude) {
    Status added = selection.exclude_patterns_.add_glob(glob);
    // One bad exclude glob fails the whole selection, whereas compile_all drops what it can't
    // compile.
    if (!added.ok()) return Error("invalid exclude glob `" + glob + "`: " + added.error().message());
  }
  selection.languages_ = config.languages;
  // Taken from the configured list, not from include_: if every include glob is dropped, the
  // restriction must still hold.
  selection.has_include_ = !config.include.empty();
  selection.include_ = glob::compile_all(config.include);
  selection.exclude_ = glob::compile_all(config.exclude);
  return selection;
}

Verdict Selection::decide(std::string_view name, std::string_view rel, bool is_dir, const ignore::Rules& rules) const {
  using Kind = Verdict::Kind;
  // 1. Hidden.
  if (is_hidden(name)) return {};
  // 2. Exclude globs as ignore patterns, above every ignore file.
  if (!exclude_patterns_.empty() && exclude_patterns_.matched(rel, is_dir) == ignore::Match::Ignore) return {};
  // 3. Ignore files; a whitelisted entry goes on like one that no file names.
  if (rules.matched(rel, is_dir) == ignore::Match::Ignore) return {};
  if (is_dir) return {Kind::Walk, {}, {}};
  return decide_file(name, rel);
}

Verdict Selection::decide_by_name(std::string_view rel) const {
  for (std::size_t at = 0;;) {
    const std::size_t slash = rel.find('/', at);
    if (slash == std::string_view::npos) {
      const std::string_view name = rel.substr(at);
      if (is_hidden(name)) return {};
      if (!exclude_patterns_.empty() && exclude_patterns_.matched(rel, false) == ignore::Match::Ignore) return {};
      return decide_file(name, rel);
    }
    if (is_hidden(rel.substr(at, slash - at))) return {};
    // The prefix runs from the root so that anchored patterns work. For "a/vendor/x.c" this tests
    // "a", then "a/vendor", where the pattern "vendor" matches; the full path alone would only
    // offer "x.c".
    if (!exclude_patterns_.empty() && exclude_patterns_.matched(rel.substr(0, slash), true) == ignore::Match::Ignore) {
      return {};
    }
    at = slash + 1;
  }
}

Verdict Selection::decide_file(std::string_view name, std::string_view rel) const {
  using Kind = Verdict::Kind;
  // 4. Language. Only the last component decides it, so the name stands for the path.
  const languages::Language* language = languages_.for_file_name(name);
  // Must be set before the next line fills in the provisional language.
  const bool by_first_line = language == nullptr && languages_.reads_shebang(name);
  if (by_first_line) language = languages::find("bash");
  if (language == nullptr) return {};
  std::string text = utf8::to_valid_lossy(rel);
  // 5. Include globs.
  if (has_include_ && !glob::matches_any(include_, text)) return {};
  // 6. Exclude globs on the whole path.
  if (glob::matches_any(exclude_, text)) return {};
  return {Kind::Select, std::move(text), language->name, by_first_line};
}

}  // namespace morvex::core::walker
