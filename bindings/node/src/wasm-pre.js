// Runs inside the module before the library starts: the library reads the process default code
// page from KORVAN_CODEPAGE, as the native addon does, so the module's environment gets the
// process's value.
Module['preRun'] = [function () {
  if (typeof process === 'object' && process.env.KORVAN_CODEPAGE !== undefined) {
    ENV['KORVAN_CODEPAGE'] = process.env.KORVAN_CODEPAGE;
  }
}];
