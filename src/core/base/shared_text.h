// A text that several holders share and the last one frees: a file's text read
// once, whose byte ranges stand for the contents of the chunks cut from it
// until each content has become a string of its own, or for as long as a string
// made over those very bytes lives. Its bytes are never zeroed before they are
// written: a fresh page costs far more than the copying of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "core/base/buffer.h"

namespace morvex::core {

class SharedText;

// One counted hold on a SharedText; moved, copied and dropped like a pointer.
class TextRef {
 public:
  TextRef() = default;
  TextRef(const TextRef& other) noexcept;
  TextRef(TextRef&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  TextRef& operator=(TextRef other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~TextRef();

  SharedText* get() const { return text_; }
  SharedText* operator->() const { return text_; }
  SharedText& operator*() const { return *text_; }
  explicit operator bool() const { return text_ != nullptr; }

  // Gives up the hold without dropping it: the caller drops it later with
  // SharedText::release().
  SharedText* release() { return std::exchange(text_, nullptr); }
  // Takes over a hold given up by release().
  static TextRef adopt(SharedText* text) {
    TextRef ref;
    ref.text_ = text;
    return ref;
  }

 private:
  SharedText* text_ = nullptr;
};

class SharedText {
 public:
  // An empty text with room for `capacity` bytes, on huge pages when it is
  // large enough to hold some; throws std::bad_alloc when memory is short.
  static TextRef make(std::size_t capacity) {
    auto* text = new SharedText();
    text->data_ = static_cast<char*>(std::malloc(capacity == 0 ? 1 : capacity));
    if (text->data_ == nullptr) {
      delete text;
      throw std::bad_alloc();
    }
    text->capacity_ = capacity;
    if (capacity >= kHugePagesFrom) advise_huge_pages(text->data_, capacity);
    return TextRef::adopt(text);
  }

  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // The bytes, for the one holder that fills them before the text is shared.
  char* data() { return data_; }
  // Sets the size, up to the capacity; the bytes up to it must be written.
  void set_size(std::size_t size) { size_ = size < capacity_ ? size : capacity_; }
  // Grows the room to `capacity` bytes, keeping the bytes written; false when
  // memory is short (the text is then as it was).
  bool grow(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = capacity;
    if (capacity >= kHugePagesFrom) advise_huge_pages(data_, capacity);
    return true;
  }

  // Whether every byte is below 0x80, for the holder that found it out.
  bool ascii() const { return ascii_; }
  void set_ascii(bool ascii) { ascii_ = ascii; }

  // One more hold, and one fewer: the last release frees the text.
  void retain() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() const {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  // Texts from this size up ask for huge pages (see buffer.h).
  static constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;

  SharedText() = default;
  ~SharedText() { std::free(data_); }

  mutable std::atomic<std::size_t> refs_{1};
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool ascii_ = false;
};

inline TextRef::TextRef(const TextRef& other) noexcept : text_(other.text_) {
  if (text_ != nullptr) text_->retain();
}

inline TextRef::~TextRef() {
  if (text_ != nullptr) text_->release();
}

// Where a piece of a shared text sits.
struct TextRange {
  std::size_t offset = 0;
  std::size_t size = 0;

  friend bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace morvex::core
