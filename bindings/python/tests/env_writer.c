/* Loaded by test_korvan.py through ctypes, which releases the GIL around the call: the calling
 * thread rewrites the environment for a while, as a host's own code may at any time, so that
 * threads in the middle of korvan's calls meet it being rewritten. */
#define _DEFAULT_SOURCE /* clearenv */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Rewrites the environment for `seconds`, or `rounds` times if that comes first; returns how
 * many times it did. Each round frees the environment's array and grows a new one a name at a
 * time, so that it moves under any reader, with values new each round, which glibc allocates
 * (and keeps: about 1 KiB a round), so that freed arrays are soon written over. */
int rewrite_environment(double seconds, int rounds) {
    const double end = Now() + seconds;
    char name[32], value[16];
    int done = 0;
    do {
        clearenv();
        snprintf(value, sizeof value, "%d", done);
        for (int i = 0; i < 16; ++i) {
            snprintf(name, sizeof name, "KORVAN_TEST_%d", i);
            setenv(name, value, 1);
        }
        setenv("KORVAN_CODEPAGE", done % 2 ? "1252" : "123", 1);
        ++done;
    } while (done < rounds && Now() < end);
    return done;
}
