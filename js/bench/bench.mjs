// Ratios in one run, on 1,000,000 records of 15 bytes: the SIMD128 module's
// many-records entry against the scalar module's, and the scalar module's
// per-record entry against the native library's per-record call (the
// program native.c, built against libquorvane; its path in argv[2], left
// out when not given). Usage: node bench.mjs [RECORDS] [NATIVE_PROGRAM]
import { execFileSync } from 'node:child_process';

import { code, columnCodes, load, simdSupported } from '../quorvane.mjs';

const records = Number(process.argv[2] || 1_000_000);
const native = process.argv[3];
const data = new Uint8Array(15 * records);
for (let i = 0; i < records; i++) {
  data.set(new TextEncoder().encode(String(i * 7919).padStart(15, '0')), 15 * i);
}
const offsets = Uint32Array.from({ length: records + 1 }, (_, i) => 15 * i);

// The best of five runs, in nanoseconds per record.
function best(run) {
  let fastest = Infinity;
  for (let r = 0; r < 5; r++) {
    const start = process.hrtime.bigint();
    run();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / records);
  }
  return fastest;
}

const rows = [];
await load({ simd: false });
const scalarColumn = best(() => columnCodes(data, offsets, '654321'));
const perRecord = best(() => {
  for (let i = 0; i < records; i++) code(data.subarray(15 * i, 15 * i + 15), '654321');
});
const expected = columnCodes(data, offsets, '654321');
rows.push(['WASM scalar, columnCodes', scalarColumn, 1]);
if (simdSupported()) {
  await load({ simd: true });
  if (Buffer.compare(columnCodes(data, offsets, '654321'), expected) !== 0) throw new Error('the engines disagree');
  const simdColumn = best(() => columnCodes(data, offsets, '654321'));
  rows.push(['WASM SIMD128, columnCodes', simdColumn, scalarColumn / simdColumn]);
}
rows.push(['WASM scalar, code() per record', perRecord, 1]);
if (native) {
  const [ns] = execFileSync(native, [String(records)], { encoding: 'utf8' }).split(' ');
  rows.push(['native Quorvane() per record', Number(ns), perRecord / Number(ns)]);
}

console.log(`${records} records of 15 bytes, Node ${process.versions.node}\n`);
console.log('| entry | ns per record | ratio |');
console.log('|---|---:|---:|');
for (const [name, ns, ratio] of rows) console.log(`| ${name} | ${ns.toFixed(1)} | ${ratio.toFixed(2)}× |`);
