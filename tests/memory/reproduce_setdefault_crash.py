"""CPython 3.13 corrupts a dictionary when memory runs out as PyDict_SetDefaultRef (which
dict.setdefault calls) grows it for a new key. No tarvo is involved:

    python tests/memory/reproduce_setdefault_crash.py

A dictionary filled one key at a time to five entries, as many as its first keys hold, is asked
for a sixth with setdefault while the next allocation fails (_testcapi.set_nomemory). It should
raise MemoryError and keep its five entries. CPython 3.13.0 and the free-threaded 3.13.5 instead
report success with MemoryError set (so the method's caller raises SystemError "returned a result
with an exception set"), count six entries while the key is not stored, and die of SIGSEGV when
the dictionary next grows. The script exits 1 if the dictionary comes out wrong or the process
crashes.

tarvo publishes its native table into the interpreter's state dictionary with
PyDict_SetDefaultRef, so that allocation's failure is excluded from coverage, not injected
(src/module/native_api.cpp).
"""

import subprocess
import sys

ATTEMPT = """
import _testcapi
table = {}
for index in range(5):
    table[f"key {index}"] = None
_testcapi.set_nomemory(0, 1)
try:
    table.setdefault("new key", None)
    error = None
except BaseException as raised:
    error = raised
finally:
    _testcapi.remove_mem_hooks()
print(f"setdefault: {error!r}; {len(table)} entries counted, new key stored: {'new key' in table}",
      flush=True)
kept = len(table) == 5 and "new key" not in table and isinstance(error, MemoryError)
table["grows"] = None
print("the dictionary grew again")
raise SystemExit(0 if kept else 1)
"""


def main():
    print(f"CPython {sys.version.split()[0]}: dict.setdefault with the dictionary's growth failing")
    result = subprocess.run([sys.executable, "-c", ATTEMPT], capture_output=True, text=True)
    print(result.stdout, end="")
    if result.returncode < 0:
        print(f"the interpreter died of signal {-result.returncode}")
    sys.exit(0 if result.returncode == 0 else 1)


if __name__ == "__main__":
    main()
