#pragma once

#include <cstdio>
#include <cstdlib>

// A property every result must have. When it does not hold, the harness aborts: the fuzzer
// reports that as a crash and keeps the input that caused it.
#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed: %s\n  at %s:%d: %s\n", (what), __FILE__, __LINE__, \
                         #condition);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
