// Whether this build runs under AddressSanitizer, for code that must act
// otherwise there: memory kept for reuse hides a use after free from it,
// and its shadow memory raises what a process may take.

#ifndef KAVERO_BASE_SANITIZERS_H_
#define KAVERO_BASE_SANITIZERS_H_

namespace zel {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace zel

#endif  // KAVERO_BASE_SANITIZERS_H_
