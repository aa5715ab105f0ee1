#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "velumox/circuit/circuit.hpp"

using velumox::Circuit;
using velumox::Error;
using velumox::Gate;
using velumox::GateKind;

namespace {

constexpr uint64_t kMax = 18446744073709551615ull;

const std::string kArabic3 = "\xD9\xA3";       // U+0663 ARABIC-INDIC DIGIT THREE
const std::string kFullWidth2 = "\xEF\xBC\x92";  // U+FF12 FULLWIDTH DIGIT TWO
const std::string kIdeoSpace = "\xE3\x80\x80";   // U+3000
const std::string kNbsp = "\xC2\xA0";            // U+00A0
const std::string kEmSpace = "\xE2\x80\x83";     // U+2003
const std::string kBom = "\xEF\xBB\xBF";         // U+FEFF

const std::string kHeader = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n";

std::string gates_text(const std::vector<Gate>& gates) {
  std::string s;
  for (const Gate& g : gates) s += g.to_string() + " ";
  return s;
}

// What reading a text gives: a circuit, or the parser's message.
struct ReadCase {
  std::string text;
  uint64_t num_qubits = 0;
  std::vector<Gate> gates;
  std::string message;  // empty when the text is accepted
};

ReadCase ok(std::string text, uint64_t n, std::vector<Gate> gates) { return {std::move(text), n, std::move(gates), {}}; }
ReadCase fails(std::string text, std::string message) { return {std::move(text), 0, {}, std::move(message)}; }

std::string unrecognized(const std::string& line) { return "Unrecognized or malformed line: " + line; }

// Reads `text` with standard error (file descriptor 2) captured.
velumox::Result<Circuit> read_capturing(const std::string& text, std::string& err) {
  testing::internal::CaptureStderr();
  auto r = Circuit::from_qasm_str(text);
  err = testing::internal::GetCapturedStderr();
  return r;
}

}  // namespace

TEST(QasmReader, AcceptedAndRefusedTexts) {
  const std::string not_found = "qreg declaration not found in QASM string.";
  const ReadCase cases[] = {
      // Headers, comments and the register line.
      fails("", not_found),
      fails("\n\n  \n", not_found),
      fails(kHeader + "// qreg q[2];\nOPENQASM 3.0;\nincludes q[0];\n", not_found),
      ok("qreg q[0];", 0, {}),
      ok(kHeader + "qreg q[2];\nh q[0];\ncx q[0], q[1];\n", 2, {Gate::H(0), Gate::CX(0, 1)}),
      ok("qreg q[18446744073709551615];", kMax, {}),
      ok("qreg q[007];", 7, {}),
      fails("qreg q[18446744073709551616];",
            "Invalid qreg size in line: 'qreg q[18446744073709551616];' (number too large to fit in target type)"),
      fails("qreg q[" + kFullWidth2 + "];",
            "Invalid qreg size in line: 'qreg q[" + kFullWidth2 + "];' (invalid digit found in string)"),
      ok("qreg   q [ 3 ] ;", 3, {}),
      ok("qreg\tr_1[\t4\t]\t;", 4, {}),
      ok("qreg" + kEmSpace + "q" + kIdeoSpace + "[" + kNbsp + "5" + kNbsp + "]" + kIdeoSpace + ";", 5, {}),
      fails("qregq[3];", unrecognized("qregq[3];")),
      fails("qreg q[3]", unrecognized("qreg q[3]")),
      fails("qreg 1q[3];", unrecognized("qreg 1q[3];")),
      ok("h q[5];\nqreg q[1];", 1, {Gate::H(5)}),
      fails("qreg q[2];\nqreg q[2];", "Multiple qreg declarations are not supported."),
      fails("qreg q[2];\nqreg r[99999999999999999999];", "Multiple qreg declarations are not supported."),
      // Every gate name, operands filling the slots in order, any register name.
      ok("qreg q[3];\nh q[0];\nx q[1];\ny q[2];\nz q[0];\ns q[1];\nsdg q[2];\nsx q[0];\nsxdg q[1];\nt q[2];\n"
         "tdg q[0];\ncx q[2], q[0];\ncz q[1], q[2];\nswap q[0], q[2];\nccx q[2], q[1], q[0];",
         3,
         {Gate::H(0), Gate::X(1), Gate::Y(2), Gate::Z(0), Gate::S(1), Gate::Sdg(2), Gate::SqrtX(0), Gate::SqrtXdg(1),
          Gate::T(2), Gate::Tdg(0), Gate::CX(2, 0), Gate::CZ(1, 2), Gate::Swap(0, 2), Gate::CCX(2, 1, 0)}),
      ok("qreg q[1];\ncx a[0], B_9[18446744073709551615];\nh q[012];", 1, {Gate::CX(0, kMax), Gate::H(12)}),
      // Blanks around commas and brackets.
      ok("qreg q[2];\ncx q[0],q[1];", 2, {Gate::CX(0, 1)}),
      ok("qreg q[2];\ncx q[0],  q[1]  ;", 2, {Gate::CX(0, 1)}),
      ok("qreg q[2];\ncx q[0]," + kIdeoSpace + "q[1]" + kNbsp + ";", 2, {Gate::CX(0, 1)}),
      ok("qreg q[2];\nh\tq[1]\t;\nh" + kNbsp + "q[0];", 2, {Gate::H(1), Gate::H(0)}),
      fails("qreg q[2];\ncx q[0] , q[1];", unrecognized("cx q[0] , q[1];")),
      fails("qreg q[2];\ncx q [0], q[1];", unrecognized("cx q [0], q[1];")),
      fails("qreg q[2];\nh q[ 0];", unrecognized("h q[ 0];")),
      fails("qreg q[2];\nhq[0];", unrecognized("hq[0];")),
      fails("qreg q[2];\nhQ[0];", unrecognized("hQ[0];")),
      fails("qreg q[2];\nh q[0]", unrecognized("h q[0]")),
      // Wrong operand counts: each name lives in one table only.
      fails("qreg q[2];\ncx q[0];", unrecognized("cx q[0];")),
      fails("qreg q[2];\nh q[0], q[1];", unrecognized("h q[0], q[1];")),
      fails("qreg q[3];\nccx q[0], q[1];", unrecognized("ccx q[0], q[1];")),
      fails("qreg q[3];\ncx q[0], q[1], q[2];", unrecognized("cx q[0], q[1], q[2];")),
      // The name must be in the table of its operand count.
      fails("qreg q[1];\nR_x q[0];", unrecognized("R_x q[0];")),
      fails("qreg q[1];\nhh q[0];", unrecognized("hh q[0];")),
      fails("qreg q[1];\n_ q[0];", unrecognized("_ q[0];")),
      // Names are lower case only.
      fails("qreg q[1];\nH q[0];", unrecognized("H q[0];")),
      fails("qreg q[2];\nCX q[0], q[1];", unrecognized("CX q[0], q[1];")),
      fails("qreg q[1];\nrx(0.5) q[0];", unrecognized("rx(0.5) q[0];")),
      fails("qreg q[1];\nbarrier q;", unrecognized("barrier q;")),
      fails("qreg q[1];\n;", unrecognized(";")),
      fails("qreg q[1];\n   ;   ", unrecognized(";")),
      // Indices: Unicode digits pass the pattern but not the number parser; the first bad index is reported.
      fails("qreg q[2];\nh q[" + kArabic3 + "];",
            "Invalid qubit index in line: 'h q[" + kArabic3 + "];' (invalid digit found in string)"),
      fails("qreg q[2];\nh q[1" + kFullWidth2 + "];",
            "Invalid qubit index in line: 'h q[1" + kFullWidth2 + "];' (invalid digit found in string)"),
      fails("qreg q[2];\nh q[18446744073709551616];",
            "Invalid qubit index in line: 'h q[18446744073709551616];' (number too large to fit in target type)"),
      fails("qreg q[2];\ncx q[" + kArabic3 + "], q[99999999999999999999];",
            "Invalid qubit index in line: 'cx q[" + kArabic3 + "], q[99999999999999999999];' (invalid digit found in string)"),
      fails("qreg q[2];\ncx q[99999999999999999999], q[" + kArabic3 + "];",
            "Invalid qubit index in line: 'cx q[99999999999999999999], q[" + kArabic3 +
                "];' (number too large to fit in target type)"),
      // Line ends: CRLF as LF; CR alone does not end a line (this one holds more than
      // header statements); a byte-order mark is not white space.
      ok("OPENQASM 2.0;\r\ninclude \"qelib1.inc\";\r\nqreg q[1];\r\nh q[0];\r\n", 1, {Gate::H(0)}),
      ok("qreg q[1];\r\n\r\nh q[0];\r\r\n", 1, {Gate::H(0)}),
      fails("OPENQASM 2.0;\rqreg q[1];\rh q[0];\r", unrecognized("OPENQASM 2.0;\rqreg q[1];\rh q[0];")),
      fails(kBom + "OPENQASM 2.0;\nqreg q[1];", unrecognized(kBom + "OPENQASM 2.0;")),
      // Trimming uses Unicode white space.
      ok(kIdeoSpace + "qreg q[1];" + kNbsp + "\n\t h q[0]; \v\f", 1, {Gate::H(0)}),
      // The first bad line ends the reading.
      fails("qreg q[1];\nh q[0];\nbad;\nqreg q[1];", unrecognized("bad;")),
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string err;
    const auto got = read_capturing(c.text, err);
    EXPECT_EQ(err, "");
    if (c.message.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().to_string();
      EXPECT_EQ(got->num_qubits, c.num_qubits);
      EXPECT_EQ(got->gates, c.gates) << gates_text(got->gates);
    } else {
      ASSERT_FALSE(got.has_value()) << gates_text(got->gates);
      EXPECT_EQ(got.error().kind(), Error::Kind::QasmParsingError);
      EXPECT_EQ(got.error().text(), c.message);
      EXPECT_EQ(got.error().to_string(), "QASM parsing error: " + c.message);
    }
  }
}

// Anything else on the line of a statement would be lost: such a line is refused.
TEST(QasmReader, StatementFillsItsLine) {
  const std::string refused[] = {
      "h q[0]; x q[1];",
      "x q[1];h q[0];",
      "h q[0]; cx q[0],q[1];",
      "cx q[0], q[1]; h q[0];",
      "ccx q[0], q[1], q[2]; cx q[0], q[1];",
      "foo q[0], q[1], q[2]; cx q[0], q[1];",
      "if (c==1) x q[0];",
      "Rx q[0];",
      "/ h q[0];",
      "x q[0]; garbage",
      "x q[0];;",
      "x q[0]; / comment",
      "h q[0]; measure q[0];",
      "h q[" + kArabic3 + "]; x",  // refused as a line before its index is read
      "qreg q[2]; h q[0];",
      "qreg q[2];;",
      "myqreg q[2];",
      "h q[0]; qreg q[2];",
      "qreg q[99999999999999999999]; h q[0];",
      // A header line holds header statements only, a measure line measure
      // statements only: no warning is written for a refused measure line.
      "include \"qelib1.inc\"; x q[1];",
      "OPENQASM 2.0; qreg q[2];",
      "OPENQASM 2.0; include \"qelib1.inc\"; h q[0];",
      "OPENQASM 2.0; measure q[0];",
      "OPENQASM 2.0;;",
      "OPENQASM 2.0 // no semicolon; x q[1];",
      "include \"http://example.org/gates.inc\"; x q[1];",
      "measure q[0] -> c[0]; x q[1];",
      "measure q[0]; measure q[1]; cx q[0], q[1];",
      "measure q[0]; include \"qelib1.inc\";",
      "measure q[0]; qreg q[2];",
      "measure q[0];;",
  };
  for (const std::string& line : refused) {
    SCOPED_TRACE(line);
    std::string err;
    const auto got = read_capturing("qreg q[3];\n" + line, err);
    ASSERT_FALSE(got.has_value()) << gates_text(got->gates);
    EXPECT_EQ(got.error().text(), unrecognized(line));
    EXPECT_EQ(err, "");
  }

  // White space and a // comment may follow the ";"; more header statements
  // may follow a header statement.
  const ReadCase accepted[] = {
      ok("qreg q[3];\nh q[0];// c", 3, {Gate::H(0)}),
      ok("qreg q[3];\nh q[0]; // a Hadamard; x q[1];", 3, {Gate::H(0)}),
      ok("qreg q[3];\ncx q[0], q[1];\t//", 3, {Gate::CX(0, 1)}),
      ok("qreg q[3];\nccx q[0], q[1], q[2] ;" + kIdeoSpace + "// c", 3, {Gate::CCX(0, 1, 2)}),
      ok("qreg q[3];\nt q[2]; // qreg q[5];", 3, {Gate::T(2)}),
      ok("qreg q[3]; // three qubits\nh q[1];", 3, {Gate::H(1)}),
      ok("qreg q[3];//\nh q[1];", 3, {Gate::H(1)}),
      ok("OPENQASM 2.0; include \"qelib1.inc\";\nqreg q[3];\nh q[1];", 3, {Gate::H(1)}),
      ok("OPENQASM 2.0;include \"qelib1.inc\";" + kIdeoSpace + "// qreg q[5];\nqreg q[3];", 3, {}),
      ok("include \"a.inc\"; include \"b.inc\"; OPENQASM 2.0;\t\nqreg q[3];", 3, {}),
      ok("include \"qelib1.inc\"; // x q[1];\nqreg q[3];", 3, {}),
      // Without a ";" a header statement is skipped as it stands, also when it ends the line.
      ok("OPENQASM 2.0\nqreg q[3];", 3, {}),
      ok("OPENQASM 2.0 x q[1]\nqreg q[3];", 3, {}),
      ok("OPENQASM 2.0; include \"qelib1.inc\"\nqreg q[3];", 3, {}),
      // Any line beginning with a header word is a header line, here and after a ";".
      ok("include_me q[0]; OPENQASM 3.0;\nqreg q[3];", 3, {}),
  };
  for (const ReadCase& c : accepted) {
    SCOPED_TRACE(c.text);
    std::string err;
    const auto got = read_capturing(c.text, err);
    EXPECT_EQ(err, "");
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(got->num_qubits, c.num_qubits);
    EXPECT_EQ(got->gates, c.gates) << gates_text(got->gates);
  }
}

TEST(QasmReader, MeasureLinesWarnOnStandardErrorWithTheirLineNumber) {
  struct Case {
    std::string text;
    std::vector<Gate> gates;
    std::string warnings;
  };
  const auto warning = [](int line) {
    return "[Warning] Line " + std::to_string(line) + ": `measure` operation is ignored by the parser.\n";
  };
  const Case cases[] = {
      {"qreg q[1];\nh q[0];\nmeasure q[0] -> c[0];", {Gate::H(0)}, warning(3)},
      // Every line counts, skipped ones included; reading goes on after the warning.
      {"// c\n\nqreg q[2];\r\n   \nmeasure q[0] -> c[0];\nx q[1];\n  measure q[1];", {Gate::X(1)},
       warning(5) + warning(7)},
      {"measure", {}, warning(1)},
      // One warning a line, however many measure statements it holds.
      {"qreg q[2];\nmeasure q[0] -> c[0]; measure q[1] -> c[1];\nmeasure q[0];measure q[1]; // h q[0];\nh q[1];",
       {Gate::H(1)}, warning(2) + warning(3)},
      {"qreg q[2];\nmeasure q[0]; measure", {}, warning(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string err;
    const auto got = read_capturing(c.text + (c.text.find("qreg") == std::string::npos ? "\nqreg q[1];" : ""), err);
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(got->gates, c.gates);
    EXPECT_EQ(err, c.warnings);
  }

  // A warning already written stays written when a later line fails; the
  // failing line writes none, a measure line included.
  const Case failing[] = {
      {"measure q[0];\nnonsense", {}, warning(1)},
      {"measure q[0];\nmeasure q[1]; x q[1];", {}, warning(1)},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.text);
    std::string err;
    const auto got = read_capturing(c.text, err);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), unrecognized(c.text.substr(c.text.find('\n') + 1)));
    EXPECT_EQ(err, c.warnings);
  }
}

TEST(QasmWriter, ExactText) {
  Circuit empty(0);
  EXPECT_EQ(Circuit(0).to_qasm_str("q"), kHeader + "qreg q[0];");
  EXPECT_EQ(velumox::to_qasm(empty, "q"), kHeader + "qreg q[0];");

  Circuit c(3);
  c.apply_h(0);
  c.apply_x(1);
  c.apply_y(2);
  c.apply_z(0);
  c.apply_s(1);
  c.apply_sdg(2);
  c.apply_sqrt_x(0);
  c.apply_sqrt_xdg(1);
  c.apply_t(2);
  c.apply_tdg(0);
  c.apply_cx(0, 1);
  c.apply_cz(1, 2);
  c.apply_swap(2, 2);
  c.apply_ccx(0, 1, 2);
  c.apply_h(kMax);
  EXPECT_EQ(c.to_qasm_str("reg_1"),
            kHeader +
                "qreg reg_1[3];\nh reg_1[0];\nx reg_1[1];\ny reg_1[2];\nz reg_1[0];\ns reg_1[1];\nsdg reg_1[2];\n"
                "sx reg_1[0];\nsxdg reg_1[1];\nt reg_1[2];\ntdg reg_1[0];\ncx reg_1[0], reg_1[1];\n"
                "cz reg_1[1], reg_1[2];\nswap reg_1[2], reg_1[2];\nccx reg_1[0], reg_1[1], reg_1[2];\n"
                "h reg_1[18446744073709551615];");

  // The register name is written as given, neither checked nor escaped.
  Circuit one(2);
  one.apply_cx(0, 1);
  EXPECT_EQ(one.to_qasm_str("my reg\"]"), kHeader + "qreg my reg\"][2];\ncx my reg\"][0], my reg\"][1];");
  EXPECT_EQ(one.to_qasm_str(""), kHeader + "qreg [2];\ncx [0], [1];");
  // Written with an empty name, the text does not read back.
  const auto back = Circuit::from_qasm_str(one.to_qasm_str(""));
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().text(), unrecognized("qreg [2];"));
}

namespace {

// A small seeded generator of circuits: every kind, operands anywhere in
// 64 bits (in range or not, equal or not), register names of every allowed shape.
Circuit random_circuit(std::mt19937_64& rng, std::string& reg_name) {
  const auto index = [&]() -> uint64_t {
    switch (rng() % 4) {
      case 0: return rng() % 4;
      case 1: return rng() % 1000;
      case 2: return kMax - rng() % 3;
      default: return rng();
    }
  };
  const char* first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char* rest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  reg_name.assign(1, first[rng() % 52]);
  for (uint64_t k = rng() % 6; k > 0; --k) reg_name += rest[rng() % 63];

  Circuit c(rng() % 3 == 0 ? index() : rng() % 20);
  for (uint64_t k = rng() % 40; k > 0; --k) {
    Gate g{static_cast<GateKind>(rng() % 14), {index(), index(), index()}};
    c.apply_gate(g);
  }
  return c;
}

}  // namespace

TEST(QasmRoundTrip, SeededRandomCircuitsReadBackEqual) {
  std::mt19937_64 rng(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    std::string reg;
    const Circuit c = random_circuit(rng, reg);
    const std::string text = c.to_qasm_str(reg);
    SCOPED_TRACE(text);
    const auto back = Circuit::from_qasm_str(text);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(back->num_qubits, c.num_qubits);
    EXPECT_EQ(back->gates, c.gates);
    // Writing again gives the same text.
    EXPECT_EQ(back->to_qasm_str(reg), text);
  }
}

namespace {

class QasmFiles : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velumox-qasm-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  bool exists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  void write_raw(const std::string& path, const std::string& bytes) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::string read_raw(const std::string& path) const {
    std::string s;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
  }
  std::string dir_;
};

Circuit sample_circuit() {
  Circuit c(3);
  c.apply_h(0);
  c.apply_ccx(0, 1, 2);
  c.apply_tdg(9);
  return c;
}

}  // namespace

TEST_F(QasmFiles, WriteThenReadBack) {
  const std::string path = dir_ + "/c.qasm";
  const Circuit c = sample_circuit();
  ASSERT_TRUE(c.to_qasm_file(path, "q").has_value());
  EXPECT_EQ(read_raw(path), c.to_qasm_str("q"));
  const auto back = Circuit::from_qasm_file(path);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(back->num_qubits, 3u);
  EXPECT_EQ(back->gates, c.gates);

  // An existing, longer file is truncated.
  write_raw(path, std::string(10000, 'x'));
  ASSERT_TRUE(Circuit(1).to_qasm_file(path, "r").has_value());
  EXPECT_EQ(read_raw(path), kHeader + "qreg r[1];");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kHeader.size() + 10));
}

TEST_F(QasmFiles, ReadRefusals) {
  const std::string missing = dir_ + "/missing.qasm";
  const std::string bad_utf8 = dir_ + "/latin1.qasm";
  write_raw(bad_utf8, "qreg q[1];\n// caf\xE9\n");
  const std::string existing = dir_ + "/a";
  write_raw(existing, "qreg q[1];");
  const std::string with_nul = existing + std::string("\0b", 2);
  const std::string bad_text = dir_ + "/bad.qasm";
  write_raw(bad_text, "qreg q[1];\nH q[0];");

  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {missing, "Failed to read file '" + missing + "': No such file or directory (os error 2)"},
      {dir_, "Failed to read file '" + dir_ + "': Is a directory (os error 21)"},
      {bad_utf8, "Failed to read file '" + bad_utf8 + "': stream did not contain valid UTF-8"},
      {"", "Failed to read file '': No such file or directory (os error 2)"},
      // A NUL byte ends the name for the system, so such a path is refused before any file is opened.
      {with_nul, "Failed to read file '" + with_nul + "': file name contained an unexpected NUL byte"},
      // A file that reads fine reports the reader's own failure.
      {bad_text, unrecognized("H q[0];")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto got = Circuit::from_qasm_file(c.path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), Error::Kind::QasmParsingError);
    EXPECT_EQ(got.error().text(), c.message);
  }
  ASSERT_TRUE(Circuit::from_qasm_file(existing).has_value());
}

TEST_F(QasmFiles, WriteRefusals) {
  const Circuit c = sample_circuit();
  const std::string in_missing_folder = dir_ + "/no/such/folder/c.qasm";
  const std::string prefix = dir_ + "/a";
  const std::string with_nul = prefix + std::string("\0b", 2);

  struct Case {
    std::string path;
    std::string message;  // the error's display text
  };
  const Case cases[] = {
      {in_missing_folder, "IO error: No such file or directory (os error 2)"},
      {dir_, "IO error: Is a directory (os error 21)"},
      {"", "IO error: No such file or directory (os error 2)"},
      {with_nul, "IO error: file name contained an unexpected NUL byte"},
      // Every write fails on this device.
      {"/dev/full", "IO error: No space left on device (os error 28)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    const auto got = c.to_qasm_file(k.path, "q");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), Error::Kind::Io);
    EXPECT_EQ(got.error().to_string(), k.message);
  }
  // Nothing was created on the way.
  EXPECT_FALSE(exists(dir_ + "/no"));
  EXPECT_FALSE(exists(prefix));
}
