#include "core/base/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/test_tree.h"

namespace morvex::core {
namespace {

using test_tree::TempTree;

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

TEST(FileBytes, ReadsWholeFilesOfEverySize) {
  TempTree tree;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3} << 20}) {
    const std::string text = pattern(size);
    tree.write("f", text);
    Result<FileBytes> file = FileBytes::read(tree.at("f"));
    ASSERT_TRUE(file.ok()) << file.error().message();
    EXPECT_EQ(file->bytes(), text) << size;
  }
}

TEST(FileBytes, TheBytesStayWhenTheFileIsTruncatedOrRewritten) {
  TempTree tree;
  const std::string text = pattern(std::size_t{1} << 20);
  tree.write("results.jsonl", text);
  Result<FileBytes> file = FileBytes::read(tree.at("results.jsonl"));
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(::truncate(tree.at("results.jsonl").c_str(), 0), 0);
  EXPECT_EQ(file->bytes(), text);
  tree.write("results.jsonl", "other");
  EXPECT_EQ(file->bytes(), text);
}

TEST(FileBytes, ReadsWhatASizeDoesNotTell) {
  // A proc file says it is empty.
  Result<FileBytes> status = FileBytes::read("/proc/self/status");
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_NE(status->bytes().find("Name:"), std::string_view::npos);

  // A pipe gives more than the first buffer holds, and ends when its writer closes it.
  TempTree tree;
  const std::string fifo = tree.at("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = pattern(std::size_t{1} << 20);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (std::size_t done = 0; fd >= 0 && done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  });
  Result<FileBytes> piped = FileBytes::read(fifo);
  writer.join();
  ASSERT_TRUE(piped.ok()) << piped.error().message();
  EXPECT_EQ(piped->bytes(), text);
}

TEST(FileBytes, FailsWithTheSystemsText) {
  TempTree tree;
  tree.mkdir("dir");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {{tree.at("missing"), "No such file or directory"}, {tree.at("dir"), "Is a directory"}};
  for (const auto& c : cases) {
    Result<FileBytes> file = FileBytes::read(c.path);
    ASSERT_FALSE(file.ok()) << c.path;
    EXPECT_EQ(file.error().message(), c.message);
  }
}

}  // namespace
}  // namespace morvex::core
