// Objects kept per thread and freed when the thread ends.
//
// A thread_local object with a destructor is not used for this: with emulated TLS (GCC for
// MinGW beside winpthreads) a thread's TLS block is freed before such destructors run, and
// they then free the pointers the freed block held (a double free that corrupts the heap).
// Here the thread_local variable is a bare pointer, and the end of the thread is handed the
// object itself, so that nothing reads the thread's TLS after it is gone.
#pragma once

#include <cxxabi.h>

#include <memory>
#include <new>

extern "C" void* __dso_handle;   // this module, for the thread's list of exit calls

namespace vol {

// *slot (a thread_local T*, nullptr at first): this thread's T, made at the first call and
// deleted when the thread ends.
template <class T>
T& ThreadOwned(T*& slot) {
  if (!slot) {
    auto made = std::make_unique<T>();
    void (*drop)(void*) = [](void* p) { delete static_cast<T*>(p); };
    if (abi::__cxa_thread_atexit(drop, made.get(), &__dso_handle) != 0) throw std::bad_alloc();
    slot = made.release();
  }
  return *slot;
}

}  // namespace vol
