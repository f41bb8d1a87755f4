// A C++ program that embeds Python and starts it again and again, as trading engines that run a
// Python session per trading day do, and uses tarvo's native API itself in every session. Its
// own cache of tarvo's table outlives each interpreter, so each session also shows that a table
// of a finalized interpreter is never used again.
//
//   embedder SESSIONS SCRIPT [FIRST]
//
// In each session: Python starts; FIRST runs, if given (what the engine imports before it uses
// tarvo); the program makes a Candle and a datetime through the native
// API and hands them to SCRIPT as `native_candle` and `native_datetime`; SCRIPT runs (it prints
// what it finds); Python is finalized. The exit status is 0 only if every session ran cleanly.
#include <tarvo/tarvo.hpp>

#include <tarvo/rfc3339.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

bool run_session(const char* script, const char* first) {
    if (first != nullptr && PyRun_SimpleString(first) != 0) {
        return false;
    }
    const auto moment = tarvo::parse_rfc3339("2024-03-05T14:00:00+08:00").value;
    tarvo::CandleFields fields{};
    fields.kind = tarvo::TradeKind::Spot;
    fields.code = "BTCUSDT";
    fields.interval = tarvo::CandleInterval::Hour1;
    fields.open_time = moment;
    fields.close_time = moment;
    PyObject* candle = tarvo::new_candle(fields);
    PyObject* datetime = candle != nullptr ? tarvo::to_datetime(moment) : nullptr;
    PyObject* main = PyImport_AddModule("__main__"); // borrowed
    const bool handed = datetime != nullptr && main != nullptr &&
                        PyModule_AddObjectRef(main, "native_candle", candle) == 0 &&
                        PyModule_AddObjectRef(main, "native_datetime", datetime) == 0;
    Py_XDECREF(candle);
    Py_XDECREF(datetime);
    if (!handed) {
        PyErr_Print();
        return false;
    }
    return PyRun_SimpleString(script) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: embedder SESSIONS SCRIPT [FIRST]\n");
        return 2;
    }
    const int sessions = std::atoi(argv[1]);
    for (int session = 0; session < sessions; ++session) {
        Py_Initialize();
        const bool ran = run_session(argv[2], argc == 4 ? argv[3] : nullptr);
        std::fflush(stdout);
        if (Py_FinalizeEx() < 0 || !ran) {
            std::fprintf(stderr, "session %d failed\n", session);
            return 1;
        }
    }
    return 0;
}
