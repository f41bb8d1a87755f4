"""CPython crashes when an allocation fails in its own bookkeeping of a single-phase extension
module just after the module's init function returned it. No tarvo is involved:

    python tests/memory/reproduce_import_crash.py

Each attempt is a fresh interpreter that loads CPython's own single-phase test module,
_testsinglephase, with its k-th allocation failing (_testcapi.set_nomemory). An attempt should
end in a MemoryError or in the module; the script lists the attempts that die of a signal
instead and exits 1 if there are any. CPython 3.13.0, the free-threaded 3.13.5 and Debian's
3.14.10 all die of SIGSEGV at four consecutive attempts (43 to 46, 42 to 45 and 40 to 43
respectively). The failed allocations are those the interpreter makes to record the module in its
cache of extension modules, which import_run_extension (Python/import.c) does after the init
function returned (in tarvo's case on 3.14, the hash table insert, _Py_hashtable_set); the
import then carries on with an exception set. A debug build (Debian's python3.14-dbg) stops
there with "import.c:2217: import_run_extension: Assertion `!PyErr_Occurred()' failed".

tests/memory/test_allocation_failures.py, which fails tarvo's own first import one allocation at a
time, met the same fault on 3.14, so it calls tarvo's init function itself rather than through the
import machinery.
"""

import signal
import subprocess
import sys

ATTEMPT = """
import _imp, importlib.util, sys, _testcapi
spec = importlib.util.find_spec("_testsinglephase")
k = int(sys.argv[1])
_testcapi.set_nomemory(k, k + 1)
try:
    _imp.create_dynamic(spec)
except MemoryError:
    pass
finally:
    _testcapi.remove_mem_hooks()
"""


def main():
    print(
        f"CPython {sys.version.split()[0]}: failing the k-th allocation of loading "
        "_testsinglephase, k = 0..99, each in a fresh interpreter"
    )
    crashed = []
    for k in range(100):
        result = subprocess.run(
            [sys.executable, "-c", ATTEMPT, str(k)], capture_output=True, text=True
        )
        if result.returncode < 0:
            crashed.append(k)
            first_line = next(iter(result.stderr.splitlines()), "")
            print(f"  k={k}: {signal.Signals(-result.returncode).name} {first_line}".rstrip())
        elif result.returncode != 0:
            sys.exit(f"k={k}: the attempt failed otherwise:\n{result.stderr}")
    print(f"the interpreter crashed at {len(crashed)} of 100 attempts")
    sys.exit(1 if crashed else 0)


if __name__ == "__main__":
    main()
