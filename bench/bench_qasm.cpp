// Writes and reads a QASM text of 10^6 gates; prints time and throughput.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "velumox/circuit/circuit.hpp"

using velumox::Circuit;
using velumox::Gate;
using velumox::GateKind;

namespace {

// Seconds on the steady clock since `start`.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const uint64_t num_gates = 1000000;
  const uint64_t num_qubits = 1000;
  Circuit c(num_qubits);
  c.gates.reserve(num_gates);
  uint64_t x = 0x9E3779B97F4A7C15ull;  // xorshift: any fixed mixture of kinds and operands
  for (uint64_t k = 0; k < num_gates; ++k) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The kind is x % 14 and the three operands come from bits 8, 24 and 40 of the same word, each
    // reduced modulo the qubit count; operands may coincide.
    c.apply_gate(Gate{static_cast<GateKind>(x % 14), {(x >> 8) % num_qubits, (x >> 24) % num_qubits,
                                                      (x >> 40) % num_qubits}});
  }

  auto start = std::chrono::steady_clock::now();
  const std::string text = c.to_qasm_str("q");
  const double write_s = seconds_since(start);

  start = std::chrono::steady_clock::now();
  const auto back = Circuit::from_qasm_str(text);
  const double read_s = seconds_since(start);
  // Only parse success and the gate count are checked; the gates themselves are not compared.
  if (!back || back->gates.size() != num_gates) {
    std::fprintf(stderr, "read-back failed\n");
    return 1;
  }

  // MB means 10^6 bytes of text. Each throughput divides that size by its own phase's seconds, and
  // ns/gate divides the phase time by 10^6 gates.
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("qasm text: %llu gates, %.1f MB\n", static_cast<unsigned long long>(num_gates), mb);
  std::printf("write: %.3f s, %.0f MB/s, %.0f ns/gate\n", write_s, mb / write_s, write_s * 1e9 / num_gates);
  std::printf("read:  %.3f s, %.0f MB/s, %.0f ns/gate\n", read_s, mb / read_s, read_s * 1e9 / num_gates);
  return 0;
}
