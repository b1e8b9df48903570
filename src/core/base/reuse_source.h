// What planning requests asks of a previous run: the old custom id whose
// analysis can stand for a chunk with given facts. results/reuse.h's ReusePlan
// answers from an old manifest and its results; the planner sees only this, so
// that requests/ does not depend on results/.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/records.h"

namespace morvex::core {

class ReuseSource {
 public:
  // The old custom id whose analysis stands for a chunk with these facts, or
  // none. Each old chunk stands for one new chunk at most.
  virtual std::optional<std::string> take(std::string_view file_path, const std::optional<std::string>& name,
                                          ChunkType type, std::string_view content_sha256) = 0;

  // Old chunks that can still be taken.
  virtual std::size_t available() const = 0;

 protected:
  ~ReuseSource() = default;
};

}  // namespace morvex::core
