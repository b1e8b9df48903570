// Chunk objects made by two small JavaScript functions that return object
// literals, one with `name` and one without: the engine builds each object
// from one template with its properties in place, where defining them one by
// one through Node-API moves the object through a new shape at each property.
// The functions are compiled once in each environment that loads the addon
// (the main thread, each worker thread) and kept with it.
#pragma once

#include <node_api.h>

namespace morvex::node {

// The function that makes a chunk object from its values in the object's
// order: (id, filePath, language, chunkType, name, content, startLine,
// endLine, imports) when `named`, the same without name otherwise. nullptr,
// with no exception pending, when the environment cannot give it (or the
// variable MORVEX_TEST_DEFINE_PROPERTIES is set); the caller then defines the
// properties itself.
napi_value chunk_literal_maker(napi_env env, bool named);

}  // namespace morvex::node
