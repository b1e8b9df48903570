// Chunks as JavaScript values: one plain object per chunk, its properties
// created in a fixed order (id, filePath, language, chunkType, name when there
// is one, content, startLine, endLine, imports), gathered in an array.
#pragma once

#include <node_api.h>

#include <vector>

#include "core/base/records.h"

namespace morvex::node {

// The array of chunk objects, in list order. Each chunk's texts are released
// once its object exists, so the list is left emptied. Throws and returns
// nullptr on failure.
napi_value chunk_array(napi_env env, std::vector<core::CodeChunk>& chunks);

}  // namespace morvex::node
