// Process-wide values that are computed once and then only read. Several
// threads may race to compute the first value (free-threaded interpreters run
// module code in parallel); exactly one result is published and the losers
// give theirs back. A value belongs to the interpreter it was made in: when
// that interpreter is finalized the value is forgotten, and the next one
// makes its own.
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
        return expected; // GCOVR_EXCL_LINE: only a thread that lost the race to publish
    }

    // Empties the cell without releasing what it held: for when the interpreter
    // that made the value has been finalized, whose state releasing would touch.
    void forget() noexcept { value_.store(nullptr, std::memory_order_release); }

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
        if (winner == candidate.get()) { // GCOVR_EXCL_BR_LINE: lost only in a race to publish
            (void)candidate.release();
        }
        return winner;
    }

    // Empties the cell without releasing the object (see OncePointer::forget).
    void forget() noexcept { cell_.forget(); }

private:
    OncePointer<PyObject> cell_;
};

} // namespace tarvo::binding
