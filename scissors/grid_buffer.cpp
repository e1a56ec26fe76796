#include "scissors/grid_buffer.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace scribeline {
namespace detail {

namespace {
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void* allocateGridStorage(std::size_t bytes) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const bool huge = bytes >= 4 * kHugePage;
  const std::size_t alignment = huge ? kHugePage : kCacheLine;
  const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  void* storage =
      std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
  if (storage == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (huge) madvise(storage, rounded, MADV_HUGEPAGE);
#endif
  return storage;
}

void releaseGridPages(void* storage, std::size_t bytes) {
#ifdef __linux__
  static const std::uintptr_t page =
      static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(storage);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + bytes) / page * page;
  // A refusal only keeps the memory.
  if (last > first)
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)storage;
  (void)bytes;
#endif
}

}  // namespace detail
}  // namespace scribeline
