#pragma once
// Memory estimates, and the refusal of work that cannot fit.
//
// Byte counts are doubles: qubit counts up to 2^64 - 1 give sizes far beyond
// 64 bits, and an estimate needs no more than a double's precision.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwell {

// A request refused before its memory is taken, because what it would build
// cannot fit in this machine's memory. The message names what and how much.
struct OutOfMemory {
  std::string message;
};

// True when `bytes` cannot be held: more than this machine's physical memory,
// or, where the system cannot tell that, more than one allocation can span.
bool exceeds_memory(double bytes);

// "{what} needs about {x} GiB, more than this machine's memory", from the
// base-2 logarithm of the bytes (which may pass the range of a double).
std::string memory_refusal_text(std::string_view what, double log2_bytes);
// The GiB figure of that text: "12.5", or "1.2e30" from 2^40 GiB on.
std::string gib_text(double log2_bytes);

// Heap bytes of one CH-form on n qubits: three n x n bit matrices, gamma, v
// and s, the record itself and the allocator's headers of its six arrays.
double ch_form_bytes(double n);

// Bytes the allocator adds to each heap block, as the estimates count it.
inline constexpr double kAllocationOverhead = 16.0;

}  // namespace tarnwell
