/* The worked examples of the derivation, for the GoogleTest suites, the
 * stress test and the Windows hosts (C99 and C++), as
 * tests/vectors/worked-examples.txt gives them: the build writes the rows
 * into WorkedExampleRows.inc, in the folder it adds to the include path. */
#ifndef QUORVANE_TESTS_WORKED_EXAMPLES_H
#define QUORVANE_TESTS_WORKED_EXAMPLES_H

#include <stdint.h>

struct QuorvaneWorkedExample {
    const char* text; /* the input bytes, or NULL: fill repeated length times */
    char fill;
    uint32_t length;
    const char* prefix;
    const char* intermediateBody; /* the first nine digest digits, upper case */
    const char* code;             /* the result, without its NUL */
};

static const struct QuorvaneWorkedExample kQuorvaneWorkedExamples[] = {
#include "WorkedExampleRows.inc"
};

enum {
    kQuorvaneWorkedExampleCount = sizeof kQuorvaneWorkedExamples / sizeof *kQuorvaneWorkedExamples
};

#ifdef __cplusplus
#include <string>

namespace quorvane::test {

// The input bytes of a worked example.
inline std::string ExampleInput(const QuorvaneWorkedExample& example) {
    return example.text ? std::string(example.text, example.length)
                        : std::string(example.length, example.fill);
}

}  // namespace quorvane::test
#endif

#endif
