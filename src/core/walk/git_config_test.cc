#include "core/walk/git_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/test_tree.h"

namespace morvex::core::git_config {
namespace {

using test_tree::TempTree;

TEST(GitConfigTest, ReadsCoreExcludesFile) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"[core]\n\texcludesFile = ~/.gitignore_global\n", "~/.gitignore_global"},
      {"[Core]\nEXCLUDESFILE=/x/y\n", "/x/y"},
      {"[core] excludesfile = /same/line", "/same/line"},
      {"[core]\n  excludesfile = \"/with space/f\"  # comment\n", "/with space/f"},
      {"[core]\nexcludesfile = /a ; comment\n", "/a"},
      {"[core]\nexcludesfile = /a\\\\b\n", "/a\\b"},
      {"[core]\nexcludesfile = /first\nexcludesfile = /second\n", "/second"},
      {"[user]\nexcludesfile = /not/core\n", std::nullopt},
      {"[core \"sub\"]\nexcludesfile = /not/core\n", std::nullopt},
      {"[core]\nexcludesfileX = /a\n", std::nullopt},
      {"[core]\nexcludesfile\n", std::nullopt},
      {"[core\nexcludesfile = /broken/header\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(excludes_file_setting(text), expected) << text;
}

TEST(GitConfigTest, FindsTheGlobalExcludesFileAsGitDoes) {
  TempTree tree;
  const std::string home = tree.at("home");
  tree.mkdir("home");
  EXPECT_EQ(global_excludes_path(home, ""), home + "/.config/git/ignore");
  EXPECT_EQ(global_excludes_path(home, "/xdg"), "/xdg/git/ignore");
  EXPECT_EQ(global_excludes_path("", ""), std::nullopt);

  tree.write("home/.config/git/config", "[core]\nexcludesfile = /from/xdg\n");
  EXPECT_EQ(global_excludes_path(home, ""), "/from/xdg");
  tree.write("home/.gitconfig", "[core]\nexcludesfile = ~/from/home\n");
  EXPECT_EQ(global_excludes_path(home, ""), home + "/from/home");  // ~/.gitconfig is read last
}

TEST(GitConfigTest, FindsTheGitDirectoryOfAWorkTree) {
  TempTree tree;
  const std::string top = tree.at("top");
  EXPECT_EQ(git_directory(top), std::nullopt);  // no ".git" at all
  tree.mkdir("top/.git");
  EXPECT_EQ(git_directory(top), top + "/.git");
  ::rmdir(tree.at("top/.git").c_str());

  // A ".git" file points elsewhere, relative to the work tree or absolute, to
  // a real git directory; a linked work tree's "commondir" leads on to the
  // shared git directory.
  tree.write("store/wt/HEAD", "ref: refs/heads/main\n");
  tree.mkdir("store/wt/objects");
  tree.mkdir("store/wt/refs");
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"gitdir: ../store/wt\n", top + "/../store/wt"},
      {"  gitdir:   " + tree.at("store/wt") + "  \n", tree.at("store/wt")},
      {"gitdir: ../store\n", std::nullopt},  // no git directory there
      {"not a pointer\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    tree.write("top/.git", text);
    EXPECT_EQ(git_directory(top), expected) << text;
  }
  tree.write("store/wt/commondir", "../common\n");
  tree.mkdir("store/common/objects");
  tree.mkdir("store/common/refs");
  tree.write("top/.git", "gitdir: ../store/wt\n");
  EXPECT_EQ(git_directory(top), top + "/../store/wt/../common");
}

}  // namespace
}  // namespace morvex::core::git_config
