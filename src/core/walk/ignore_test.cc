#include "core/walk/ignore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/test_tree.h"

namespace morvex::core::ignore {
namespace {

using test_tree::TempTree;

constexpr Match kNone = Match::None;
constexpr Match kIgnore = Match::Ignore;
constexpr Match kWhite = Match::Whitelist;

struct Case {
  const char* file;  // the ignore file's text
  const char* path;  // relative to the file's directory
  bool is_dir;
  Match expected;
};

TEST(IgnorePatternTest, FollowsTheGitignoreFormat) {
  const Case cases[] = {
      // Without a slash: the last component, at any depth.
      {"*.o", "a.o", false, kIgnore},
      {"*.o", "dir/sub/a.o", false, kIgnore},
      {"cache", "x/cache", true, kIgnore},
      // A leading or middle slash anchors to the file's directory.
      {"/a.o", "a.o", false, kIgnore},
      {"/a.o", "dir/a.o", false, kNone},
      {"dir/a.o", "dir/a.o", false, kIgnore},
      {"dir/a.o", "x/dir/a.o", false, kNone},
      // "*", "?" and classes never match "/".
      {"doc/*.txt", "doc/a.txt", false, kIgnore},
      {"doc/*.txt", "doc/x/a.txt", false, kNone},
      {"d/a?b", "d/a/b", false, kNone},
      {"d/a[/]b", "d/a/b", false, kNone},
      // A trailing slash: directories only.
      {"build/", "build", true, kIgnore},
      {"build/", "build", false, kNone},
      {"build/", "src/build", true, kIgnore},
      // "**" in its three positions, and as a plain star elsewhere.
      {"**/foo", "foo", false, kIgnore},
      {"**/foo", "a/b/foo", false, kIgnore},
      {"**/foo/bar", "foo/bar", false, kIgnore},
      {"**/foo/bar", "x/foo/bar", false, kIgnore},
      {"abc/**", "abc/x/y", false, kIgnore},
      {"abc/**", "abc", true, kNone},
      {"a/**/b", "a/b", false, kIgnore},
      {"a/**/b", "a/x/y/b", false, kIgnore},
      {"a/**/b", "ab", false, kNone},
      {"a**b", "axxb", false, kIgnore},
      {"x/a**b", "x/a/b", false, kNone},
      // Classes.
      {"[a-c]x", "bx", false, kIgnore},
      {"[a-c]x", "dx", false, kNone},
      {"[!a-c]x", "dx", false, kIgnore},
      {"[^a-c]x", "ax", false, kNone},
      {"[[:digit:]]x", "7x", false, kIgnore},
      {"[]]", "]", false, kIgnore},
      {"[\\]]", "]", false, kIgnore},
      // Negation, and the last matching line decides.
      {"*.py\n!keep.py", "keep.py", false, kWhite},
      {"*.py\n!keep.py", "other.py", false, kIgnore},
      {"!keep.py\n*.py", "keep.py", false, kIgnore},
      // Escapes, comments, blank lines and trailing spaces.
      {"\\!bang", "!bang", false, kIgnore},
      {"\\#hash", "#hash", false, kIgnore},
      {"#hash", "#hash", false, kNone},
      {"\n\n   \n", "x", false, kNone},
      {"trail   ", "trail", false, kIgnore},
      {"trail\\ ", "trail ", false, kIgnore},
      {"trail\\ ", "trail", false, kNone},
      {"\\*", "*", false, kIgnore},
      {"\\*", "x", false, kNone},
      // Line ends and a byte order mark.
      {"a.py\r\nb.py\r\n", "a.py", false, kIgnore},
      {"a.py\r\nb.py\r\n", "b.py", false, kIgnore},
      {"\xEF\xBB\xBF" "a.py", "a.py", false, kIgnore},
      // Lines that can never match are dropped; the rest still count.
      {"[abc\nz.py", "[abc", false, kNone},
      {"[abc\nz.py", "z.py", false, kIgnore},
      {"foo\\", "foo\\", false, kNone},
      {"foo\\", "foo", false, kNone},
      {"/", "x", true, kNone},
      {"!", "x", false, kNone},
      // Case-sensitive, and bytes of any value.
      {"*.PY", "a.py", false, kNone},
      {"\xFF\xFE*", "\xFF\xFE.py", false, kIgnore},
  };
  for (const Case& c : cases) {
    const PatternList list = PatternList::parse(c.file);
    EXPECT_EQ(list.matched(c.path, c.is_dir), c.expected) << "file \"" << c.file << "\" path " << c.path;
  }
}

TEST(IgnorePatternTest, AGlobNamesItsFaultAndIsNeverACommentNorANegation) {
  const std::pair<const char*, const char*> cases[] = {
      {"[abc", "unclosed character class"},
      {"src/[!", "unclosed character class"},
      {"foo\\", "trailing backslash"},
      {"[[:nope:]]", "unknown character class [:nope:]"},
  };
  for (const auto& [line, fault] : cases) {
    PatternList list;
    const Status status = list.add_glob(line);
    ASSERT_FALSE(status.ok()) << line;
    EXPECT_EQ(status.error().message(), fault);
  }
  PatternList list;
  EXPECT_TRUE(list.add_glob("!vendor").ok());
  EXPECT_TRUE(list.add_glob("#notes").ok());
  EXPECT_TRUE(list.add_glob("").ok());
  EXPECT_TRUE(list.add_glob("   ").ok());
  EXPECT_EQ(list.matched("a/vendor", true), kNone);
  EXPECT_EQ(list.matched("a/!vendor", true), kIgnore);
  EXPECT_EQ(list.matched("#notes", false), kIgnore);
  EXPECT_EQ(list.matched("a/x", false), kNone);  // blank globs added nothing
}

TEST(IgnorePatternTest, HugeAndHostilePatternsStayFast) {
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "*a";
  line += "b";
  const PatternList list = PatternList::parse(line + "\n" + std::string(100000, '[') + "\n");
  EXPECT_EQ(list.matched(std::string(3000, 'a'), false), kNone);
}

// Every pattern against every path (files and directories that exist on
// disk), compared with what `git check-ignore` answers for the same pattern in
// a ".gitignore" at the top of a repository.
TEST(IgnorePatternTest, AgreesWithGitCheckIgnore) {
  TempTree tree;
  test_tree::isolate_git_config(tree.at("home"));
  const std::string repo = tree.at("repo");
  const std::vector<std::string> files = {
      "foo", "foo.py", "a/foo", "a/b/foo", "a/foo.py", "a/b/c", "a/x/y/b", "ab", "axxb", "doc/a.txt",
      "doc/x/a.txt", "abc/x/y", "abc/z", "#hash", "!bang", "trail ", "bx", "dx", "1x", "sp ace", "]",
      "a]b", "x.o", "dir/x.o", "[abc", "b-c", "\xC3\xA9.py", "CAPS.PY", "*", "x/build/y"};
  const std::vector<std::string> dirs = {"build", "x/build", "abc", "abc/x", "a", "a/b", "doc", "x"};
  for (const auto& f : files) tree.write("repo/" + f, "");
  for (const auto& d : dirs) tree.mkdir("repo/" + d);
  test_tree::run_in(repo, "git init -q .");

  const std::vector<std::string> patterns = {
      "foo", "/foo", "foo/", "a/foo", "*.py", "/*.py", "a/*.py", "**/foo", "**/b/foo", "a/**", "a/**/foo",
      "a/**/b", "abc/**", "a**b", "a*b", "doc/*.txt", "doc/**/*.txt", "?x", "[a-c]x", "[!a-c]x",
      "[[:digit:]]x", "[]]", "a[]]b", "\\#hash", "#hash", "\\!bang", "!foo", "trail\\ ", "trail ", "sp ace",
      "build/", "build", "*/build", "**", "*", "abc/*", "a/b/", "x/", "[abc", "foo\\", "b*", "*o", "a/b",
      "**/a/b", "\\[abc", "b[-]c", "[a-]x", "\xC3\xA9.*", "*.PY", "\\*", "***/foo", "a/***", "x/**/y",
      "abc/**/", "/abc/x/", "[[:alpha:]]x", "[[:bogus:]]x", "[[:alpha:]x", "a/b/*",
  };
  std::vector<std::string> all = files;
  all.insert(all.end(), dirs.begin(), dirs.end());
  std::string input;
  for (const auto& p : all) input += p + '\0';

  std::string mismatches;
  for (const std::string& pattern : patterns) {
    tree.write("repo/.gitignore", pattern + "\n");
    const std::string out = test_tree::run_in(repo, "git check-ignore --no-index -v -n -z --stdin", input,
                                                 /*max_status=*/1);  // 1: nothing ignored
    // -z -v -n: source, line, pattern, path, each ended by NUL.
    std::vector<std::string> fields;
    for (std::size_t start = 0; start < out.size();) {
      const std::size_t end = out.find('\0', start);
      fields.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    ASSERT_EQ(fields.size(), all.size() * 4) << pattern;
    const PatternList list = PatternList::parse(pattern + "\n");
    for (std::size_t i = 0; i < fields.size(); i += 4) {
      const std::string& git_pattern = fields[i + 2];
      const std::string& path = fields[i + 3];
      const Match git = git_pattern.empty() ? kNone : git_pattern[0] == '!' ? kWhite : kIgnore;
      const bool is_dir = std::find(dirs.begin(), dirs.end(), path) != dirs.end();
      // git also answers for paths below an ignored directory, which a walk
      // never reaches: the first ignored ancestor speaks for them.
      Match ours = kNone;
      for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (list.matched(path.substr(0, slash), true) == kIgnore) {
          ours = kIgnore;
          break;
        }
      }
      if (ours == kNone) ours = list.matched(path, is_dir);
      if (ours != git) {
        mismatches += "pattern \"" + pattern + "\" path \"" + path + "\": git " +
                      std::to_string(static_cast<int>(git)) + ", ours " + std::to_string(static_cast<int>(ours)) +
                      "\n";
      }
    }
  }
  EXPECT_EQ(mismatches, "");
}

}  // namespace
}  // namespace morvex::core::ignore
