"""The bytes each Candle holds (its object and text, one allocation), against a __slots__ twin
holding the same twelve values as objects of its own, the way a Python feed would make them;
measured with tracemalloc, the list holding them left out."""

from __future__ import annotations

import gc
import sys
import tracemalloc

# Records made of each kind.
COUNT = 20_000
# tarvo's bytes over the twin's are at most this.
BOUND = 0.30


class SlotsTwin:
    """A Candle's twelve values as a __slots__ object: what Python code would
    keep instead of a record."""

    __slots__ = (
        "amount",
        "close",
        "close_time",
        "code",
        "high",
        "interval",
        "kind",
        "low",
        "open",
        "open_time",
        "trades",
        "volume",
    )


def memory_per_candle(count: int = COUNT) -> dict:
    import tarvo_bench_native as native

    sample = native.make_candles(1)[0]

    def twins(n):
        made = []
        for _ in range(n):
            twin = SlotsTwin()
            for name in SlotsTwin.__slots__:
                value = getattr(sample, name)  # every read makes a new object
                setattr(twin, name, value)
            made.append(twin)
        return made

    def bytes_each(make):
        gc.collect()
        tracemalloc.start()
        before = tracemalloc.get_traced_memory()[0]
        made = make(count)
        after = tracemalloc.get_traced_memory()[0]
        tracemalloc.stop()
        holder = sys.getsizeof(made)
        del made
        return (after - before - holder) / count

    tarvo_bytes = bytes_each(native.make_candles)
    twin_bytes = bytes_each(twins)
    return {
        "what": "bytes per Candle",
        "tarvo": tarvo_bytes,
        "peer": "__slots__ twin",
        "peer_bytes": twin_bytes,
        "ratio": tarvo_bytes / twin_bytes,
        "bound": BOUND,
    }


def memory_met(memory: dict) -> bool:
    return memory["ratio"] <= memory["bound"]


def memory_text(memory: dict) -> str:
    mark = "✓" if memory_met(memory) else "✗"
    return (
        f"{memory['what']}: tarvo {memory['tarvo']:.0f}, {memory['peer']} "
        f"{memory['peer_bytes']:.0f}; {mark} {memory['ratio']:.2f} ≤ {memory['bound']:g}"
    )
