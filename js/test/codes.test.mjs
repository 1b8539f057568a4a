import assert from 'node:assert/strict';
import test from 'node:test';

import { code, codes, codeText, columnCodes, engine, load } from '../quorvane.mjs';
import { eachEngine, nativeCodes, workedExamples } from './support.mjs';

const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');
const utf8 = (text) => new TextEncoder().encode(text);

// First in this file's process: nothing loaded, no prefix seen yet.
test('calls before load() and a null prefix as the first call are refused', async () => {
  assert.throws(() => code('123456789012345'), /the module is not loaded: await load\(\) first/);
  await load();
  assert.throws(() => code('123456789012345', null), TypeError);
});

test('worked examples, through every entry and every kind of data', (t) => eachEngine(t, () => {
  const examples = workedExamples();
  for (const { input, prefix, code: expected } of examples) {
    const bytes = utf8(input);
    for (const data of [input, bytes, bytes.buffer, new DataView(bytes.buffer)]) {
      assert.equal(codeText(data, prefix), expected, `${input.length} bytes as ${data.constructor.name}`);
    }
    assert.equal(latin1(code(input, utf8(prefix))), expected);
  }
  const inputs = examples.map((e) => e.input);
  assert.deepEqual(codes(inputs, '123456').map((c) => latin1(c).slice(6)),
                   examples.map((e) => e.code.slice(6)));
  // The first two examples start with their own prefix.
  assert.equal(codeText('123456789012345'.replace('123456', '654321')).slice(0, 6), '654321');
  assert.equal(codeText('110101000000000'), '110101601951510');
  const data = utf8(inputs.join(''));
  const ends = [0];
  for (const s of inputs) ends.push(ends.at(-1) + s.length);
  for (const Offsets of [Int32Array, Uint32Array]) {
    const out = columnCodes(data, Offsets.from(ends), '999999');
    assert.deepEqual([...Array(examples.length)].map((_, i) => latin1(out.subarray(15 * i, 15 * i + 15)).slice(6)),
                     examples.map((e) => e.code.slice(6)));
  }
  const wide = columnCodes(data, BigInt64Array.from(ends, BigInt), '999999');
  assert.equal(latin1(wide.subarray(0, 15)), `999999${examples[0].code.slice(6)}`);
}));

test('heads with NUL and 0xFF bytes come back as they went in', (t) => eachEngine(t, () => {
  const body = '123456789012345';
  const expectedBody = workedExamples()[0].code.slice(6);
  const heads = [[0, 0, 0, 0, 0, 0], [0xff, 0xff, 0xff, 0xff, 0xff, 0xff], [0, 0xff, 0x0a, 0x0d, 0x80, 0x7f]];
  for (const head of heads.map((h) => Uint8Array.from(h))) {
    const c = code(body, head);
    assert.deepEqual([...c.subarray(0, 6)], [...head]);
    assert.equal(latin1(c).slice(6), expectedBody);
    assert.equal(codeText(body, head), latin1(head) + expectedBody);
    assert.deepEqual(codes([body, body], head), [c, c]);
  }
  // Own heads: the record's first six bytes.
  const own = Uint8Array.from([0, 0xff, 0, 0xff, 0, 0xff, 1, 2, 3]);
  const native = nativeCodes([own], 'ABCDEF');
  const got = code(own);
  assert.deepEqual([...got.subarray(0, 6)], [...own.subarray(0, 6)]);
  if (native) assert.equal(latin1(got).slice(6), latin1(native[0]).slice(6));
  assert.deepEqual(columnCodes(own, new Uint32Array([0, 9])), got);
}));

test('every bad argument is refused in words', async () => {
  await load({ simd: false });
  const bytes = utf8('0123456789');
  const cases = [
    [() => code(42), TypeError, /code: data must be a Uint8Array, ArrayBuffer, DataView or string, not number 42/],
    [() => code(null), TypeError, /not null/],
    [() => code(new Uint16Array(8)), TypeError, /not Uint16Array/],
    [() => code(bytes, 123456), TypeError, /code: prefix must be/],
    [() => code(bytes, null), TypeError, /code: prefix must be/],
    [() => code(bytes, '12345'), RangeError, /code: prefix must be exactly six bytes, not 5/],
    [() => code(bytes, '1234567'), RangeError, /not 7/],
    [() => code(bytes, 'éééé'), RangeError, /exactly six bytes, not 8/],
    [() => code('abcde'), RangeError, /code: data holds 5 bytes: without a prefix the head is its first six bytes/],
    [() => code(new Uint8Array(0)), RangeError, /holds 0 bytes/],
    [() => codeText('abc'), RangeError, /holds 3 bytes/],
    [() => codes('abcdef'), TypeError, /codes: items must be an array or other iterable/],
    [() => codes(7), TypeError, /codes: items must be/],
    [() => codes(['abcdefg', 5]), TypeError, /codes: items\[1\] must be a Uint8Array/],
    [() => codes(['abcdefg', 'abc']), RangeError, /codes: items\[1\] holds 3 bytes/],
    [() => codes(['abc'], '12345'), RangeError, /codes: prefix must be exactly six bytes, not 5/],
    [() => columnCodes(bytes, [0, 10]), TypeError, /columnCodes: offsets must be an Int32Array, Uint32Array or BigInt64Array, not Array/],
    [() => columnCodes(bytes, new Float64Array([0, 10])), TypeError, /not Float64Array/],
    [() => columnCodes(5, new Int32Array([0])), TypeError, /columnCodes: data must be/],
    [() => columnCodes(bytes, new Int32Array([])), RangeError, /columnCodes: offsets must hold at least one entry/],
    [() => columnCodes(bytes, new Int32Array([-1, 6])), RangeError, /offsets\[0\] = -1 lies outside the 10 bytes of data/],
    [() => columnCodes(bytes, new Int32Array([11])), RangeError, /offsets\[0\] = 11 lies outside/],
    [() => columnCodes(bytes, new Int32Array([0, 6, 3]), 'ABCDEF'), RangeError, /offsets decrease: offsets\[1\] = 6 > offsets\[2\] = 3/],
    [() => columnCodes(bytes, new Uint32Array([0, 6, 11]), 'ABCDEF'), RangeError, /offsets\[2\] = 11 lies past the 10 bytes of data/],
    [() => columnCodes(bytes, new BigInt64Array([0n, 2n ** 40n]), 'ABCDEF'), RangeError, /offsets\[1\] = 1099511627776 lies past/],
    [() => columnCodes(bytes, new BigInt64Array([-(2n ** 40n)]), 'ABCDEF'), RangeError, /offsets\[0\] = -1099511627776 lies outside/],
    [() => columnCodes(bytes, new Int32Array([0, 6, 10])), RangeError, /columnCodes: record 1 holds 4 bytes: without a prefix/],
    [() => columnCodes(bytes, new Int32Array([0, 10]), 'ABC'), RangeError, /columnCodes: prefix must be exactly six bytes, not 3/],
  ];
  for (const [call, type, message] of cases) assert.throws(call, (e) => e instanceof type && message.test(e.message), String(call));
  await assert.rejects(load(5), TypeError);
  await assert.rejects(load({ simd: 'yes' }), /options.simd must be true or false/);
  // Nothing refused left the module unusable.
  assert.equal(codeText(bytes), '012345' + codeText(bytes, 'ABCDEF').slice(6));
});

test('an empty column and an empty item list give no codes', (t) => eachEngine(t, () => {
  assert.equal(columnCodes(new Uint8Array(0), new Int32Array([0])).length, 0);
  assert.deepEqual(codes([]), []);
  assert.match(engine(), /^(scalar|simd128)$/);
}));
