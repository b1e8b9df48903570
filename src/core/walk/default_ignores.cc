#include "core/walk/default_ignores.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string>

namespace morvex::core::walker {
namespace {

// Whether `name` exists in the directory open as `dir_fd` (when `below` is
// given: in its subdirectory `below`), not following a link at the end.
bool has_entry(int dir_fd, std::string_view below, std::string_view name) {
  std::string path;
  if (!below.empty()) path.append(below).push_back('/');
  path.append(name);
  struct stat st;
  return ::fstatat(dir_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

constexpr std::array<std::string_view, 2> kDependencyNames = {"node_modules", "bower_components"};
// What a package manager leaves in the vendor folder it fills: Go's module list,
// Composer's autoloader, Bundler's bundle.
constexpr std::array<std::string_view, 3> kVendorMarks = {"modules.txt", "autoload.php", "bundle"};
// The manifests whose build writes a dist or build folder beside them.
constexpr std::array<std::string_view, 5> kManifests = {"package.json", "pyproject.toml", "setup.py", "pom.xml",
                                                        "build.gradle"};

}  // namespace

DefaultIgnore default_ignore_of_directory(int parent_fd, std::string_view name) {
  for (std::string_view dependency : kDependencyNames) {
    if (name == dependency) return DefaultIgnore::Dependencies;
  }
  // Python's compiled modules are made from the project's own code.
  if (name == "__pycache__") return DefaultIgnore::BuildOutput;
  // A Python virtual environment, whatever it is called (venv, env, .tox/py312 ...).
  if (has_entry(parent_fd, name, "pyvenv.cfg")) return DefaultIgnore::Dependencies;
  if (name == "vendor") {
    for (std::string_view mark : kVendorMarks) {
      if (has_entry(parent_fd, name, mark)) return DefaultIgnore::Dependencies;
    }
  }
  if (name == "target" && has_entry(parent_fd, {}, "Cargo.toml")) return DefaultIgnore::BuildOutput;
  if (name == "dist" || name == "build") {
    for (std::string_view manifest : kManifests) {
      if (has_entry(parent_fd, {}, manifest)) return DefaultIgnore::BuildOutput;
    }
  }
  return DefaultIgnore::None;
}

}  // namespace morvex::core::walker
