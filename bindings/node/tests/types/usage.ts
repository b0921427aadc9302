// Compiled by tests/types.test.js: what a TypeScript user writes, against index.d.ts.
import korvan, { entext, detext, getpass, checkPassword, getpassMany, detextMany, wrapGetPass, checkWrapped, URL, build, libraryVersion, simdVersions, type CodePage, type DamagedError } from 'korvan';
import wasm from 'korvan/wasm';

const codepage: CodePage = 932;
const base64: string = entext('abc', codepage);
const text: string = detext(base64);
const pass: string = getpass(text);
const same: boolean = checkPassword('abc', pass, 936);
const passes: Promise<string[]> = getpassMany(['abc']);
const onOne: Promise<string[]> = korvan.entextMany(['abc'], undefined, { threads: 1 });
const steps: string = libraryVersion + simdVersions()['base64-encode'];
const sound: string = detext(base64, 932, { strict: true });
const strictMany: Promise<string[]> = detextMany([base64], undefined, { strict: true, threads: 2 });
const wrapped: Promise<string> = wrapGetPass(pass, { ln: 14 });
const loggedIn: Promise<boolean> = wrapped.then((value) => checkWrapped('abc', value, 936));
const where = (error: DamagedError): number => error.offset + (error.index ?? 0);
const url = new URL(932);
const version: string = url.Version() + korvan.version() + wasm.version();
const which: 'native' | 'wasm' = build;
// @ts-expect-error: a text is a string
getpass(5);
// @ts-expect-error: threads is a number
getpassMany(['abc'], 936, { threads: '2' });
// @ts-expect-error: strict is a boolean
detext(base64, 936, { strict: 1 });
// @ts-expect-error: wrapping gives a Promise, not the string
const notYet: string = wrapGetPass(pass);
// @ts-expect-error: EnText is the class's, entext the module's
url.entext('abc');
export { same, passes, onOne, steps, which, sound, strictMany, loggedIn, where, notYet };
