"""Settings every test shares."""

from hypothesis import settings

# Hypothesis fails an example that takes over 200 ms, a timed assertion that a shared machine or a
# sanitized build can break with no fault in the code. Speed is the benchmarks' to check.
settings.register_profile("tarvo", deadline=None)
settings.load_profile("tarvo")
