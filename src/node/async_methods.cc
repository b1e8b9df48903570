// scanAsync, buildRequestsAsync, aggregateResultsAsync and renderOutputAsync:
// the four stages as Promise methods, and aggregateWithManifestAsync and
// renderReportAsync beside them, and planRequestsAsync. Each work runs the same core calls as
// its synchronous twin off the JavaScript thread and fails with the same
// prefix and message; complete() converts the result as the twin does.
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyser_object.h"
#include "async_call.h"
#include "manifest_stages.h"
#include "core/base/records.h"
#include "methods.h"
#include "napi_frame.h"
#include "report_options.h"
#include "request_set_object.h"
#include "scan_objects.h"
#include "stages.h"

namespace morvex::node {
namespace {

using core::AnalysisResult;
using core::CodeChunk;
using core::CoreAnalyser;
using core::Result;

// The common part of the four works: the analyser and the string arguments,
// the failure of the stage that failed, and the text that most of them return.
class StageWork : public AsyncWork {
 public:
  StageWork() = default;
  explicit StageWork(MethodCall& call) : core_(&call.analyser->core) {
    args_[0] = std::move(call.args[0]);
    args_[1] = std::move(call.args[1]);
  }

  void execute(core::Progress& progress) final {
    try {
      run(progress);
    } catch (const std::exception& e) {
      // Memory exhausted on a worker becomes the stage's failure, not the end of the process.
      failure_.emplace(Failure{first_prefix(), core::Error(core::exception_message(e))});
    }
  }

  bool succeeded() const final { return !failure_; }
  std::string_view conversion_stage() const override { return text_prefix(); }

  napi_value complete(napi_env env) override {
    if (failure_) {
      throw_failure(env, failure_->prefix, failure_->error);
      return nullptr;
    }
    return make_string(env, text_prefix(), std::move(text_));
  }

 protected:
  virtual void run(core::Progress& progress) = 0;
  virtual std::string_view first_prefix() const { return kScanFailed; }
  // The prefix of a failure to hand the text over as a JavaScript string.
  virtual std::string_view text_prefix() const { return kSerialisationFailed; }

  // The value, or records the failure under `prefix` and gives nothing.
  template <typename T>
  std::optional<T> take(Result<T> result, std::string_view prefix) {
    if (result.ok()) return std::move(result).value();
    failure_.emplace(Failure{prefix, result.error()});
    return std::nullopt;
  }

  const CoreAnalyser* core_ = nullptr;  // kept alive by the call's reference to its instance
  TextArg args_[2];
  std::optional<Failure> failure_;
  std::string text_;
};

// The workers leave each file's chunk contents in its text; once the scan is
// done, the objects are made from the texts on the JavaScript thread in slices.
class ScanWork final : public StageWork {
 public:
  using StageWork::StageWork;

  bool convert(napi_env env, std::int64_t until_ns) override { return failure_ || objects_.make(env, until_ns); }
  std::string_view conversion_stage() const override { return kScanFailed; }

  napi_value complete(napi_env env) override {
    if (failure_) return StageWork::complete(env);
    napi_value array = objects_.finish(env);
    // The texts no string holds are freed: give the pages back, off this thread.
    release_free_memory_in_pool(env);
    return array;
  }

 private:
  void run(core::Progress& progress) override {
    const auto keep = [&](core::chunker::ChunkStream::FileChunks& file) {
      objects_.add(std::move(file));
      return true;
    };
    take(core_->scan_by_file(args_[0], keep, &progress), kScanFailed);
  }

  ScanObjects objects_;
};

class BuildRequestsWork final : public StageWork {
 public:
  using StageWork::StageWork;

 private:
  void run(core::Progress& progress) override {
    std::optional<std::vector<CodeChunk>> chunks = take(core_->scan_for_requests(args_[0], &progress), kScanFailed);
    if (!chunks) return;
    // The request writer cannot fail; only a cancelled call stops it.
    if (auto json = take(core_->build_requests_json(*chunks, &progress), kScanFailed)) text_ = std::move(*json);
  }
};

class AggregateResultsWork final : public StageWork {
 public:
  using StageWork::StageWork;

 private:
  void run(core::Progress& progress) override {
    std::optional<std::vector<CodeChunk>> chunks = take(core_->scan_for_results(args_[0], &progress), kScanFailed);
    if (!chunks) return;
    if (auto json = take(core_->aggregate_results_json(args_[1], *chunks, &progress), kAggregationFailed)) {
      text_ = std::move(*json);
    }
  }
};

class RenderOutputWork final : public StageWork {
 public:
  using StageWork::StageWork;

 private:
  std::string_view first_prefix() const override { return kRenderFailed; }
  std::string_view text_prefix() const override { return kRenderFailed; }

  void run(core::Progress& progress) override {
    // The results view the argument's text, which the work holds to its end.
    std::optional<core::ResultViews> results = take(core::result_views_from_json(args_[0]), kInvalidResults);
    if (!results) return;
    if (auto text = take(core_->render_views(results->results, args_[1], &progress), kRenderFailed)) {
      text_ = std::move(*text);
    }
  }
};

// The manifest methods: their steps fail with whole messages, prefixes included.
class AggregateWithManifestWork final : public StageWork {
 public:
  explicit AggregateWithManifestWork(ManifestJoin join) : StageWork(), join_(std::move(join)) {}

 private:
  void run(core::Progress& progress) override {
    if (auto json = take(join_with_manifest(join_, &progress), "")) text_ = std::move(*json);
  }
  std::string_view first_prefix() const override { return kAggregationFailed; }

  ManifestJoin join_;
};

class RenderReportWork final : public StageWork {
 public:
  RenderReportWork(MethodCall& call, core::outputs::ReportOptions options)
      : StageWork(call), options_(std::move(options)) {}

 private:
  void run(core::Progress& progress) override {
    if (auto text = take(render_report_text(*core_, args_[0], args_[1], options_, &progress), "")) {
      text_ = std::move(*text);
    }
  }
  std::string_view first_prefix() const override { return kRenderFailed; }
  std::string_view text_prefix() const override { return kRenderFailed; }

  core::outputs::ReportOptions options_;
};

// The report's options sit in the same object as the call's own (onProgress, signal).
std::unique_ptr<AsyncWork> make_render_report(napi_env env, napi_callback_info info, napi_value& receiver) {
  MethodCall call;
  if (!enter_method(env, info, 2, call)) return nullptr;
  core::outputs::ReportOptions options;
  if (!read_report_options_at(env, info, 2, options)) return nullptr;
  receiver = call.receiver;
  return std::make_unique<RenderReportWork>(call, std::move(options));
}

// The requests planned into batches; the RequestSet is made on the JavaScript
// thread from the finished plan.
class PlanRequestsWork final : public StageWork {
 public:
  PlanRequestsWork(MethodCall& call, core::request_set::Limits limits, std::optional<ReuseTexts> reuse,
                   std::optional<core::ChangeScope> change)
      : StageWork(call), limits_(limits), reuse_(std::move(reuse)), change_(std::move(change)) {}

  napi_value complete(napi_env env) override {
    if (failure_) return StageWork::complete(env);
    return make_request_set(env, std::move(*planned_));
  }

 private:
  void run(core::Progress& progress) override {
    if (auto planned = take(plan_scan(*core_, args_[0], limits_, reuse_, &progress, change_), "")) {
      planned_.emplace(std::move(*planned));
    }
  }

  core::request_set::Limits limits_;
  std::optional<ReuseTexts> reuse_;
  std::optional<core::ChangeScope> change_;
  std::optional<core::PlannedScan> planned_;
};

std::unique_ptr<AsyncWork> make_plan_requests(napi_env env, napi_callback_info info, napi_value& receiver) {
  PlanArguments args;
  if (!read_plan_arguments(env, info, args)) return nullptr;
  receiver = args.call.receiver;
  return std::make_unique<PlanRequestsWork>(args.call, args.limits, std::move(args.reuse),
                                            std::move(args.change));
}

// The same join, resolving with the JSON as bytes and its counts.
class AggregateWithManifestBytesWork final : public StageWork {
 public:
  explicit AggregateWithManifestBytesWork(ManifestJoin join) : StageWork(), join_(std::move(join)) {}

  napi_value complete(napi_env env) override {
    if (failure_) return StageWork::complete(env);
    return joined_bytes(env, std::move(text_), counts_);
  }

 private:
  void run(core::Progress& progress) override {
    if (auto json = take(join_with_manifest(join_, &progress, &counts_), "")) text_ = std::move(*json);
  }
  std::string_view first_prefix() const override { return kAggregationFailed; }

  ManifestJoin join_;
  core::manifest::JoinCounts counts_;
};

std::unique_ptr<AsyncWork> make_manifest_join_bytes(napi_env env, napi_callback_info info, napi_value& receiver) {
  ManifestJoin join;
  if (!read_manifest_join(env, info, join)) return nullptr;
  receiver = join.receiver;
  return std::make_unique<AggregateWithManifestBytesWork>(std::move(join));
}

std::unique_ptr<AsyncWork> make_manifest_join(napi_env env, napi_callback_info info, napi_value& receiver) {
  ManifestJoin join;
  if (!read_manifest_join(env, info, join)) return nullptr;
  receiver = join.receiver;
  return std::make_unique<AggregateWithManifestWork>(std::move(join));
}

}  // namespace

napi_value aggregate_with_manifest_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 3, make_manifest_join);
}

napi_value aggregate_with_manifest_bytes_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 3, make_manifest_join_bytes);
}

napi_value render_report_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 2, make_render_report);
}

napi_value plan_requests_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 2, make_plan_requests);
}

napi_value scan_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 1, make_method_work<ScanWork, 1>);
}

napi_value build_requests_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 1, make_method_work<BuildRequestsWork, 1>);
}

napi_value aggregate_results_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 2, make_method_work<AggregateResultsWork, 2>);
}

napi_value render_output_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 2, make_method_work<RenderOutputWork, 2>);
}

}  // namespace morvex::node
