"""The timing of a row: for each implementation the number of calls per repeat (N) is chosen so
that one repeat takes about the target time; each statement is then repeated with
timeit.Timer.repeat(number=N), the repeats of tarvo and of its peers interleaved in a few rounds
so that drift on the machine falls on all of them alike. Each figure is (repeat time / N / the
items one call makes) in nanoseconds; the median over the repeats is the row's figure, and
every repeat is kept."""

from __future__ import annotations

import statistics
import timeit

from rows import Row


def calibrate(timer: timeit.Timer, target_s: float) -> int:
    """Calls per repeat so that one repeat takes about target_s."""
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= target_s / 10:
            break
        number *= 10
    return max(1, round(number * target_s / elapsed))


def measure(row: Row, repeat: int, rounds: int, target_s: float) -> None:
    impls = [row.tarvo, *row.peers]
    timers = [timeit.Timer(i.stmt, globals=dict(row.env)) for i in impls]
    for impl, timer in zip(impls, timers, strict=True):
        timer.timeit(1000)  # warm up (and let the interpreter specialise)
        impl.number = calibrate(timer, target_s)
        impl.repeats_ns = []
    per_round = max(1, repeat // rounds)
    for _ in range(rounds):
        for impl, timer in zip(impls, timers, strict=True):
            times = timer.repeat(repeat=per_round, number=impl.number)
            impl.repeats_ns += [t / impl.number / impl.items * 1e9 for t in times]
    for impl in impls:
        impl.ns = statistics.median(impl.repeats_ns)
