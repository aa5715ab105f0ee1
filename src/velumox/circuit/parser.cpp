// QASM text (a small OpenQASM 2.0 subset) and QASM files.
//
// The reader's four line patterns are matched by hand on code points: their
// \s is the Unicode White_Space property and their \d the Nd category, which
// std::regex cannot express. Each matcher tries its pattern at the start of
// the trimmed line only, and the statement must fill the line up to white
// space and a "//" comment after its ";": anything else on the line (a second
// statement, a condition, a prefix) would otherwise be dropped without a word.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwell/unicode/unicode.hpp"
#include "velumox/circuit/circuit.hpp"

namespace velumox {

namespace {

namespace uni = tarnwell::unicode;
constexpr std::size_t npos = std::string_view::npos;

// The kind a gate name stands for among the kinds with `arity` operands.
std::optional<GateKind> find_kind(unsigned arity, std::string_view name) {
  for (const GateKindRow& row : kGateKinds)
    if (row.arity == arity && row.qasm_name == name) return row.kind;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Pattern pieces. Each takes a byte position and gives the position after
// the piece, or npos when the piece does not match there. The ASCII classes
// never match a byte of a multi-byte sequence.

inline bool is_gate_name_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_word(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '_'; }

// \s*
inline std::size_t ws_star(std::string_view s, std::size_t i) { return i + uni::white_space_run(s, i); }
// \s+
inline std::size_t ws_plus(std::string_view s, std::size_t i) {
  const std::size_t run = uni::white_space_run(s, i);
  return run ? i + run : npos;
}
// A literal byte.
inline std::size_t lit(std::string_view s, std::size_t i, char c) {
  return i < s.size() && s[i] == c ? i + 1 : npos;
}
// [a-zA-Z][a-zA-Z0-9_]*. Always maximal: every pattern follows a name with
// \s, "[" or nothing that a name could hold.
inline std::size_t reg_name(std::string_view s, std::size_t i) {
  if (i >= s.size() || !is_alpha(s[i])) return npos;
  ++i;
  while (i < s.size() && is_word(s[i])) ++i;
  return i;
}
// (\d+), maximal (a digit is never white space, "]" or ";"); sets the group.
inline std::size_t digits(std::string_view s, std::size_t i, std::string_view& group) {
  const std::size_t run = uni::decimal_digit_run(s, i);
  if (run == 0) return npos;
  group = s.substr(i, run);
  return i + run;
}

// True when the statement ending at i fills the line: \s*(//.*)?$
bool fills_line(std::string_view line, std::size_t i) {
  if (i == npos) return false;
  i = ws_star(line, i);
  return i == line.size() || line.substr(i).starts_with("//");
}

// Header and measure statements, known by their first word alone (a prefix:
// "OPENQASM 3.0" and "includes" count too).
bool is_header(std::string_view s) { return s.starts_with("OPENQASM") || s.starts_with("include"); }
bool is_measure(std::string_view s) { return s.starts_with("measure"); }

// A header or measure line is skipped whole, so after each ";" only white
// space and a "//" comment, or one more statement of the same kind, may
// follow: anything else would be dropped with it. A statement ends at its
// first ";", even one inside a quoted file name or behind a "//" within the
// statement, so that no "//" there can hide what follows. A line without ";"
// is one statement.
bool holds_only(std::string_view line, bool (*of_kind)(std::string_view)) {
  for (std::size_t end = line.find(';'); end != npos; end = line.find(';', end + 1)) {
    if (fills_line(line, end + 1)) return true;
    if (!of_kind(line.substr(ws_star(line, end + 1)))) return false;
  }
  return true;
}

// qreg\s+([a-zA-Z][a-zA-Z0-9_]*)\s*\[\s*(\d+)\s*\]\s*;   filling the line.
bool match_qreg(std::string_view line, std::string_view& size) {
  std::size_t i = line.starts_with("qreg") ? ws_plus(line, 4) : npos;
  if (i != npos) i = reg_name(line, i);
  if (i != npos) i = lit(line, ws_star(line, i), '[');
  if (i != npos) i = digits(line, ws_star(line, i), size);
  if (i != npos) i = lit(line, ws_star(line, i), ']');
  if (i != npos) i = lit(line, ws_star(line, i), ';');
  return fills_line(line, i);
}

// The part of a gate pattern after the gate name:
//   \s+ NAME\[(\d+)\] (,\s* NAME\[(\d+)\])* \s*;   with `arity` operands.
// Gives the position after the ";", or npos.
std::size_t match_gate_tail(std::string_view line, std::size_t i, unsigned arity, std::string_view (&index)[3]) {
  i = ws_plus(line, i);
  for (unsigned k = 0; k < arity && i != npos; ++k) {
    if (k > 0) {
      i = lit(line, i, ',');
      if (i == npos) break;
      i = ws_star(line, i);
    }
    i = reg_name(line, i);
    if (i != npos) i = lit(line, i, '[');
    if (i != npos) i = digits(line, i, index[k]);
    if (i != npos) i = lit(line, i, ']');
  }
  if (i != npos) i = lit(line, ws_star(line, i), ';');
  return i;
}

// ([a-z_]+) followed by the tail above, filling the line. The name is the
// whole run of [a-z_] (the tail begins with white space).
bool match_gate(std::string_view line, unsigned arity, std::string_view& name, std::string_view (&index)[3]) {
  std::size_t end = 0;
  while (end < line.size() && is_gate_name_char(line[end])) ++end;
  if (end == 0 || !fills_line(line, match_gate_tail(line, end, arity, index))) return false;
  name = line.substr(0, end);
  return true;
}

// ---------------------------------------------------------------------------
// Unsigned 64-bit decimal, read byte by byte as ASCII digits.

const char* parse_u64(std::string_view text, uint64_t& value) {
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return "invalid digit found in string";
    if (__builtin_mul_overflow(v, uint64_t{10}, &v) || __builtin_add_overflow(v, uint64_t(c - '0'), &v))
      return "number too large to fit in target type";
  }
  value = v;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Plain POSIX input and output, keeping errno.

void write_all_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(2, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing sensible to do if standard error is gone
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void warn_measure(uint64_t line_number) {
  const std::string msg =
      "[Warning] Line " + std::to_string(line_number) + ": `measure` operation is ignored by the parser.\n";
  write_all_stderr(msg);
}

IoError nul_in_path() { return IoError::custom("InvalidInput", "file name contained an unexpected NUL byte"); }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::expected<std::string, IoError> read_text_file(std::string_view path) {
  if (path.find('\0') != npos) return std::unexpected(nul_in_path());
  const std::string cpath(path);
  const int fd = open_retrying(cpath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::os(errno));

  std::string data;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data.reserve(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  for (;;) {
    if (data.size() - used < 65536) data.resize(std::max<std::size_t>(used + 65536, data.capacity()));
    const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(IoError::os(err));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);  // read-only: nothing can be lost here
  data.resize(used);
  if (!uni::is_valid_utf8(data)) return std::unexpected(IoError::custom("InvalidData", "stream did not contain valid UTF-8"));
  return data;
}

std::expected<void, IoError> write_text_file(std::string_view path, std::string_view text) {
  if (path.find('\0') != npos) return std::unexpected(nul_in_path());
  const std::string cpath(path);
  const int fd = open_retrying(cpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::os(errno));
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const IoError err = n == 0 ? IoError::custom("WriteZero", "failed to write whole buffer") : IoError::os(errno);
      ::close(fd);
      return std::unexpected(err);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // A delayed write error (full disk, network file system) shows up here.
  if (::close(fd) != 0) return std::unexpected(IoError::os(errno));
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------

std::string to_qasm(const Circuit& circuit, std::string_view reg_name) {
  std::string out;
  out.reserve(64 + circuit.gates.size() * (16 + 2 * reg_name.size()));
  out += "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg ";
  out += reg_name;
  out += '[';
  out += std::to_string(circuit.num_qubits);
  out += "];";
  // One statement per gate, appended in place: no text per gate.
  char digits[24];
  for (const Gate& g : circuit.gates) {
    out += '\n';
    out += g.qasm_name();
    out += ' ';
    const unsigned arity = g.arity();
    for (unsigned k = 0; k < arity; ++k) {
      if (k) out += ", ";
      out += reg_name;
      out += '[';
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, g.q[k]);
      out.append(digits, end);
      out += ']';
    }
    out += ';';
  }
  return out;
}

Result<Circuit> from_qasm(std::string_view text) {
  std::vector<Gate> gates;
  std::optional<uint64_t> num_qubits;
  uint64_t line_number = 0;

  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view raw;
    if (nl == npos) {
      raw = text.substr(pos);
      pos = text.size();
    } else {
      raw = text.substr(pos, nl - pos);
      pos = nl + 1;
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    }
    ++line_number;
    const std::string_view line = uni::trim(raw);

    const auto unrecognized = [&] {
      return std::unexpected(Error::qasm_parsing_error("Unrecognized or malformed line: " + std::string(line)));
    };

    if (line.empty() || line.starts_with("//")) continue;
    if (is_header(line)) {
      if (!holds_only(line, is_header)) return unrecognized();
      continue;
    }

    std::string_view size;
    if (match_qreg(line, size)) {
      if (num_qubits) return std::unexpected(Error::qasm_parsing_error("Multiple qreg declarations are not supported."));
      uint64_t n = 0;
      if (const char* err = parse_u64(size, n))
        return std::unexpected(
            Error::qasm_parsing_error("Invalid qreg size in line: '" + std::string(line) + "' (" + err + ")"));
      num_qubits = n;
      continue;
    }

    // A refused measure line ends the reading without a warning of its own.
    if (is_measure(line)) {
      if (!holds_only(line, is_measure)) return unrecognized();
      warn_measure(line_number);
      continue;
    }

    // A pattern with k operands needs k - 1 commas: skip the ones that cannot match.
    const auto commas = static_cast<unsigned>(std::min<std::ptrdiff_t>(2, std::count(line.begin(), line.end(), ',')));
    bool done = false;
    for (unsigned arity = 3; arity >= 1 && !done; --arity) {
      std::string_view name;
      std::string_view index[3];
      if (arity - 1 > commas || !match_gate(line, arity, name, index)) continue;
      const std::optional<GateKind> kind = find_kind(arity, name);
      if (!kind) continue;
      Gate g{*kind, {0, 0, 0}};
      for (unsigned k = 0; k < arity; ++k) {
        if (const char* err = parse_u64(index[k], g.q[k]))
          return std::unexpected(
              Error::qasm_parsing_error("Invalid qubit index in line: '" + std::string(line) + "' (" + err + ")"));
      }
      gates.push_back(g);
      done = true;
    }
    if (!done) return unrecognized();
  }

  if (!num_qubits) return std::unexpected(Error::qasm_parsing_error("qreg declaration not found in QASM string."));
  Circuit c(*num_qubits);
  c.gates = std::move(gates);
  return c;
}

std::string Circuit::to_qasm_str(std::string_view reg_name) const { return to_qasm(*this, reg_name); }

Result<Circuit> Circuit::from_qasm_str(std::string_view text) { return from_qasm(text); }

Status Circuit::to_qasm_file(std::string_view path, std::string_view reg_name) const {
  // The whole text exists before the file is touched.
  const std::string text = to_qasm(*this, reg_name);
  if (auto written = write_text_file(path, text); !written) return std::unexpected(Error::io(std::move(written.error())));
  return {};
}

Result<Circuit> Circuit::from_qasm_file(std::string_view path) {
  auto text = read_text_file(path);
  if (!text)
    return std::unexpected(Error::qasm_parsing_error("Failed to read file '" + std::string(path) +
                                                     "': " + text.error().to_string()));
  return from_qasm(*text);
}

}  // namespace velumox
