// Runs inside the module before the library starts, which reads the process default code page
// from KORVAN_CODEPAGE: the module's environment has the setting lib/wasm-core.js was given.
Module['preRun'] = [function () {
  if (Module['codepageSetting'] !== undefined) ENV['KORVAN_CODEPAGE'] = Module['codepageSetting'];
}];
