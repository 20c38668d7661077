#include "platform/core/BlockPool.h"

#include <mutex>
#include <type_traits>

namespace lab::BlockPool {

namespace {

constexpr std::size_t kGranule = 16;  // the heap's own alignment
constexpr std::size_t kClasses = kMaxPooled / kGranule;
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargestChunk = 256 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

// Each chunk starts with a link to the previously taken chunk, so that every
// chunk stays reachable from the pool (leak checkers see them as in use).
struct ChunkHeader {
  ChunkHeader* previous;
  std::size_t bytes;
};
// Chunks start on a cache line and so does their first block: a block of
// 64 or 128 bytes then fills whole lines.
constexpr std::size_t kLine = 64;
constexpr std::size_t kHeaderBytes = kLine;
static_assert(sizeof(ChunkHeader) <= kHeaderBytes);

struct SizeClass {
  FreeBlock* free;
  std::byte* next;  // the unused rest of the newest chunk
  std::byte* end;
  std::size_t chunkBytes;  // of the next chunk; doubles up to kLargestChunk
};

// Trivially destructible on purpose: blocks may be freed by destructors of
// other static objects at exit, after this would have been destroyed.
struct PoolState {
  std::mutex mutex;
  SizeClass classes[kClasses];
  ChunkHeader* chunks;
  std::size_t blocksInUse;
  std::size_t chunkBytes;
};
static_assert(std::is_trivially_destructible_v<PoolState>);
constinit PoolState gPool{};

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

void* AllocatePooled(std::size_t size) {
  const std::size_t index = ClassOf(size);
  const std::size_t blockBytes = (index + 1) * kGranule;
  std::lock_guard lock(gPool.mutex);
  SizeClass& c = gPool.classes[index];
  ++gPool.blocksInUse;
  if (FreeBlock* block = c.free) {
    c.free = block->next;
    return block;
  }
  if (c.next == nullptr || c.end - c.next < static_cast<std::ptrdiff_t>(blockBytes)) {
    std::size_t bytes = c.chunkBytes == 0 ? kFirstChunk : c.chunkBytes;
    while (bytes < kHeaderBytes + 4 * blockBytes) bytes *= 2;
    c.chunkBytes = bytes < kLargestChunk ? bytes * 2 : kLargestChunk;
    auto* chunk = static_cast<std::byte*>(::operator new (bytes, std::align_val_t{kLine}));
    auto* header = reinterpret_cast<ChunkHeader*>(chunk);
    header->previous = gPool.chunks;
    header->bytes = bytes;
    gPool.chunks = header;
    gPool.chunkBytes += bytes;
    c.next = chunk + kHeaderBytes;
    c.end = chunk + bytes;
  }
  void* block = c.next;
  c.next += blockBytes;
  return block;
}

void FreePooled(void* block, std::size_t size) noexcept {
  SizeClass& c = gPool.classes[ClassOf(size)];
  std::lock_guard lock(gPool.mutex);
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = c.free;
  c.free = freed;
  --gPool.blocksInUse;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUsePool = false;
#else
constexpr bool kUsePool = true;
#endif

}  // namespace

void* Allocate(std::size_t size) {
  if (!kUsePool || size == 0 || size > kMaxPooled) return ::operator new(size);
  return AllocatePooled(size);
}

void Free(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (!kUsePool || size == 0 || size > kMaxPooled) {
    ::operator delete(block, size);
    return;
  }
  FreePooled(block, size);
}

bool Pooling() { return kUsePool; }

Stats GetStats() {
  std::lock_guard lock(gPool.mutex);
  return Stats{gPool.blocksInUse, gPool.chunkBytes};
}

}  // namespace lab::BlockPool
