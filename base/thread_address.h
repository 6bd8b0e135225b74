// The address of a thread-local object, found once.
//
// The library is position-independent code, and in the shared library each
// use of a thread-local variable by name compiles to a call that finds the
// calling thread's copy (__tls_get_addr). The compiler does not keep that
// address for later uses: a walk that names such a variable at every step
// pays the call at every step (the lexicon's range walk made some twenty per
// token). thread_address(&variable) gives the address as a plain pointer the
// compiler cannot trace back to the variable, so it is found once and then
// kept like any other pointer. The tests and benchmarks link the library's
// modules into executables, where the linker turns these calls into a
// register read: only the shared library shows the difference.

#ifndef KAVERO_BASE_THREAD_ADDRESS_H_
#define KAVERO_BASE_THREAD_ADDRESS_H_

namespace zel {

template <typename T>
inline T* thread_address(T* object) {
  // An empty statement that may, as far as the compiler knows, change the
  // pointer.
  asm("" : "+r"(object));
  return object;
}

}  // namespace zel

#endif  // KAVERO_BASE_THREAD_ADDRESS_H_
