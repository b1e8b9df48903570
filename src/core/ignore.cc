/*
 * Decides whether a path is ignored, following git's pattern files. Text goes through
 * Pattern::parse into tokens, a PatternList keeps the patterns in file order and searches them
 * from the last, and Rules stacks one Level of lists per directory. The Rules constructor pushes
 * the directories above the root; a walk then calls enter and leave in pairs, because matched
 * consults whatever levels are on the stack at that moment. Read failures other than a missing
 * file gather in problems_ until take_problems hands them over.
 */
#include "core/ignore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace morvex::core::ignore {
namespace {

// Git refuses pattern files above this size; so do we, rather than hold them.
constexpr std::size_t kMaxIgnoreFileBytes = std::size_t{100} << 20;

// Reads a whole file into `out`. Returns 0, or the errno of the failure
// (EFBIG for a file above kMaxIgnoreFileBytes).
int read_file(const std::string& path, bool no_follow, std::string* out) {
  out->clear();
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang right here, before the type
  // check below could turn it away. That check uses fstat on the open descriptor, so it judges the
  // same file that is then read.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return errno;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // A FIFO or device could block or never end.
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxIgnoreFileBytes) {
    error = EFBIG;
  } else {
    out->resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    for (;;) {
      // A full buffer does not prove the end of the file; only a read of 0 bytes does. A 10-byte
      // file fills the buffer, the buffer grows to 4106, the next read returns 0, and the final
      // resize cuts it back to 10. The size limit is tested again here because the file may grow
      // while it is being read.
      if (filled == out->size()) {
        if (out->size() >= kMaxIgnoreFileBytes) {
          error = EFBIG;
          break;
        }
        out->resize(out->size() + 4096);  // the file grew since fstat
      }
      const ssize_t got = ::read(fd, out->data() + filled, out->size() - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    out->resize(filled);
  }
  ::close(fd);
  // A failure midway must not leave half a file in `out`, where its last line could be a truncated
  // pattern.
  if (error != 0) out->clear();
  return error;
}

// Offsets of a text reachable by a matcher, one flag each; on the stack for
// ordinary path lengths.
class PositionSet {
 public:
  // The inline array starts out uninitialised, so the constructor has to clear it. matches_tokens
  // asks for one flag more than the text has bytes, so texts of up to 511 bytes need no heap
  // allocation.
  explicit PositionSet(std::size_t size) : size_(size) {
    if (size_ <= kInline) {
      data_ = inline_.data();
    } else {
      heap_.resize(size_);
      data_ = heap_.data();
    }
    clear();
  }
  void clear() { std::memset(data_, 0, size_); }
  unsigned char& operator[](std::size_t i) { return data_[i]; }

 private:
  static constexpr std::size_t kInline = 512;
  std::size_t size_;
  // Points into this same object when the inline array is used, so a copied or moved set would
  // still refer to the old one. matches_tokens therefore swaps pointers to its two sets, not the
  // sets themselves.
  unsigned char* data_;
  std::array<unsigned char, kInline> inline_;
  std::vector<unsigned char> heap_;
};

// `*known` depends on the name alone, not on `c`, so parse_class learns of an unknown name at its
// first probe. The ranges are spelled out in ASCII so that the process locale cannot change what a
// pattern matches.
bool is_ascii_in_class(std::string_view name, unsigned char c, bool* known) {
  *known = true;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7F;
  if (name == "digit") return digit;
  if (name == "graph") return graph;
  if (name == "lower") return lower;
  if (name == "print") return graph || c == ' ';
  if (name == "punct") return graph && !upper && !lower && !digit;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  *known = false;
  return false;
}

// Parses the bracket expression starting at text[*pos] == '[' into `set`,
// leaving *pos after its closing "]". Returns an empty text on success, else
// the fault.
std::string parse_class(std::string_view text, std::size_t* pos, std::bitset<256>* set) {
  std::size_t j = *pos + 1;
  bool negated = false;
  if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
    negated = true;
    ++j;
  }
  // It goes back to -1 after a range or a named class, which makes a following "-" an ordinary
  // member: "[a-c-e]" holds a, b, c, "-" and e.
  int previous = -1;  // the last single byte, which may start a range
  // A "]" in first place, also after "!" or "^", is a member and not the end: "[]a]" matches "]"
  // or "a".
  bool first = true;
  for (;;) {
    if (j >= text.size()) return "unclosed character class";
    const auto c = static_cast<unsigned char>(text[j]);
    if (c == ']' && !first) {
      ++j;
      break;
    }
    first = false;
    if (c == '\\') {
      if (++j >= text.size()) return "unclosed character class";
      const auto escaped = static_cast<unsigned char>(text[j]);
      set->set(escaped);
      previous = escaped;
      ++j;
    } else if (c == '-' && previous >= 0 && j + 1 < text.size() && text[j + 1] != ']') {
      ++j;
      auto high = static_cast<unsigned char>(text[j]);
      if (high == '\\') {
        if (++j >= text.size()) return "unclosed character class";
        high = static_cast<unsigned char>(text[j]);
      }
      // The counter is an int because an unsigned char could never exceed a `high` of 255 and the
      // loop would not end. A reversed range adds nothing here, so "[z-a]" keeps just the "z" that
      // was set before the dash was read.
      for (int b = previous; b <= high; ++b) set->set(static_cast<std::size_t>(b));
      previous = -1;
      ++j;
    } else if (c == '[' && j + 1 < text.size() && text[j + 1] == ':') {
      const std::size_t name_start = j + 2;
      std::size_t close = name_start;
      while (close < text.size() && text[close] != ']') ++close;
      if (close >= text.size()) return "unclosed character class";
      // The first test keeps one ":" from serving as both opening and closing colon, as in "[[:]",
      // where the scan stops right at name_start.
      if (close < name_start + 1 || text[close - 1] != ':') {
        // No ":]": the "[" is an ordinary member.
        set->set('[');
        previous = '[';
        ++j;
        continue;
      }
      const std::string_view name = text.substr(name_start, close - 1 - name_start);
      bool known = true;
      for (int b = 0; b < 128; ++b) {
        if (is_ascii_in_class(name, static_cast<unsigned char>(b), &known)) set->set(static_cast<std::size_t>(b));
        if (!known) return "unknown character class [:" + std::string(name) + ":]";
      }
      previous = -1;
      j = close + 1;
    } else {
      set->set(c);
      previous = c;
      ++j;
    }
  }
  // Flipping also puts "/" into the set, but that has no effect: matches_tokens refuses a "/"
  // before it looks at the class.
  if (negated) set->flip();
  *pos = j;
  return {};
}

// Drops trailing spaces that no backslash protects, as git does.
std::string_view trim_trailing_spaces(std::string_view line) {
  // last_space marks the start of the current run of unprotected spaces and is reset by any other
  // character. With "a" followed by a backslash and two spaces, the first space is skipped along
  // with its backslash, the second starts a run, and the cut falls just before it. Tabs are not
  // trimmed.
  std::size_t end = line.size();
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
    } else if (line[i] == '\\') {
      if (++i == line.size()) return line;  // a trailing backslash keeps everything
      last_space = std::string_view::npos;
    } else {
      last_space = std::string_view::npos;
    }
  }
  if (last_space != std::string_view::npos) end = last_space;
  return line.substr(0, end);
}

std::string error_text(int error) {
  if (error == EFBIG) return "ignore file larger than 100 MiB, not read";
  return std::system_category().message(error);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pattern

Result<std::optional<Pattern>> Pattern::parse(std::string_view line) {
  // Comments, blank lines and lines with nothing left after their markers give a successful result
  // without a pattern; an Error means malformed syntax. Since "#" and "!" are tested on the raw
  // first character, a backslash before either makes it a literal.
  if (line.empty() || line[0] == '#') return std::optional<Pattern>();
  line = trim_trailing_spaces(line);
  Pattern p;
  if (!line.empty() && line[0] == '!') {
    p.negated_ = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    p.directory_only_ = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return std::optional<Pattern>();
  // The order matters: the trailing slash is already gone and the leading one is still there. So
  // "build/" is compared with the basename and matches at any depth, while "/build" counts as
  // holding a slash and is compared with the whole path.
  p.basename_only_ = line.find('/') == std::string_view::npos;
  if (line[0] == '/') line.remove_prefix(1);

  // Adjoining literal bytes share one token, escaped ones included, so "a\*b" becomes a single
  // Literal of length 3. `start` is an offset into literals_, the one string that holds the
  // literal text of the whole pattern.
  auto add_literal = [&p](char c) {
    if (p.tokens_.empty() || p.tokens_.back().kind != Kind::Literal) {
      p.tokens_.push_back({Kind::Literal, static_cast<std::uint32_t>(p.literals_.size()), 0});
    }
    p.literals_.push_back(c);
    ++p.tokens_.back().length;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\\') {
      if (i + 1 == line.size()) return Error("trailing backslash");
      add_literal(line[i + 1]);
      i += 2;
    } else if (c == '?') {
      p.tokens_.push_back({Kind::AnyByte});
      ++i;
    } else if (c == '*') {
      std::size_t j = i;
      while (j < line.size() && line[j] == '*') ++j;
      // Two or more stars make "**" only as a whole component; elsewhere they
      // are one "*".
      const bool whole_component = j - i >= 2 && (i == 0 || line[i - 1] == '/');
      if (whole_component && j == line.size()) {
        p.tokens_.push_back({Kind::AnyRun});
        i = j;
      } else if (whole_component && line[j] == '/') {
        p.tokens_.push_back({Kind::Directories});
        i = j + 1;
      } else if (whole_component && line[j] == '\\' && j + 1 < line.size() && line[j + 1] == '/') {
        p.tokens_.push_back({Kind::AnyRun});  // the escaped "/" follows as a literal
        i = j;
      } else {
        p.tokens_.push_back({Kind::Star});
        i = j;
      }
    } else if (c == '[') {
      std::bitset<256> set;
      std::string fault = parse_class(line, &i, &set);
      if (!fault.empty()) return Error(std::move(fault));
      // For a Class token `start` is an index into classes_, not an offset into literals_.
      // parse_class has already moved i past the closing bracket.
      p.tokens_.push_back({Kind::Class, static_cast<std::uint32_t>(p.classes_.size())});
      p.classes_.push_back(set);
    } else {
      add_literal(c);
      ++i;
    }
  }

  if (p.tokens_.size() == 1 && p.tokens_[0].kind == Kind::Literal) {
    p.shape_ = Shape::Exact;
  } else if (p.basename_only_ && p.tokens_.size() == 2 && p.tokens_[0].kind == Kind::Star &&
             p.tokens_[1].kind == Kind::Literal) {
    p.shape_ = Shape::EndsWith;
  }
  return std::optional<Pattern>(std::move(p));
}

// `basename` must be the last component of `path`, as PatternList::matched computes it.
bool Pattern::matches(std::string_view path, std::string_view basename) const {
  const std::string_view text = basename_only_ ? basename : path;
  switch (shape_) {
    case Shape::Exact:
      return text == literals_;
    case Shape::EndsWith:
      return text.size() >= literals_.size() && text.substr(text.size() - literals_.size()) == literals_;
    case Shape::General:
      break;
  }
  return matches_tokens(text);
}

// reach[i]: the tokens so far can match text[0, i). Each token maps the set of
// reachable offsets to the next, so a match costs tokens × length whatever the
// pattern: no backtracking, no recursion.
bool Pattern::matches_tokens(std::string_view text) const {
  const std::size_t n = text.size();
  // One flag more than the text has bytes, because offset n, the end of the text, is a position
  // too and the one that decides the match.
  PositionSet a(n + 1), b(n + 1);
  PositionSet* reach = &a;
  PositionSet* next = &b;
  (*reach)[0] = 1;
  // For "a*c" on "abc" the set starts as {0}; "a" turns it into {1}, the star into {1, 2, 3}, and
  // "c" fits only at offset 2, leaving {3}. As 3 is the length of the text, the pattern matches.
  for (const Token& token : tokens_) {
    next->clear();
    bool any = false;
    switch (token.kind) {
      case Kind::Literal: {
        const char* lit = literals_.data() + token.start;
        // Adding on the left instead of subtracting on the right avoids wrapping below zero when
        // the literal is longer than the text; the loop then does not run at all.
        for (std::size_t i = 0; i + token.length <= n; ++i) {
          if ((*reach)[i] && std::memcmp(text.data() + i, lit, token.length) == 0) {
            (*next)[i + token.length] = 1;
            any = true;
          }
        }
        break;
      }
      case Kind::AnyByte:
      case Kind::Class: {
        for (std::size_t i = 0; i < n; ++i) {
          if (!(*reach)[i] || text[i] == '/') continue;
          if (token.kind == Kind::Class && !classes_[token.start].test(static_cast<unsigned char>(text[i]))) continue;
          (*next)[i + 1] = 1;
          any = true;
        }
        break;
      }
      case Kind::Star: {
        bool on = false;
        for (std::size_t i = 0; i <= n; ++i) {
          on = on || (*reach)[i];
          if (on) {
            (*next)[i] = 1;
            any = true;
          }
          // Switched off after offset i is marked, so the star may reach up to a "/" but not past
          // it. On "src/a" from offset 0 it reaches 0 to 3, and offset 4 only if that was
          // reachable before.
          if (i < n && text[i] == '/') on = false;
        }
        break;
      }
      case Kind::AnyRun: {
        bool on = false;
        for (std::size_t i = 0; i <= n; ++i) {
          on = on || (*reach)[i];
          if (on) {
            (*next)[i] = 1;
            any = true;
          }
        }
        break;
      }
      case Kind::Directories: {
        bool seen = false;
        for (std::size_t j = 0; j <= n; ++j) {
          if ((*reach)[j] || (seen && text[j - 1] == '/')) {
            (*next)[j] = 1;
            any = true;
          }
          seen = seen || (*reach)[j];
        }
        break;
      }
    }
    if (!any) return false;
    std::swap(reach, next);
  }
  return (*reach)[n] != 0;
}

// ---------------------------------------------------------------------------
// PatternList

PatternList PatternList::parse(std::string_view text) {
  PatternList list;
  // A UTF-8 byte order mark would otherwise become part of the first pattern and keep it from
  // matching.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto pattern = Pattern::parse(line);
    // Malformed lines are skipped without a report, so one bad line does not cost the rest of the
    // file; add_strict is the variant that returns the error.
    if (pattern.ok() && pattern->has_value()) list.patterns_.push_back(std::move(**pattern));
  }
  return list;
}

Status PatternList::add_strict(std::string_view line) {
  auto pattern = Pattern::parse(line);
  if (!pattern.ok()) return pattern.error();
  if (pattern->has_value()) patterns_.push_back(std::move(**pattern));
  return ok_status();
}

Match PatternList::matched(std::string_view path, bool is_dir) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view basename = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last matching pattern wins, hence the reverse order: with "*.log" followed by "!keep.log",
  // keep.log gives Whitelist and other.log gives Ignore. Only the path itself is tested, not its
  // parents, so "build/" yields None for the file build/x.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->directory_only() && !is_dir) continue;
    if (it->matches(path, basename)) return it->negated() ? Match::Whitelist : Match::Ignore;
  }
  return Match::None;
}

// ---------------------------------------------------------------------------
// Rules

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The slash test keeps the root directory right: "/" and ".git" give "/.git", not "//.git".
std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The git directory of a work tree whose top is `dir`: ".git" itself, or where
// a ".git" file points ("gitdir: ..."), or that directory's common directory
// for a linked work tree, which holds the shared info/exclude.
std::optional<std::string> git_directory(std::string_view dir) {
  std::string dot_git = join(dir, ".git");
  struct stat st;
  if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dot_git;
  std::string text;
  if (!S_ISREG(st.st_mode) || read_file(dot_git, false, &text) != 0) return std::nullopt;
  std::string_view value = trim(text);
  if (value.substr(0, 7) != "gitdir:") return std::nullopt;
  value = trim(value.substr(7));
  // A relative target is resolved against the directory holding the ".git" file, not against the
  // process's current directory.
  std::string git_dir = value.substr(0, 1) == "/" ? std::string(value) : join(dir, value);
  std::string common;
  // Failing to read "commondir" is the normal case outside linked work trees, and git_dir is then
  // used as it is. A relative entry counts from git_dir: "../.." in /r/.git/worktrees/w leads to
  // /r/.git.
  if (read_file(join(git_dir, "commondir"), false, &common) == 0) {
    std::string_view c = trim(common);
    if (!c.empty()) return c.front() == '/' ? std::string(c) : join(git_dir, c);
  }
  return git_dir;
}

}  // namespace

// The root must be absolute and without a trailing slash. It gets no level here; the walk has to
// add it with enter and an empty `rel`. For "/a/b/c" the level of "/a" gets the prefix "b/c",
// which path_for later puts in front of paths relative to the root.
Rules::Rules(std::string_view canonical_root, std::string_view home, std::string_view xdg_config_home) {
  // Every directory above the root, outermost first: "/", "/a", "/a/b" for "/a/b/c".
  std::size_t slash = canonical_root.size() > 1 ? 0 : std::string_view::npos;
  for (; slash != std::string_view::npos; slash = canonical_root.find('/', slash + 1)) {
    const std::string dir(canonical_root.substr(0, slash == 0 ? 1 : slash));
    Level level;
    level.above_root = true;
    level.prefix = std::string(canonical_root.substr(slash + 1));
    struct stat st;
    DirectoryFacts facts;
    facts.has_git = ::lstat(join(dir, ".git").c_str(), &st) == 0;
    facts.has_gitignore = true;  // not listed: try to open them
    facts.has_ignore = true;
    push_level(std::move(level), dir, facts);
    const Level& pushed = levels_.back();
    // Drops levels that could not affect a result. One with a ".git" stays even when it has no
    // patterns, because deeper levels store its index as their work_tree. Only the newest level is
    // removed, so the indexes already stored remain valid.
    if (!pushed.has_git && pushed.ignore.empty() && pushed.gitignore.empty()) levels_.pop_back();
  }
  if (auto path = global_excludes_path(home, xdg_config_home)) global_ = read_list(*path, false);
}

void Rules::enter(std::string_view disk_path, std::string_view rel, const DirectoryFacts& facts) {
  Level level;
  // The 1 is for the slash: in "src" strip is 4, which turns "src/x.c" into "x.c". Until the
  // matching leave, paths given to matched must lie below `rel`.
  level.strip = rel.empty() ? 0 : rel.size() + 1;
  push_level(std::move(level), disk_path, facts);
}

// Call once for each enter; one call too many would remove a level that the constructor pushed for
// a directory above the root.
void Rules::leave() {
  if (!levels_.empty()) levels_.pop_back();
}

void Rules::push_level(Level level, std::string_view disk_path, const DirectoryFacts& facts) {
  level.has_git = facts.has_git;
  const int index = static_cast<int>(levels_.size());
  // Index of the nearest level at or above this one that has a ".git", or -1 when there is none.
  // The level's own index is the current size of levels_ because it is pushed last, so a nested
  // repository starts a work tree of its own.
  level.work_tree = facts.has_git ? index : (levels_.empty() ? -1 : levels_.back().work_tree);
  if (facts.has_ignore) level.ignore = read_list(join(disk_path, ".ignore"), false);
  // Outside a work tree a ".gitignore" means nothing: do not even read it. Git
  // never follows a ".gitignore" that is a symbolic link.
  if (facts.has_gitignore && level.work_tree >= 0) level.gitignore = read_list(join(disk_path, ".gitignore"), true);
  if (facts.has_git) {
    if (auto git_dir = git_directory(disk_path)) level.exclude = read_list(join(*git_dir, "info/exclude"), false);
  }
  levels_.push_back(std::move(level));
}

PatternList Rules::read_list(const std::string& path, bool no_follow) {
  std::string text;
  const int error = read_file(path, no_follow, &text);
  if (error == 0) return PatternList::parse(text);
  // A missing file is no problem, since the constructor tries names without knowing whether they
  // exist. Any other failure is recorded and the list stays empty, so matching goes on without
  // that file.
  if (error != ENOENT && error != ENOTDIR) {
    problems_.push_back(path + ": " + (error == ELOOP && no_follow ? "symbolic link not followed" : error_text(error)));
  }
  return {};
}

// The result is a view into either `rel` or `scratch`, so it holds only until `scratch` is next
// changed. matched uses each view before asking for another, which lets one buffer serve all
// levels.
std::string_view Rules::path_for(const Level& level, std::string_view rel, std::string& scratch) const {
  if (!level.above_root) return rel.substr(level.strip);
  scratch = level.prefix;
  scratch.push_back('/');
  scratch.append(rel);
  return scratch;
}

Match Rules::matched(std::string_view rel, bool is_dir) const {
  if (levels_.empty()) return Match::None;
  std::string scratch;
  // Precedence runs from ".ignore" files through ".gitignore" files and the repository's exclude
  // file to the global list, and the first answer other than None is final, Whitelist included. So
  // an ".ignore" far up the tree overrides a ".gitignore" right beside the file. Within each kind
  // the deepest directory is asked first.
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
    if (it->ignore.empty()) continue;
    const Match m = it->ignore.matched(path_for(*it, rel, scratch), is_dir);
    if (m != Match::None) return m;
  }
  const int work_tree = levels_.back().work_tree;
  if (work_tree < 0) return Match::None;
  // Stopping at work_tree keeps the ".gitignore" files of an enclosing repository from applying
  // inside a nested one.
  for (int k = static_cast<int>(levels_.size()) - 1; k >= work_tree; --k) {
    const Level& level = levels_[static_cast<std::size_t>(k)];
    if (level.gitignore.empty()) continue;
    const Match m = level.gitignore.matched(path_for(level, rel, scratch), is_dir);
    if (m != Match::None) return m;
  }
  const Level& top = levels_[static_cast<std::size_t>(work_tree)];
  if (!top.exclude.empty()) {
    const Match m = top.exclude.matched(path_for(top, rel, scratch), is_dir);
    if (m != Match::None) return m;
  }
  // Reached only inside a work tree; its patterns are matched relative to the top of that tree, as
  // those of the exclude file are.
  if (!global_.empty()) return global_.matched(path_for(top, rel, scratch), is_dir);
  return Match::None;
}

std::vector<std::string> Rules::take_problems() {
  std::vector<std::string> out;
  // The swap empties problems_, so each problem is handed out once.
  out.swap(problems_);
  return out;
}

// ---------------------------------------------------------------------------
// Global excludes

namespace {

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Reads a configuration value starting at text[*pos] up to the end of its
// line: quotes, backslash escapes, line continuations, comments, and
// whitespace trimmed at both ends outside quotes.
std::string parse_value(std::string_view text, std::size_t* pos) {
  std::string value;
  std::size_t kept = 0;  // value[0, kept) survives: trailing unquoted blanks are dropped
  bool quoted = false;
  std::size_t i = *pos;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') break;
    if (!quoted && (c == '#' || c == ';')) {
      while (i < text.size() && text[i] != '\n') ++i;
      break;
    }
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // A backslash before a line break joins the lines. Otherwise n, t and b become control
    // characters and any other character stands for itself. Moving `kept` along protects an
    // escaped blank at the end from being trimmed.
    if (c == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      if (e == '\n') continue;  // continuation line
      value.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e);
      kept = value.size();
      continue;
    }
    const bool blank = c == ' ' || c == '\t' || c == '\r';
    value.push_back(blank && !quoted ? ' ' : c);
    // For "a b  # note" the value has grown to "a b" plus two blanks when the "#" ends it, but
    // kept is still 3, so "a b" is returned. The blank in the middle survives because "b" moved
    // kept past it.
    if (!blank || quoted) kept = value.size();
  }
  *pos = i;
  value.resize(kept);
  return value;
}

}  // namespace

std::optional<std::string> excludes_file_setting(std::string_view text) {
  std::optional<std::string> result;
  bool in_core = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '#' || c == ';') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '[') {
      const std::size_t close = text.find(']', i);
      const std::size_t eol = text.find('\n', i);
      // A header not closed on its own line ends the current section, so the settings below it are
      // not credited to "core".
      if (close == std::string_view::npos || close > eol) {
        in_core = false;
        i = eol == std::string_view::npos ? text.size() : eol;
        continue;
      }
      // The whole text between the brackets is compared, so a header with a subsection, such as
      // [core "x"], does not count as "core".
      in_core = equals_ignore_case(trim(text.substr(i + 1, close - i - 1)), "core");
      i = close + 1;  // a variable may follow on the same line
    } else {
      std::size_t j = i;
      while (j < text.size() && is_key_char(text[j])) ++j;
      const std::string_view key = text.substr(i, j - i);
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (key.empty() || j >= text.size() || text[j] != '=') {
        // A malformed line, or a boolean written without a value: neither sets a path.
        while (j < text.size() && text[j] != '\n') ++j;
        i = j;
        continue;
      }
      ++j;
      // Parsed even for keys of no interest, because a value may run over several lines; skipping
      // only to the line's end would take its continuation for a new key.
      std::string value = parse_value(text, &j);
      // A later assignment replaces an earlier one.
      if (in_core && equals_ignore_case(key, "excludesfile")) result = std::move(value);
      i = j;
    }
  }
  return result;
}

std::optional<std::string> global_excludes_path(std::string_view home, std::string_view xdg_config_home) {
  std::string xdg_dir;
  if (!xdg_config_home.empty()) {
    xdg_dir = xdg_config_home;
  } else if (!home.empty()) {
    xdg_dir = join(home, ".config");
  }
  std::optional<std::string> setting;
  std::string text;
  if (!xdg_dir.empty() && read_file(join(xdg_dir, "git/config"), false, &text) == 0) {
    if (auto value = excludes_file_setting(text)) setting = std::move(value);
  }
  // Read after the XDG file so that its setting, if it has one, takes precedence. A file without
  // the setting leaves the earlier value alone.
  if (!home.empty() && read_file(join(home, ".gitconfig"), false, &text) == 0) {
    if (auto value = excludes_file_setting(text)) setting = std::move(value);
  }
  if (setting) {
    // With home "/h", "~/x" becomes "/h/x". The "~user/" form is not expanded and is returned as
    // written.
    if (!home.empty() && (*setting == "~" || setting->substr(0, 2) == "~/")) {
      return std::string(home) + setting->substr(1);
    }
    // An empty value still counts as set and is returned as an empty path, so the default below is
    // not used.
    return setting;
  }
  if (xdg_dir.empty()) return std::nullopt;
  return join(xdg_dir, "git/ignore");
}

}  // namespace morvex::core::ignore
