// The repository walk: which files of a repository take part in an analysis.
// walk_repo walks the tree on the calling thread with git's ignore rules, skips
// hidden entries, keeps files whose extension gives a language and which pass
// the include and exclude globs (walk/selection.h), and returns them sorted
// bytewise by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/config.h"
#include "core/base/error.h"
#include "core/base/progress.h"
#include "core/walk/default_ignores.h"

namespace morvex::core::walker {

// Which file the walk approved: its device and inode (of the link's target for
// a link), so that the reader can make sure it opens that very file and not
// whatever the path names by the time it is read.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The entry itself is a symbolic link (whose target the walk found inside
  // the root): the reader follows it. Otherwise the last component must not be
  // a link when the file is read.
  bool is_link = false;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileEntry {
  // Relative to the root, "/"-separated, no leading "./"; bytes that are not
  // UTF-8 are replaced by U+FFFD. Used for identifiers and every output.
  std::string path;
  // The name of its row of the language table (languages::Choice).
  std::string language;
  // From the file's metadata, following symbolic links.
  std::uint64_t size_bytes = 0;
  // The file's path on disk exactly as the file system gave it (the root joined
  // with the entry's raw name bytes): what the chunker opens, so that names that
  // are not UTF-8 are still read.
  std::string raw_path;
  // Set by the walk; an entry made by hand has none, and is then read by its
  // path without that check.
  std::optional<FileIdentity> identity;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct WalkOptions {
  // When given, each kept file is counted as found, and a cancelled call ends
  // the walk at the next entry with kCancelledMessage.
  Progress* progress = nullptr;
  // When given, receives how many folders the configuration's default_ignores
  // left out, by why: every one a whole walk met (beyond those the ignore files
  // or hidden names already leave out), or for walk_paths every one on the way
  // to a path, each once. The files below them are not walked, so not counted.
  SkippedFolders* skipped = nullptr;
};

// Walks `root` (as the caller passed it, possibly relative or "./"-prefixed).
// Fails only when `root` is not an existing directory or an exclude glob is not
// a valid ignore pattern. Per-entry problems are written to standard error as
// "Warning: skipping entry: " lines and leave the entry out: a directory that
// cannot be listed, a kept file whose metadata cannot be read (a dangling link,
// a link loop, no permission, a file gone since it was listed: the warning
// names its relative path and the system's reason), and a regular file larger
// than `config.max_file_size` (unless that is 0).
// Symbolic links are listed as entries and never descended into; a link whose
// target lies outside the root is not listed (a warning names it). The walk
// opens directories and ignore files only, never a listed file: a FIFO, socket
// or device is listed like a file, and the chunker decides what to read.
// Which entries are walked and which files kept, and in which order the rules
// that decide it apply, is told in walk/selection.h.
Result<std::vector<FileEntry>> walk_repo(std::string_view root, const Config& config);
Result<std::vector<FileEntry>> walk_repo(std::string_view root, const Config& config, const WalkOptions& options);

// The files `paths` of the repository at `root`, each kept exactly when the
// walk of the whole tree would list it, without walking the tree: only the
// directories on each path's way down are opened, and only their ignore files
// read. A path is relative to `root`, "/"-separated, without empty, "." or
// ".." components (else the call fails naming it). A path below a hidden or
// ignored directory, below a symbolic link, or naming a directory is left out
// silently, as the walk leaves it out; one that does not exist, or whose
// metadata cannot be read, gives a "Warning: skipping entry: " line. The
// result is sorted as walk_repo's, each path once. Fails, as walk_repo does,
// when `root` is not an existing directory or an exclude glob is not a valid
// ignore pattern.
Result<std::vector<FileEntry>> walk_paths(std::string_view root, const Config& config,
                                          const std::vector<std::string>& paths, const WalkOptions& options = {});

// The language of a file at `path` (relative, "/"-separated) when a walk would
// keep it by its names alone (walk/selection.h: every rule but the ignore
// files); none otherwise, or when an exclude glob is not a valid pattern.
std::optional<std::string> language_by_name(std::string_view path, const Config& config);

// Whether any of `globs`, as wildcard patterns, matches the whole text of `path`
// relative to `root`. Patterns that do not compile match nothing.
bool matches_any_glob(std::string_view path, std::string_view root, const std::vector<std::string>& globs);

}  // namespace morvex::core::walker
