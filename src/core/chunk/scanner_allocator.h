/* Included before each grammar's external scanner (see CMakeLists.txt): the
   scanner's own allocations, plain malloc() and free() included, go through
   the parsing runtime's allocator, which core/chunk/parse_limits replaces, so
   that a parse dropped whole (parse_heap::Arena::release_all) frees them with the rest. */
#ifndef MORVEX_SCANNER_ALLOCATOR_H_
#define MORVEX_SCANNER_ALLOCATOR_H_

#include <stddef.h>
#include <stdlib.h>

extern void *(*ts_current_malloc)(size_t size);
extern void *(*ts_current_calloc)(size_t count, size_t size);
extern void *(*ts_current_realloc)(void *pointer, size_t size);
extern void (*ts_current_free)(void *pointer);

#define malloc(size) ts_current_malloc(size)
#define calloc(count, size) ts_current_calloc(count, size)
#define realloc(pointer, size) ts_current_realloc(pointer, size)
#define free(pointer) ts_current_free(pointer)

#endif
