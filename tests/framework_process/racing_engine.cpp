// A C++ engine whose threads all reach tarvo's native API at once, in a fresh interpreter that
// has imported nothing of tarvo yet: the very first lookup of the table, raced.
//
//   racing_engine THREADS HOLD SCRIPT
//
// THREADS C++ threads attach to the interpreter, wait for each other and call tarvo::new_candle.
// With HOLD 1, the first thread's first allocation after the start waits a third of a second
// (an allocator hook), so that the others run their first lookup while it is inside its own.
// Then the main thread prints one line per thread ("ok Candle", or the exception) and whether the
// interpreter's state still holds tarvo's table, and runs SCRIPT. The exit status is 0 if SCRIPT
// ran.
#include <tarvo/tarvo.hpp>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

PyMemAllocatorEx object_allocator;
std::atomic<std::thread::id> held_thread{};
std::atomic<bool> hold_armed{false};

void hold_once() {
    if (hold_armed.load() && std::this_thread::get_id() == held_thread.load() &&
        hold_armed.exchange(false)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

void* held_malloc(void* context, std::size_t size) {
    hold_once();
    return object_allocator.malloc(context, size);
}
void* held_calloc(void* context, std::size_t count, std::size_t size) {
    hold_once();
    return object_allocator.calloc(context, count, size);
}
void* held_realloc(void* context, void* memory, std::size_t size) {
    hold_once();
    return object_allocator.realloc(context, memory, size);
}
void held_free(void* context, void* memory) {
    object_allocator.free(context, memory);
}

void hold_first_allocations() {
    PyMem_GetAllocator(PYMEM_DOMAIN_OBJ, &object_allocator);
    PyMemAllocatorEx hook{object_allocator.ctx, held_malloc, held_calloc, held_realloc, held_free};
    PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &hook);
}

std::string outcome_of(PyObject* made) {
    if (made != nullptr) {
        std::string outcome = std::string("ok ") + _PyType_Name(Py_TYPE(made));
        Py_DECREF(made);
        return outcome;
    }
    PyObject* error = PyErr_GetRaisedException();
    PyObject* text = PyObject_Str(error);
    std::string outcome = std::string(_PyType_Name(Py_TYPE(error))) + ": " +
                          (text != nullptr ? PyUnicode_AsUTF8(text) : "?");
    Py_XDECREF(text);
    Py_DECREF(error);
    return outcome;
}

bool table_published() {
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* capsule = nullptr;
    const bool found = state != nullptr &&
                       PyDict_GetItemStringRef(state, "tarvo.native_api", &capsule) > 0 &&
                       PyCapsule_IsValid(capsule, "tarvo.native_api");
    Py_XDECREF(capsule);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: racing_engine THREADS HOLD SCRIPT\n");
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const bool hold = std::atoi(argv[2]) != 0;
    Py_Initialize();
    if (hold) {
        hold_first_allocations();
    }
    tarvo::CandleFields fields{};
    fields.code = "BTCUSDT";
    std::vector<std::string> outcomes(static_cast<std::size_t>(threads));
    std::barrier start(threads);
    PyThreadState* main_thread = PyEval_SaveThread();
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            const PyGILState_STATE attached = PyGILState_Ensure();
            PyThreadState* state = PyEval_SaveThread();
            if (i == 0 && hold) {
                held_thread.store(std::this_thread::get_id());
                hold_armed.store(true);
            }
            start.arrive_and_wait();
            PyEval_RestoreThread(state);
            outcomes[static_cast<std::size_t>(i)] = outcome_of(tarvo::new_candle(fields));
            PyGILState_Release(attached);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    PyEval_RestoreThread(main_thread);
    for (const std::string& outcome : outcomes) {
        std::printf("%s\n", outcome.c_str());
    }
    std::printf("published %s\n", table_published() ? "yes" : "no");
    std::fflush(stdout);
    const int ran = PyRun_SimpleString(argv[3]);
    std::fflush(stdout);
    return Py_FinalizeEx() < 0 || ran != 0 ? 1 : 0;
}
