"""The whole record of a run, every repeat of every implementation included, as JSON: written
under build/ (it is a run's, not the tree's), and read by whoever compares runs."""

from __future__ import annotations

import core
from memory import memory_met
from rows import Row


def record(
    rows: list[Row],
    memory: dict,
    cpp: dict | None,
    threads: dict | None,
    info: dict,
    src: dict,
    method: dict,
) -> dict:
    return {
        "machine": info,
        "source": src,
        "method": method,
        "rows": [
            {
                "group": r.group,
                "operation": r.operation,
                "implementations": [
                    {
                        "name": i.name,
                        "stmt": i.stmt,
                        "same_result": i.same_result,
                        "items_per_call": i.items,
                        "ns": i.ns,
                        "min_ns": i.min_ns,
                        "max_ns": i.max_ns,
                        "number": i.number,
                        "repeats_ns": i.repeats_ns,
                    }
                    for i in (r.tarvo, *r.peers)
                ],
                "ratios": {p.name: r.tarvo.ns / p.ns for p in r.peers},
                "target": None
                if r.bound is None
                else {
                    "against": r.against,
                    "bound": r.bound,
                    "ratio": r.target_ratio,
                    "met": r.met,
                },
            }
            for r in rows
        ],
        "memory": dict(memory, met=memory_met(memory)),
        "cpp": core.as_json(cpp) if cpp else None,
        "free_threaded_scaling": threads,
    }
