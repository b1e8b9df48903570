#include "napi_frame.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "core/base/byte_scan.h"
#include "core/base/utf8.h"

namespace morvex::node {
namespace {

// Whether every byte is below 0x80. Such a text is the same in UTF-8 and in
// Latin-1, and the engine copies Latin-1 into a one-byte string without
// decoding it.
bool is_ascii(std::string_view text) {
  namespace bs = core::byte_scan;
  const char* p = text.data();
  const char* end = p + text.size();
  while (end - p >= 32) {
    const std::uint64_t any = bs::load_word(p) | bs::load_word(p + 8) | bs::load_word(p + 16) | bs::load_word(p + 24);
    if (bs::has_high_byte(any)) return false;
    p += 32;
  }
  for (; p < end; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

constexpr std::array<const char*, 23> kStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};

const char* type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    case napi_bigint: return "BigInt";
  }
  return "Unknown";
}

// Reads any string value; false when it is not one.
bool string_of(napi_env env, napi_value value, std::string& out) {
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return false;
  out.resize(length);
  return napi_get_value_string_utf8(env, value, out.data(), length + 1, &length) == napi_ok;
}

bool json_text(napi_env env, napi_value value, std::string& out) {
  napi_value global, json, stringify, result;
  if (napi_get_global(env, &global) != napi_ok ||
      napi_get_named_property(env, global, "JSON", &json) != napi_ok ||
      napi_get_named_property(env, json, "stringify", &stringify) != napi_ok ||
      napi_call_function(env, json, stringify, 1, &value, &result) != napi_ok) {
    return false;
  }
  return string_of(env, result, out);
}

}  // namespace

const char* status_name(napi_status status) {
  const auto index = static_cast<std::size_t>(status);
  return index < kStatusNames.size() ? kStatusNames[index] : "Unknown";
}

void throw_error(napi_env env, std::string_view code, std::string_view message) {
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (pending) {
    napi_value exception;
    napi_get_and_clear_last_exception(env, &exception);
    napi_throw(env, exception);
    return;
  }
  napi_value code_value, message_value, error;
  if (napi_create_string_utf8(env, code.data(), code.size(), &code_value) != napi_ok ||
      napi_create_string_utf8(env, message.data(), message.size(), &message_value) != napi_ok ||
      napi_create_error(env, code_value, message_value, &error) != napi_ok) {
    // A message too long for the engine still becomes an error the caller sees.
    napi_throw_error(env, std::string(code).c_str(), "error message too long to be shown");
    return;
  }
  napi_throw(env, error);
}

bool read_call(napi_env env, napi_callback_info info, std::size_t declared, CallFrame& frame) {
  std::size_t argc = declared;
  const napi_status status = napi_get_cb_info(env, info, &argc, frame.args, &frame.receiver, nullptr);
  if (status != napi_ok) {
    throw_error(env, status_name(status), "Failed to initialize napi function call.");
    return false;
  }
  // Node-API fills arguments the caller left out with undefined.
  return true;
}

std::string describe_value(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) return "Unknown";
  std::string text;
  switch (type) {
    case napi_object:
      if (json_text(env, value, text)) return "Object " + text;
      return "Object";
    case napi_function: {
      napi_value name;
      std::string function_name;
      if (napi_get_named_property(env, value, "name", &name) != napi_ok || !string_of(env, name, function_name)) {
        function_name.clear();
      }
      if (function_name.empty()) function_name = "anonymous";
      return "function " + function_name + "(..) ";
    }
    case napi_number:
    case napi_bigint:
    case napi_boolean: {
      napi_value coerced;
      if (napi_coerce_to_string(env, value, &coerced) == napi_ok && string_of(env, coerced, text)) {
        return std::string(type_name(type)) + " " + text;
      }
      return type_name(type);
    }
    default: return type_name(type);
  }
}

bool read_string(napi_env env, napi_value value, std::string& out) {
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status == napi_ok) {
    out.resize(length);
    status = napi_get_value_string_utf8(env, value, out.data(), length + 1, &length);
  }
  if (status != napi_ok) {
    throw_error(env, status_name(status),
                "Failed to convert JavaScript value `" + describe_value(env, value) + "` into a string");
    return false;
  }
  return true;
}

// Below this size the engine's own UTF-8 decoding costs less than a second buffer.
constexpr std::size_t kWideningThreshold = 4096;

napi_status create_string(napi_env env, std::string_view text, napi_value* result) {
  static const std::size_t test_limit = [] {
    const char* value = std::getenv("MORVEX_TEST_MAX_STRING_BYTES");
    return value != nullptr && *value != '\0' ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10))
                                              : SIZE_MAX;
  }();
  // The engine's own limit gives napi_generic_failure (napi_invalid_arg beyond
  // INT_MAX bytes); a lowered limit answers as the engine does.
  if (text.size() > test_limit || text.size() > static_cast<std::size_t>(INT_MAX)) return napi_generic_failure;
  // ASCII: copied as it is into a one-byte string.
  if (is_ascii(text)) return napi_create_string_latin1(env, text.data(), text.size(), result);
  // Other text becomes a two-byte string: widened here, eight ASCII bytes at a
  // time, the engine then only copies (its decoder takes two passes, byte by byte).
  if (text.size() >= kWideningThreshold) {
    std::u16string units;
    if (core::utf8::to_utf16(text, units)) return napi_create_string_utf16(env, units.data(), units.size(), result);
  }
  // Short texts, and invalid UTF-8 (the engine replaces each bad sequence with U+FFFD).
  return napi_create_string_utf8(env, text.data(), text.size(), result);
}

napi_value make_string(napi_env env, std::string_view stage_prefix, std::string_view text) {
  napi_value result = nullptr;
  if (create_string(env, text, &result) != napi_ok) {
    throw_error(env, "GenericFailure",
                std::string(stage_prefix) + "Failed to create a JavaScript string of " + std::to_string(text.size()) +
                    " bytes");
    return nullptr;
  }
  return result;
}

}  // namespace morvex::node
