// Re-runs that send only what changed: which chunks of a new scan can take
// over the analysis of a previous run instead of being sent again. A chunk can
// when a chunk of the old manifest has the same file path, name, chunk type and
// content digest and its result in the previous run succeeded; errored,
// canceled, expired and missing results are sent again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/config.h"
#include "core/base/error.h"
#include "core/base/records.h"
#include "core/base/reuse_source.h"
#include "core/results/manifest.h"

namespace morvex::core::manifest {

class ReusePlan final : public ReuseSource {
 public:
  // Fails when the old manifest was made with another model, token limit or
  // analysis mode than `config` (its analyses answer other requests), or when
  // `previous` holds a result whose custom id the old manifest lacks (results
  // of another run; results already marked "unknown:" are passed over).
  static Result<ReusePlan> make(const Manifest& old_manifest, const std::vector<AnalysisResult>& previous,
                                const Config& config);

  // The old custom id whose analysis stands for a chunk with these facts, or
  // none. Each old chunk stands for one new chunk at most: chunks with equal
  // facts take the old ones in scan order.
  std::optional<std::string> take(std::string_view file_path, const std::optional<std::string>& name, ChunkType type,
                                  std::string_view content_sha256) override;

  // Old chunks that can still be taken.
  std::size_t available() const override { return available_; }

  Rerun why_sent(std::string_view file_path, const std::optional<std::string>& name, ChunkType type,
                 std::string_view content_sha256) const override;

 private:
  struct Candidates {
    std::vector<std::string> custom_ids;  // in old manifest order
    std::size_t next = 0;
  };
  std::unordered_map<std::string, Candidates> by_facts_;
  // The old chunks that cannot be reused, by their four facts: Failed or Unanswered.
  std::unordered_map<std::string, Rerun> not_reusable_;
  // Every old chunk's place: its facts but the content digest.
  std::unordered_set<std::string> places_;
  std::size_t available_ = 0;
};

}  // namespace morvex::core::manifest
