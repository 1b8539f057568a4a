// Quorvane codes in JavaScript: the library's derivation compiled to
// WebAssembly. load() once (asynchronous), then every call is synchronous.

const MODULES = { scalar: 'quorvane.wasm', simd128: 'quorvane-simd.wasm' };
const CODE = 15;
const HEAD = 6;

// The smallest module that uses a SIMD128 instruction (v128.const): engines
// without SIMD128 do not validate it.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,
  0x03, 0x02, 0x01, 0x00, 0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0b,
]);

let wasm = null;       // the instance's exports
let loading = null;    // the promise of the default load()
let scratch = 0;       // the module's block that the calls reuse
let scratchSize = 0;
const encoder = new TextEncoder();

/** Whether this JavaScript engine runs WebAssembly SIMD128. */
export function simdSupported() {
  return typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_PROBE);
}

// What instantiate takes: a compiled module, bytes or a fetch's response.
async function moduleBytesOrResponse(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  if (typeof Response === 'function' && source instanceof Response) return source;
  const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
  if (url.protocol === 'file:') {
    const [{ readFile }, { fileURLToPath }] = await Promise.all([import('node:fs/promises'), import('node:url')]);
    return readFile(fileURLToPath(url));
  }
  return fetch(url);
}

async function instantiate(source) {
  const given = await moduleBytesOrResponse(source);
  if (given instanceof WebAssembly.Module) return WebAssembly.instantiate(given, {});
  if (typeof Response === 'function' && given instanceof Response) {
    if (!given.ok) throw new Error(`quorvane: fetching ${given.url} failed: HTTP ${given.status}`);
    // Streaming compiles as the bytes arrive, but needs the server to say
    // application/wasm; otherwise the bytes are compiled once they are all in.
    if (typeof WebAssembly.instantiateStreaming === 'function' &&
        given.headers.get('Content-Type') === 'application/wasm') {
      return (await WebAssembly.instantiateStreaming(given, {})).instance;
    }
    return (await WebAssembly.instantiate(await given.arrayBuffer(), {})).instance;
  }
  return (await WebAssembly.instantiate(given, {})).instance;
}

/**
 * Loads the module; the other calls need it. Without options, the SIMD128
 * build where the engine runs it, else the scalar one, from beside this
 * file; later calls without options return the same promise.
 */
export function load(options) {
  if (options === undefined) {
    if (!loading) loading = loadWith({}).catch((e) => { loading = null; throw e; });
    return loading;
  }
  if (options === null || typeof options !== 'object') {
    return Promise.reject(new TypeError(`load: options must be an object, not ${describe(options)}`));
  }
  loading = null;  // a later load() without options loads the default again
  return loadWith(options);
}

async function loadWith({ simd, source } = {}) {
  if (simd !== undefined && typeof simd !== 'boolean') {
    throw new TypeError(`load: options.simd must be true or false, not ${describe(simd)}`);
  }
  const useSimd = simd === undefined ? simdSupported() : simd;
  if (useSimd && !simdSupported()) throw new Error('load: this engine does not run WebAssembly SIMD128');
  const from = source !== undefined ? source : new URL(useSimd ? MODULES.simd128 : MODULES.scalar, import.meta.url);
  const exports = (await instantiate(from)).exports;
  for (const name of ['memory', 'quorvane_alloc', 'quorvane_free', 'quorvane_code', 'quorvane_column_codes', 'quorvane_lanes']) {
    if (!(name in exports)) throw new Error(`load: the module has no export ${name}: not a Quorvane module`);
  }
  wasm = exports;
  scratch = 0;
  scratchSize = 0;
  return engine();
}

/** The engine of the loaded module: 'simd128' or 'scalar'. */
export function engine() {
  return loaded().quorvane_lanes() ? 'simd128' : 'scalar';
}

function loaded() {
  if (!wasm) throw new Error('quorvane: the module is not loaded: await load() first');
  return wasm;
}

function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'object' || typeof value === 'function') {
    return (value.constructor && value.constructor.name) || 'an object';
  }
  return typeof value === 'string' ? 'a string' : `${typeof value} ${String(value)}`;
}

// The bytes of a data or prefix argument, without copying where it can.
function bytesOf(value, name) {
  if (typeof value === 'string') return encoder.encode(value);
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (value instanceof DataView) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new TypeError(`${name} must be a Uint8Array, ArrayBuffer, DataView or string, not ${describe(value)}`);
}

let lastPrefix = null;   // the last string prefix and its bytes
let lastPrefixBytes = null;

function prefixOf(prefix, call) {
  if (prefix === undefined) return null;
  if (typeof prefix === 'string' && prefix === lastPrefix) return lastPrefixBytes;
  const bytes = bytesOf(prefix, `${call}: prefix`);
  if (typeof prefix === 'string' && bytes.length === HEAD) {
    lastPrefix = prefix;
    lastPrefixBytes = bytes;
  }
  if (bytes.length !== HEAD) {
    throw new RangeError(`${call}: prefix must be exactly six bytes, not ${bytes.length}`);
  }
  return bytes;
}

function tooShort(what, length) {
  return new RangeError(`${what} holds ${length} byte${length === 1 ? '' : 's'}: without a prefix the ` +
    'head is its first six bytes');
}

// A block of the module's memory of at least size bytes, kept for the next
// calls; its address. The memory's buffer changes when the memory grows.
function reserve(size, call) {
  const w = loaded();
  if (size <= scratchSize) return scratch;
  const want = Math.max(size, 2 * scratchSize, 4096);
  if (scratch) w.quorvane_free(scratch);
  scratch = 0;
  scratchSize = 0;
  const at = want <= 0xFFFFFFFF ? w.quorvane_alloc(want) >>> 0 : 0;
  if (!at) throw new RangeError(`${call}: ${size} bytes do not fit in the module's memory`);
  scratch = at;
  scratchSize = want;
  return at;
}

// A view of the module's memory, renewed when the memory has grown.
let memoryView = new Uint8Array(0);
function bytesOfMemory() {
  if (memoryView.buffer !== wasm.memory.buffer) memoryView = new Uint8Array(wasm.memory.buffer);
  return memoryView;
}

/** The 15-byte code of data, with prefix's six bytes or data's own first six as head. */
export function code(data, prefix) {
  const bytes = bytesOf(data, 'code: data');
  const head = prefixOf(prefix, 'code');
  if (!head && bytes.length < HEAD) throw tooShort('code: data', bytes.length);
  const base = reserve(HEAD + CODE + bytes.length, 'code');
  const memory = bytesOfMemory();
  if (head) memory.set(head, base);
  memory.set(bytes, base + HEAD + CODE);
  const failed = wasm.quorvane_code(base + HEAD + CODE, bytes.length, head ? base : 0, base + HEAD);
  if (failed) throw new Error('code: the module refused its input');
  return memory.slice(base + HEAD, base + HEAD + CODE);
}

/** code() as a 15-character string, one character a byte (Latin-1). */
export function codeText(data, prefix) {
  return String.fromCharCode.apply(null, code(data, prefix));
}

const OFFSET_TYPES = 'an Int32Array, Uint32Array or BigInt64Array';

/**
 * The codes of count records laid out as a column, 15 bytes each in one
 * array: record i is data's bytes offsets[i] .. offsets[i + 1] - 1.
 */
export function columnCodes(data, offsets, prefix) {
  const bytes = bytesOf(data, 'columnCodes: data');
  if (!(offsets instanceof Int32Array || offsets instanceof Uint32Array || offsets instanceof BigInt64Array)) {
    throw new TypeError(`columnCodes: offsets must be ${OFFSET_TYPES}, not ${describe(offsets)}`);
  }
  const head = prefixOf(prefix, 'columnCodes');
  return codeColumn(bytes, offsets, head, 'columnCodes');
}

function codeColumn(bytes, offsets, head, call) {
  if (offsets.length === 0) throw new RangeError(`${call}: offsets must hold at least one entry`);
  const count = offsets.length - 1;
  const size = bytes.length;
  const wide = offsets instanceof BigInt64Array;
  const limit = BigInt(size);
  // A 64-bit offset as a number, or one just outside the data.
  const valueAt = wide
    ? (i) => (offsets[i] < 0n ? -1 : offsets[i] > limit ? size + 1 : Number(offsets[i]))
    : (i) => offsets[i];
  let previous = valueAt(0);
  if (previous < 0 || previous > size) {
    throw new RangeError(`${call}: offsets[0] = ${offsets[0]} lies outside the ${size} bytes of data`);
  }
  for (let i = 1; i <= count; i++) {
    const at = valueAt(i);
    if (at < previous) {
      throw new RangeError(`${call}: offsets decrease: offsets[${i - 1}] = ${offsets[i - 1]} > offsets[${i}] = ${offsets[i]}`);
    }
    if (at > size) throw new RangeError(`${call}: offsets[${i}] = ${offsets[i]} lies past the ${size} bytes of data`);
    if (!head && at - previous < HEAD) throw tooShort(`${call}: record ${i - 1}`, at - previous);
    previous = at;
  }
  // The block: prefix, codes, offsets (aligned), data.
  const out = HEAD;
  const tableAt = (out + CODE * count + 3) & ~3;
  const dataAt = tableAt + 4 * (count + 1);
  const base = reserve(dataAt + size, call);
  const memory = bytesOfMemory();
  if (head) memory.set(head, base);
  new Uint32Array(wasm.memory.buffer, base + tableAt, count + 1).set(
    wide ? Uint32Array.from(offsets, Number) : offsets);
  memory.set(bytes, base + dataAt);
  const fault = wasm.quorvane_column_codes(base + dataAt, size, base + tableAt, count, head ? base : 0, base + out);
  if (fault) throw new Error(`${call}: the module refused offsets[${fault - 1}]`);
  return memory.slice(base + out, base + out + CODE * count);
}

/** The codes of every item of items (an array or other iterable), each a 15-byte array. */
export function codes(items, prefix) {
  if (items === null || typeof items !== 'object' || typeof items[Symbol.iterator] !== 'function') {
    throw new TypeError(`codes: items must be an array or other iterable of data, not ${describe(items)}`);
  }
  const head = prefixOf(prefix, 'codes');
  const parts = [];
  let size = 0;
  for (const item of items) {
    const bytes = bytesOf(item, `codes: items[${parts.length}]`);
    if (!head && bytes.length < HEAD) throw tooShort(`codes: items[${parts.length}]`, bytes.length);
    parts.push(bytes);
    size += bytes.length;
  }
  const data = new Uint8Array(size);
  const offsets = new Uint32Array(parts.length + 1);
  let at = 0;
  parts.forEach((bytes, i) => {
    data.set(bytes, at);
    at += bytes.length;
    offsets[i + 1] = at;
  });
  const all = codeColumn(data, offsets, head, 'codes');
  return parts.map((_, i) => all.subarray(CODE * i, CODE * (i + 1)));
}
