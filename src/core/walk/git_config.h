// What the walk needs from git's own files: where a work tree's git directory
// is, and where the user's global excludes file is (core.excludesFile in git's
// configuration files, else the XDG default).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::core::git_config {

// The git directory of a work tree whose top is `dir`, where its info/exclude
// lives. A ".git" directory is that directory. A ".git" file ("gitdir: ...",
// relative to `dir` or absolute) or a ".git" link leads elsewhere, perhaps out
// of the repository, so it counts only when it leads to a real git directory
// as git tells one: it holds HEAD, and its common directory (the one its
// "commondir" file names, else itself) holds "objects" and "refs". That
// common directory, which holds a linked work tree's shared info/exclude, is
// the result. The ".git" file and "commondir" are never read through a link.
// None when `dir` holds no usable ".git".
std::optional<std::string> git_directory(std::string_view dir);

// Where git finds the user's global excludes file: core.excludesFile from
// $XDG_CONFIG_HOME/git/config (or ~/.config/git/config) and then ~/.gitconfig,
// the later winning, "~/" expanded; else $XDG_CONFIG_HOME/git/ignore (or
// ~/.config/git/ignore). `home` and `xdg_config_home` are empty when unset.
// None when neither is known.
std::optional<std::string> global_excludes_path(std::string_view home, std::string_view xdg_config_home);

// The value of core.excludesFile in one git configuration file's text, if set:
// section and key compared without case, the last assignment winning; values
// may be quoted, hold backslash escapes, continue on the next line and end in
// a "#" or ";" comment.
std::optional<std::string> excludes_file_setting(std::string_view config_text);

}  // namespace morvex::core::git_config
