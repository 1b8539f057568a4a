// Random records against the native tool's codes for the same bytes.
import assert from 'node:assert/strict';
import { randomBytes, randomInt } from 'node:crypto';
import test from 'node:test';

import { code, codes, columnCodes } from '../quorvane.mjs';
import { eachEngine, nativeCodes } from './support.mjs';

const RECORDS = 5000;
const PREFIX = 'Qv-7x!';

// Lengths 0-300, the short ones (one block, the lanes' cases) more often.
const records = Array.from({ length: RECORDS }, (_, i) =>
  randomBytes(i % 2 ? randomInt(0, 56) : randomInt(0, 301)));

test('5,000 random records of 0-300 bytes give the native tool\'s codes', {
  skip: process.env.QUORVANE_TOOL ? false : 'QUORVANE_TOOL does not name the native tool',
}, async (t) => {
  const withPrefix = nativeCodes(records, PREFIX).map((c) => c.toString('latin1'));
  // Own heads: the record's first six bytes, then the body the tool gives.
  const long = records.filter((r) => r.length >= 6);
  const ownHead = records.flatMap((r, i) => (r.length >= 6 ? [r.subarray(0, 6).toString('latin1') + withPrefix[i].slice(6)] : []));
  const latin1 = (c) => Buffer.from(c).toString('latin1');
  await eachEngine(t, () => {
    const sizes = records.map((r) => r.length);
    const data = Buffer.concat(records);
    const ends = new Uint32Array(RECORDS + 1);
    sizes.forEach((n, i) => { ends[i + 1] = ends[i] + n; });
    const column = columnCodes(data, ends, PREFIX);
    for (let i = 0; i < RECORDS; i++) {
      assert.equal(latin1(column.subarray(15 * i, 15 * i + 15)), withPrefix[i], `record ${i}, ${sizes[i]} bytes`);
    }
    assert.deepEqual(codes(long).map(latin1), ownHead);
    for (let i = 0; i < 300; i++) assert.equal(latin1(code(records[i], PREFIX)), withPrefix[i], `record ${i}`);
  });
});
