/* Preloaded into a Python process by test_korvan.py: after each read of a thread's affinity the
 * thread's affinity changes, from one processor to all the process started with or back, as
 * taskset -p or a cpuset move would at the worst moment for the reader. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>

typedef int (*getaffinity)(pid_t, size_t, cpu_set_t *);

static cpu_set_t every, one;

static getaffinity real(void) {
    static getaffinity f;
    if (f == NULL) f = (getaffinity)dlsym(RTLD_NEXT, "sched_getaffinity");
    return f;
}

__attribute__((constructor)) static void start(void) {
    real()(0, sizeof every, &every);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &every)) {
            CPU_SET(c, &one);
            break;
        }
    }
}

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t *set) {
    const int r = real()(pid, size, set);
    if (r == 0) sched_setaffinity(pid, sizeof every, CPU_COUNT_S(size, set) == 1 ? &every : &one);
    return r;
}
