// A table from ids to small values for the joins: open addressing over one
// flat array, keyed by views of ids that live elsewhere. A join looks up tens
// of thousands of 64-digit ids, where a node allocated per entry and a chase
// through a bucket list cost more than comparing the ids themselves.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/base/buffer.h"

namespace morvex::core::results {

template <typename Value>
class IdTable {
 public:
  // Room for `expected` ids without growing.
  explicit IdTable(std::size_t expected) { allocate(slots_, capacity_for(expected)); }

  // The value of `id`, added as Value{} when absent. The text of `id` must
  // outlive the table.
  Value& operator[](std::string_view id) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    Slot& slot = slot_of(id);
    if (!slot.used) {
      slot.used = true;
      slot.key = id;
      slot.value = Value{};
      ++size_;
    }
    return slot.value;
  }

  // The value of `id`, or nullptr.
  const Value* find(std::string_view id) const {
    const Slot& slot = const_cast<IdTable*>(this)->slot_of(id);
    return slot.used ? &slot.value : nullptr;
  }

 private:
  struct Slot {
    std::string_view key;
    Value value{};
    bool used = false;
  };

  static std::size_t capacity_for(std::size_t expected) { return std::bit_ceil(std::max<std::size_t>(16, 2 * expected)); }

  // Every byte of the id counts, eight at a time: ids are digests, but a
  // results file may hold any text there.
  static std::uint64_t hash(std::string_view id) {
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ id.size();
    const auto mix = [&h](std::uint64_t word) {
      h = (h ^ word) * 0xBF58476D1CE4E5B9u;
      h ^= h >> 31;
    };
    std::size_t i = 0;
    for (; i + 8 <= id.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, id.data() + i, 8);
      mix(word);
    }
    if (i < id.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, id.data() + i, id.size() - i);
      mix(word);
    }
    h *= 0x94D049BB133111EBu;
    return h ^ (h >> 32);
  }

  // The slot that holds `id`, or the empty one where it would go.
  Slot& slot_of(std::string_view id) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(id) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used || slot.key == id) return slot;
    }
  }

  // A table of tens of thousands of ids is megabytes, written all at once.
  static void allocate(std::vector<Slot>& slots, std::size_t count) {
    slots.reserve(count);
    advise_huge_pages(slots.data(), count * sizeof(Slot));
    slots.resize(count);
  }

  void grow() {
    std::vector<Slot> old;
    allocate(old, slots_.size() * 2);
    old.swap(slots_);
    for (Slot& slot : old) {
      if (slot.used) slot_of(slot.key) = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace morvex::core::results
