// What planning requests asks of a previous run: the old custom id whose
// analysis can stand for a chunk with given facts. results/reuse.h's ReusePlan
// answers from an old manifest and its results; the planner sees only this, so
// that requests/ does not depend on results/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/records.h"

namespace morvex::core {

// Why a re-run sends a chunk that no old analysis stands for: the old run had
// no chunk at its place (file path, name and chunk type), had one whose content
// differs, had the same chunk but its result did not succeed (or was empty),
// or had the same chunk and no result for it at all.
enum class Rerun : std::uint8_t { None, New, Changed, Failed, Unanswered };

// "new", "changed", "failed", "unanswered"; empty for None.
inline std::string_view json_name(Rerun reason) {
  switch (reason) {
    case Rerun::None: return "";
    case Rerun::New: return "new";
    case Rerun::Changed: return "changed";
    case Rerun::Failed: return "failed";
    case Rerun::Unanswered: return "unanswered";
  }
  return "";
}

class ReuseSource {
 public:
  // The old custom id whose analysis stands for a chunk with these facts, or
  // none. Each old chunk stands for one new chunk at most.
  virtual std::optional<std::string> take(std::string_view file_path, const std::optional<std::string>& name,
                                          ChunkType type, std::string_view content_sha256) = 0;

  // Old chunks that can still be taken.
  virtual std::size_t available() const = 0;

  // Why a chunk with these facts that take() gave nothing for is sent again.
  virtual Rerun why_sent(std::string_view file_path, const std::optional<std::string>& name, ChunkType type,
                         std::string_view content_sha256) const = 0;

 protected:
  ~ReuseSource() = default;
};

}  // namespace morvex::core
