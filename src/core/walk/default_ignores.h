// The folders a walk leaves out when the configuration asks for default
// ignores: those that hold other projects' code or what a build made, whatever
// any ignore file says and inside a git work tree or not. A name alone decides
// for node_modules, bower_components and __pycache__; the other folders are
// told by what they hold or what lies beside them (a virtual environment by its
// pyvenv.cfg, Rust's target beside a Cargo.toml, dist and build beside a
// package manifest, vendor holding a package manager's tree). The walk counts
// the folders it leaves out so by why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvex::core::walker {

// Dependencies: other projects' code (node_modules, bower_components, vendor
// trees, virtual environments). BuildOutput: what a build or the interpreter
// made from the project's own code (target, dist, build, __pycache__).
enum class DefaultIgnore : std::uint8_t { None, Dependencies, BuildOutput };

// How many folders a walk left out by default, by why; the files below them
// are never listed, so never counted.
struct SkippedFolders {
  std::size_t dependencies = 0;
  std::size_t build_output = 0;

  void add(DefaultIgnore why) {
    if (why == DefaultIgnore::Dependencies) ++dependencies;
    if (why == DefaultIgnore::BuildOutput) ++build_output;
  }
  friend bool operator==(const SkippedFolders&, const SkippedFolders&) = default;
};

// Why the directory `name` of the directory open as `parent_fd` is left out,
// or None. Looks only at the names of a few entries, never through a link.
DefaultIgnore default_ignore_of_directory(int parent_fd, std::string_view name);

}  // namespace morvex::core::walker
