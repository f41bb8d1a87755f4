// What framework code pays, natively, to hand a candle to Python: tarvo::new_candle against
// the two ways a C extension would otherwise do it (a tuple and a PyStructSequence of Python
// objects holding the same values), and what reading RFC 3339 text costs with no interpreter
// around it. Each function repeats its work `count` times in one call, so that the Python
// call around it is spread thin over the items bench/run.py divides its time by.
#include <tarvo/rfc3339.hpp>
#include <tarvo/tarvo.hpp>

#include "sample_candle.hpp"

#include <datetime.h>

#include <barrier>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace {

using bench::sample_candle;

PyObject* utc_datetime(const tarvo::UtcDateTime& value) {
    return PyDateTimeAPI->DateTime_FromDateAndTime(
        value.year(), static_cast<int>(value.month()), static_cast<int>(value.day()),
        static_cast<int>(value.hour()), static_cast<int>(value.minute()),
        static_cast<int>(value.second()), static_cast<int>(value.nanosecond() / 1000),
        PyDateTimeAPI->TimeZone_UTC, PyDateTimeAPI->DateTimeType);
}

// The candle's values as twelve new Python objects, into `slots` (a tuple's or a struct
// sequence's items). Variants go as ints, the way a plain C extension would hand them over.
bool fill_items(PyObject** slots, const tarvo::CandleFields& candle) {
    slots[0] = PyLong_FromLong(static_cast<long>(candle.kind));
    slots[1] = PyUnicode_FromStringAndSize(candle.code.data(),
                                           static_cast<Py_ssize_t>(candle.code.size()));
    slots[2] = PyLong_FromLong(static_cast<long>(candle.interval));
    slots[3] = utc_datetime(candle.open_time);
    slots[4] = utc_datetime(candle.close_time);
    slots[5] = PyFloat_FromDouble(candle.open);
    slots[6] = PyFloat_FromDouble(candle.high);
    slots[7] = PyFloat_FromDouble(candle.low);
    slots[8] = PyFloat_FromDouble(candle.close);
    slots[9] = PyFloat_FromDouble(candle.volume);
    slots[10] = PyFloat_FromDouble(candle.amount);
    slots[11] = PyLong_FromLongLong(candle.trades);
    for (int i = 0; i < 12; ++i) {
        if (slots[i] == nullptr) {
            return false;
        }
    }
    return true;
}

PyObject* make_tuple(const tarvo::CandleFields& candle) {
    PyObject* tuple = PyTuple_New(12);
    if (tuple == nullptr || !fill_items(reinterpret_cast<PyTupleObject*>(tuple)->ob_item, candle)) {
        Py_XDECREF(tuple);
        return nullptr;
    }
    return tuple;
}

PyStructSequence_Field candle_fields[] = {
    {"kind", nullptr},       {"code", nullptr},   {"interval", nullptr}, {"open_time", nullptr},
    {"close_time", nullptr}, {"open", nullptr},   {"high", nullptr},     {"low", nullptr},
    {"close", nullptr},      {"volume", nullptr}, {"amount", nullptr},   {"trades", nullptr},
    {nullptr, nullptr},
};
PyStructSequence_Desc candle_desc = {"bench.CandleSequence", nullptr, candle_fields, 12};
PyTypeObject* candle_sequence = nullptr;

PyObject* make_struct_sequence(const tarvo::CandleFields& candle) {
    PyObject* sequence = PyStructSequence_New(candle_sequence);
    if (sequence == nullptr ||
        !fill_items(reinterpret_cast<PyTupleObject*>(sequence)->ob_item, candle)) {
        Py_XDECREF(sequence);
        return nullptr;
    }
    return sequence;
}

Py_ssize_t positive_count(PyObject* count_object) {
    const Py_ssize_t count = PyLong_AsSsize_t(count_object);
    if (count <= 0 && !PyErr_Occurred()) {
        PyErr_SetString(PyExc_ValueError, "count must be > 0");
    }
    return PyErr_Occurred() ? -1 : count;
}

// Makes `count` items and releases each at once.
template <class Make>
PyObject* make_and_drop(PyObject* count_object, Make make) {
    const Py_ssize_t count = positive_count(count_object);
    if (count < 0) {
        return nullptr;
    }
    const tarvo::CandleFields& candle = sample_candle();
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* made = make(candle);
        if (made == nullptr) {
            return nullptr;
        }
        Py_DECREF(made);
    }
    Py_RETURN_NONE;
}

PyObject* new_candles(PyObject*, PyObject* count) {
    return make_and_drop(count, [](const tarvo::CandleFields& c) { return tarvo::new_candle(c); });
}

PyObject* tuples(PyObject*, PyObject* count) {
    return make_and_drop(count, make_tuple);
}

PyObject* struct_sequences(PyObject*, PyObject* count) {
    return make_and_drop(count, make_struct_sequence);
}

std::int64_t clock_ns(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// What one C++ thread of new_candles_on_threads measured around its loop.
struct ThreadTiming {
    std::int64_t cpu_ns = 0;
    std::int64_t start_ns = 0;
    std::int64_t end_ns = 0;
    PyObject* error = nullptr; // the exception that stopped it, if one did
};

// new_candles_on_threads(threads, count) -> [(cpu ns, start ns, end ns), ...]: `threads` C++
// threads, as a framework's feed handlers are, each attached to the interpreter for its loop,
// make and release `count` candles each; they start together, and each times its loop with its
// own CPU clock.
PyObject* new_candles_on_threads(PyObject*, PyObject* args) {
    int threads;
    Py_ssize_t count;
    if (!PyArg_ParseTuple(args, "in", &threads, &count)) {
        return nullptr;
    }
    if (threads < 1 || count < 1) {
        PyErr_SetString(PyExc_ValueError, "threads and count must be > 0");
        return nullptr;
    }
    const tarvo::CandleFields& candle = sample_candle();
    std::vector<ThreadTiming> timings(static_cast<std::size_t>(threads));
    std::barrier start(threads);
    // The calling thread waits detached, so that it holds nothing up.
    PyThreadState* caller = PyEval_SaveThread();
    std::vector<std::thread> workers;
    for (ThreadTiming& timing : timings) {
        workers.emplace_back([&candle, &start, &timing, count] {
            const PyGILState_STATE attached = PyGILState_Ensure();
            PyThreadState* state = PyEval_SaveThread(); // detached while it waits
            start.arrive_and_wait();
            PyEval_RestoreThread(state);
            timing.cpu_ns = clock_ns(CLOCK_THREAD_CPUTIME_ID);
            timing.start_ns = clock_ns(CLOCK_MONOTONIC);
            for (Py_ssize_t i = 0; i < count; ++i) {
                PyObject* made = tarvo::new_candle(candle);
                if (made == nullptr) {
                    timing.error = PyErr_GetRaisedException();
                    break;
                }
                Py_DECREF(made);
            }
            timing.end_ns = clock_ns(CLOCK_MONOTONIC);
            timing.cpu_ns = clock_ns(CLOCK_THREAD_CPUTIME_ID) - timing.cpu_ns;
            PyGILState_Release(attached);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    PyEval_RestoreThread(caller);
    // The first thread's exception is raised; any other is dropped.
    PyObject* error = nullptr;
    for (ThreadTiming& timing : timings) {
        if (error == nullptr) {
            error = timing.error;
        } else {
            Py_XDECREF(timing.error);
        }
    }
    if (error != nullptr) {
        PyErr_SetRaisedException(error);
        return nullptr;
    }
    PyObject* result = PyList_New(threads);
    for (std::size_t i = 0; result != nullptr && i < timings.size(); ++i) {
        PyObject* item =
            Py_BuildValue("(LLL)", timings[i].cpu_ns, timings[i].start_ns, timings[i].end_ns);
        if (item == nullptr) {
            Py_CLEAR(result);
        } else {
            PyList_SET_ITEM(result, static_cast<Py_ssize_t>(i), item);
        }
    }
    return result;
}

// parse_rfc3339(text, count): parses the text `count` times in C++.
PyObject* parse_rfc3339(PyObject*, PyObject* args) {
    const char* text;
    Py_ssize_t size;
    PyObject* count_object;
    if (!PyArg_ParseTuple(args, "s#O", &text, &size, &count_object)) {
        return nullptr;
    }
    const Py_ssize_t count = positive_count(count_object);
    if (count < 0) {
        return nullptr;
    }
    std::uint64_t seen = 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
        // The text is read through a barrier each time, so the parse cannot be hoisted.
        const char* volatile through = text;
        const tarvo::Rfc3339Result parsed =
            tarvo::parse_rfc3339(std::string_view(through, static_cast<std::size_t>(size)));
        seen += parsed.value.seconds_of_day() + static_cast<unsigned>(parsed.error);
    }
    return PyLong_FromUnsignedLongLong(seen);
}

// make_candles(count) -> list of Candle records, for measuring their memory.
PyObject* make_candles(PyObject*, PyObject* count_object) {
    const Py_ssize_t count = PyLong_AsSsize_t(count_object);
    if (count < 0) {
        return PyErr_Occurred() ? nullptr : PyErr_Format(PyExc_ValueError, "count must be >= 0");
    }
    PyObject* list = PyList_New(count);
    if (list == nullptr) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* candle = tarvo::new_candle(sample_candle());
        if (candle == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, candle);
    }
    return list;
}

// The plain C API loops that each binding tool's benchmark module (bench/bindings/) is held
// to: the same four functions, written here with nothing but the C API and tarvo.hpp.

// candle_list(n) -> a list of n Candles, made in the loop that fills it.
PyObject* candle_list(PyObject*, PyObject* count_object) {
    return make_candles(nullptr, count_object);
}

// candle_vector(n) -> the list of a std::vector<tarvo::Candle> of n, made first.
PyObject* candle_vector(PyObject*, PyObject* count_object) {
    const Py_ssize_t count = PyLong_AsSsize_t(count_object);
    if (count < 0) {
        return PyErr_Occurred() ? nullptr : PyErr_Format(PyExc_ValueError, "count must be >= 0");
    }
    const std::vector<tarvo::Candle> candles(static_cast<std::size_t>(count),
                                             tarvo::Candle::from_fields(sample_candle()));
    PyObject* list = PyList_New(count);
    if (list == nullptr) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* candle = tarvo::new_candle(candles[static_cast<std::size_t>(i)]);
        if (candle == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, candle);
    }
    return list;
}

// one_candle() -> a Candle, one per call.
PyObject* one_candle(PyObject*, PyObject*) {
    return tarvo::new_candle(sample_candle());
}

// order_notional(order) -> its filled_volume * filled_price, read without an attribute lookup.
PyObject* order_notional(PyObject*, PyObject* order_object) {
    const std::optional<tarvo::OrderFields> order = tarvo::order_fields(order_object);
    return order ? PyFloat_FromDouble(order->filled_volume * order->filled_price) : nullptr;
}

// settle_allocator(): gives every size class of the small-object allocator a pool half in use at
// the head of its list, for bench/callgrind.py to call right before a loop it counts. The
// allocator takes each block from the pool at the head of its class's list; a loop that makes one
// object and releases it takes the same block every call, and the allocation and release cost
// about 13 instructions more when that block is its pool's last free one (the pool leaves the
// list and rejoins it at every call) than when the pool has blocks both in use and free. Which
// case a loop meets depends on everything allocated before it, down to the length of the
// interpreter's path. Here each class gets two pools' worth of blocks, and every other one is
// released in the order they were made: the last pool they fill entirely is the last to rejoin
// the list, at its head, half in use. Written in C++ so that nothing else is allocated or
// released in between; the blocks kept are held until the process ends.
PyObject* settle_allocator(PyObject*, PyObject*) {
    constexpr std::size_t pool_bytes = 16 * 1024;
    constexpr std::size_t alignment = 16;
    constexpr std::size_t largest_block = 512;
    static std::vector<void*> held;
    for (std::size_t block = alignment; block <= largest_block; block += alignment) {
        std::vector<void*> made(2 * pool_bytes / block);
        for (void*& made_block : made) {
            made_block = PyObject_Malloc(block);
            if (made_block == nullptr) {
                return PyErr_NoMemory();
            }
        }
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (i % 2 == 0) {
                held.push_back(made[i]);
            } else {
                PyObject_Free(made[i]);
            }
        }
    }
    Py_RETURN_NONE;
}

PyMethodDef functions[] = {
    {"new_candles", new_candles, METH_O, "new_candles(count): tarvo::new_candle, made, released"},
    {"tuples", tuples, METH_O, "tuples(count): 12-tuples of the same values, made, released"},
    {"struct_sequences", struct_sequences, METH_O,
     "struct_sequences(count): PyStructSequences of the same values, made, released"},
    {"parse_rfc3339", parse_rfc3339, METH_VARARGS,
     "parse_rfc3339(text, count): tarvo::parse_rfc3339 in C++, count times"},
    {"make_candles", make_candles, METH_O, "make_candles(count) -> list[Candle]"},
    {"candle_list", candle_list, METH_O, "candle_list(n) -> list[Candle], made in the loop"},
    {"candle_vector", candle_vector, METH_O,
     "candle_vector(n) -> list[Candle] from a std::vector<tarvo::Candle>"},
    {"one_candle", one_candle, METH_NOARGS, "one_candle() -> Candle"},
    {"order_notional", order_notional, METH_O, "order_notional(order) -> float"},
    {"new_candles_on_threads", new_candles_on_threads, METH_VARARGS,
     "new_candles_on_threads(threads, count) -> [(cpu ns, start ns, end ns)] of each thread"},
    {"settle_allocator", settle_allocator, METH_NOARGS,
     "settle_allocator(): every small size class gets a head pool half in use"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    "tarvo_bench_native",
    "Native benchmarks for tarvo.",
    -1,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit_tarvo_bench_native() {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) {
        return nullptr;
    }
    candle_sequence = PyStructSequence_NewType(&candle_desc);
    if (candle_sequence == nullptr) {
        return nullptr;
    }
    return PyModule_Create(&module);
}
