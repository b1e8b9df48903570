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

/* A new frame on top of the path, its contents left for the caller to write in
 * place; NULL when memory runs out. */
static Frame *path_push(Path *path) {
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
    if (grown == NULL) return NULL;
    path->frames = grown;
    path->capacity = capacity;
  }
  return &path->frames[path->size++];
}

/* Offers one visible node to the visitor when its symbol is wanted, and gives
 * that symbol: what ts_node_symbol reports for the same node. */
static TSSymbol offer(const TSTree *tree, const Subtree *subtree, Length position, TSSymbol alias, const bool *wanted,
                      uint32_t symbol_count, morvex_node_visitor visit, void *context) {
  TSSymbol symbol = alias != 0 ? alias : ts_subtree_symbol(*subtree);
  symbol = ts_language_public_symbol(tree->language, symbol);
  if (symbol < symbol_count && wanted[symbol]) visit(context, ts_node_new(tree, subtree, position, alias));
  return symbol;
}

/* Pushes the children of `subtree`, which starts at `position`, as the next
 * frame; nothing when it has none. False when memory runs out. Their records
 * are fetched ahead: the walk reads each one next, in order, and a large tree
 * is far out of the cache. */
static bool push_children(Path *path, const TSTree *tree, Subtree subtree, Length position) {
  uint32_t count = ts_subtree_child_count(subtree);
  if (count == 0) return true;
  Frame *frame = path_push(path);
  if (frame == NULL) return false;
  frame->children = ts_subtree_children(subtree);
  frame->child_count = count;
  frame->next = 0;
  frame->structural = 0;
  frame->aliases = ts_language_alias_sequence(tree->language, subtree.ptr->production_id);
  frame->position = position;
  for (uint32_t i = 0; i < count; ++i) {
    if (!frame->children[i].data.is_inline) __builtin_prefetch(frame->children[i].ptr);
  }
  return true;
}

bool morvex_visit_nodes(const TSTree *tree, const bool *wanted, const bool *entered, uint32_t symbol_count,
                        morvex_node_visitor visit, morvex_walk_stopped stopped, void *context) {
  Path path;
  path.frames = path.inline_frames;
  path.size = 0;
  path.capacity = sizeof(path.inline_frames) / sizeof(path.inline_frames[0]);

  Length root_position = ts_subtree_padding(tree->root);
  offer(tree, &tree->root, root_position, 0, wanted, symbol_count, visit, context);
  bool ok = push_children(&path, tree, tree->root, root_position);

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
      TSSymbol symbol = offer(tree, child, position, alias, wanted, symbol_count, visit, context);
      if (entered != NULL && symbol < symbol_count && !entered[symbol] && ts_subtree_error_cost(*child) == 0) {
        continue; /* nothing below can be wanted */
      }
    } else if (ts_subtree_visible_child_count(*child) == 0) {
      continue; /* a hidden node with nothing visible below it */
    }
    ok = push_children(&path, tree, *child, position);
  }

  if (path.frames != path.inline_frames) free(path.frames);
  return ok;
}
