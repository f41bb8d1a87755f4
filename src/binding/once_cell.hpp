// Process-wide values that are computed once and then only read. Several
// threads may race to compute the first value (free-threaded interpreters run
// module code in parallel); exactly one result is published and the losers
// give theirs back.
#pragma once

#include "binding/owned_ref.hpp"

#include <atomic>

namespace tarvo::binding {

// A pointer published once. The pointee is never released.
template <class T>
class OncePointer {
public:
    T* get() const noexcept { return value_.load(std::memory_order_acquire); }

    // Publishes `candidate` unless another thread got there first, and
    // returns whichever pointer is now published.
    T* publish(T* candidate) noexcept {
        T* expected = nullptr;
        if (value_.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            return candidate;
        }
        return expected;
    }

private:
    std::atomic<T*> value_{nullptr};
};

// An object reference published once and kept for the life of the process.
class OnceObject {
public:
    // Borrowed; null until published.
    PyObject* get() const noexcept { return cell_.get(); }

    // Publishes `candidate`, or releases it if another thread won, and
    // returns the published object (borrowed).
    PyObject* publish(OwnedRef candidate) noexcept {
        PyObject* winner = cell_.publish(candidate.get());
        if (winner == candidate.get()) {
            (void)candidate.release();
        }
        return winner;
    }

private:
    OncePointer<PyObject> cell_;
};

} // namespace tarvo::binding
