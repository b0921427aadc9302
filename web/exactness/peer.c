/* One code page of glibc's iconv or of ICU's converters, asked one code or byte sequence at a time,
 * so that peers.py can set each answer beside Windows's. The conversion is the one a port would
 * call, with its own defaults: iconv fails where it cannot convert, ICU writes its substitution.
 *
 *   peer iconv|icu NAME     prints "NAME-AS-THE-PEER-CALLS-IT<TAB>VERSION", and for ICU "<TAB>HEX"
 *                           of the bytes it writes for a code it cannot convert; or "!" without it;
 *                           then, for each line of standard input,
 *   e XXXX                  the bytes of the UTF-16 code unit XXXX, as "=HEX" or "!" where it fails
 *   d HEX                   the UTF-16 code units of the bytes HEX, as "=XXXX..." or "!"
 */
#include <errno.h>
#include <gnu/libc-version.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unicode/ucnv.h>
#include <unicode/uversion.h>

static int use_icu;
static iconv_t to_page, from_page;
static UConverter *icu;

static size_t unhex(const char *s, unsigned char *out) {
    size_t n = 0;
    for (; s[0] && s[1] && s[0] != '\n'; s += 2) {
        unsigned v;
        sscanf(s, "%2x", &v);
        out[n++] = (unsigned char)v;
    }
    return n;
}

/* Both directions through iconv: state reset first, then the whole input and the flush. A
 * failure anywhere, an incomplete sequence at the end among them, is the peer's error. */
static long through(iconv_t cd, const unsigned char *in, size_t size, unsigned char *out, size_t room) {
    char *ip = (char *)in, *op = (char *)out;
    size_t il = size, ol = room;
    iconv(cd, NULL, NULL, NULL, NULL);
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || iconv(cd, NULL, NULL, &op, &ol) == (size_t)-1) return -1;
    return (long)(room - ol);
}

static void encode(unsigned unit) {
    unsigned char out[64];
    long n;
    if (use_icu) {
        UChar u = (UChar)unit;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_reset(icu);
        n = ucnv_fromUChars(icu, (char *)out, sizeof out, &u, 1, &status);
        if (U_FAILURE(status)) n = -1;
    } else {
        unsigned char utf8[4];
        size_t k = 0;
        if (unit < 0x80) utf8[k++] = (unsigned char)unit;
        else if (unit < 0x800) utf8[k++] = (unsigned char)(0xC0 | unit >> 6), utf8[k++] = (unsigned char)(0x80 | (unit & 0x3F));
        else utf8[k++] = (unsigned char)(0xE0 | unit >> 12), utf8[k++] = (unsigned char)(0x80 | (unit >> 6 & 0x3F)),
             utf8[k++] = (unsigned char)(0x80 | (unit & 0x3F));
        n = through(to_page, utf8, k, out, sizeof out);
    }
    if (n < 0) { puts("!"); return; }
    putchar('=');
    for (long i = 0; i < n; ++i) printf("%02X", out[i]);
    putchar('\n');
}

static void decode(const unsigned char *bytes, size_t size) {
    UChar units[64];
    long n;
    if (use_icu) {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_reset(icu);
        n = ucnv_toUChars(icu, units, 64, (const char *)bytes, (int32_t)size, &status);
        if (U_FAILURE(status)) n = -1;
    } else {
        unsigned char out[256];
        n = through(from_page, bytes, size, out, sizeof out);
        if (n >= 0) {
            /* UTF-16 of the UTF-16LE that iconv wrote. */
            for (long i = 0; i < n / 2; ++i) units[i] = (UChar)(out[2 * i] | out[2 * i + 1] << 8);
            n /= 2;
        }
    }
    if (n < 0) { puts("!"); return; }
    putchar('=');
    for (long i = 0; i < n; ++i) printf("%04X", units[i]);
    putchar('\n');
}

int main(int argc, char **argv) {
    if (argc != 3) { fprintf(stderr, "usage: peer iconv|icu NAME\n"); return 2; }
    use_icu = strcmp(argv[1], "icu") == 0;
    if (use_icu) {
        UErrorCode status = U_ZERO_ERROR;
        UVersionInfo v;
        char version[U_MAX_VERSION_STRING_LENGTH];
        icu = ucnv_open(argv[2], &status);
        if (U_FAILURE(status)) { puts("!"); return 0; }
        char substitution[32];
        int8_t length = sizeof substitution;
        u_getVersion(v);
        u_versionToString(v, version);
        ucnv_getSubstChars(icu, substitution, &length, &status);
        printf("%s\tICU %s\t", ucnv_getName(icu, &status), version);
        for (int8_t i = 0; i < length; ++i) printf("%02X", (unsigned char)substitution[i]);
        putchar('\n');
    } else {
        to_page = iconv_open(argv[2], "UTF-8");
        from_page = iconv_open("UTF-16LE", argv[2]);
        if (to_page == (iconv_t)-1 || from_page == (iconv_t)-1) { puts("!"); return 0; }
        printf("%s\tglibc %s\n", argv[2], gnu_get_libc_version());
    }
    char line[1024];
    unsigned char bytes[512];
    while (fgets(line, sizeof line, stdin)) {
        if (line[0] == 'e') encode((unsigned)strtoul(line + 2, NULL, 16));
        else if (line[0] == 'd') decode(bytes, unhex(line + 2, bytes));
    }
    return 0;
}
