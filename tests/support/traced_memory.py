"""What a test's own code holds of the memory tracemalloc traces. tracemalloc traces every thread
of the process, and a pytest-xdist worker has a thread of its own that talks to the controller
and allocates while a test runs: only the blocks allocated below a frame of the test's file are
counted, so that the figures are the test's alone."""

import tracemalloc

# Frames kept of each block's traceback: deeper than any helper a test calls through, so that the
# test's own frame is among them.
FRAMES = 4


def start() -> None:
    tracemalloc.start(FRAMES)


def held_by(file: str) -> int:
    """The bytes of the live traced blocks allocated below a frame of `file`."""
    snapshot = tracemalloc.take_snapshot().filter_traces(
        [tracemalloc.Filter(True, file, all_frames=True)]
    )
    return sum(trace.size for trace in snapshot.traces)


def stop() -> None:
    tracemalloc.stop()
