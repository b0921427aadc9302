dnl The korvan extension: `phpize && ./configure && make && make install`. The library is the
dnl project's own, configured here with CMake under korvan-build/ and linked in (it is
dnl position-independent), so korvan.so is the one file to install.
PHP_ARG_ENABLE([korvan],
  [whether to enable korvan],
  [AS_HELP_STRING([--enable-korvan], [KORVAN.URL's EnText, DeText and GetPass, exact])],
  [yes])

if test "$PHP_KORVAN" != "no"; then
  if test "$ext_shared" != "yes"; then
    AC_MSG_ERROR([korvan is built as a shared extension only (phpize)])
  fi
  AC_PATH_PROG([KORVAN_CMAKE], [cmake], [no])
  if test "$KORVAN_CMAKE" = "no"; then
    AC_MSG_ERROR([cmake is needed to build the korvan library])
  fi
  KORVAN_ROOT=`cd "$abs_srcdir/../.." && pwd`
  if test ! -f "$KORVAN_ROOT/include/korvan/korvan.h"; then
    AC_MSG_ERROR([no korvan source tree at $KORVAN_ROOT])
  fi
  KORVAN_BUILD=$abs_builddir/korvan-build
  KORVAN_LIBRARY=$KORVAN_BUILD/libkorvan++.a
  AC_MSG_NOTICE([configuring the korvan library in $KORVAN_BUILD])
  "$KORVAN_CMAKE" -S "$KORVAN_ROOT" -B "$KORVAN_BUILD" -DCMAKE_BUILD_TYPE=Release \
    -DKORVAN_BUILD_TESTS=OFF -DKORVAN_BUILD_TOOL=OFF -DKORVAN_BUILD_POSTGRESQL=OFF \
    -DKORVAN_BUILD_SQLITE=OFF >&AS_MESSAGE_LOG_FD 2>&1 ||
    AC_MSG_ERROR([cmake could not configure the korvan library; see config.log])

  PHP_ADD_INCLUDE([$KORVAN_ROOT/include])
  dnl Only get_module leaves the module: the library's korvan_ symbols stay inside it.
  KORVAN_SHARED_LIBADD="$KORVAN_LIBRARY -lstdc++ -Wl,--version-script=$abs_srcdir/korvan.map"
  KORVAN_SHARED_DEPENDENCIES="$KORVAN_LIBRARY $abs_srcdir/korvan.map"
  PHP_SUBST([KORVAN_SHARED_LIBADD])
  PHP_SUBST([KORVAN_SHARED_DEPENDENCIES])
  PHP_SUBST([KORVAN_CMAKE])
  PHP_SUBST([KORVAN_BUILD])
  PHP_SUBST([KORVAN_LIBRARY])
  PHP_NEW_EXTENSION([korvan], [korvan.c], [$ext_shared],, [-DZEND_ENABLE_STATIC_TSRMLS_CACHE=1])
  PHP_ADD_MAKEFILE_FRAGMENT
fi
