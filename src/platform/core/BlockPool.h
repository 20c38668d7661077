#pragma once
// Memory for the many small objects the frame loop walks: components and
// routine frames.
//
// Blocks of one size class come from shared chunks, handed out in the order
// they are asked for, so that components created one after another (and the
// frames of routines started one after another) sit side by side in memory.
// A frame that ticks 100,000 components then reads them as one stream
// instead of one scattered cache miss each. Freed blocks are reused by the
// next request of their class; chunks are kept for the life of the process.
//
// Safe to use from any thread (a template may be built off the main thread).
// In a build with AddressSanitizer every block comes from the global heap,
// so that a use after free is still caught.

#include <cstddef>
#include <new>

namespace lab::BlockPool {

// The largest block size served from chunks; larger ones go to the heap.
inline constexpr std::size_t kMaxPooled = 1024;

void* Allocate(std::size_t size);
// `size` is the size given to Allocate.
void Free(void* block, std::size_t size) noexcept;

// Blocks handed out and not freed, and bytes of chunks taken (for tests and
// benchmarks).
struct Stats {
  std::size_t blocksInUse = 0;
  std::size_t chunkBytes = 0;
};
Stats GetStats();
// False in a build with AddressSanitizer (every block from the heap).
bool Pooling();

}  // namespace lab::BlockPool

// In a class body: its objects (and those of derived classes) come from
// the block pool. Over-aligned types keep the global heap.
#define LAB_POOLED_ALLOCATION                                                                                  \
  static void* operator new(std::size_t size) { return ::lab::BlockPool::Allocate(size); }                     \
  static void operator delete(void* block, std::size_t size) noexcept { ::lab::BlockPool::Free(block, size); } \
  static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }  \
  static void operator delete(void* block, std::size_t size, std::align_val_t align) noexcept {                \
    ::operator delete(block, size, align);                                                                     \
  }
