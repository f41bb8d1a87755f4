"""The init function, raced in fresh interpreters.

In each fresh process, threads released together run the init function at
once (`_imp.create_dynamic` goes round the import lock, as C code loading the
module may) and then make the first use of every class, function and record
factory. Every thread must get the one module object, and no thread may ever
see a class before all of its variants are attributes.

On a free-threaded interpreter the processes run with the GIL forced off, so
that the threads really run the module's code in parallel; the ordinary
interpreter runs them under its GIL. A race shows in some processes only, so
many are started, a few at a time.
"""

import os
import subprocess
import sys
import sysconfig
import textwrap
from concurrent.futures import ThreadPoolExecutor

import public_api

PROCESSES = 100
AT_ONCE = 4
THREADS = 8
HANG_GUARD = 120  # seconds; only there so a deadlock fails instead of hanging the run

free_threaded = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))

ENUMERATIONS = {name: variants for name, (_, variants) in public_api.ENUMERATIONS.items()}

# The expected outcomes are written out, not computed with tarvo, so that
# nothing in the process touches the module before the threads do.
CHILD = """
import _imp, datetime, importlib.util, sys, threading
import tarvo_testkit as kit

THREADS = {threads}
ENUMERATIONS = {enumerations!r}
RECORDS = ["Pair", "Candle", "Order", "Position"]
UTC = datetime.timezone.utc
MOMENT = datetime.datetime(2024, 3, 5, 6, 30, tzinfo=UTC)

spec = importlib.util.find_spec("tarvo")
assert "tarvo" not in sys.modules
barrier = threading.Barrier(THREADS)
modules = [None] * THREADS
problems = []


def incomplete_classes(module):
    wrong = []
    for name, variants in ENUMERATIONS.items():
        cls = getattr(module, name)
        for value, variant in enumerate(variants):
            member = vars(cls).get(variant)
            if (type(member) is not cls or int(member) != value or member != value
                    or repr(member) != f"{{name}}.{{variant}}"):
                wrong.append(f"{{name}}.{{variant}} is {{member!r}}")
    return wrong


def class_uses(module):
    wrong = []
    for name in [*ENUMERATIONS, *RECORDS]:
        try:
            getattr(module, name)()
            wrong.append(f"{{name}}() made an object")
        except TypeError as error:
            if str(error) != f"No constructor defined for {{name}}":
                wrong.append(repr(error))
    return wrong


def function_uses(module):
    calls = [
        (lambda: module.safe_float(2.675, 2), 2.68),
        (lambda: module.str_to_date("2024-03-05T14:30:00+08:00"), MOMENT),
        (lambda: module.date_to_str(MOMENT), "2024-03-05T06:30:00+00:00"),
        (lambda: module.ms_to_date(0), datetime.datetime(1970, 1, 1, tzinfo=UTC)),
        (lambda: module.truncate_to_day(MOMENT), datetime.datetime(2024, 3, 5, tzinfo=UTC)),
        (lambda: type(module.now_ms()), int),
        (lambda: module.now_date().tzinfo, UTC),
    ]
    return [f"call {{index}} gave {{seen!r}}" for index, (call, expected) in enumerate(calls)
            if (seen := call()) != expected]


def factory_uses(module):
    made = [
        (kit.make_pair(1, "BTC/USDT", "BTC", "USDT", 0.5, 0.25, 5.0),
         {{"kind": module.TradeKind.Future}}),
        (kit.make_candle(0, "BTCUSDT", 3, (2024, 3, 5, 3600, 0), (2024, 3, 5, 7199, 0), 1.0,
                         2.0, 0.5, 1.5, 10.0, 15.0, 42),
         {{"kind": module.TradeKind.Spot, "interval": module.CandleInterval.Hour1}}),
        (kit.make_order("1001", 0, 1, 1, "BTCUSDT", 3, 1.0, 2.0, 0.5, 2.5, 0.01,
                        (2024, 3, 5, 52200, 0)),
         {{"type": module.TradeType.Market, "side": module.TradeSide.Short,
           "status": module.OrderStatus.Filled}}),
        (kit.make_position(0, "ETHUSDT", 0, 3.0, 4.0, 20), {{"side": module.TradeSide.Long}}),
    ]
    wrong = []
    for (record, fields), name in zip(made, RECORDS):
        if type(record) is not getattr(module, name):
            wrong.append(f"{{name}} record of {{type(record)!r}}")
        for field, expected in fields.items():
            seen = getattr(record, field)
            if type(seen) is not type(expected) or seen != expected:
                wrong.append(f"{{name}}.{{field}} is {{seen!r}}")
    return wrong


def body(index):
    try:
        barrier.wait(timeout={hang_guard})
        module = _imp.create_dynamic(spec)
        modules[index] = module
        # The classes first, while other threads may still be making them.
        problems.extend(incomplete_classes(module))
        # Then the other first uses, each thread starting somewhere else.
        uses = [class_uses, function_uses, factory_uses]
        for step in range(len(uses)):
            problems.extend(uses[(index + step) % len(uses)](module))
    except BaseException as error:
        problems.append(repr(error))


threads = [threading.Thread(target=body, args=(index,)) for index in range(THREADS)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
import tarvo
if any(module is not tarvo for module in modules):
    problems.append(f"{{len(set(map(id, modules)))}} module objects")
print(repr(problems) if problems else "consistent")
"""


def run_one(script, env):
    try:
        result = subprocess.run(
            [sys.executable, "-c", script],
            capture_output=True,
            text=True,
            env=env,
            timeout=HANG_GUARD,
        )
    except subprocess.TimeoutExpired:
        return "timed out"
    if result.returncode != 0 or result.stdout != "consistent\n":
        return f"exit {result.returncode}: {result.stdout.strip()} {result.stderr.strip()}"
    return None


def test_threads_racing_the_init_function_all_get_the_finished_module():
    script = textwrap.dedent(CHILD).format(
        threads=THREADS, enumerations=ENUMERATIONS, hang_guard=HANG_GUARD
    )
    env = dict(os.environ)
    if free_threaded:
        env["PYTHON_GIL"] = "0"
    with ThreadPoolExecutor(max_workers=AT_ONCE) as pool:
        outcomes = list(pool.map(lambda _: run_one(script, env), range(PROCESSES)))
    failed = [outcome for outcome in outcomes if outcome is not None]
    # A few samples are enough to see what went wrong.
    assert not failed, f"{len(failed)} of {PROCESSES} processes:\n" + "\n".join(failed[:3])
