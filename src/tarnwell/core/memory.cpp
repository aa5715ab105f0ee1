/*
 * Decides whether a byte estimate fits in this machine's physical memory, writes the refusal text
 * with its size in GiB, and estimates a CH-form's heap bytes.
 */
#include "tarnwell/core/memory.hpp"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>

#include "tarnwell/form/ch_form.hpp"

namespace tarnwell {

bool exceeds_memory(double bytes) {
  // Anything past PTRDIFF_MAX cannot be one allocation; NaN fails every comparison, so it lands
  // here too.
  if (!(bytes <= static_cast<double>(PTRDIFF_MAX))) return true;  // NaN too
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // When sysconf cannot report memory, nothing up to PTRDIFF_MAX is refused.
  if (pages <= 0 || page_size <= 0) return false;
  return bytes > static_cast<double>(pages) * static_cast<double>(page_size);
}

std::string gib_text(double log2_bytes) {
  const double log2_gib = log2_bytes - 30.0;
  char buf[64];
  if (log2_gib < 40.0) {
    std::snprintf(buf, sizeof buf, "%.1f", std::exp2(log2_gib));
  } else {
    const double l10 = log2_gib * std::log10(2.0);
    double e = std::floor(l10);
    double mant = std::pow(10.0, l10 - e);
    // Otherwise one decimal would print "10.0": a mantissa of 9.97 becomes 0.997 and the exponent
    // goes up by one, so the text reads "1.0e(e+1)".
    if (mant >= 9.95) {
      mant /= 10.0;
      e += 1.0;
    }
    std::snprintf(buf, sizeof buf, "%.1fe%.0f", mant, e);
  }
  return buf;
}

std::string memory_refusal_text(std::string_view what, double log2_bytes) {
  std::string text(what);
  text += " needs about ";
  text += gib_text(log2_bytes);
  text += " GiB, more than this machine's memory";
  return text;
}

double ch_form_bytes(double n) {
  const double words = std::ceil(n / 64.0);
  return 3.0 * n * words * 8.0 + n + 2.0 * words * 8.0 + static_cast<double>(sizeof(ChFormState)) +
         6.0 * kAllocationOverhead;
}

}  // namespace tarnwell
