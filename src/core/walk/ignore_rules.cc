// Which ignore files apply where, and in which order: the Rules stack of a walk.
#include "core/walk/ignore.h"

#include <sys/stat.h>

#include "core/base/text.h"
#include "core/walk/file_text.h"
#include "core/walk/git_config.h"

namespace morvex::core::ignore {
namespace {

// Every directory joined here is a non-empty path.
std::string join(std::string_view dir, std::string_view name) { return text::join_path(dir, name); }

}  // namespace

Rules::Rules(std::string_view canonical_root, std::string_view home, std::string_view xdg_config_home,
             bool morvexignore)
    : read_morvexignore_(morvexignore) {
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
    facts.has_morvexignore = true;
    push_level(std::move(level), dir, facts);
    const Level& pushed = levels_.back();
    if (!pushed.has_git && pushed.ignore.empty() && pushed.gitignore.empty() && pushed.morvexignore.empty()) {
      levels_.pop_back();
    }
  }
  // The user's own file, so followed through links, as git does.
  if (auto path = git_config::global_excludes_path(home, xdg_config_home)) {
    global_ = patterns_of(*path, file_text::read(*path));
  }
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
  const std::string dir(disk_path);
  if (facts.has_morvexignore && read_morvexignore_) level.morvexignore = read_in_repository(dir, ".morvexignore");
  if (facts.has_ignore) level.ignore = read_in_repository(dir, ".ignore");
  // Outside a work tree a ".gitignore" means nothing: do not even read it.
  if (facts.has_gitignore && level.work_tree >= 0) level.gitignore = read_in_repository(dir, ".gitignore");
  if (facts.has_git) {
    if (auto git_dir = git_config::git_directory(dir)) level.exclude = read_in_repository(*git_dir, "info/exclude");
  }
  levels_.push_back(std::move(level));
}

PatternList Rules::read_in_repository(const std::string& dir, std::string_view rel) {
  // Git never follows a ".gitignore" that is a symbolic link. No file the
  // repository supplies is read through one: a link could make any file of
  // the machine decide, line by line, which files are listed.
  return patterns_of(join(dir, rel), file_text::read_beneath(dir, rel));
}

PatternList Rules::patterns_of(const std::string& path, Result<std::optional<std::string>> text) {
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
    if (it->morvexignore.empty()) continue;
    const Match m = it->morvexignore.matched(path_for(*it, rel, scratch), is_dir);
    if (m != Match::None) return m;
  }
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

}  // namespace morvex::core::ignore
