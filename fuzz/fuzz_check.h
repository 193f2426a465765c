#pragma once
// A property of a fuzz target. A violation stops the run at once, with the condition on
// stderr, so libFuzzer keeps the input that broke it as a crash artefact.

#include <cstdio>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__,      \
                   #condition);                                                        \
      __builtin_trap();                                                                \
    }                                                                                  \
  } while (0)
