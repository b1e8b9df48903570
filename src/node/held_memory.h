// How much memory the native values behind the module's objects hold, as the
// engine is told of it (external_memory.h): estimates from the heap blocks of
// their strings and lists, for the collector to weigh a dropped object by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/analyser.h"
#include "core/base/records.h"

namespace morvex::node {

// The chunks, the requests' plan and their kept messages, the batches, the
// walked files and the secrets' places of a planned scan.
std::int64_t held_bytes(const core::PlannedScan& planned);

// A join of files (openManifestJoin): the texts of the manifest and the
// results (mapped, their pages resident once read), the manifest's index,
// the previous results read, and the joined text of the results' second half,
// which a thread of its own makes ahead of the pieces.
std::int64_t held_bytes(std::size_t manifest_bytes, std::size_t results_bytes,
                        const std::optional<std::vector<core::AnalysisResult>>& previous);

}  // namespace morvex::node
