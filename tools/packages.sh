# Installs the Debian packages named as arguments, only those not installed yet.
# Sourced by tools/bootstrap, tools/test and bench/run; needs root when anything is missing.
korvan_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The cross compilers, IDL compiler and Wine (32- and 64-bit) that KORVAN.dll's builds and runs
# need, and wixl and msitools for its MSI packages.
korvan_install_windows() {
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    korvan_install g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools wine wine32:i386 wine64 libwine-dev \
        wixl msitools
}

# The peers that web/exactness/peers asks beside Windows, and what builds its programs for them and the
# C library: glibc's iconv (in libc), ICU's headers, Mono's compiler and the encodings of its I18N
# assemblies.
korvan_exactness_packages() {
    korvan_install cmake g++ ninja-build python3 libicu-dev mono-runtime mono-mcs libmono-i18n4.0-all
}

# What `pip install --no-index --no-build-isolation ./bindings/python` needs: CMake and the compiler,
# Python's headers, venv (which puts pip and setuptools in a new environment) and wheel, which
# setuptools builds wheels with and the environment finds among the system's packages.
korvan_python_packages() {
    korvan_install cmake g++ ninja-build python3-dev python3-venv python3-wheel
}
