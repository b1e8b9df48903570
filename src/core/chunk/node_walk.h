/* The visible nodes of a syntax tree, in the order a tree cursor meets them
 * (pre-order, children in source order), read straight from the tree's own
 * records. A cursor rebuilds its place at every step (hidden wrapper nodes,
 * aliases and positions recomputed); this walk carries them down instead, which
 * makes a whole-tree visit several times cheaper. Written against the runtime
 * the addon compiles in (its private headers), so it lives apart from our C++ and is
 * checked node for node against the cursor by the chunker's tests. */
#ifndef MORVEX_CORE_CHUNK_NODE_WALK_H_
#define MORVEX_CORE_CHUNK_NODE_WALK_H_

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*morvex_node_visitor)(void *context, TSNode node);
typedef bool (*morvex_walk_stopped)(void *context);

/* How many steps (a node entered or left) the walk takes between two questions to `stopped`. */
#define MORVEX_WALK_STOP_INTERVAL 4096u

/* Calls `visit(context, node)` for every visible node of `tree` (the root
 * included) whose symbol, as ts_node_symbol gives it, is below `symbol_count`
 * and marked in `wanted`; the others are passed over without a call. Needs no
 * recursion however deep the tree. `entered` (may be NULL: every node is
 * entered) is indexed like `wanted`: the walk does not go below a visible node
 * whose symbol is marked false there, unless the parser recovered from an error
 * inside it (whatever the grammar says a node holds, an error node may hold
 * anything). `stopped` (may be NULL) is asked every
 * MORVEX_WALK_STOP_INTERVAL steps, whatever the nodes; once it answers true the walk
 * ends there, so that a caller can give up a large tree at once. Returns false,
 * having stopped, only when the memory for the path from the root cannot be
 * had (a walk ended by `stopped` returns true). */
bool morvex_visit_nodes(const TSTree *tree, const bool *wanted, const bool *entered, uint32_t symbol_count,
                        morvex_node_visitor visit, morvex_walk_stopped stopped, void *context);

#ifdef __cplusplus
}
#endif

#endif /* MORVEX_CORE_CHUNK_NODE_WALK_H_ */
