// Which ignore files apply where, and in which order: the Rules stack of a
// walk, the git directory of a work tree, and the user's global excludes file.
#include "core/walk/ignore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/base/text.h"

namespace morvex::core::ignore {
namespace {
// Git refuses pattern files above this size; so do we, rather than hold them.
constexpr std::size_t kMaxIgnoreFileBytes = std::size_t{100} << 20;

std::string error_text(int error) {
  if (error == EFBIG) return "ignore file larger than 100 MiB, not read";
  return std::system_category().message(error);
}

// What a read that failed with `error` gives: none when there is no such file
// (ENOENT, ENOTDIR), else an error naming the fault.
Result<std::optional<std::string>> read_failure(int error, bool no_follow) {
  if (error == ENOENT || error == ENOTDIR) return std::optional<std::string>();
  return Error(error == ELOOP && no_follow ? "symbolic link not followed" : error_text(error));
}

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// The whole text of a regular file; none when there is no such file. Anything
// else that stops the read is an error: a symbolic link where `no_follow`, not
// a regular file, a file above kMaxIgnoreFileBytes, or the system's error.
Result<std::optional<std::string>> read_file(const std::string& path, bool no_follow) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return read_failure(errno, no_follow);
  const FileCloser closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return read_failure(errno, no_follow);
  // A FIFO or device could block or never end.
  if (!S_ISREG(st.st_mode)) return read_failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, no_follow);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxIgnoreFileBytes) return read_failure(EFBIG, no_follow);
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (text.size() >= kMaxIgnoreFileBytes) return read_failure(EFBIG, no_follow);
      text.resize(text.size() + 4096);  // the file grew since fstat
    }
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return read_failure(errno, no_follow);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return std::optional<std::string>(std::move(text));
}

// The text of a file when it can be read, else none, whatever the reason.
std::optional<std::string> read_if_readable(const std::string& path) {
  Result<std::optional<std::string>> text = read_file(path, false);
  if (!text.ok()) return std::nullopt;
  return std::move(*text);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Every directory joined here is a non-empty path.
std::string join(std::string_view dir, std::string_view name) { return text::join_path(dir, name); }

// The git directory of a work tree whose top is `dir`: ".git" itself, or where
// a ".git" file points ("gitdir: ..."), or that directory's common directory
// for a linked work tree, which holds the shared info/exclude.
std::optional<std::string> git_directory(std::string_view dir) {
  std::string dot_git = join(dir, ".git");
  struct stat st;
  if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dot_git;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const std::optional<std::string> text = read_if_readable(dot_git);
  if (!text) return std::nullopt;
  std::string_view value = trim(*text);
  if (value.substr(0, 7) != "gitdir:") return std::nullopt;
  value = trim(value.substr(7));
  std::string git_dir = value.substr(0, 1) == "/" ? std::string(value) : join(dir, value);
  if (const std::optional<std::string> common = read_if_readable(join(git_dir, "commondir"))) {
    std::string_view c = trim(*common);
    if (!c.empty()) return c.front() == '/' ? std::string(c) : join(git_dir, c);
  }
  return git_dir;
}

}  // namespace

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
    if (!pushed.has_git && pushed.ignore.empty() && pushed.gitignore.empty()) levels_.pop_back();
  }
  if (auto path = global_excludes_path(home, xdg_config_home)) global_ = read_list(*path, false);
}

void Rules::enter(std::string_view disk_path, std::string_view rel, const DirectoryFacts& facts) {
  Level level;
  level.strip = rel.empty() ? 0 : rel.size() + 1;
  push_level(std::move(level), disk_path, facts);
}

void Rules::leave() {
  if (!levels_.empty()) levels_.pop_back();
}

void Rules::push_level(Level level, std::string_view disk_path, const DirectoryFacts& facts) {
  level.has_git = facts.has_git;
  const int index = static_cast<int>(levels_.size());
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
  Result<std::optional<std::string>> text = read_file(path, no_follow);
  if (!text.ok()) {
    problems_.push_back(path + ": " + text.error().message());
  } else if (text->has_value()) {
    return PatternList::parse(**text);
  }
  return {};
}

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
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
    if (it->ignore.empty()) continue;
    const Match m = it->ignore.matched(path_for(*it, rel, scratch), is_dir);
    if (m != Match::None) return m;
  }
  const int work_tree = levels_.back().work_tree;
  if (work_tree < 0) return Match::None;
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
  if (!global_.empty()) return global_.matched(path_for(top, rel, scratch), is_dir);
  return Match::None;
}

std::vector<std::string> Rules::take_problems() {
  std::vector<std::string> out;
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
    if (c == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      if (e == '\n') continue;  // continuation line
      value.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e);
      kept = value.size();
      continue;
    }
    const bool blank = c == ' ' || c == '\t' || c == '\r';
    value.push_back(blank && !quoted ? ' ' : c);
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
      if (close == std::string_view::npos || close > eol) {
        in_core = false;
        i = eol == std::string_view::npos ? text.size() : eol;
        continue;
      }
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
      std::string value = parse_value(text, &j);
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
  if (!xdg_dir.empty()) {
    if (auto text = read_if_readable(join(xdg_dir, "git/config"))) {
      if (auto value = excludes_file_setting(*text)) setting = std::move(value);
    }
  }
  if (!home.empty()) {
    if (auto text = read_if_readable(join(home, ".gitconfig"))) {
      if (auto value = excludes_file_setting(*text)) setting = std::move(value);
    }
  }
  if (setting) {
    if (!home.empty() && (*setting == "~" || setting->substr(0, 2) == "~/")) {
      return std::string(home) + setting->substr(1);
    }
    return setting;
  }
  if (xdg_dir.empty()) return std::nullopt;
  return join(xdg_dir, "git/ignore");
}

}  // namespace morvex::core::ignore
