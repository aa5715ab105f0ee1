#pragma once
// Counts heap allocations made while `counting` is set. Include it in one test
// file per executable: it replaces the global operator new and delete.
#include <cstdlib>
#include <new>

namespace alloc_counter {
inline long allocations = 0;
inline bool counting = false;
}  // namespace alloc_counter

void* operator new(std::size_t n) {
  if (alloc_counter::counting) ++alloc_counter::allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Under AddressSanitizer a form left out here would be the sanitizer's own:
// not counted, and not paired with the free below.
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
// GCC 12 takes std::free of a pointer from operator new for a mismatch where
// these deletes are inlined, though that operator new is the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
