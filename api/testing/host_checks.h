/* The checks of the test hosts written in C: a check that fails is told on
 * standard error with its place, what was being checked and the condition,
 * and counted in `failures`, by which the host decides its exit status. */

#ifndef KAVERO_API_TESTING_HOST_CHECKS_H_
#define KAVERO_API_TESTING_HOST_CHECKS_H_

#include <stdio.h>

static int failures = 0;

#define CHECK(condition, what)                                                        \
  do {                                                                                \
    if (!(condition)) {                                                               \
      fprintf(stderr, "%s:%d: %s: check failed: %s\n", __FILE__, __LINE__, (what),    \
              #condition);                                                            \
      ++failures;                                                                     \
    }                                                                                 \
  } while (0)

#endif /* KAVERO_API_TESTING_HOST_CHECKS_H_ */
