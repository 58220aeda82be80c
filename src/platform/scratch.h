// Scratch arrays owned for the length of one call and released on every path out of it.
#ifndef KERVEL_PLATFORM_SCRATCH_H
#define KERVEL_PLATFORM_SCRATCH_H

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"

namespace kervel {

// Computes the byte size of count1 * count2 elements of elem bytes in *bytes. Returns false when
// a count is negative or the size cannot be represented in std::size_t.
inline bool ScratchBytes(std::int64_t count1, std::int64_t count2, std::size_t elem,
                         std::size_t* bytes) {
  if (count1 < 0 || count2 < 0) return false;
  std::size_t elements = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(count1), static_cast<std::uint64_t>(count2),
                             &elements))
    return false;
  return !__builtin_mul_overflow(elements, elem, bytes);
}

// Owns one heap block of T for the duration of a call. Holds nothing (tests false) when the
// size cannot be represented or the heap refused it; no request is then made of an
// unrepresentable size.
template <typename T>
class Scratch {
 public:
  // Requests count1 * count2 elements, zero-filled when `zeroed`.
  Scratch(std::int64_t count1, std::int64_t count2, bool zeroed) { Obtain(count1, count2, zeroed); }
  Scratch(std::int64_t count, bool zeroed) : Scratch(count, 1, zeroed) {}
  // Holds nothing until Obtain.
  Scratch() = default;
  ~Scratch() { HeapRelease(block_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  explicit operator bool() const { return block_ != nullptr; }
  T* get() const { return block_; }
  // Requests count1 * count2 elements for a holder that holds nothing, as the constructor
  // does. Returns true when the block was obtained.
  bool Obtain(std::int64_t count1, std::int64_t count2, bool zeroed) {
    std::size_t bytes = 0;
    if (block_ == nullptr && ScratchBytes(count1, count2, sizeof(T), &bytes)) {
      block_ = static_cast<T*>(HeapObtain(bytes, zeroed));
      bytes_ = block_ != nullptr ? bytes : 0;
    }
    return block_ != nullptr;
  }
  // Tells the heap that the whole block is about to be written (see HeapPrefault).
  void WillWriteAll() const { HeapPrefault(block_, bytes_); }
  // Releases the block now rather than at the end of the scope.
  void reset() {
    HeapRelease(block_);
    block_ = nullptr;
    bytes_ = 0;
  }

 private:
  T* block_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace kervel

#endif
