#include "report_options.h"

#include <cmath>
#include <string>

#include "napi_frame.h"

namespace morvex::node {
namespace {

napi_valuetype type_of(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (value != nullptr) napi_typeof(env, value, &type);
  return type;
}

bool fail(napi_env env, napi_status expected, const std::string& member, std::string_view wanted, napi_value value) {
  throw_error(env, status_name(expected),
              "options." + member + " must be " + std::string(wanted) + ", not `" + describe_value(env, value) + "`");
  return false;
}

bool read_text(napi_env env, napi_value value, std::string& out) {
  std::size_t size = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &size) != napi_ok) return false;
  out.resize(size);
  return napi_get_value_string_utf8(env, value, out.data(), size + 1, &size) == napi_ok;
}

}  // namespace

bool read_report_options(napi_env env, napi_value value, core::outputs::ReportOptions& out) {
  const napi_valuetype type = type_of(env, value);
  if (type == napi_undefined || type == napi_null) return true;
  if (type != napi_object) {
    throw_error(env, status_name(napi_object_expected),
                "The options must be an object, not `" + describe_value(env, value) + "`");
    return false;
  }
  const auto member = [&](const char* name, napi_value& got) {
    return napi_get_named_property(env, value, name, &got) == napi_ok;
  };
  napi_value got = nullptr;
  if (!member("minSeverity", got)) return false;
  if (const napi_valuetype t = type_of(env, got); t != napi_undefined && t != napi_null) {
    std::string name;
    if (t != napi_string || !read_text(env, got, name) || !core::severity_named(name)) {
      return fail(env, napi_invalid_arg, "minSeverity", "one of \"none\", \"info\", \"low\", \"medium\", \"high\", \"critical\"", got);
    }
    out.min_severity = core::severity_named(name);
  }
  if (!member("all", got)) return false;
  if (const napi_valuetype t = type_of(env, got); t != napi_undefined && t != napi_null) {
    if (t != napi_boolean || napi_get_value_bool(env, got, &out.all) != napi_ok) {
      return fail(env, napi_boolean_expected, "all", "a boolean", got);
    }
  }
  for (const auto& [name, target] : {std::pair{"uriBase", &out.uri_base}, std::pair{"analysisMode", &out.analysis_mode}}) {
    if (!member(name, got)) return false;
    const napi_valuetype t = type_of(env, got);
    if (t == napi_undefined || t == napi_null) continue;
    if (t != napi_string || !read_text(env, got, *target)) return fail(env, napi_string_expected, name, "a string", got);
  }
  if (!member("maxResults", got)) return false;
  if (const napi_valuetype t = type_of(env, got); t != napi_undefined && t != napi_null) {
    double number = 0;
    if (t != napi_number || napi_get_value_double(env, got, &number) != napi_ok || !(number >= 1) ||
        number != std::floor(number)) {
      return fail(env, napi_number_expected, "maxResults", "a whole number of at least 1", got);
    }
    out.max_results = number >= 1e15 ? SIZE_MAX : static_cast<std::size_t>(number);
  }
  return true;
}

bool read_report_options_at(napi_env env, napi_callback_info info, std::size_t index,
                            core::outputs::ReportOptions& out) {
  constexpr std::size_t kMax = 4;
  std::size_t argc = kMax;
  napi_value args[kMax] = {};
  if (index >= kMax || napi_get_cb_info(env, info, &argc, args, nullptr, nullptr) != napi_ok) return false;
  return read_report_options(env, index < argc ? args[index] : nullptr, out);
}

}  // namespace morvex::node
