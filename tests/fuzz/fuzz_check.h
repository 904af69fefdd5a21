// A property the fuzz targets hold the tool to. A broken one aborts, which
// both libFuzzer and the corpus driver report with the input that did it.
#ifndef QUENNWICK_TESTS_FUZZ_FUZZ_CHECK_H
#define QUENNWICK_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                  \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, \
                   #condition);                                                \
      std::abort();                                                            \
    }                                                                          \
  } while (false)

#endif  // QUENNWICK_TESTS_FUZZ_FUZZ_CHECK_H
