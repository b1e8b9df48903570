#include "core/walk/git_config.h"

#include <sys/stat.h>

#include "core/base/text.h"
#include "core/walk/file_text.h"

namespace morvex::core::git_config {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Every directory joined here is a non-empty path.
std::string join(std::string_view dir, std::string_view name) { return text::join_path(dir, name); }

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

// The text of the small file `name` in the directory `dir` without its
// surrounding blanks; none when it is missing, unreadable or a link.
std::optional<std::string> trimmed_text(const std::string& dir, std::string_view name) {
  Result<std::optional<std::string>> text = file_text::read_beneath(dir, name);
  if (!text.ok() || !text->has_value()) return std::nullopt;
  return std::string(trim(**text));
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The common directory of `git_dir` when it is a real git directory (see
// git_directory), else none.
std::optional<std::string> common_directory(const std::string& git_dir) {
  struct stat st;
  if (!is_directory(git_dir) || ::lstat(join(git_dir, "HEAD").c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  std::string common = git_dir;
  Result<std::optional<std::string>> pointer = file_text::read_beneath(git_dir, "commondir");
  if (!pointer.ok()) return std::nullopt;  // there, but a link or unreadable
  if (pointer->has_value()) {
    const std::string_view c = trim(**pointer);
    if (!c.empty()) common = c.front() == '/' ? std::string(c) : join(git_dir, c);
  }
  if (!is_directory(join(common, "objects")) || !is_directory(join(common, "refs"))) return std::nullopt;
  return common;
}

}  // namespace

std::optional<std::string> git_directory(std::string_view dir) {
  const std::string top(dir);
  const std::string dot_git = join(top, ".git");
  struct stat st;
  if (::lstat(dot_git.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dot_git;  // the work tree's own, inside it
  if (S_ISLNK(st.st_mode)) return common_directory(dot_git);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const std::optional<std::string> value = trimmed_text(top, ".git");
  if (!value || value->substr(0, 7) != "gitdir:") return std::nullopt;
  const std::string_view path = trim(std::string_view(*value).substr(7));
  return common_directory(path.substr(0, 1) == "/" ? std::string(path) : join(top, path));
}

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
      in_core = text::equals_ignore_case(trim(text.substr(i + 1, close - i - 1)), "core");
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
      if (in_core && text::equals_ignore_case(key, "excludesfile")) result = std::move(value);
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
    if (auto text = file_text::read_if_readable(join(xdg_dir, "git/config"))) {
      if (auto value = excludes_file_setting(*text)) setting = std::move(value);
    }
  }
  if (!home.empty()) {
    if (auto text = file_text::read_if_readable(join(home, ".gitconfig"))) {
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

}  // namespace morvex::core::git_config
