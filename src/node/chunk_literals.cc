#include "chunk_literals.h"

#include "testing_hooks.h"

namespace morvex::node {
namespace {

constexpr const char* kMakers =
    "[(id, filePath, language, chunkType, name, content, startLine, endLine, imports) =>"
    " ({ id, filePath, language, chunkType, name, content, startLine, endLine, imports }),"
    " (id, filePath, language, chunkType, content, startLine, endLine, imports) =>"
    " ({ id, filePath, language, chunkType, content, startLine, endLine, imports })]";

// The addon's data in one environment (its Node-API instance data, which
// nothing else uses).
struct Makers {
  napi_ref list = nullptr;  // the two functions, named first
  bool unavailable = false;  // compiling them failed: not tried again
};

void free_makers(napi_env env, void* data, void*) {
  auto* makers = static_cast<Makers*>(data);
  if (makers->list != nullptr) napi_delete_reference(env, makers->list);
  delete makers;
}

Makers* makers_of(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) == napi_ok && data != nullptr) return static_cast<Makers*>(data);
  auto* makers = new Makers;
  if (napi_set_instance_data(env, makers, free_makers, nullptr) != napi_ok) {
    delete makers;
    return nullptr;
  }
  // Tests take the other way of making the objects through this variable.
  if (testing_hook("MORVEX_TEST_DEFINE_PROPERTIES") != nullptr) {
    makers->unavailable = true;
    return makers;
  }
  napi_value source, list;
  if (napi_create_string_utf8(env, kMakers, NAPI_AUTO_LENGTH, &source) != napi_ok ||
      napi_run_script(env, source, &list) != napi_ok || napi_create_reference(env, list, 1, &makers->list) != napi_ok) {
    // Code made from a string may be refused here (a policy of the embedder).
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    makers->unavailable = true;
  }
  return makers;
}

}  // namespace

napi_value chunk_literal_maker(napi_env env, bool named) {
  Makers* makers = makers_of(env);
  napi_value list, maker;
  if (makers == nullptr || makers->unavailable || napi_get_reference_value(env, makers->list, &list) != napi_ok ||
      list == nullptr || napi_get_element(env, list, named ? 0 : 1, &maker) != napi_ok) {
    return nullptr;
  }
  return maker;
}

}  // namespace morvex::node
