/*
 * Turns what a guarded body throws into a code and a bounded text in the host's record. The catch
 * blocks of guarded and guarded_void call record_current_exception, which finds the class and ends
 * in fill_error. Success writes nothing, so an earlier code stays in the record unless the host
 * clears it.
 */
#include "api/guarded.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "base/exception.h"
#include "base/json_exception.h"
#include "base/options.h"

namespace zel {
namespace api {

const char kUnknownFailure[] = "Unknown failure: an object of no exception class was thrown.";

void (*guarded_entry_hook)() = nullptr;

void fill_error(zel_exception* error, int32_t code, const char* text, std::size_t length) {
  if (error == nullptr) return;
  constexpr std::size_t kField = sizeof(error->message);
  std::size_t n = length;
  // If byte 1023 of a long text continues a two-byte character begun at 1022, n drops to 1022 and
  // the character is left out whole.
  if (n > kField - 1) {
    n = kField - 1;
    // Step back over continuation bytes so that no character is cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  error->code = code;
  std::memcpy(error->message, text, n);
  std::memset(error->message + n, 0, kField - n);
}

namespace {
void fill(zel_exception* error, int32_t code, const std::exception& e) {
  const char* what = e.what();
  fill_error(error, code, what, std::strlen(what));
}
}  // namespace

void record_current_exception(zel_exception* error) {
  try {
    // Rethrowing lets the handlers below sort by class; with no exception in flight it would end
    // the process. They are tried from the top, so std::exception must stay last of the named
    // classes: std::out_of_range gives 4, std::bad_alloc 2.
    throw;
  } catch (const JSONThrowException& e) {
    fill(error, 5, e);
  } catch (const Exception& e) {
    fill(error, 1, e);
  } catch (const std::runtime_error& e) {
    fill(error, 3, e);
  } catch (const std::logic_error& e) {
    fill(error, 4, e);
  } catch (const std::exception& e) {
    fill(error, 2, e);
  } catch (...) {
    fill_error(error, 2, kUnknownFailure, sizeof(kUnknownFailure) - 1);
  }
}

std::shared_ptr<IOptions> options_of(const char* text) {
  return parse_option_text(text, "option text");
}

std::string text_of(const char* text, std::size_t length, const char* what) {
  if (text == nullptr) {
    if (length == 0) return std::string();
    throw std::logic_error(std::string(what) + ": a null text with a non-zero length");
  }
  return std::string(text, length);
}

}  // namespace api
}  // namespace zel
