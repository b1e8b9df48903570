// Git's ignore rules: the pattern format of ".gitignore" files and the order in
// which the ignore files of a walk are consulted.
//
// PatternList holds the patterns of one file, matched against paths relative to
// the directory the file belongs to; the last matching pattern decides.
//
// Rules is the whole set seen from one directory of a walk. The walker calls
// enter() when it starts listing a directory and leave() when it is done with
// it, so each file's patterns live exactly as long as its directory is walked.
// A path is decided by the first of these that has a matching pattern:
//   0. with .morvexignore files read (the configuration's default_ignores),
//      ".morvexignore" files, the deepest directory first, inside a work tree
//      or not; read after ".gitignore", they can also bring back with "!";
//   1. ".ignore" files, the deepest directory first (they apply everywhere);
//   2. ".gitignore" files, the deepest directory first, up to the top of the
//      innermost git work tree (an outer repository's files do not reach into a
//      nested one);
//   3. that work tree's "info/exclude" in its git directory;
//   4. the user's global excludes file (core.excludesFile, else the XDG
//      default), relative to that work tree's top.
// Steps 2 to 4 apply only inside a git work tree: a directory holding a ".git"
// directory or file, or below one. Directories above the walk root take part
// like those inside it. The files of steps 1 to 3 belong to the repository and
// are never read through a symbolic link (each such link gives a problem); the
// global excludes file is the user's own and is followed, as git does.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/walk/wildcard.h"

namespace morvex::core::ignore {

enum class Match : std::uint8_t { None, Ignore, Whitelist };

// One line of an ignore file.
class Pattern {
 public:
  // Parses one line: comments and blank lines give no pattern; unescaped
  // trailing spaces are dropped; a leading "!" negates; a trailing "/" matches
  // directories only; a "/" elsewhere anchors the pattern to its file's
  // directory, otherwise it matches the last path component at any depth.
  // A pattern that can never match (an unclosed "[", a trailing backslash, an
  // unknown "[:class:]") gives an error naming the fault.
  static Result<std::optional<Pattern>> parse(std::string_view line);
  // Parses a pattern given on its own rather than as a line of a file (an
  // exclude glob of the configuration): the same format, except that a
  // leading "#" or "!" is part of the pattern, never a comment or a negation.
  static Result<std::optional<Pattern>> parse_glob(std::string_view glob);

  bool negated() const { return negated_; }
  bool directory_only() const { return directory_only_; }
  // Whether the pattern matches `path` (relative to its directory, "/"
  // separated); `basename` is the last component of `path`.
  bool matches(std::string_view path, std::string_view basename) const;

 private:
  // "?" is AnyChar: one byte other than "/"; classes hold bytes, never "/".
  using Kind = wildcard::Kind;
  using Token = wildcard::Token;

  enum class Form : std::uint8_t { FileLine, Glob };
  static Result<std::optional<Pattern>> parse(std::string_view text, Form form);

  Pattern() = default;
  bool matches_tokens(std::string_view text) const;

  bool negated_ = false;
  bool directory_only_ = false;
  bool basename_only_ = false;
  // "foo" and "*.rs" are matched without the general matcher.
  enum class Shape : std::uint8_t { Exact, EndsWith, General } shape_ = Shape::General;
  std::vector<Token> tokens_;
  std::string literals_;
  std::vector<std::bitset<256>> classes_;
};

class PatternList {
 public:
  // Every line of an ignore file's text (a leading byte order mark and
  // carriage returns before line feeds are dropped). Lines that can never
  // match are dropped silently, as git does.
  static PatternList parse(std::string_view text);

  // Adds one pattern in the form of Pattern::parse_glob (a blank glob adds
  // nothing), or fails with the fault ("unclosed character class").
  Status add_glob(std::string_view glob);

  bool empty() const { return patterns_.empty(); }
  // The verdict of the last pattern that matches `path`, a path relative to the
  // list's directory; `is_dir` tells whether it names a directory.
  Match matched(std::string_view path, bool is_dir) const;

 private:
  std::vector<Pattern> patterns_;
};

// What a directory listing showed about the files that carry rules.
struct DirectoryFacts {
  bool has_git = false;        // a ".git" entry of any type
  bool has_gitignore = false;  // a ".gitignore" entry
  bool has_ignore = false;     // an ".ignore" entry
  bool has_morvexignore = false;  // a ".morvexignore" entry
};

class Rules {
 public:
  // Rules for a walk of `root` (the path as the caller gave it), whose canonical
  // absolute form is `canonical_root`: loads the ignore files of every directory
  // above the root, and the global excludes file. `home` and `xdg_config_home`
  // are where the user's git configuration lives (normally $HOME and
  // $XDG_CONFIG_HOME; empty when unset).
  // With `morvexignore`, the ".morvexignore" files are read too.
  Rules(std::string_view canonical_root, std::string_view home, std::string_view xdg_config_home,
        bool morvexignore = false);

  // Loads the rules of a directory being entered: `disk_path` opens it, `rel`
  // is its path relative to the walk root ("" for the root itself).
  void enter(std::string_view disk_path, std::string_view rel, const DirectoryFacts& facts);
  void leave();

  // The verdict for a child of the innermost entered directory; `rel` is its
  // path relative to the walk root.
  Match matched(std::string_view rel, bool is_dir) const;

  // Problems met while reading ignore files (unreadable, too large), one text
  // per problem naming the file; cleared by the call.
  std::vector<std::string> take_problems();

 private:
  struct Level {
    // Inside the root: how many leading bytes of a root-relative path to drop.
    std::size_t strip = 0;
    // Above the root: the root's path relative to this directory, put in front.
    std::string prefix;
    bool above_root = false;
    bool has_git = false;
    // Index of the deepest level at or above this one holding a ".git", or -1.
    int work_tree = -1;
    PatternList morvexignore;
    PatternList ignore;
    PatternList gitignore;
    PatternList exclude;  // info/exclude, on levels holding a ".git" only
  };

  void push_level(Level level, std::string_view disk_path, const DirectoryFacts& facts);
  // The patterns of `rel` below `dir`, a file of the repository or its git
  // directory, never read through a symbolic link.
  PatternList read_in_repository(const std::string& dir, std::string_view rel);
  // The patterns of the file at `path` read as `text`; a failed read is noted
  // as a problem and gives no patterns.
  PatternList patterns_of(const std::string& path, Result<std::optional<std::string>> text);
  std::string_view path_for(const Level& level, std::string_view rel, std::string& scratch) const;

  std::vector<Level> levels_;
  bool read_morvexignore_ = false;
  PatternList global_;
  std::vector<std::string> problems_;
};

}  // namespace morvex::core::ignore
