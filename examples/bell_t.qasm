OPENQASM 2.0;
include "qelib1.inc";
// A Bell pair, a T on each half, then both halves back through H.
qreg q[2];
h q[0];
cx q[0], q[1];
t q[0];
t q[1];
h q[0];
h q[1];
