// Types of korvan: EnText, DeText and GetPass of the KORVAN.URL component, bit-exact.

/**
 * A Windows ANSI code page: 874, 932, 936, 949, 950, or 1250 to 1258. Omitted or 0: the
 * process default, the KORVAN_CODEPAGE environment variable when set, else 936. The variable is
 * read once, when the package is loaded, by the addon and the WebAssembly build alike; a later
 * change of it has no effect.
 */
export type CodePage = number;

/** Base64 of the text's bytes in the code page; each UTF-16 code unit is one character. */
export function entext(text: string, codepage?: CodePage): string;
/** How a text is decoded. */
export interface DetextOptions {
  /**
   * Decode only a text that is exactly what EnText writes for some text of the code page; any other
   * throws a {@link DamagedError} naming its first problem, in the library's words.
   */
  strict?: boolean;
}

/**
 * The text whose bytes in the code page the Base64 text holds. Malformed input gives a best-effort
 * text, never an error, as the component does; with `{ strict: true }` it throws a DamagedError.
 */
export function detext(text: string, codepage?: CodePage, options?: DetextOptions): string;
/** The 32 upper-case hexadecimal digits of the password value. */
export function getpass(text: string, codepage?: CodePage): string;
/** Whether GetPass of the password is the stored value: constant time, either case of the digits; anything but 32 hexadecimal digits is false. */
export function checkPassword(password: string, stored: string, codepage?: CodePage): boolean;

/**
 * The strict decode's error, a RangeError: `message` is the library's sentence ("a line break at
 * character 5"), prefixed with `texts[i]: ` in a batch.
 */
export interface DamagedError extends RangeError {
  code: 'KORVAN_DAMAGED';
  /** Where the problem is, from 0: a character of the text, or with inBytes a byte it decodes to. */
  offset: number;
  inBytes: boolean;
  /** In a batch, the index of the first damaged text. */
  index?: number;
}

/** scrypt's cost parameters: N = 2 ** ln (1 to 32), r and p (1 to 999999). */
export interface ScryptOptions {
  /** log2 of N; 17 (128 MiB with r = 8) when omitted. */
  ln?: number;
  /** 8 when omitted. */
  r?: number;
  /** 1 when omitted. */
  p?: number;
}

/**
 * The stored GetPass value (32 hexadecimal digits, either case) wrapped in node:crypto's scrypt
 * with a new random salt: `$scrypt$ln=17,r=8,p=1$<salt>$<hash>`. Rejects with a RangeError for a
 * value that is not 32 hexadecimal digits.
 */
export function wrapGetPass(value: string, options?: ScryptOptions): Promise<string>;
/**
 * Whether the wrapped value is that of the password's GetPass value, compared in constant time.
 * Rejects with a RangeError for a stored value that is not of wrapGetPass's form.
 */
export function checkWrapped(password: string, stored: string, codepage?: CodePage): Promise<boolean>;

/** How a batch is computed. */
export interface ManyOptions {
  /**
   * The most threads the batch computes on, an integer from 0 to 1024: 0 or omitted, every
   * processor the process may use; 1, one thread alone. The WebAssembly build takes it as the
   * most worker threads of its pool the batch uses.
   */
  threads?: number;
}

/** EnText of each text, off the main thread. */
export function entextMany(texts: readonly string[], codepage?: CodePage, options?: ManyOptions): Promise<string[]>;
/** DeText of each text, off the main thread; with `strict`, rejects with a DamagedError for the first damaged text. */
export function detextMany(texts: readonly string[], codepage?: CodePage, options?: ManyOptions & DetextOptions): Promise<string[]>;
/** GetPass of each text, off the main thread. */
export function getpassMany(texts: readonly string[], codepage?: CodePage, options?: ManyOptions): Promise<string[]>;

/** The component's version, "1.0". */
export function version(): string;
/** The library's full version, such as "1.0.0.0". */
export const libraryVersion: string;
/** The library's steps that have versions for vector instructions, each with the one this processor runs: { 'base64-encode': 'avx2', ... }. */
export function simdVersions(): Record<string, string>;
/** The supported code pages, ascending. */
export function codepages(): CodePage[];

/** The component's class, for code ported from ASP. */
export class URL {
  /** Throws a RangeError when the code page is not supported. */
  constructor(codepage?: CodePage);
  EnText(text: string): string;
  DeText(text: string): string;
  GetPass(text: string): string;
  Version(): string;
}

/** Which build serves the calls: the native addon, or the WebAssembly module. */
export const build: 'native' | 'wasm';

declare const korvan: {
  entext: typeof entext;
  detext: typeof detext;
  getpass: typeof getpass;
  checkPassword: typeof checkPassword;
  wrapGetPass: typeof wrapGetPass;
  checkWrapped: typeof checkWrapped;
  entextMany: typeof entextMany;
  detextMany: typeof detextMany;
  getpassMany: typeof getpassMany;
  version: typeof version;
  libraryVersion: typeof libraryVersion;
  simdVersions: typeof simdVersions;
  codepages: typeof codepages;
  URL: typeof URL;
  build: typeof build;
};
export default korvan;
