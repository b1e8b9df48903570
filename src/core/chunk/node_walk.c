#include "core/chunk/node_walk.h"

#include <stdlib.h>

#include "language.h"
#include "length.h"
#include "subtree.h"
#include "tree.h"

/* One node on the path from the root whose children are being walked: where its
 * next child sits, that child's place among the non-extra children (which the
 * alias sequence is indexed by), and the child's start. */
typedef struct {
  const Subtree *children;
  uint32_t child_count;
  uint32_t next;
  uint32_t structural;
  const TSSymbol *aliases;
  Length position;
} Frame;

typedef struct {
  Frame *frames;
  uint32_t size;
  uint32_t capacity;
  Frame inline_frames[64];
} Path;

static bool path_push(Path *path, Frame frame) {
  if (path->size == path->capacity) {
    uint32_t capacity = path->capacity * 2;
    Frame *grown;
    if (path->frames == path->inline_frames) {
      grown = malloc(sizeof(Frame) * capacity);
      if (grown != NULL) {
        for (uint32_t i = 0; i < path->size; ++i) grown[i] = path->frames[i];
      }
    } else {
      grown = realloc(path->frames, sizeof(Frame) * capacity);
    }
    if (grown == NULL) return false;
    path->frames = grown;
    path->capacity = capacity;
  }
  path->frames[path->size++] = frame;
  return true;
}

/* Offers one visible node to the visitor when its symbol is wanted. The symbol
 * and its public form are what ts_node_symbol reports for the same node. */
static void offer(const TSTree *tree, const Subtree *subtree, Length position, TSSymbol alias, const bool *wanted,
                  uint32_t symbol_count, morvex_node_visitor visit, void *context) {
  TSSymbol symbol = alias != 0 ? alias : ts_subtree_symbol(*subtree);
  symbol = ts_language_public_symbol(tree->language, symbol);
  if (symbol < symbol_count && wanted[symbol]) visit(context, ts_node_new(tree, subtree, position, alias));
}

/* The children of `subtree` as the next frame; false when it has none. */
static Frame children_of(const TSTree *tree, Subtree subtree, Length position) {
  Frame frame = {NULL, 0, 0, 0, NULL, position};
  uint32_t count = ts_subtree_child_count(subtree);
  if (count == 0) return frame;
  frame.children = ts_subtree_children(subtree);
  frame.child_count = count;
  frame.aliases = ts_language_alias_sequence(tree->language, subtree.ptr->production_id);
  return frame;
}

bool morvex_visit_nodes(const TSTree *tree, const bool *wanted, uint32_t symbol_count, morvex_node_visitor visit,
                        morvex_walk_stopped stopped, void *context) {
  Path path;
  path.frames = path.inline_frames;
  path.size = 0;
  path.capacity = sizeof(path.inline_frames) / sizeof(path.inline_frames[0]);

  Length root_position = ts_subtree_padding(tree->root);
  offer(tree, &tree->root, root_position, 0, wanted, symbol_count, visit, context);
  Frame root = children_of(tree, tree->root, root_position);
  bool ok = true;
  if (root.child_count > 0) ok = path_push(&path, root);

  uint32_t until_asked = MORVEX_WALK_STOP_INTERVAL;
  while (ok && path.size > 0) {
    if (stopped != NULL && --until_asked == 0) {
      if (stopped(context)) break;
      until_asked = MORVEX_WALK_STOP_INTERVAL;
    }
    Frame *top = &path.frames[path.size - 1];
    if (top->next == top->child_count) {
      --path.size;
      continue;
    }
    const Subtree *child = &top->children[top->next];
    Length position = top->position;
    /* As a cursor does: an extra node (a comment, say) takes no alias and no
     * place in the alias sequence; any alias makes a node visible. */
    TSSymbol alias = 0;
    if (!ts_subtree_extra(*child)) {
      if (top->aliases != NULL) alias = top->aliases[top->structural];
      top->structural++;
    }
    top->next++;
    top->position = length_add(position, ts_subtree_size(*child));
    if (top->next < top->child_count) {
      top->position = length_add(top->position, ts_subtree_padding(top->children[top->next]));
    }

    bool visible = ts_subtree_visible(*child) || alias != 0;
    if (visible) {
      offer(tree, child, position, alias, wanted, symbol_count, visit, context);
    } else if (ts_subtree_visible_child_count(*child) == 0) {
      continue; /* a hidden node with nothing visible below it */
    }
    Frame below = children_of(tree, *child, position);
    if (below.child_count > 0) ok = path_push(&path, below);
  }

  if (path.frames != path.inline_frames) free(path.frames);
  return ok;
}
