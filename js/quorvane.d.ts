/** Input bytes: a string stands for its UTF-8 bytes. */
export type Bytes = Uint8Array | ArrayBuffer | DataView | string;

export interface LoadOptions {
  /** true: the SIMD128 module (the engine must run it); false: the scalar one. Default: detected. */
  simd?: boolean;
  /** Where the module comes from instead of the file beside this one. */
  source?: string | URL | Response | ArrayBuffer | ArrayBufferView | WebAssembly.Module;
}

/**
 * Loads the module (once: later calls without options return the same
 * promise); resolves to the engine loaded. Every other call needs it.
 */
export function load(options?: LoadOptions): Promise<'simd128' | 'scalar'>;

/** The engine of the loaded module. */
export function engine(): 'simd128' | 'scalar';

/** Whether this JavaScript engine runs WebAssembly SIMD128. */
export function simdSupported(): boolean;

/**
 * The 15-byte code of data: the head (prefix's six bytes, or data's own
 * first six; RangeError when data has fewer), then nine decimal digits.
 */
export function code(data: Bytes, prefix?: Bytes): Uint8Array;

/** code() as a 15-character string, one character a byte (Latin-1). */
export function codeText(data: Bytes, prefix?: Bytes): string;

/** The code of each item, in order. */
export function codes(items: Iterable<Bytes>, prefix?: Bytes): Uint8Array[];

/**
 * The codes of offsets.length - 1 records, 15 bytes each in one array:
 * record i is data's bytes offsets[i] .. offsets[i + 1] - 1.
 */
export function columnCodes(data: Bytes, offsets: Int32Array | Uint32Array | BigInt64Array,
                            prefix?: Bytes): Uint8Array;
