/* The Windows test programs' checks: each is counted, and a failed one
 * prints its message at once. */
#ifndef QUORVANE_CHECKS_H
#define QUORVANE_CHECKS_H

extern long checks, failures;

/* Counts the check, and prints "FAILED: " and the message when ok is 0. */
void Check(int ok, const char* format, ...);

#endif
