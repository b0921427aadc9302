/* The korvan extension's module entry, for a PHP built with it. */
#ifndef PHP_KORVAN_H
#define PHP_KORVAN_H

extern zend_module_entry korvan_module_entry;
#define phpext_korvan_ptr &korvan_module_entry

#if defined(ZTS) && defined(COMPILE_DL_KORVAN)
ZEND_TSRMLS_CACHE_EXTERN()
#endif

#endif /* PHP_KORVAN_H */
