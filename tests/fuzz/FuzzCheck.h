#pragma once

#include <cstdio>
#include <cstdlib>

//! Ends the run as a finding when an invariant of a fuzz target does not hold.
#define KELO_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
