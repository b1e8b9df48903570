#include "core/analyser.h"

#include "core/results/aggregator.h"
#include "core/chunk/chunker.h"
#include "core/outputs/outputs.h"
#include "core/walk/walker.h"

namespace morvex::core {

Result<std::vector<CodeChunk>> CoreAnalyser::scan(std::string_view repo_path) const {
  // Nothing downstream reads the walk's line counts, and the chunker reads every
  // file whole anyway: skipping the count reads each file once per scan.
  Result<std::vector<walker::FileEntry>> files =
      walker::walk_repo(repo_path, config_, walker::WalkOptions{.count_lines = false});
  if (!files.ok()) return files.error();
  return chunker::chunk_files(*files, config_, repo_path);
}

std::vector<batch_builder::BatchRequest> CoreAnalyser::build_requests(const std::vector<CodeChunk>& chunks) const {
  return batch_builder::build_requests(chunks, config_);
}

std::string CoreAnalyser::build_requests_json(const std::vector<CodeChunk>& chunks) const {
  return batch_builder::build_requests_json(chunks, config_);
}

Result<std::vector<AnalysisResult>> CoreAnalyser::aggregate_results(std::string_view results_jsonl,
                                                                    const std::vector<CodeChunk>& chunks) const {
  return aggregator::aggregate(results_jsonl, chunks);
}

Result<std::string> CoreAnalyser::render_output(const std::vector<AnalysisResult>& results,
                                                std::string_view format) const {
  return outputs::render(results, format);
}

}  // namespace morvex::core
