// Holding one of the interpreter's mutexes for a scope.
#pragma once

#include <tarvo/bridge/python.hpp>

namespace tarvo::binding {

// PyMutex rather than a standard mutex: a thread that has to wait lets go of
// its thread state while it waits, so it never holds up the GIL or a
// free-threaded interpreter's stop-the-world pauses, and so the thread it
// waits for can always finish.
class HeldMutex {
public:
    explicit HeldMutex(PyMutex& mutex) noexcept : mutex_(mutex) { PyMutex_Lock(&mutex_); }
    ~HeldMutex() { PyMutex_Unlock(&mutex_); }

    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;

private:
    PyMutex& mutex_;
};

} // namespace tarvo::binding
