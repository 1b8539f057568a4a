/* The worked examples of the derivation, typed once for the GoogleTest
 * suites, the stress test and the Windows hosts (C99 and C++). */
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
    {"123456789012345", 0, 15, "654321", "58B9B9268", "654321792703274"},
    {"110101000000000", 0, 15, "110101", "2C7CB22D9", "110101601951510"},
    {0, 'A', 55, "123456", "E38A93FFE", "123456824557227"},
    {0, 'B', 56, "123456", "EE0A6D91F", "123456154050045"},
    {0, 'E', 65, "999999", "FA43F6462", "999999185438804"},
    {0, 0, 0, "000000", "D41D8CD98", "000000321102542"},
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
