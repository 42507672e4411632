// What the fuzz targets share: the entry point libFuzzer calls (the corpus
// replay calls it too) and the check that ends the process on a broken
// invariant, so both the fuzzer and the replay report it as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo);

// Active in every build type: an invariant is not an assert.
#define EXIGIR(cond, ...)                                     \
  do {                                                        \
    if (!(cond)) [[unlikely]] {                               \
      std::fprintf(stderr, "invariante rota: %s\n  ", #cond); \
      std::fprintf(stderr, __VA_ARGS__);                      \
      std::fputc('\n', stderr);                               \
      std::abort();                                           \
    }                                                         \
  } while (0)
