// The chunking of many files on a pool, handed to the calling thread file by
// file as the workers finish them, so that the caller can make something of the
// first files' chunks while the pool still cuts the rest. Files are handed out
// largest first; each comes back with its place in the input, and chunk_files
// (chunker.h) is the same work gathered back into input order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/config.h"
#include "core/base/progress.h"
#include "core/base/records.h"
#include "core/chunk/chunker.h"
#include "core/base/thread_pool.h"
#include "core/secrets/chunk_secrets.h"
#include "core/walk/walker.h"

namespace morvex::core::chunker {

class ChunkStream {
 public:
  // How the chunks come back: each holding its content, or with their
  // contents left in their file's text (as chunk_file_in_text gives them).
  enum class Contents : std::uint8_t { Owned, InText };

  // The chunks of one file, the file's place in the input and its path. With
  // Contents::InText, also the file's text and where each chunk's content sits
  // in it (chunker::TextChunks), the chunks' contents and file paths left empty.
  // With Contents::InText, a large file may come back in parts, in order,
  // while its tree is still walked: each but the last is `continued`.
  struct FileChunks {
    std::size_t file = 0;
    std::string path;
    std::vector<CodeChunk> chunks;
    TextRef text;
    std::vector<TextRange> contents;
    // More of the file's chunks follow.
    bool continued = false;
    // On the last part of a file that failed after earlier parts came back:
    // the chunks of those are to be dropped.
    bool drop_earlier = false;
  };

  // Starts chunking every file of `files` on `pool`, as chunk_files does (the
  // same warnings, progress and cancelling); with `check_secrets`, each file's
  // text is also checked for secrets. `files`, `config` and `root` must outlive
  // the stream.
  ChunkStream(const std::vector<walker::FileEntry>& files, const Config& config, std::string_view root,
              thread_pool::ThreadPool& pool, Progress* progress = nullptr, bool check_secrets = false,
              Contents contents = Contents::Owned);
  // Stops and waits for the files being cut.
  ~ChunkStream();

  ChunkStream(const ChunkStream&) = delete;
  ChunkStream& operator=(const ChunkStream&) = delete;

  // The next file done, in the order the workers finish them, waiting for one
  // when none is ready; none once every file has been handed back. A file that
  // gives no chunks (it failed, was skipped, or the call was cancelled) comes
  // back too, with none. Parts of a file (FileChunks::continued) come before
  // its end, as soon as they are cut.
  std::optional<FileChunks> next();

  // No further file starts; those being cut still come back.
  void stop() { stopped_.store(true, std::memory_order_relaxed); }

  // Once next() has given none: gives the workers' free memory back to the
  // system, and fills what is asked for: the secrets found, in input order, with
  // where they sit in the chunks joined in input order (check_secrets only),
  // and what became of each file.
  void finish(secrets::ScanSecrets* secrets = nullptr, std::vector<FileOutcome>* outcomes = nullptr);

 private:
  void chunk_one(std::size_t k);
  // Queues one part of a file that is still being cut.
  void hand_over_part(std::size_t file, TextChunks&& part);
  // Whether next() should stop waiting; called with mutex_ held.
  bool worth_waking() const;

  const std::vector<walker::FileEntry>& files_;
  const Config& config_;
  const std::string_view root_;
  Progress* const progress_;
  const Contents contents_;
  std::vector<std::size_t> order_;  // the files, largest first
  std::vector<FileSecrets> secrets_;  // per file, with check_secrets
  std::vector<FileOutcome> outcomes_;  // per file
  std::vector<std::size_t> counts_;  // chunks per file
  std::atomic<bool> stopped_{false};

  // Each file's chunks, from the moment its worker is done until next() hands them back.
  std::vector<TextChunks> chunks_;
  // Per file, the chunks of the parts handed back before it was done. Its
  // parts are handed over one at a time, on whichever worker walked them; the
  // file's own worker reads the sum once its walk is over.
  std::vector<std::size_t> in_parts_;

  std::mutex mutex_;
  std::condition_variable ready_cv_;
  std::vector<std::size_t> finished_;  // files in the order they were done; guarded by mutex_
  std::size_t handed_back_ = 0;        // how many of them next() gave; guarded by mutex_
  // Parts of files still being cut, in the order they came; guarded by mutex_.
  // next() gives them first, so that a file's parts come before its end.
  std::deque<std::pair<std::size_t, TextChunks>> parts_;

  const std::function<void(std::size_t)> task_;
  // Last, so that it is waited for before any member it uses goes.
  std::optional<thread_pool::ThreadPool::Run> run_;
};

}  // namespace morvex::core::chunker
