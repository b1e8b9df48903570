// Which entries of a repository a walk takes: the one place that decides.
//
// The walk asks about every entry of each directory it lists (the root itself
// is always walked, whatever its name). The first of these rules that speaks
// decides:
//   1. Hidden: an entry whose name starts with "." is left out, a directory
//      with everything below it. (The walk still notes ".git", ".gitignore"
//      and ".ignore" among the names, to know which rule files apply.)
//   2. Exclude globs, read as ignore patterns (Pattern::parse_glob): an entry
//      one matches is left out, a directory with everything below it. No ignore
//      file can bring it back.
//   3. Ignore files (ignore::Rules, which gives their own order): an ignored
//      entry is left out, a directory with everything below it; a "!" pattern
//      that whitelists it lets it through to the next rules.
// A directory that gets this far is walked. Any other entry (a file, a link,
// a FIFO ...) is a candidate file, and goes on:
//   4. Language: an entry whose name gives none of the configuration's
//      languages is left out (languages::Choice). When shell is chosen, a file
//      without an extension is kept as a candidate for shell, which the walk
//      reads only when its first line is a shell "#!" line.
//   5. Include globs: when the configuration lists any, a path that none of
//      them matches is left out (so is every path when none of them compiles).
//   6. Exclude globs, as globs on the whole path: a path one matches is left out.
// A candidate that passes all six is selected. Rules 2 and 3 see the path's
// bytes; rules 5 and 6 its text, with bytes that are not UTF-8 replaced.
// The walk may still skip a selected file with a warning: when its metadata
// cannot be read, when it is a link that leads outside the root, or when it is
// larger than max_file_size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/config.h"
#include "core/base/error.h"
#include "core/walk/glob.h"
#include "core/walk/ignore.h"

namespace morvex::core::walker {

struct Verdict {
  enum class Kind : std::uint8_t { LeftOut, Walk, Select };
  Kind kind = Kind::LeftOut;
  // For Select: the path as text (what rules 5 and 6 matched) and the language.
  std::string path;
  std::string_view language;
  // For Select: the language holds only when the file's first line is a shell "#!" line.
  bool by_first_line = false;
};

class Selection {
 public:
  // The selection a configuration asks for; fails when an exclude glob cannot
  // be read as an ignore pattern ("invalid exclude glob `...`: <fault>").
  static Result<Selection> from_config(const Config& config);

  // Rule 1 on its own: the walk drops hidden names while it lists a directory,
  // before it looks up their type.
  static bool is_hidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

  // The verdict on the entry `name` whose path relative to the root is `rel`
  // ("/"-separated bytes); `is_dir` tells whether it is a directory (a link is
  // not); `rules` are the ignore rules of the directory that holds it.
  Verdict decide(std::string_view name, std::string_view rel, bool is_dir, const ignore::Rules& rules) const;

  // The verdict on the file `rel` from its names alone, for a path with no
  // file to walk to (another version of a file, say): rules 1 and 2 for each
  // directory on its way and every rule but 3 for the file itself.
  Verdict decide_by_name(std::string_view rel) const;

 private:
  Selection() = default;
  // Rules 4 to 6, for a candidate file.
  Verdict decide_file(std::string_view name, std::string_view rel) const;

  languages::Choice languages_;           // rule 4
  ignore::PatternList exclude_patterns_;  // rule 2
  bool has_include_ = false;              // rule 5 applies
  std::vector<glob::Pattern> include_;    // rule 5: those that compile
  std::vector<glob::Pattern> exclude_;    // rule 6: those that compile
};

}  // namespace morvex::core::walker
