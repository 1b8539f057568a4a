// What the tests share: the worked examples of
// tests/vectors/worked-examples.txt, the engines to run them on, and the
// native tool's codes for given bytes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { load, simdSupported } from '../quorvane.mjs';

// {input, prefix, code} of every line of tests/vectors/worked-examples.txt:
// the input as its text, C*N for the byte C repeated N times, or - for none.
export function workedExamples() {
  const file = 'tests/vectors/worked-examples.txt';
  const text = readFileSync(new URL(`../../${file}`, import.meta.url), 'latin1');
  const rows = text.split('\n').filter((line) => line && !line.startsWith('#'));
  if (rows.length === 0) throw new Error(`no worked examples found in ${file}`);
  return rows.map((line) => {
    const [input, prefix, , code] = line.split(/ +/);
    const repeated = /^(.)\*(\d+)$/.exec(input);
    return {
      input: input === '-' ? '' : repeated ? repeated[1].repeat(Number(repeated[2])) : input,
      prefix,
      code,
    };
  });
}

// Runs body once on each engine this Node has, the module loaded for it.
export async function eachEngine(t, body) {
  for (const simd of simdSupported() ? [false, true] : [false]) {
    await t.test(simd ? 'simd128' : 'scalar', async (t2) => {
      const loaded = await load({ simd });
      if (loaded !== (simd ? 'simd128' : 'scalar')) throw new Error(`load({ simd: ${simd} }) gave ${loaded}`);
      await body(t2);
    });
  }
}

// The native tool's codes (Buffers of 15 bytes) for records (Uint8Arrays),
// each from a file of its own, with prefix as head: printable ASCII, which
// the tool writes as it is (it escapes other heads). null when
// QUORVANE_TOOL names no tool.
export function nativeCodes(records, prefix) {
  const tool = process.env.QUORVANE_TOOL;
  if (!tool) return null;
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-js-'));
  try {
    const names = records.map((bytes, i) => {
      const name = join(dir, String(i));
      writeFileSync(name, bytes);
      return name;
    });
    const args = ['code', '-f', '-z', '-j', '2', '-p', prefix, ...names];
    const out = execFileSync(tool, args, { maxBuffer: 1 << 26 });
    // "CODE  NAME\0" for each, in order.
    const codes = [];
    let at = 0;
    for (const name of names) {
      codes.push(out.subarray(at, at + 15));
      at += 15 + 2 + Buffer.byteLength(name) + 1;
    }
    if (at !== out.length) throw new Error(`the tool wrote ${out.length} bytes, not ${at}`);
    return codes;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
