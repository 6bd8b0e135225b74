// Test helper: the error record a host hands to the C interface.
#ifndef KAVERO_API_ERROR_RECORD_TESTUTIL_H_
#define KAVERO_API_ERROR_RECORD_TESTUTIL_H_

#include <cstring>
#include <string>

#include "api/kavero.h"

namespace zel {
namespace testing {

// The error record the C interface fills, empty until it does.
struct ErrorRecord : zel_exception {
  ErrorRecord() { std::memset(static_cast<zel_exception*>(this), 0, sizeof(zel_exception)); }
  // The message, up to its terminating zero.
  std::string text() const { return std::string(message, strnlen(message, sizeof message)); }
};

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_API_ERROR_RECORD_TESTUTIL_H_
