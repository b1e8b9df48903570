#include "core/walk/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/base/languages.h"
#include "core/base/text.h"
#include "core/base/utf8.h"
#include "core/walk/default_ignores.h"
#include "core/walk/glob.h"
#include "core/walk/ignore.h"
#include "core/walk/selection.h"

namespace morvex::core::walker {
namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

// ---------------------------------------------------------------------------
// Output and paths

void warn(std::string_view message) {
  std::string line = "Warning: skipping entry: ";
  text::append_shown_path(line, utf8::to_valid_lossy(message));
  text::write_warning_line(line);
}

std::string join(std::string_view dir, std::string_view name) { return text::join_path(dir, name); }

// The next component of `path` from `*pos`: "/" for a leading root, then the
// names between separators; "." is dropped except as the very first component.
std::optional<std::string_view> next_component(std::string_view path, std::size_t* pos) {
  if (*pos == 0 && !path.empty() && path[0] == '/') {
    *pos = 1;
    return path.substr(0, 1);
  }
  for (;;) {
    while (*pos < path.size() && path[*pos] == '/') ++*pos;
    if (*pos >= path.size()) return std::nullopt;
    const std::size_t start = *pos;
    const std::size_t end = std::min(path.find('/', start), path.size());
    *pos = end;
    const std::string_view component = path.substr(start, end - start);
    if (component == "." && start != 0) continue;
    return component;
  }
}

// `path` with `root` removed from its front, whole components compared; all of
// `path` when it does not begin with `root`.
std::string_view strip_root(std::string_view path, std::string_view root) {
  std::size_t path_pos = 0;
  std::size_t root_pos = 0;
  while (auto root_component = next_component(root, &root_pos)) {
    const auto path_component = next_component(path, &path_pos);
    if (!path_component || *path_component != *root_component) return path;
  }
  std::string_view rest = path.substr(path_pos);
  for (;;) {
    if (!rest.empty() && rest[0] == '/') {
      rest.remove_prefix(1);
    } else if (rest == "." || rest.substr(0, 2) == "./") {
      rest.remove_prefix(1);
    } else {
      return rest;
    }
  }
}

bool inside(std::string_view target, std::string_view canonical_root) {
  if (canonical_root == "/") return true;
  return target.substr(0, canonical_root.size()) == canonical_root &&
         (target.size() == canonical_root.size() || target[canonical_root.size()] == '/');
}

// The absolute path without symbolic links, "." or ".."; the error is the system's text.
Result<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return Error(os_error_text(errno));
  return std::string(resolved.get());
}

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

constexpr std::string_view kChanged = "changed while the repository was walked";

// Where a symbolic link leads: `*target` receives the metadata of the file it
// reaches and the result is that file's canonical path, or none with the reason
// in `*why`. Both come from one descriptor of the target where the system lets a
// descriptor name its path, so a link changed in between cannot pair the
// metadata of one file with the path of another.
std::optional<std::string> resolve_link(int at, const char* name, const std::string& disk_path,
                                        struct stat* target, std::string* why) {
#ifdef O_PATH
  // O_PATH opens nothing for reading: a FIFO or device behind the link stays untouched.
  Descriptor fd(::openat(at, name, O_PATH | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), target) != 0) {
    *why = os_error_text(errno);
    return std::nullopt;
  }
  char buffer[PATH_MAX + 1];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
  const ssize_t n = ::readlink(proc.c_str(), buffer, sizeof buffer);
  if (n > 0 && n < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/') {
    return std::string(buffer, static_cast<std::size_t>(n));
  }
#else
  if (::fstatat(at, name, target, 0) != 0) {
    *why = os_error_text(errno);
    return std::nullopt;
  }
#endif
  // Otherwise the canonical path, which must still lead to the same file.
  Result<std::string> path = canonical(disk_path);
  if (!path.ok()) {
    *why = path.error().message();
    return std::nullopt;
  }
  struct stat again;
  if (::stat(path->c_str(), &again) != 0 || !same_file(again, *target)) {
    *why = kChanged;
    return std::nullopt;
  }
  return std::move(path).value();
}

// ---------------------------------------------------------------------------
// The walk

struct Child {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, DT_LNK, DT_FIFO ...: the entry's own type
};

class Walk {
 public:
  Walk(std::string root, std::string canonical_root, const Config& config, const WalkOptions& options,
       Selection selection)
      : root_path_(std::move(root)),
        canonical_root_(std::move(canonical_root)),
        options_(options),
        max_file_size_(config.max_file_size),
        default_ignores_(config.default_ignores),
        selection_(std::move(selection)),
        rules_(canonical_root_, env("HOME"), env("XDG_CONFIG_HOME"), config.default_ignores) {
    flush_problems();
  }

  Result<std::vector<FileEntry>> run() {
    // The root may be a link to a directory; below it links are never walked.
    const int fd = ::open(root_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Status status = fd >= 0 ? walk_directory(fd, root_path_, std::string(), 0) : warn_open_failed(root_path_, errno);
    if (!status.ok()) return status.error();
    return sorted_files();
  }

  // The files `paths` (valid relative paths, sorted, each once) as run() would
  // list them. The directories on the way to one path stay entered, with
  // their rules, for the next path below them.
  Result<std::vector<FileEntry>> run_paths(const std::vector<std::string>& paths) {
    const int fd = ::open(root_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      (void)warn_open_failed(root_path_, errno);
      return std::vector<FileEntry>();
    }
    std::vector<OpenDirectory> entered;
    enter(entered, std::string(), Descriptor(fd), root_path_, std::string());
    std::vector<std::string_view> parts;
    for (const std::string& path : paths) {
      if (options_.progress != nullptr && options_.progress->cancelled()) return Error(std::string(kCancelledMessage));
      parts.clear();
      for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        parts.push_back(std::string_view(path).substr(at, slash - at));
        at = slash + 1;
      }
      // Leave the directories that do not lead to this path.
      std::size_t keep = 1;
      while (keep < entered.size() && keep < parts.size() && entered[keep].name == parts[keep - 1]) ++keep;
      while (entered.size() > keep) leave(entered);
      bool reached = true;
      for (std::size_t k = entered.size() - 1; reached && k + 1 < parts.size(); ++k) {
        reached = enter_on_the_way(entered, parts[k], path);
      }
      if (reached) consider_path(entered.back(), parts.back(), path);
    }
    while (!entered.empty()) leave(entered);
    return sorted_files();
  }

 private:
  // A directory entered on the way to a path: its own name, descriptor, path
  // on disk and path relative to the root.
  struct OpenDirectory {
    std::string name;
    Descriptor fd;
    std::string disk_path;
    std::string rel;
  };

  std::vector<FileEntry> sorted_files() {
    std::stable_sort(files_.begin(), files_.end(), [](const FileEntry& a, const FileEntry& b) {
      // Equal texts (names that differ only in bytes that are not UTF-8) keep an
      // order that does not depend on the file system's listing order.
      return a.path != b.path ? a.path < b.path : a.raw_path < b.raw_path;
    });
    return std::move(files_);
  }

  // Which rule files the directory open as `fd` holds, as its listing would show them.
  static ignore::DirectoryFacts facts_of(int fd) {
    struct stat st;
    ignore::DirectoryFacts facts;
    facts.has_git = ::fstatat(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0;
    facts.has_gitignore = ::fstatat(fd, ".gitignore", &st, AT_SYMLINK_NOFOLLOW) == 0;
    facts.has_ignore = ::fstatat(fd, ".ignore", &st, AT_SYMLINK_NOFOLLOW) == 0;
    facts.has_morvexignore = ::fstatat(fd, ".morvexignore", &st, AT_SYMLINK_NOFOLLOW) == 0;
    return facts;
  }

  void enter(std::vector<OpenDirectory>& entered, std::string name, Descriptor&& fd, std::string disk_path,
             std::string rel) {
    rules_.enter(disk_path, rel, facts_of(fd.get()));
    flush_problems();
    entered.push_back(OpenDirectory{std::move(name), Descriptor(), std::move(disk_path), std::move(rel)});
    entered.back().fd = std::move(fd);
  }

  void leave(std::vector<OpenDirectory>& entered) {
    rules_.leave();
    entered.pop_back();
  }

  // Enters the directory `name` of the innermost entered one, on the way to
  // `path`, when the walk would enter it; otherwise false (with a warning when
  // it cannot be looked at).
  bool enter_on_the_way(std::vector<OpenDirectory>& entered, std::string_view name, const std::string& path) {
    const OpenDirectory& parent = entered.back();
    const std::string child(name);
    std::string rel = parent.rel.empty() ? child : parent.rel + "/" + child;
    struct stat st;
    if (::fstatat(parent.fd.get(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      skip(utf8::to_valid_lossy(path), os_error_text(errno));
      return false;
    }
    // No walk enters a link, nor finds anything below a file.
    if (!S_ISDIR(st.st_mode)) return false;
    if (selection_.decide(child, rel, /*is_dir=*/true, rules_).kind == Verdict::Kind::LeftOut) return false;
    if (default_ignores_ && left_out_by_default(parent.fd.get(), child, rel)) return false;
    Descriptor fd(::openat(parent.fd.get(), child.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    std::string disk_path = join(parent.disk_path, child);
    if (fd.get() < 0) {
      (void)warn_open_failed(disk_path, errno);
      return false;
    }
    enter(entered, child, std::move(fd), std::move(disk_path), std::move(rel));
    return true;
  }

  // The last component of `path`, in the innermost entered directory `dir`.
  void consider_path(const OpenDirectory& dir, std::string_view name, const std::string& path) {
    const std::string child(name);
    struct stat st;
    if (::fstatat(dir.fd.get(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return skip(utf8::to_valid_lossy(path), os_error_text(errno));
    }
    // A directory (a submodule's, say) is walked, never listed.
    if (S_ISDIR(st.st_mode)) return;
    Verdict verdict = selection_.decide(child, path, /*is_dir=*/false, rules_);
    if (verdict.kind != Verdict::Kind::Select) return;
    consider_file(dir.fd.get(), Child{child, static_cast<unsigned char>(IFTODT(st.st_mode))}, dir.disk_path,
                  std::move(verdict));
  }

  // Whether default_ignores leave out the directory `name` (at `rel`) of the
  // directory open as `parent_fd`; each one left out is counted once, though
  // walk_paths may come to it on the way to several paths.
  bool left_out_by_default(int parent_fd, const std::string& name, const std::string& rel) {
    const DefaultIgnore why = default_ignore_of_directory(parent_fd, name);
    if (why == DefaultIgnore::None) return false;
    if (options_.skipped != nullptr && counted_.insert(rel).second) options_.skipped->add(why);
    return true;
  }

  // Directories deeper than this are closed once listed, so a walk never holds
  // more descriptors.
  static constexpr int kMaxOpenDepth = 64;

  static std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
  }

  void flush_problems() {
    for (const std::string& problem : rules_.take_problems()) warn(problem);
  }

  Status warn_open_failed(const std::string& disk_path, int error) {
    warn(disk_path + ": " + os_error_text(error));
    return ok_status();
  }

  // Lists the directory open as `fd` (which it takes over) whole, learning which rule files it holds,
  // then asks the selection about each child: directories are walked, files
  // considered. Children are reached relative to the directory's descriptor,
  // never by a path from the root: that spares the kernel a lookup of the whole
  // path for every entry, and a directory swapped for a link during the walk
  // cannot lead it out of the repository.
  Status walk_directory(int fd, const std::string& disk_path, const std::string& rel, int depth) {
    struct stat self;
    DIR* dir = ::fstat(fd, &self) == 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      return warn_open_failed(disk_path, error);
    }
    std::vector<Child> children;
    ignore::DirectoryFacts facts;
    list_directory(dir, disk_path, &children, &facts);
    // Deep directories are closed once listed; each child then opens its
    // directory again by path, which must still be the directory listed.
    const bool keep_open = depth < kMaxOpenDepth;
    if (!keep_open) ::closedir(dir);

    rules_.enter(disk_path, rel, facts);
    flush_problems();
    Status status = ok_status();
    std::string child_rel;
    for (const Child& child : children) {
      if (options_.progress != nullptr && options_.progress->cancelled()) {
        status = Error(std::string(kCancelledMessage));
        break;
      }
      child_rel.assign(rel);
      if (!child_rel.empty()) child_rel.push_back('/');
      child_rel.append(child.name);
      const bool is_dir = child.type == DT_DIR;
      Verdict verdict = selection_.decide(child.name, child_rel, is_dir, rules_);
      if (verdict.kind == Verdict::Kind::LeftOut) continue;

      Descriptor reopened(keep_open ? -1 : ::open(disk_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
      if (!keep_open) {
        struct stat now;
        if (reopened.get() < 0 || ::fstat(reopened.get(), &now) != 0 || !same_file(now, self)) {
          warn(join(disk_path, child.name) + ": " + (reopened.get() < 0 ? os_error_text(errno) : std::string(kChanged)));
          continue;
        }
      }
      const int here = keep_open ? ::dirfd(dir) : reopened.get();
      if (is_dir && default_ignores_ && left_out_by_default(here, child.name, child_rel)) continue;
      if (is_dir) {
        const int child_fd = ::openat(here, child.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        const int error = errno;
        reopened.reset();  // before the descent, so that descriptors stay bounded
        std::string child_disk = join(disk_path, child.name);
        status = child_fd >= 0 ? walk_directory(child_fd, child_disk, child_rel, depth + 1)
                               : warn_open_failed(child_disk, error);
      } else {
        consider_file(here, child, disk_path, std::move(verdict));
      }
      if (!status.ok()) break;
    }
    rules_.leave();
    if (keep_open) ::closedir(dir);
    return status;
  }

  // Reads every entry of an open directory. Hidden entries are left out here
  // (before their type is looked up), after noting the rule files among them.
  void list_directory(DIR* dir, const std::string& disk_path, std::vector<Child>* children,
                      ignore::DirectoryFacts* facts) {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) warn(disk_path + ": " + os_error_text(errno));
        return;
      }
      const char* name = entry->d_name;
      if (Selection::is_hidden(name)) {
        if (std::strcmp(name, ".git") == 0) facts->has_git = true;
        if (std::strcmp(name, ".gitignore") == 0) facts->has_gitignore = true;
        if (std::strcmp(name, ".ignore") == 0) facts->has_ignore = true;
        if (std::strcmp(name, ".morvexignore") == 0) facts->has_morvexignore = true;
        continue;  // hidden, and "." and ".."
      }
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          warn(join(disk_path, name) + ": " + os_error_text(errno));
          continue;
        }
        type = IFTODT(st.st_mode);
      }
      children->push_back({name, type});
    }
  }

  // Leaves a kept file out, saying why.
  static void skip(std::string_view rel_text, std::string_view reason) {
    std::string message(rel_text);
    message.append(": ").append(reason);
    warn(message);
  }

  // Whether the file `name` of the directory open as `at` is a regular file
  // whose first line is a shell "#!" line. Opened without blocking (a FIFO
  // never waits for a writer) and never through a link unless the entry is one.
  static bool starts_as_shell_script(int at, const char* name, bool is_link) {
    Descriptor fd(::openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (is_link ? 0 : O_NOFOLLOW)));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char head[256];
    const ssize_t got = ::read(fd.get(), head, sizeof head);
    return got > 0 && languages::is_shell_shebang(std::string_view(head, static_cast<std::size_t>(got)));
  }

  // A file (or link, or other non-directory) of the directory `dir_path`, open
  // as `at`, that the selection kept.
  void consider_file(int at, const Child& child, const std::string& dir_path, Verdict selected) {
    std::string& text = selected.path;
    // The entry's own metadata decides how it may be read: a link is followed,
    // once its target proves to lie inside the root; anything else is read as
    // the file that is there now, never through a link put in its place later.
    const char* name = child.name.c_str();
    struct stat st;
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return skip(text, os_error_text(errno));
    std::string disk_path = join(dir_path, child.name);
    const bool is_link = S_ISLNK(st.st_mode);
    if (is_link) {
      // A link may point anywhere on the machine; only what lies inside the
      // repository is read.
      std::string why;
      const auto target = resolve_link(at, name, disk_path, &st, &why);
      if (!target) return skip(text, why);
      if (!inside(*target, canonical_root_)) return skip(text, "symbolic link points outside the repository");
    }
    if (selected.by_first_line && !starts_as_shell_script(at, name, is_link)) return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (S_ISREG(st.st_mode) && max_file_size_ != 0 && size > max_file_size_) {
      return skip(text, "file of " + std::to_string(size) + " bytes exceeds max_file_size (" +
                            std::to_string(max_file_size_) + ")");
    }

    FileEntry entry;
    entry.size_bytes = size;
    entry.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), is_link};
    entry.path = std::move(text);
    entry.language = std::string(selected.language);
    entry.raw_path = std::move(disk_path);
    files_.push_back(std::move(entry));
    if (options_.progress != nullptr) options_.progress->found(size);
  }

  std::string root_path_;
  std::string canonical_root_;
  WalkOptions options_;
  std::uint64_t max_file_size_;
  bool default_ignores_;
  Selection selection_;
  ignore::Rules rules_;
  std::vector<FileEntry> files_;
  // The folders left out by default so far, by their path from the root.
  std::unordered_set<std::string> counted_;
};

// The walk of `root`, once the root and the selection prove usable.
Result<std::unique_ptr<Walk>> prepare_walk(std::string_view root, const Config& config, const WalkOptions& options) {
  const std::string root_path(root);
  struct stat st;
  if (root_path.empty() || ::stat(root_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error("Repository path does not exist or is not a directory: " + root_path);
  }
  Result<std::string> canonical_root = canonical(root_path);
  if (!canonical_root.ok()) return Error(root_path + ": " + canonical_root.error().message());

  Result<Selection> selection = Selection::from_config(config);
  if (!selection.ok()) return selection.error();
  return std::make_unique<Walk>(root_path, std::move(*canonical_root), config, options, std::move(selection).value());
}

// "a/b.py": no empty, "." or ".." component, so no leading or doubled "/".
bool is_plain_relative_path(std::string_view path) {
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    at = slash + 1;
  }
  return true;
}

}  // namespace

Result<std::vector<FileEntry>> walk_repo(std::string_view root, const Config& config) {
  return walk_repo(root, config, WalkOptions{});
}

Result<std::vector<FileEntry>> walk_repo(std::string_view root, const Config& config, const WalkOptions& options) {
  Result<std::unique_ptr<Walk>> walk = prepare_walk(root, config, options);
  if (!walk.ok()) return walk.error();
  return (*walk)->run();
}

Result<std::vector<FileEntry>> walk_paths(std::string_view root, const Config& config,
                                          const std::vector<std::string>& paths, const WalkOptions& options) {
  for (const std::string& path : paths) {
    if (!is_plain_relative_path(path)) {
      return Error("not a path relative to the repository: \"" + utf8::to_valid_lossy(path) + "\"");
    }
  }
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  Result<std::unique_ptr<Walk>> walk = prepare_walk(root, config, options);
  if (!walk.ok()) return walk.error();
  return (*walk)->run_paths(sorted);
}

std::optional<std::string> language_by_name(std::string_view path, const Config& config) {
  Result<Selection> selection = Selection::from_config(config);
  if (!selection.ok()) return std::nullopt;
  const Verdict verdict = selection->decide_by_name(path);
  if (verdict.kind != Verdict::Kind::Select) return std::nullopt;
  return std::string(verdict.language);
}

bool matches_any_glob(std::string_view path, std::string_view root, const std::vector<std::string>& globs) {
  const std::string text = utf8::to_valid_lossy(strip_root(path, root));
  for (const std::string& glob : globs) {
    const auto pattern = glob::Pattern::compile(glob);
    if (pattern && pattern->matches(text)) return true;
  }
  return false;
}

}  // namespace morvex::core::walker
