// Regenerates numbers.txt: one line per double, "<16 hex digits of its bits> <JSON.stringify text>".
// Run: node gen_numbers.js > numbers.txt
'use strict';
const buf = new DataView(new ArrayBuffer(8));
function bitsOf(x) {
  buf.setFloat64(0, x);
  return buf.getBigUint64(0).toString(16).padStart(16, '0');
}
function fromBits(b) {
  buf.setBigUint64(0, b);
  return buf.getFloat64(0);
}
function next(x) {  // next double towards +inf (x > 0)
  buf.setFloat64(0, x);
  buf.setBigUint64(0, buf.getBigUint64(0) + 1n);
  return buf.getFloat64(0);
}
function prev(x) {
  buf.setFloat64(0, x);
  buf.setBigUint64(0, buf.getBigUint64(0) - 1n);
  return buf.getFloat64(0);
}
// Deterministic generator (xorshift64*), so the file is reproducible.
let state = 0x9E3779B97F4A7C15n;
function rand64() {
  state ^= state >> 12n; state ^= (state << 25n) & 0xFFFFFFFFFFFFFFFFn; state ^= state >> 27n;
  return (state * 0x2545F4914F6CDD1Dn) & 0xFFFFFFFFFFFFFFFFn;
}
const values = [
  0, 1, -1, 0.1, 0.2, 0.3, 1 / 3, 2 / 3, 100, 1e6, 1e15, 1e16, 1e17, 1e20, 1e21, 1e22, 1e100,
  1e-5, 1e-6, 1e-7, 1.5e-7, 1e-10, 1e-100, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
  2 ** 53, 2 ** 53 + 2, 2 ** 63, 2 ** 64, -(2 ** 53), 123456789012345680000, 0.000001234,
  prev(1e21), next(1e21), prev(1e-6), next(1e-6), prev(1e15), next(1e15), 999999999999999.9,
  12345.6789, -0.5, 3.141592653589793, 2.718281828459045, 1e-323, 4.35, 0.1 + 0.2, 9007199254740993,
  -1e21, -1e-7, -123.456e-300, 1.0000000000000002, 0.30000000000000004, 5e-7, 4.9e-7, 1e23,
];
for (let i = 0; i < 150; i++) {  // any bit pattern
  const x = fromBits(rand64());
  if (Number.isFinite(x)) values.push(x);
}
for (let i = 0; i < 150; i++) {  // magnitudes around the notation limits and everyday ranges
  const e = Number(rand64() % 60n) - 30;
  const m = Number(rand64() >> 11n) / 2 ** 53;
  values.push((rand64() & 1n ? -1 : 1) * m * 10 ** e);
}
for (let i = 0; i < 50; i++) {  // short decimals as people write them
  values.push((Number(rand64() % 2000000n) - 1000000) / 1000);
}
for (const x of values) {
  if (Object.is(x, -0)) continue;  // node writes -0 as 0; we keep the sign
  console.log(bitsOf(x) + ' ' + JSON.stringify(x));
}
