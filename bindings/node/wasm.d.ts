// korvan's WebAssembly build: the same functions as the package's main entry point.
export * from './index';
export { default } from './index';
