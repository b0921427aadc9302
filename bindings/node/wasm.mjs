import korvan from './wasm.js';

export const {
  entext, detext, getpass, checkPassword, wrapGetPass, checkWrapped, entextMany, detextMany, getpassMany, version, libraryVersion, simdVersions, codepages, URL, build,
} = korvan;
export default korvan;
