// Helpers for the C++ tests that need files: a directory tree in a fresh
// temporary folder, removed with everything in it when the object goes; a way
// to run git there with a configuration of the test's own (never the user's);
// a capture of standard error; and a run without privileges.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvex::core::test_tree {

class TempTree {
 public:
  TempTree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvex-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    char* resolved = ::realpath(pattern.c_str(), nullptr);
    path_ = resolved;
    std::free(resolved);
  }
  ~TempTree() {
    // Depth first, not following links; directories made unreadable by a test
    // are opened up again first.
    ::nftw(
        path_.c_str(),
        [](const char* p, const struct stat* st, int flag, struct FTW*) {
          if (flag == FTW_DP || flag == FTW_D || flag == FTW_DNR) {
            ::chmod(p, 0700);
            ::rmdir(p);
          } else {
            ::unlink(p);
          }
          (void)st;
          return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }
  std::string at(std::string_view rel) const { return rel.empty() ? path_ : path_ + "/" + std::string(rel); }

  // Writes a file, making its parent directories.
  void write(std::string_view rel, std::string_view content) const {
    make_parents(rel);
    FILE* f = std::fopen(at(rel).c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + at(rel));
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  void mkdir(std::string_view rel) const {
    make_parents(rel);
    ::mkdir(at(rel).c_str(), 0755);
  }
  void symlink(std::string_view target, std::string_view rel) const {
    make_parents(rel);
    if (::symlink(std::string(target).c_str(), at(rel).c_str()) != 0) throw std::runtime_error("symlink failed");
  }

 private:
  void make_parents(std::string_view rel) const {
    for (std::size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', slash + 1)) {
      ::mkdir(at(rel.substr(0, slash)).c_str(), 0755);
    }
  }

  std::string path_;
};

// Points git, and the walker's search for the global excludes file, at `home`
// instead of the user's own configuration, so that a test sees the same rules
// on every machine.
inline void isolate_git_config(const std::string& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_INDEX_FILE",
                           "GIT_CEILING_DIRECTORIES", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"}) {
    ::unsetenv(name);
  }
}

// Runs `command` through the shell in `dir` with `input` on its standard
// input; returns its standard output, or throws when its exit status is above
// `max_status`.
inline std::string run_in(const std::string& dir, const std::string& command, const std::string& input = "",
                          int max_status = 0) {
  const std::string in_path = dir + "/../.morvex-stdin";
  {
    FILE* f = std::fopen(in_path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + in_path);
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  const std::string full = "cd '" + dir + "' && " + command + " < '" + in_path + "'";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  ::unlink(in_path.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) > max_status) throw std::runtime_error("command failed: " + command + "\n" + out);
  return out;
}

// Captures what the process writes to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Restores standard error and returns what was written to it.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  FILE* file_ = nullptr;
};

// Runs `body` as a user without privileges and gives back what it returned.
// Permissions do not bind the superuser, so as root `body` runs in a forked
// child that first becomes `nobody` (uid and gid 65534); its result comes back
// through a pipe. None when the child could not drop its privileges. Files the
// child must reach need permissions for others.
inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const std::string out = body();
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(4);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace morvex::core::test_tree
