"""The environment of the build tools and programs a test runs: the test process's, less a
sanitizer runtime preloaded into it (scripts/test-sanitized), which is not what is tested there
and would report on tools that were never instrumented."""

import os

SANITIZER_VARIABLES = {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC"}


def build_env(**overrides: str) -> dict[str, str]:
    return {
        **{name: value for name, value in os.environ.items() if name not in SANITIZER_VARIABLES},
        **overrides,
    }
