"""The test kit, once per C++ standard library it is built with: g++ with libstdc++, and
clang++ with libc++ where clang++ can use it (elsewhere the libc++ cases skip)."""

import importlib
import importlib.util

import pytest

import skip_reasons

KIT_NAMES = {"libstdc++": "tarvo_testkit", "libc++": "tarvo_testkit_libcxx"}


@pytest.fixture(params=KIT_NAMES.values(), ids=KIT_NAMES.keys())
def kit_name(request):
    name = request.param
    if name == "tarvo_testkit_libcxx" and importlib.util.find_spec(name) is None:
        pytest.skip(skip_reasons.LIBCXX_HELPER)
    return name


@pytest.fixture
def kit(kit_name):
    return importlib.import_module(kit_name)
