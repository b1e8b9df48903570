/*
 * Runs the repository walk against small trees built in a temporary directory and compares the
 * listed paths, the entry records and the warning text with what is expected. The fixture puts a
 * "home" for git configuration beside the "repo" that is walked, so a test can also place rule
 * files or link targets above or outside the root. Warnings are read from standard error, which a
 * test has to capture before it starts the walk. The later tests also run the git command on the
 * same tree and take its list of untracked files as the expected answer. The path-list tests
 * instead take the result of the whole walk as the answer for the same candidates.
 */
#include "core/walk/walker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/base/records.h"
#include "core/test_tree.h"

namespace morvex::core::walker {
namespace {

using test_tree::StderrCapture;
using test_tree::TempTree;

// The order of the entries is kept, so comparing the result with a literal vector checks the
// sorting as well as the contents.
std::vector<std::string> paths_of(const std::vector<FileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

// The lines of a warnings text, in any order.
std::multiset<std::string> lines_of(const std::string& text) {
  // A multiset keeps repeated lines, so a warning printed twice fails the comparison, while the
  // order in which directories happen to be listed does not matter.
  std::multiset<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Each test gets its own instance and so its own tree; nothing written by one test is seen by the
// next.
class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several tests write a .gitconfig into this directory and expect the walk, and git where it
    // is run, to obey it. The developer's own global ignore rules would otherwise change the
    // expected lists.
    test_tree::isolate_git_config(tree_.at("home"));
    tree_.mkdir("home");
    tree_.mkdir("repo");
  }

  // Warnings about directories and ignore files begin with the path on disk, so expected texts are
  // built from this value; warnings about kept files use the path relative to the root instead.
  std::string repo() const { return tree_.at("repo"); }

  // The listed paths of a walk that must succeed.
  std::vector<std::string> walk_paths(const std::string& root, std::vector<std::string> include = {},
                                      std::vector<std::string> exclude = {}) {
    // This member hides the namespace function of the same name and runs walk_repo. Tests of the
    // real path-list function therefore have to write walker::walk_paths.
    Config config;
    config.include = std::move(include);
    config.exclude = std::move(exclude);
    auto result = walk_repo(root, config);
    // EXPECT is used because the ASSERT macros can only return from a void function. A failed walk
    // is reported here and then gives an empty list, so the caller's own comparison may fail too.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
    return result.ok() ? paths_of(*result) : std::vector<std::string>{};
  }

  // Declared in the fixture so that it outlives the test body; the paths given out by repo() point
  // into it.
  TempTree tree_;
};

TEST_F(WalkerTest, RejectsARootThatIsNotADirectory) {
  tree_.write("file.py", "x");
  tree_.symlink("file.py", "link-to-file");
  // prepare_walk uses stat, which follows links, so the link to a file is judged as the file it
  // reaches. The empty string is turned down before any system call, and the message then ends
  // right after the colon and space.
  for (const std::string& root : {tree_.at("missing"), tree_.at("file.py"), tree_.at("link-to-file"), std::string()}) {
    auto result = walk_repo(root, Config{});
    ASSERT_FALSE(result.ok()) << root;
    EXPECT_EQ(result.error().message(), "Repository path does not exist or is not a directory: " + root);
  }
  tree_.write("repo/a.py", "x");
  // The root is the one place where a link to a directory is walked: run() opens it without
  // O_NOFOLLOW, whereas directories below it are opened with that flag.
  tree_.symlink("repo", "link-to-repo");
  EXPECT_EQ(walk_paths(tree_.at("link-to-repo")), std::vector<std::string>{"a.py"});
}

TEST_F(WalkerTest, ListsSourceFilesSortedBytewiseWithTheirRecords) {
  // Four names have a hidden component, as the file itself or as a directory, at the top or
  // further down. z.txt, Makefile, lib.PHP and index.mjs are visible but are expected to give no
  // language, the third because its extension is in capitals.
  for (const char* name : {"a.rs", "B.go", "a/b.rs", "a.d.ts", "z.txt", "Makefile", "lib.PHP", "index.mjs",
                           ".hidden.py", ".dir/x.py", "src/.env/y.py", "src/.eslintrc.js", "src/main.py"}) {
    tree_.write(std::string("repo/") + name, "line\n");
  }
  Config config;
  auto result = walk_repo(repo(), config);
  ASSERT_TRUE(result.ok()) << result.error().message();
  // Bytewise order puts "B" (0x42) before "a" (0x61), and "a.rs" before "a/b.rs" because "." is
  // 0x2E and "/" is 0x2F. A sort that went directory by directory or ignored case would give
  // another list.
  EXPECT_EQ(paths_of(*result), (std::vector<std::string>{"B.go", "a.d.ts", "a.rs", "a/b.rs", "src/main.py"}));
  const FileEntry& entry = (*result)[3];
  EXPECT_EQ(entry.language, "rust");
  // The text "line\n" is five bytes long.
  EXPECT_EQ(entry.size_bytes, 5u);
  EXPECT_EQ(entry.raw_path, repo() + "/a/b.rs");
  EXPECT_EQ((*result)[1].language, "typescript");
}

TEST_F(WalkerTest, RelativeRootsGiveTheSameRelativePaths) {
  tree_.write("repo/src/a.rs", "x");
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end; otherwise later tests would run from inside this tree.
  char* saved = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(tree_.path().c_str()), 0);
  for (const char* root : {"repo", "./repo", "./repo/", "repo/."}) {
    Config config;
    config.include = {"src/*"};
    auto result = walk_repo(root, config);
    ASSERT_TRUE(result.ok()) << root;
    ASSERT_EQ(paths_of(*result), std::vector<std::string>{"src/a.rs"}) << root;
    // The raw path keeps the root just as the caller wrote it: "repo/." gives "repo/./src/a.rs",
    // while "./repo/" already ends in a slash and gets no second one.
    EXPECT_EQ((*result)[0].raw_path, std::string(root) + (std::string(root).back() == '/' ? "" : "/") + "src/a.rs");
  }
  ASSERT_EQ(::chdir(saved), 0);
  std::free(saved);
}

TEST_F(WalkerTest, WalksARootWhoseOwnNameIsHidden) {
  // The hidden-name check is made on entries met while listing a directory. The root is opened
  // directly and never passes through that check.
  tree_.write(".hidden-root/a.py", "x");
  EXPECT_EQ(walk_paths(tree_.at(".hidden-root")), std::vector<std::string>{"a.py"});
}

TEST_F(WalkerTest, AppliesIncludeAndExcludeGlobs) {
  for (const char* name : {"src/a.rs", "src/x/y.go", "lib/a.rs", "vendor/v.py", "src/vendor/w.py", "tests/t.py",
                           "tests/sub/u.py", "other/tests/k.py"}) {
    tree_.write(std::string("repo/") + name, "x");
  }
  using V = std::vector<std::string>;
  // Already in bytewise order, as are the expected lists below, because the comparison is between
  // vectors.
  const V all = {"lib/a.rs", "other/tests/k.py", "src/a.rs", "src/vendor/w.py", "src/x/y.go", "tests/sub/u.py",
                 "tests/t.py", "vendor/v.py"};
  // Each row gives the include globs, the exclude globs and the files that remain. In the last row
  // src/a.rs passes the include but also matches the exclude, and the exclude wins. "./src/a.rs"
  // keeps nothing because the paths it is compared with have no leading "./".
  const struct {
    V include, exclude, expected;
  } cases[] = {
      {{}, {}, all},
      {{"src/**"}, {}, {"src/a.rs", "src/vendor/w.py", "src/x/y.go"}},
      {{"*.py"}, {}, {"other/tests/k.py", "src/vendor/w.py", "tests/sub/u.py", "tests/t.py", "vendor/v.py"}},
      {{"./src/a.rs"}, {}, {}},
      {{"["}, {}, {}},  // a non-empty include whose globs all fail keeps nothing
      {{"[", "lib/*"}, {}, {"lib/a.rs"}},
      // As an override "vendor" prunes directories of that name at any depth.
      {{}, {"vendor"}, {"lib/a.rs", "other/tests/k.py", "src/a.rs", "src/x/y.go", "tests/sub/u.py", "tests/t.py"}},
      {{}, {"tests/**"}, {"lib/a.rs", "other/tests/k.py", "src/a.rs", "src/vendor/w.py", "src/x/y.go", "vendor/v.py"}},
      // Per file "*" crosses "/", though the override's does not.
      {{}, {"src/*.go"}, {"lib/a.rs", "other/tests/k.py", "src/a.rs", "src/vendor/w.py", "tests/sub/u.py",
                          "tests/t.py", "vendor/v.py"}},
      {{"src/**"}, {"*.rs"}, {"src/vendor/w.py", "src/x/y.go"}},
  };
  for (const auto& c : cases) {
    // The globs are printed on failure because the rows have no names of their own.
    EXPECT_EQ(walk_paths(repo(), c.include, c.exclude), c.expected)
        << "include " << ::testing::PrintToString(c.include) << " exclude " << ::testing::PrintToString(c.exclude);
  }
}

TEST_F(WalkerTest, RejectsAnExcludeGlobTheIgnoreFormatCannotRead) {
  tree_.write("repo/a.py", "x");
  Config config;
  // The first glob is well formed, so the message has to name the second one. The error comes from
  // building the Selection in prepare_walk, before any directory is listed.
  config.exclude = {"*.rs", "src/[ab"};
  auto result = walk_repo(repo(), config);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "invalid exclude glob `src/[ab`: unclosed character class");
}

TEST_F(WalkerTest, AnExcludeGlobIsAlwaysAPatternAndOutranksIgnoreFiles) {
  // A leading "#" or "!" is part of the glob: neither a comment nor a negation.
  for (const char* name : {"#notes/a.py", "!old/b.py", "old/c.py", "kept/d.py"}) {
    tree_.write(std::string("repo/") + name, "x");
  }
  // old/c.py stays, which shows that "!old" left out the directory with that literal name and not
  // "old". "#notes" would have no effect at all if it were taken as a comment.
  EXPECT_EQ(walk_paths(repo(), {}, {"#notes", "!old"}), (std::vector<std::string>{"kept/d.py", "old/c.py"}));
  // A whitelisting ignore file cannot bring back what an exclude glob prunes.
  tree_.write("repo/.ignore", "!kept\n!d.py\n");
  // Only the exclude for "kept" is given this time, so the two oddly named directories are back.
  // They sort first because "!" is 0x21 and "#" is 0x23, both below the letters.
  EXPECT_EQ(walk_paths(repo(), {}, {"kept"}), (std::vector<std::string>{"!old/b.py", "#notes/a.py", "old/c.py"}));
}

TEST_F(WalkerTest, GitRulesApplyOnlyInsideAWorkTreeAndIgnoreFilesEverywhere) {
  tree_.write("repo/.gitignore", "*.py\n");
  tree_.write("repo/.ignore", "*.go\n");
  tree_.write("repo/a.py", "x");
  tree_.write("repo/b.go", "x");
  tree_.write("repo/c.rs", "x");
  // Without a .git beside it the .gitignore has no say, so a.py is listed; b.go is already gone
  // because .ignore needs no work tree.
  EXPECT_EQ(walk_paths(repo()), (std::vector<std::string>{"a.py", "c.rs"}));
  tree_.mkdir("repo/.git");
  EXPECT_EQ(walk_paths(repo()), std::vector<std::string>{"c.rs"});
  // A ".git" file, as in a linked work tree or a submodule, marks one too.
  ::rmdir(tree_.at("repo/.git").c_str());
  // The directory the pointer names does not exist. The presence of the .git entry is enough to
  // bring .gitignore into force. The empty .git directory has to be removed first, since a file
  // cannot be written under the same name.
  tree_.write("repo/.git", "gitdir: ../elsewhere\n");
  EXPECT_EQ(walk_paths(repo()), std::vector<std::string>{"c.rs"});
}

// With default ignores, the folders of dependencies and build output are left
// out inside git or not, and .morvexignore files (never through a link) come
// after .gitignore, so they can bring a file back. Without, both are read.
TEST_F(WalkerTest, DefaultIgnoresLeaveDependenciesAndBuildOutputOut) {
  // Several folder names come in pairs, with and without the file that gives them away: vendor has
  // modules.txt but own/vendor does not, rust/target lies beside Cargo.toml but the top-level
  // target does not, and web/build lies beside package.json but the top-level build does not. The
  // folder without its marker must be walked.
  for (const char* name : {"src/a.py", "node_modules/typescript/lib/typescript.js", "lib/bower_components/x.js",
                           "env/pyvenv.cfg", "env/lib/site.py", "vendor/modules.txt", "vendor/x/y.go",
                           "own/vendor/keep.go", "rust/Cargo.toml", "rust/target/gen.rs", "target/keep.rs",
                           "web/package.json", "web/dist/app.js", "web/build/app.js", "build/keep.js",
                           "__pycache__/m.py", "gen/a.go", "gen/b.go", "tool.py"}) {
    tree_.write(std::string("repo/") + name, "x");
  }
  tree_.write("repo/.gitignore", "gen/\n");
  // One line takes away a file that .gitignore keeps and the other brings back a directory that
  // .gitignore leaves out, so both directions of the order between the two files are tested.
  tree_.write("repo/.morvexignore", "tool.py\n!gen/\n");
  tree_.write("elsewhere", "*.rs\n");
  tree_.symlink(tree_.at("elsewhere"), "repo/src/.morvexignore");
  tree_.mkdir("repo/.git");
  Config config;
  config.default_ignores = true;
  const std::vector<std::string> kept = {"build/keep.js", "gen/a.go", "gen/b.go", "own/vendor/keep.go",
                                         "src/a.py", "target/keep.rs"};
  auto walked = walk_repo(repo(), config);
  ASSERT_TRUE(walked.ok());
  EXPECT_EQ(paths_of(*walked), kept);
  ::rmdir(tree_.at("repo/.git").c_str());
  // The same list must come out once .git is gone: neither the default ignores nor .morvexignore
  // may depend on a work tree.
  walked = walk_repo(repo(), config);
  ASSERT_TRUE(walked.ok());
  EXPECT_EQ(paths_of(*walked), kept);
  // walk_paths keeps what the walk keeps.
  auto listed = walker::walk_paths(repo(), config, {"node_modules/typescript/lib/typescript.js", "src/a.py"});
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(paths_of(*listed), std::vector<std::string>{"src/a.py"});
  // Nineteen files were written, and pyvenv.cfg, modules.txt, Cargo.toml and package.json are not
  // source files, which leaves 15. The helper's Config does not turn default ignores on, so
  // tool.py is back as well, and .gitignore is idle because .git was removed above.
  EXPECT_EQ(walk_paths(repo()).size(), 15u);
}

// The folders left out by default are counted by why, once each: not the
// folders below them (never walked), nor one an ignore file already leaves
// out; a dist without a manifest beside it is walked. Without default ignores
// nothing is counted and every file is read.
TEST_F(WalkerTest, CountsTheFoldersLeftOutByDefaultByWhy) {
  // The inner node_modules lies below one that is left out already, and the one in "ignored" lies
  // below a directory that .gitignore drops. Neither is reached, so neither may be counted.
  for (const char* name : {"main.py", "node_modules/a/index.js", "node_modules/a/node_modules/b/index.js",
                           "app/node_modules/c.js", "venv/pyvenv.cfg", "venv/lib/site.py", "pkg/__pycache__/m.py",
                           "rust/Cargo.toml", "rust/target/gen.rs", "web/package.json", "web/dist/app.js",
                           "lib/dist/keep.js", "ignored/node_modules/d.js"}) {
    tree_.write(std::string("repo/") + name, "x");
  }
  tree_.write("repo/.gitignore", "ignored/\n");
  tree_.mkdir("repo/.git");
  Config config;
  config.default_ignores = true;
  SkippedFolders skipped;
  auto walked = walk_repo(repo(), config, WalkOptions{.skipped = &skipped});
  ASSERT_TRUE(walked.ok());
  EXPECT_EQ(paths_of(*walked), (std::vector<std::string>{"lib/dist/keep.js", "main.py"}));
  // Six folders are met and left out: node_modules, app/node_modules, venv, pkg/__pycache__,
  // rust/target and web/dist.
  EXPECT_EQ(skipped, (SkippedFolders{.dependencies = 3, .build_output = 3}));

  // walk_paths counts the folders on the way to its paths, each once however
  // many paths lie below it.
  SkippedFolders on_the_way;
  auto listed = walker::walk_paths(repo(), config, {"node_modules/a/index.js", "node_modules/a/node_modules/b/index.js",
                                                   "rust/target/gen.rs", "main.py"},
                                   WalkOptions{.skipped = &on_the_way});
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(paths_of(*listed), std::vector<std::string>{"main.py"});
  // The first two paths both lead through the top-level node_modules. Each attempt to enter it is
  // refused anew, but the walk remembers the folder's relative path and adds it to the count just
  // once. The other folder counted is rust/target.
  EXPECT_EQ(on_the_way, (SkippedFolders{.dependencies = 1, .build_output = 1}));

  config.default_ignores = false;
  SkippedFolders none;
  walked = walk_repo(repo(), config, WalkOptions{.skipped = &none});
  ASSERT_TRUE(walked.ok());
  // Of the thirteen files written first, pyvenv.cfg, Cargo.toml and package.json have no language
  // and the one below "ignored" is still dropped by .gitignore, which leaves nine.
  EXPECT_EQ(walked->size(), 9u);
  EXPECT_EQ(none, SkippedFolders{});
}

TEST_F(WalkerTest, OrdersTheRuleFilesAsDocumented) {
  tree_.mkdir("repo/.git/info");
  // Within one file a later line wins: *.java drops x.java, and the negation after it brings
  // keep.java back.
  tree_.write("repo/.git/info/exclude", "*.java\n!keep.java\n");
  // The leading slash ties "/top.go" to the top of the work tree, so top.go is dropped while
  // sub/top.go stays.
  tree_.write("home/global-ignore", "*.rb\n/top.go\n");
  tree_.write("home/.gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n");
  // The negation outranks the global file's *.rb, which brings keep.rb back; x.rb stays dropped.
  tree_.write("repo/.gitignore", "*.py\n!keep.rb\n");
  tree_.write("repo/sub/.gitignore", "!keep.py\n");
  tree_.write("repo/sub/.ignore", "!also.py\nhidden_by_ignore.rs\n");
  // This file is deeper than sub/.ignore but still loses to it: an .ignore rule outranks any
  // .gitignore, so sub/deeper/hidden_by_ignore.rs is missing from the expected list.
  tree_.write("repo/sub/deeper/.gitignore", "!hidden_by_ignore.rs\n");
  for (const char* name : {"a.py", "sub/keep.py", "sub/also.py", "sub/other.py", "x.java", "keep.java", "x.rb",
                           "keep.rb", "top.go", "sub/top.go", "sub/hidden_by_ignore.rs",
                           "sub/deeper/hidden_by_ignore.rs", "plain.rs"}) {
    tree_.write(std::string("repo/") + name, "x");
  }
  // sub/keep.py is back through the nearer .gitignore and sub/also.py through .ignore.
  // sub/other.py has no negation of its own and falls to the root's *.py.
  EXPECT_EQ(walk_paths(repo()), (std::vector<std::string>{"keep.java", "keep.rb", "plain.rs", "sub/also.py",
                                                          "sub/keep.py", "sub/top.go"}));
}

TEST_F(WalkerTest, HonoursIgnoreFilesAboveTheRoot) {
  tree_.write(".gitignore", "*.go\n");  // above the work tree: git ignores it
  tree_.write(".ignore", "*.java\n");   // applies everywhere
  tree_.mkdir("repo/.git");
  tree_.write("repo/.gitignore", "gen_*.py\n/sub/anchored.py\n");
  for (const char* name : {"sub/gen_a.py", "sub/b.py", "sub/anchored.py", "sub/c.go", "sub/d.java"}) {
    tree_.write(std::string("repo/") + name, "x");
  }
  // The walk starts below the top of the work tree, yet repo/.gitignore applies, and its
  // "/sub/anchored.py" is read from the directory that holds the file, not from the walk's root.
  // c.go survives because the .gitignore outside the work tree is not consulted, while d.java
  // falls to the .ignore beside it.
  EXPECT_EQ(walk_paths(repo() + "/sub"), (std::vector<std::string>{"b.py", "c.go"}));
}

TEST_F(WalkerTest, ListsLinksInsideTheRepositoryWithTheirTargetsMetadata) {
  tree_.write("repo/real/target.py", "a\nb\n");
  tree_.symlink("real/target.py", "repo/link.py");
  // The name ends in ".py" so that the selection keeps it although it leads to a directory. It
  // must appear as one entry, with no dirlink.py/target.py below it.
  tree_.symlink("real", "repo/dirlink.py");
  tree_.symlink("link.py", "repo/chain.py");
  auto result = walk_repo(repo(), Config{});
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(paths_of(*result), (std::vector<std::string>{"chain.py", "dirlink.py", "link.py", "real/target.py"}));
  // Four is the length of the target's text "a\nb\n". The size of dirlink.py is not checked, since
  // the size of a directory depends on the file system.
  EXPECT_EQ((*result)[0].size_bytes, 4u);
  EXPECT_EQ((*result)[2].size_bytes, 4u);

  // Each entry names the file the walk approved: a link's target, to be reached through the link.
  struct stat target;
  ASSERT_EQ(::stat(tree_.at("repo/real/target.py").c_str(), &target), 0);
  // The last value says that the entry itself is a link. chain.py goes through two links and still
  // has to give the device and inode of the file at the end.
  const FileIdentity through_link{target.st_dev, target.st_ino, true};
  EXPECT_EQ((*result)[0].identity, through_link);
  EXPECT_EQ((*result)[2].identity, through_link);
  EXPECT_EQ((*result)[3].identity, (FileIdentity{target.st_dev, target.st_ino, false}));
}

TEST_F(WalkerTest, SkipsLinksThatLeaveTheRepositoryWithAWarning) {
  tree_.write("outside/secret.py", "password\n");
  tree_.write("repo/ok.py", "x");
  tree_.symlink(tree_.at("outside/secret.py"), "repo/abs.py");
  // A relative link is resolved from its own directory, repo/sub, so it takes two steps up to
  // leave the repository.
  tree_.symlink("../../outside/secret.py", "repo/sub/rel.py");
  tree_.symlink("../outside", "repo/outdir.py");
  // The link's direct target, abs.py, lies inside the repository; it is the end of the chain that
  // lies outside. Looking at the first step alone would let it through.
  tree_.symlink("abs.py", "repo/chain.py");
  tree_.symlink(tree_.at("outside/secret.py"), "repo/noext");      // no language: no warning
  tree_.symlink(tree_.at("outside/secret.py"), "repo/skipped.py");  // excluded first: no warning
  Config config;
  config.exclude = {"skipped.py"};
  StderrCapture err;
  auto result = walk_repo(repo(), config);
  const std::string warnings = err.text();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(paths_of(*result), std::vector<std::string>{"ok.py"});
  // One line for each link that the selection kept and whose target is outside. The warning gives
  // the link's own relative path, not where it leads.
  EXPECT_EQ(lines_of(warnings), (std::multiset<std::string>{
                       "Warning: skipping entry: abs.py: symbolic link points outside the repository",
                       "Warning: skipping entry: chain.py: symbolic link points outside the repository",
                       "Warning: skipping entry: outdir.py: symbolic link points outside the repository",
                       "Warning: skipping entry: sub/rel.py: symbolic link points outside the repository",
                   }));
}

TEST_F(WalkerTest, SkipsAKeptEntryWhoseMetadataCannotBeReadWithAWarning) {
  tree_.write("repo/a.py", "x");
  tree_.symlink("nowhere.py", "repo/gone.py");
  // The link names itself, so following it fails with the system's error for too many links and
  // not with "not found".
  tree_.symlink("loop.py", "repo/sub/loop.py");
  tree_.symlink("loop.py", "repo/excluded/loop.py");  // filtered out before the metadata read: no warning
  Config config;
  config.exclude = {"excluded"};
  StderrCapture err;
  auto result = walk_repo(repo(), config);
  const std::string warnings = err.text();
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(paths_of(*result), std::vector<std::string>{"a.py"});
  // The reasons are the system's own texts for the error numbers, so they are worded as the
  // platform words them.
  EXPECT_EQ(lines_of(warnings), (std::multiset<std::string>{
                                    "Warning: skipping entry: gone.py: No such file or directory",
                                    "Warning: skipping entry: sub/loop.py: Too many levels of symbolic links",
                                }));
}

TEST_F(WalkerTest, WarnsAboutWhatPermissionsHide) {
  tree_.write("repo/a.py", "x");
  tree_.write("repo/locked/b.py", "x");       // cannot be listed
  tree_.write("repo/unsearchable/c.py", "x");  // listed, but its entries' metadata cannot be read
  tree_.write("repo/unreadable.py", "x\n");    // its metadata can be read: listed
  ::chmod(tree_.path().c_str(), 0755);
  ::chmod(tree_.at("repo/locked").c_str(), 0);
  ::chmod(tree_.at("repo/unsearchable").c_str(), 0644);
  ::chmod(tree_.at("repo/unreadable.py").c_str(), 0);
  // The result goes back as one string, with listed paths and warnings together and a failed walk
  // spelled out as text. This lets run_unprivileged hand it over whole and the checks run
  // afterwards in the test itself.
  const auto walk = [&] {
    StderrCapture err;
    auto result = walk_repo(repo(), Config{});
    std::string out = result.ok() ? "" : "error: " + result.error().message();
    for (const FileEntry& entry : result.ok() ? *result : std::vector<FileEntry>{}) {
      out += entry.path + "\n";
    }
    return out + err.text();
  };
  // Permission bits do not hold back the superuser, so the walk has to run as an ordinary user to
  // meet the refusals.
  const std::optional<std::string> seen = test_tree::run_unprivileged(walk);
  if (!seen) GTEST_SKIP() << "running as root, and the child could not become an unprivileged user";
  // The two warnings come from different places: opening "locked" fails and names its path on
  // disk, whereas "unsearchable" can be listed without its execute bit, and the refusal comes when
  // the metadata of c.py is asked for, which names the relative path.
  EXPECT_EQ(lines_of(*seen), (std::multiset<std::string>{
                                 "a.py",
                                 "unreadable.py",
                                 "Warning: skipping entry: " + repo() + "/locked: Permission denied",
                                 "Warning: skipping entry: unsearchable/c.py: Permission denied",
                             }));

  // Only the root failing fails the walk; a root that cannot be listed gives a
  // warning and no files.
  ::chmod(repo().c_str(), 0);
  // The whole text is compared, so this also shows that nothing was listed and that the walk did
  // not return an error. The checks on the root still pass, because they need permission on the
  // directories above it and not on the root itself.
  EXPECT_EQ(test_tree::run_unprivileged(walk), "Warning: skipping entry: " + repo() + ": Permission denied\n");
  ::chmod(repo().c_str(), 0755);
}

TEST_F(WalkerTest, LeavesOutFilesLargerThanTheSizeLimit) {
  tree_.write("repo/small.py", "x\n");
  // A file of exactly the limit is kept, since the test is for a size greater than max_file_size;
  // 101 bytes is the smallest size left out.
  tree_.write("repo/exact.py", std::string(100, 'x'));
  tree_.write("repo/over.py", std::string(101, 'x'));
  tree_.symlink("over.py", "repo/link.py");  // the target's size counts
  // The limit applies to regular files alone, so the pipe is listed whatever size its metadata
  // gives.
  ASSERT_EQ(::mkfifo(tree_.at("repo/pipe.py").c_str(), 0644), 0);
  Config config;
  config.max_file_size = 100;
  StderrCapture err;
  auto result = walk_repo(repo(), config);
  const std::string warnings = err.text();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(paths_of(*result), (std::vector<std::string>{"exact.py", "pipe.py", "small.py"}));
  EXPECT_EQ(lines_of(warnings), (std::multiset<std::string>{
                                    "Warning: skipping entry: link.py: file of 101 bytes exceeds max_file_size (100)",
                                    "Warning: skipping entry: over.py: file of 101 bytes exceeds max_file_size (100)",
                                }));

  config.max_file_size = 0;  // no limit
  EXPECT_EQ(paths_of(*walk_repo(repo(), config)),
            (std::vector<std::string>{"exact.py", "link.py", "over.py", "pipe.py", "small.py"}));

  // The default is 32 MiB (sparse files: nothing is written or read).
  tree_.write("repo/big/at.js", "");
  tree_.write("repo/big/above.js", "");
  ASSERT_EQ(::truncate(tree_.at("repo/big/at.js").c_str(), 32 << 20), 0);
  // One byte above the limit: 32 << 20 is 33554432, so this file has 33554433 bytes, the two
  // numbers in the expected warning.
  ASSERT_EQ(::truncate(tree_.at("repo/big/above.js").c_str(), (32 << 20) + 1), 0);
  StderrCapture err2;
  // Walking from "big" keeps the small and oversized files of the first part out of this result
  // and its warnings.
  result = walk_repo(repo() + "/big", Config{});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(paths_of(*result), std::vector<std::string>{"at.js"});
  EXPECT_EQ(err2.text(), "Warning: skipping entry: above.js: file of 33554433 bytes exceeds max_file_size (33554432)\n");
}

TEST_F(WalkerTest, NeverOpensAFifo) {
  ASSERT_EQ(::mkfifo(tree_.at("repo/pipe.py").c_str(), 0644), 0);
  // A link to the pipe takes the other route through consider_file, where the target is looked up
  // by resolve_link. That must not wait for a writer either.
  tree_.symlink("pipe.py", "repo/to-pipe.py");
  tree_.write("repo/a.py", "x\n");
  auto result = walk_repo(repo(), Config{});  // would block forever on open or read
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(paths_of(*result), (std::vector<std::string>{"a.py", "pipe.py", "to-pipe.py"}));
}

TEST_F(WalkerTest, WalksDeepTrees) {
  // Deep enough that lower directories are reached by their whole path.
  std::string dir = "repo";
  // A hundred levels go past kMaxOpenDepth (64). From there on walk_directory closes a directory
  // once it is listed and opens it again by path for each child it keeps, so both ways of reaching
  // a child are used.
  for (int i = 0; i < 100; ++i) {
    dir += "/d";
    if (i % 30 == 0) tree_.write(dir + "/at" + std::to_string(i) + ".py", "x\n");
  }
  tree_.write(dir + "/bottom.py", "x\ny\n");
  // Nothing is dropped by this: it sits in the deepest directory, which holds no at*.py, and rules
  // do not reach upwards.
  tree_.write(dir + "/.gitignore", "at*.py\n");
  tree_.symlink("bottom.py", dir + "/link.py");
  auto result = walk_repo(repo(), Config{});
  ASSERT_TRUE(result.ok());
  // Files are written at i = 0, 30, 60 and 90, which makes four; bottom.py and link.py in the
  // deepest directory make six.
  ASSERT_EQ(result->size(), 6u);
  // At each level "at" sorts before "d", so the four at files come first, then bottom.py and then
  // link.py. Taking off five characters removes "repo/", which is not part of a relative path.
  EXPECT_EQ(result->back().path, dir.substr(5) + "/link.py");
  EXPECT_EQ(result->back().size_bytes, 4u);  // the target's
  EXPECT_EQ((*result)[4].raw_path, tree_.at(dir + "/bottom.py"));
}

TEST_F(WalkerTest, KeepsTheRawPathOfNamesThatAreNotUtf8) {
  tree_.write("repo/bad\xFF.py", "one\ntwo\n");
  // Neither byte is valid in UTF-8, so both names turn into the same text. The contents differ in
  // length so that the two entries can still be told apart.
  tree_.write("repo/bad\xFE.py", "x");
  tree_.write("repo/good.py", "x");
  auto result = walk_repo(repo(), Config{});
  ASSERT_TRUE(result.ok());
  // EF BF BD is U+FFFD in UTF-8. Two entries with equal paths are both kept: a path does not have
  // to be unique in the result.
  ASSERT_EQ(paths_of(*result), (std::vector<std::string>{"bad\xEF\xBF\xBD.py", "bad\xEF\xBF\xBD.py", "good.py"}));
  // Equal texts come back in the order of their raw bytes, whatever the listing order.
  EXPECT_EQ((*result)[0].raw_path, repo() + "/bad\xFE.py");
  EXPECT_EQ((*result)[1].raw_path, repo() + "/bad\xFF.py");
  EXPECT_EQ((*result)[1].size_bytes, 8u);
  // The path with replaced bytes names no file on disk, so opening by raw_path is what proves that
  // the original bytes were kept.
  const int fd = ::open((*result)[1].raw_path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
}

TEST_F(WalkerTest, SurvivesHostileIgnoreFiles) {
  std::string binary;
  // Since 7919 is odd, multiplying by it modulo 256 reaches each byte value once in every 256
  // steps. The 4096 bytes thus hold all values 16 times, NUL and newline among them.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
  tree_.mkdir("repo/.git");
  // The readable rule stands after the noise, so a reader that gave up at the first odd byte would
  // leave a.go in the list.
  tree_.write("repo/.gitignore", binary + "\n*.go\n");
  tree_.write("repo/a.go", "x");
  tree_.write("repo/b.py", "x");
  // A sparse file above the size limit: warned about and not read.
  tree_.write("repo/sub/.ignore", "");
  ASSERT_EQ(::truncate(tree_.at("repo/sub/.ignore").c_str(), (101 << 20)), 0);
  tree_.write("repo/sub/c.py", "x");
  StderrCapture err;
  auto result = walk_repo(repo(), Config{});
  const std::string warnings = err.text();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(paths_of(*result), (std::vector<std::string>{"b.py", "sub/c.py"}));
  // The text is compared whole: the oversized file gives this one line and the noisy .gitignore
  // gives none. The rest of "sub" is still walked, as c.py above shows.
  EXPECT_EQ(warnings, "Warning: skipping entry: " + repo() +
                          "/sub/.ignore: ignore file larger than 100 MiB, not read\n");
}

TEST_F(WalkerTest, FollowsAGitPointerOnlyToARealGitDirectory) {
  // A ".git" file or link, which an unpacked archive may hold, is followed to
  // an info/exclude only where git would find a repository: HEAD, and
  // "objects" and "refs" in the directory that "commondir" names (else in the
  // same one).
  const auto git_dir = [&](const std::string& dir, std::vector<std::string> parts) {
    // Each directory made here gets the same exclude line, whether or not it passes for a git
    // directory. Whether secret.py is listed then tells directly if the pointer was followed.
    tree_.write(dir + "/info/exclude", "secret.py\n");
    for (const std::string& part : parts) {
      if (part == "HEAD") {
        tree_.write(dir + "/HEAD", "ref: refs/heads/main\n");
      } else if (part.rfind("commondir=", 0) == 0) {
        // "commondir=" is ten characters long, so the rest is the path to write into the file.
        tree_.write(dir + "/commondir", part.substr(10) + "\n");
      } else {
        tree_.mkdir(dir + "/" + part);
      }
    }
  };
  git_dir("real", {"HEAD", "objects", "refs"});
  git_dir("bare", {});
  git_dir("no-head", {"objects", "refs"});
  git_dir("no-objects", {"HEAD", "refs"});
  git_dir("no-refs", {"HEAD", "objects"});
  git_dir("worktree", {"HEAD", "commondir=../real"});
  // This directory has all the parts itself, yet it must be refused: once commondir is present,
  // "objects" and "refs" are looked for in the directory it names, and "bare" has neither.
  git_dir("worktree-of-bare", {"HEAD", "objects", "refs", "commondir=../bare"});
  git_dir("worktree-linked-commondir", {"HEAD"});
  tree_.write("commondir-text", "../real\n");
  // Read through the link, the file would name "real" and the directory would pass. The case below
  // expects it to be refused.
  tree_.symlink("../commondir-text", "worktree-linked-commondir/commondir");
  tree_.write("pointer-text", "gitdir: ../real\n");
  tree_.write("repo/secret.py", "x");

  const struct {
    std::string pointer;  // the ".git" file's text, or after "-> " the ".git" link's target
    bool rules_read;
  } cases[] = {
      {"gitdir: ../real\n", true},
      {"gitdir: " + tree_.at("real") + "\n", true},
      {"gitdir: ../worktree\n", true},
      {"-> ../real", true},
      {"gitdir: ../bare\n", false},
      {"gitdir: ../no-head\n", false},
      {"gitdir: ../no-objects\n", false},
      {"gitdir: ../no-refs\n", false},
      {"gitdir: ../worktree-of-bare\n", false},
      {"gitdir: ../worktree-linked-commondir\n", false},
      {"gitdir: ../missing\n", false},
      {"-> ../bare", false},
      {"-> ../pointer-text", false},  // a ".git" file is not read through a link
  };
  for (const auto& c : cases) {
    ::unlink(tree_.at("repo/.git").c_str());
    // Dropping the three characters of "-> " leaves the link's target, which is relative to the
    // repo directory that holds .git. The entry of the previous case is removed first, since one
    // case may need a link where the last one had a file.
    if (c.pointer.rfind("-> ", 0) == 0) {
      tree_.symlink(c.pointer.substr(3), "repo/.git");
    } else {
      tree_.write("repo/.git", c.pointer);
    }
    // An empty list means that the exclude line was read and secret.py dropped.
    EXPECT_EQ(walk_paths(repo()), c.rules_read ? std::vector<std::string>{} : std::vector<std::string>{"secret.py"})
        << c.pointer;
  }
}

TEST(MatchesAnyGlobTest, MatchesThePathRelativeToTheRoot) {
  using V = std::vector<std::string>;
  // Roots are compared by whole components. "repo" and "rep" differ, so the path stays "repo/a.rs"
  // and "o/a.rs" does not match it. For "repo/./src/a.rs" the slash, the dot and the next slash
  // are trimmed in turn, leaving "src/a.rs". A path outside the root is matched whole, as
  // "other/a.rs" shows. The invalid byte becomes one U+FFFD, which "?" matches as a single
  // character.
  const struct {
    const char* path;
    const char* root;
    V globs;
    bool expected;
  } cases[] = {
      {"./repo/src/a.rs", "./repo", {"src/*"}, true},
      {"repo/src/a.rs", "repo/", {"src/a.rs"}, true},
      {"repo/./src/a.rs", "repo", {"src/a.rs"}, true},
      {"/abs/repo/x/y.go", "/abs/repo", {"**/y.go"}, true},
      {"repo/a.rs", "repo", {"./a.rs"}, false},
      {"repo/a.rs", "rep", {"o/a.rs"}, false},  // whole components only
      {"other/a.rs", "repo", {"other/a.rs"}, true},
      {"repo/a.rs", "repo", {"[", "a**", "a.rs"}, true},
      {"repo/a.rs", "repo", {}, false},
      {"repo/bad\xFF.py", "repo", {"bad?.py"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_any_glob(c.path, c.root, c.globs), c.expected) << c.path << " under " << c.root;
  }
}

// ---------------------------------------------------------------------------
// Checked against git itself.

bool is_listed_by_walker(const std::string& path) {
  // Restates the walk's name rules without calling the walk, so that the comparison with git does
  // not lean on the code being tested.
  if (!detect_language(path)) return false;
  std::size_t start = 0;
  // Each round looks at the first character of one component. For "sub/.h.py" the second round
  // starts at index 4, finds the dot and refuses the path.
  while (start < path.size()) {
    if (path[start] == '.') return false;  // a hidden component
    const std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// What git lists as untracked and not ignored under `dir`, restricted to what
// the walker can list at all; nested repositories are asked themselves.
std::set<std::string> git_untracked(const std::string& dir, const std::string& prefix = "") {
  // With -z git ends each name with a NUL and does not quote it, so names with spaces or bytes
  // beyond ASCII come through unchanged.
  const std::string out = test_tree::run_in(dir, "git ls-files --others --exclude-standard -z");
  std::set<std::string> files;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\0', start);
    const std::string path = out.substr(start, end - start);
    start = end + 1;
    // Git names an untracked nested repository as a directory with a trailing slash and does not
    // look inside. The slash is cut off for the directory to run in but kept in the prefix:
    // "nested/" leads to a run in dir/nested, whose "ok.py" becomes "nested/ok.py".
    if (!path.empty() && path.back() == '/') {
      const auto inner = git_untracked(dir + "/" + path.substr(0, path.size() - 1), prefix + path);
      files.insert(inner.begin(), inner.end());
    } else if (is_listed_by_walker(path)) {
      files.insert(prefix + path);
    }
  }
  return files;
}

TEST_F(WalkerTest, AgreesWithGitOnARealTree) {
  // The patterns cover the finer points of the format: an escaped "#", trailing spaces, a
  // character class, "**" at the start, middle and end, and a line ending in CR LF. "!ign/keep.py"
  // comes after "ign/" and has no effect, because a file cannot be brought back when its directory
  // is left out.
  const std::pair<const char*, const char*> ignore_files[] = {
      {".gitignore",
       "# generated code\n"
       "*.gen.py\n"
       "!keep.gen.py\n"
       "/anchored.py\n"
       "build/\n"
       "docs/**/draft_*.py\n"
       "\\#hash.py\n"
       "spaced.py   \n"
       "[abc]_class.py\n"
       "q?.py\n"
       "**/deep/*.rs\n"
       "logs/**\n"
       "a/**/b.go\n"
       "ign/\n"
       "!ign/keep.py\n"
       "src/*.rs\n"
       "*.tmp.js\r\n"},
      {"sub/.gitignore", "!x.gen.py\n*.ts\n!important.ts\n/local.rb\n"},
      {"sub/deeper/.gitignore", "!two.ts\n"},
      {"nested/.gitignore", "inner.py\n"},
      {"home/global-ignore", "global_*.rb\n"},
      {"home/.gitconfig", "[core]\n  excludesfile = ~/global-ignore\n"},
  };
  const char* files[] = {
      "a.gen.py", "keep.gen.py", "sub/x.gen.py", "sub/y.gen.py", "anchored.py", "sub/anchored.py",
      "build/out.js", "sub/build/out.js", "docs/a/b/draft_1.py", "docs/draft_2.py", "docs/final.py",
      "#hash.py", "spaced.py", "a_class.py", "d_class.py", "q1.py", "q12.py", "x/deep/m.rs", "deep/n.rs",
      "deep/sub/o.rs", "logs/today.go", "a/b.go", "a/x/y/b.go", "a/c.go", "ign/keep.py", "ign/other.py",
      "src/lib.rs", "src/inner/mod.rs", "sub/src/lib.rs", "x.tmp.js", "sub/one.ts", "sub/important.ts",
      "sub/deeper/two.ts", "sub/deeper/three.ts", "sub/local.rb", "local.rb", "sub/deeper/local.rb",
      "global_x.rb", "sub/global_y.rb", "excluded_by_info.py", "sub/excluded_by_info.py", "plain.py",
      ".hidden/h.py", "sub/.h.py", "nested/inner.py", "nested/a.gen.py", "nested/ok.py",
      "nested/global_z.rb", "nested/excluded_by_info.py", "weird name.py", "caf\xC3\xA9.go", "dir.py/in.py",
      "README.md", "Makefile",
  };
  for (const auto& [name, text] : ignore_files) {
    // Names under "home/" go beside the repository, where the git configuration is looked for; the
    // others go inside it.
    tree_.write(std::string(name).rfind("home/", 0) == 0 ? name : "repo/" + std::string(name), text);
  }
  for (const char* name : files) tree_.write(std::string("repo/") + name, "x\n");
  test_tree::run_in(repo(), "git init -q .");
  // With its own .git this directory is a separate repository: the outer .gitignore and
  // info/exclude stop at its border, while the user's global file still applies inside.
  test_tree::run_in(repo() + "/nested", "git init -q .");
  // Written after git init, which may set up a file of its own at this place.
  tree_.write("repo/.git/info/exclude", "excluded_by_info.py\n");

  const std::set<std::string> expected = git_untracked(repo());
  const auto listed = walk_paths(repo());
  // Compared as sets, because the expected side is gathered from several git runs and has no order
  // to match.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  // The tree exercises the rules: most names are dropped, a few brought back.
  EXPECT_TRUE(expected.count("keep.gen.py") && expected.count("sub/x.gen.py") && expected.count("nested/a.gen.py"));
  // One name of each kind that must stay out: a negation below an ignored directory, the nested
  // repository's own rule, and the user's global file.
  EXPECT_FALSE(expected.count("ign/keep.py") || expected.count("nested/inner.py") || expected.count("global_x.rb"));
  // The fixed number guards the comparison itself, which would also hold if git and the walk both
  // listed nothing.
  EXPECT_EQ(expected.size(), 21u) << ::testing::PrintToString(expected);

  // ".ignore" files are not git's: where they speak, they win, inside a work
  // tree or not.
  tree_.write("repo/.ignore", "plain.py\n");
  tree_.write("repo/sub/.ignore", "!y.gen.py\n");
  // Git does not know these files, so the expectation is git's answer changed by hand: one name
  // taken out, and one put back that the root's *.gen.py had dropped.
  std::set<std::string> with_ignore = expected;
  with_ignore.erase("plain.py");
  with_ignore.insert("sub/y.gen.py");
  const auto listed_with_ignore = walk_paths(repo());
  EXPECT_EQ(std::set<std::string>(listed_with_ignore.begin(), listed_with_ignore.end()), with_ignore);
}

TEST_F(WalkerTest, ReadsNoIgnoreFileOfTheRepositoryThroughALink) {
  // Were any of these links followed, a file anywhere on the machine would
  // decide, line by line, which files are listed.
  tree_.write("outside/rules", "*.py\n*.go\n");
  tree_.write("outside/info/exclude", "*.py\n*.go\n");
  tree_.write("repo/.rules-inside", "*.py\n*.go\n");
  for (const char* name : {"a.py", "sub/b.py", "in/c.go", "ex/d.py"}) tree_.write(std::string("repo/") + name, "x");
  test_tree::run_in(repo(), "git init -q .");
  tree_.symlink(tree_.at("outside/rules"), ".ignore");  // above the root
  tree_.symlink("../outside/rules", "repo/.gitignore");
  tree_.symlink("../../outside/rules", "repo/sub/.ignore");
  tree_.symlink("../.rules-inside", "repo/in/.gitignore");  // a link is not followed even inside
  ::unlink(tree_.at("repo/.git/info/exclude").c_str());
  // The real file is unlinked just before, since a link cannot be made where a file already
  // stands.
  tree_.symlink(tree_.at("outside/rules"), "repo/.git/info/exclude");
  const std::string link_skipped = ": symbolic link not followed";
  // Starting from "sub" the walk never enters "in", so its .gitignore gives no warning and four
  // remain. The files above the root are still looked at and named by their paths on disk.
  const struct {
    std::string root;
    std::vector<std::string> expected;
    std::multiset<std::string> warnings;
  } cases[] = {
      {repo(),
       {"a.py", "ex/d.py", "in/c.go", "sub/b.py"},
       {"Warning: skipping entry: " + tree_.at(".ignore") + link_skipped,
        "Warning: skipping entry: " + repo() + "/.gitignore" + link_skipped,
        "Warning: skipping entry: " + repo() + "/.git/info/exclude" + link_skipped,
        "Warning: skipping entry: " + repo() + "/sub/.ignore" + link_skipped,
        "Warning: skipping entry: " + repo() + "/in/.gitignore" + link_skipped}},
      // From below, the work tree's files above the root are read no differently.
      {repo() + "/sub",
       {"b.py"},
       {"Warning: skipping entry: " + tree_.at(".ignore") + link_skipped,
        "Warning: skipping entry: " + repo() + "/.gitignore" + link_skipped,
        "Warning: skipping entry: " + repo() + "/.git/info/exclude" + link_skipped,
        "Warning: skipping entry: " + repo() + "/sub/.ignore" + link_skipped}},
  };
  for (const auto& c : cases) {
    StderrCapture err;
    const auto listed = walk_paths(c.root);
    const std::string warnings = err.text();
    // Both halves matter: the files must be listed as if the links were not there, and each link
    // must be reported exactly once.
    EXPECT_EQ(listed, c.expected) << c.root;
    EXPECT_EQ(lines_of(warnings), c.warnings) << c.root;
  }

  // Git reads no ".gitignore" through a link either (".ignore" is not git's);
  // it does follow a linked info/exclude, which the walk does not.
  ::unlink(tree_.at("repo/.git/info/exclude").c_str());
  // An empty regular file takes the link's place. Git would follow the link and drop all four
  // files, which would hide the agreement on .gitignore that is being checked.
  tree_.write("repo/.git/info/exclude", "");
  EXPECT_EQ(git_untracked(repo()), (std::set<std::string>{"a.py", "ex/d.py", "in/c.go", "sub/b.py"}));

  // A linked "info" directory leads out just the same.
  ::unlink(tree_.at("repo/.git/info/exclude").c_str());
  ::rmdir(tree_.at("repo/.git/info").c_str());
  // Here exclude is an ordinary file and the link is the directory above it, so looking at the
  // last component alone would not notice. The warning names the same path as before.
  tree_.symlink(tree_.at("outside/info"), "repo/.git/info");
  StderrCapture err;
  EXPECT_EQ(walk_paths(repo() + "/ex"), std::vector<std::string>{"d.py"});
  EXPECT_EQ(lines_of(err.text()), (std::multiset<std::string>{
                                      "Warning: skipping entry: " + tree_.at(".ignore") + link_skipped,
                                      "Warning: skipping entry: " + repo() + "/.gitignore" + link_skipped,
                                      "Warning: skipping entry: " + repo() + "/.git/info/exclude" + link_skipped,
                                  }));
}

TEST_F(WalkerTest, FollowsTheUsersOwnExcludesFileThroughALinkAsGitDoes) {
  tree_.write("outside/global", "*.rb\n");
  // This file belongs to the user's configuration and not to the repository, so the refusal of
  // links tested above does not extend to it.
  tree_.symlink("../outside/global", "home/global-link");
  tree_.write("home/.gitconfig", "[core]\n\texcludesFile = ~/global-link\n");
  tree_.write("repo/a.rb", "x");
  tree_.write("repo/b.py", "x");
  test_tree::run_in(repo(), "git init -q .");
  EXPECT_EQ(git_untracked(repo()), std::set<std::string>{"b.py"});
  StderrCapture err;
  EXPECT_EQ(walk_paths(repo()), std::vector<std::string>{"b.py"});
  // Following the link is normal here and must not give a warning.
  EXPECT_EQ(err.text(), "");
}

TEST_F(WalkerTest, ALinkedWorkTreeKeepsItsSharedRules) {
  tree_.write("home/global-ignore", "*.rb\n");
  tree_.write("home/.gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n");
  tree_.write("main/a.py", "x");
  // A work tree can be added only once there is a commit, and the name and address for it are
  // given on the command line so that no configured user is needed.
  test_tree::run_in(tree_.at("main"), "git init -q . && git add a.py && "
                                      "git -c user.name=t -c user.email=t@t commit -q -m init && "
                                      "git worktree add -q ../wt 2>/dev/null");
  // The rules are written to the main repository alone. The linked work tree has just a .git file,
  // so the walk must find them through that pointer.
  tree_.write("main/.git/info/exclude", "excluded_*.py\n");
  for (const char* name : {"kept.py", "excluded_x.py", "x.rb", "sub/excluded_y.py", "sub/kept.go"}) {
    tree_.write(std::string("wt/") + name, "x");
  }
  const std::string wt = tree_.at("wt");
  // The second root lies below the .git file, so the pointer has to be found above the walk's root
  // as well.
  for (const std::string& root : {wt, wt + "/sub"}) {
    std::set<std::string> expected = git_untracked(root);
    if (root == wt) expected.insert("a.py");  // tracked: git does not list it as untracked
    const auto listed = walk_paths(root);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected) << root;
  }
  // A literal list backs up the comparison with git and shows that the shared exclude line and the
  // global *.rb both took effect.
  EXPECT_EQ(walk_paths(wt), (std::vector<std::string>{"a.py", "kept.py", "sub/kept.go"}));
}


// walk_paths keeps exactly what the whole walk lists, of the paths it is given.
TEST_F(WalkerTest, APathListKeepsWhatTheWalkWouldList) {
  tree_.mkdir("repo/.git/info");
  tree_.write("repo/.git/info/exclude", "*.java\n!keep.java\n");
  tree_.write("home/global-ignore", "*.rb\n/top.go\n");
  tree_.write("home/.gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n");
  tree_.write("repo/.gitignore", "*.py\n!keep.rb\nbuild/\n");
  tree_.write("repo/sub/.gitignore", "!keep.py\n");
  tree_.write("repo/sub/.ignore", "!also.py\nhidden_by_ignore.rs\n");
  tree_.write("repo/sub/deeper/.gitignore", "!hidden_by_ignore.rs\n");
  tree_.write("repo/nested/.gitignore", "inner.rs\n");
  tree_.write("repo/real/target.rs", "x");
  tree_.write("outside.rs", "x");
  // Besides the files written below, the list names things a whole walk never lists: missing
  // files, a directory, a path through a linked directory and a link that leaves the repository.
  // It must also name each file the walk can list, or the comparison of the two results would
  // fail.
  std::vector<std::string> candidates = {"missing.rs", "sub/missing/a.rs", "real", "linkdir/target.rs",
                                         "link.rs", "out.rs", "real/target.rs"};
  for (const char* name : {"a.py", "sub/keep.py", "sub/also.py", "sub/other.py", "x.java", "keep.java", "x.rb",
                           "keep.rb", "top.go", "sub/top.go", "sub/hidden_by_ignore.rs",
                           "sub/deeper/hidden_by_ignore.rs", "plain.rs", "build/keep.rs", "sub/build/a.rs",
                           ".hidden/a.rs", "sub/.b.rs", "vendor/v.go", "src/vendor/w.go", "src/x.go",
                           "src/y.txt", "nested/inner.rs", "nested/ok.rs", "nested/deep/inner.rs"}) {
    tree_.write(std::string("repo/") + name, "x");
    candidates.push_back(name);
  }
  // Makes "nested" a repository of its own, so a path list has to switch rule sets on the way down
  // just as the walk does.
  tree_.mkdir("repo/nested/.git");
  tree_.symlink("real", "repo/linkdir");
  tree_.symlink("real/target.rs", "repo/link.rs");
  tree_.symlink(tree_.at("outside.rs"), "repo/out.rs");

  const auto paths = [](const Result<std::vector<FileEntry>>& result) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
    return result.ok() ? paths_of(*result) : std::vector<std::string>{};
  };
  const struct {
    std::vector<std::string> include;
    // The four rows cover no globs, an include alone, an exclude that prunes a directory by name,
    // and both together. The exclude "nested" keeps a directory from being entered on the way to a
    // path.
    std::vector<std::string> exclude;
  } configs[] = {{{}, {}}, {{"sub/**"}, {}}, {{}, {"vendor"}}, {{"*.rs", "*.go"}, {"sub/deeper/**", "nested"}}};
  for (const auto& [include, exclude] : configs) {
    Config config;
    config.include = include;
    config.exclude = exclude;
    StderrCapture capture;
    const std::vector<std::string> walked = paths(walk_repo(repo(), config));
    const std::vector<std::string> given = paths(walker::walk_paths(repo(), config, candidates));
    const std::string warnings = capture.text();
    EXPECT_EQ(given, walked) << ::testing::PrintToString(include) << ::testing::PrintToString(exclude);
    // Only what is not there is worth a word: ignored, hidden and linked paths are left out silently.
    EXPECT_TRUE(warnings.find("missing.rs: No such file or directory") != std::string::npos) << warnings;
    // The warning gives the full path that was asked for, although it is the directory
    // "sub/missing" that is not there. It appears under each configuration, since a path is looked
    // up on disk before the globs are asked.
    EXPECT_TRUE(warnings.find("sub/missing/a.rs: No such file or directory") != std::string::npos) << warnings;
  }
  // The walk found something to agree on.
  EXPECT_EQ(paths(walk_repo(repo(), Config{})),
            (std::vector<std::string>{"keep.java", "keep.rb", "link.rs", "nested/ok.rs",
                                      "plain.rs", "real/target.rs", "src/vendor/w.go", "src/x.go", "sub/also.py",
                                      "sub/keep.py", "sub/top.go", "vendor/v.go"}));
  // Each path once, in the walk's order, whatever the order given.
  EXPECT_EQ(paths(walker::walk_paths(repo(), Config{}, {"src/x.go", "plain.rs", "src/x.go", "keep.rb"})),
            (std::vector<std::string>{"keep.rb", "plain.rs", "src/x.go"}));
  // An empty list is a valid request for nothing and does not stand for the whole tree.
  EXPECT_EQ(paths(walker::walk_paths(repo(), Config{}, {})), std::vector<std::string>{});
}

TEST_F(WalkerTest, APathListRefusesPathsThatLeaveThePlainForm) {
  tree_.write("repo/a.py", "x");
  // The last string is built with an explicit length because it holds a NUL, which would otherwise
  // end it after "a". "a.py/" and the empty string are refused because splitting them at slashes
  // leaves an empty component.
  for (const std::string& bad : std::vector<std::string>{"../a.py", "/a.py", "./a.py", "sub/../a.py", "a//b.py", "", "a.py/",
                                 std::string("a\0.py", 5)}) {
    // A well-formed path comes first to show that one bad path fails the whole call and no partial
    // list is returned.
    auto result = walker::walk_paths(repo(), Config{}, {"a.py", bad});
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().message().rfind("not a path relative to the repository: ", 0), 0u);
  }
  auto missing_root = walker::walk_paths(tree_.at("nowhere"), Config{}, {"a.py"});
  ASSERT_FALSE(missing_root.ok());
  // The message is the one walk_repo gives, since both functions check the root in prepare_walk.
  EXPECT_EQ(missing_root.error().message(), "Repository path does not exist or is not a directory: " + tree_.at("nowhere"));
}

}  // namespace
}  // namespace morvex::core::walker
