import importlib
import inspect
import shutil
import subprocess
import sys
import sysconfig

import pytest
import tarvo

import skip_reasons
from public_api import CLASSES, FUNCTIONS, REGISTERED


def test_all_lists_registered_names_in_order():
    assert tarvo.__all__ == REGISTERED
    assert type(tarvo.__all__) is list


def test_module_attributes_are_exactly_the_registered_names():
    host = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__", "__all__"}
    assert set(vars(tarvo)) - host == set(REGISTERED)


def test_module_doc_is_empty_string():
    assert tarvo.__doc__ == ""


def test_reimport_returns_same_module_with_user_attributes():
    original = sys.modules.pop("tarvo")
    try:
        original.user_note = "kept"
        again = importlib.import_module("tarvo")
        assert again is original
        assert again.user_note == "kept"
        assert again.__all__ == REGISTERED
    finally:
        sys.modules["tarvo"] = original
        del original.user_note


@pytest.mark.parametrize("name", list(FUNCTIONS))
def test_function_signature_doc_and_binding(name):
    function = getattr(tarvo, name)
    text_signature, doc = FUNCTIONS[name]
    assert function.__doc__ == doc
    assert function.__text_signature__ == text_signature
    assert str(inspect.signature(function)) == text_signature
    for parameter in inspect.signature(function).parameters.values():
        assert parameter.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        assert parameter.default is inspect.Parameter.empty
    assert function.__self__ is tarvo
    assert function.__module__ == tarvo.__name__ == "tarvo"
    assert function.__name__ == name


@pytest.mark.parametrize("name", CLASSES)
def test_classes_live_in_builtins(name):
    cls = getattr(tarvo, name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == name
    assert repr(cls) == f"<class 'builtins.{name}'>"
    assert cls.__base__ is object
    assert cls.__flags__ & (1 << 10) == 0  # not a base type
    assert cls.__flags__ & (1 << 14) == 0  # not tracked by the garbage collector
    assert cls.__weakrefoffset__ == 0 and cls.__dictoffset__ == 0


@pytest.mark.parametrize("name", CLASSES)
@pytest.mark.parametrize("call", [(), (0,), ((), {"x": 1})], ids=["none", "positional", "keyword"])
def test_classes_refuse_construction(name, call):
    cls = getattr(tarvo, name)
    args, kwargs = call if len(call) == 2 and isinstance(call[1], dict) else (call, {})
    with pytest.raises(TypeError) as caught:
        cls(*args, **kwargs)
    assert str(caught.value) == f"No constructor defined for {name}"


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Sub", (getattr(tarvo, name),), {})


@pytest.mark.parametrize("name", CLASSES)
def test_classes_have_fixed_size_instances(name):
    # A record keeps its text in the same block as its fields, but its class is not variable
    # sized: nothing is counted in items.
    assert getattr(tarvo, name).__itemsize__ == 0


def test_subinterpreter_is_refused_and_main_module_keeps_working():
    interpreters = pytest.importorskip("_interpreters")
    # A legacy interpreter lets single-phase modules try to load, so the
    # refusal comes from the module itself. A free-threaded interpreter's
    # import machinery refuses single-phase modules in every sub-interpreter
    # before the module is asked.
    interpreter = interpreters.create(interpreters.new_config("legacy"))
    try:
        failure = interpreters.run_string(interpreter, "import tarvo")
    finally:
        interpreters.destroy(interpreter)
    assert failure is not None
    assert failure.type.__name__ == "ImportError"
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        assert "does not support loading in subinterpreters" in failure.msg
    else:
        assert "does not support sub-interpreters" in failure.msg
    assert tarvo.safe_float(1.25, 1) == 1.3
    assert repr(tarvo.RunMode.Live) == "RunMode.Live"


def test_the_module_keeps_its_classes_when_python_drops_them():
    # The module's cells own the classes and the module they publish: with every name of them
    # deleted, and the cycles each class sits in collected, native code still makes records of
    # the same classes, with their variants, and importing again gives the same module.
    code = """
import gc, sys
import tarvo, tarvo_testkit as kit
module_id = id(tarvo)
ids = {name: id(getattr(tarvo, name)) for name in tarvo.__all__
       if isinstance(getattr(tarvo, name), type)}
for name in ids:
    delattr(tarvo, name)
del sys.modules["tarvo"], tarvo
gc.collect()
pair = kit.make_pair(1, "ETHUSDT", "ETH", "USDT", 0.01, 0.1, 10.0)
made = [type(pair).__name__, id(type(pair)) == ids["Pair"], repr(pair.kind),
        id(type(pair.kind)) == ids["TradeKind"], pair.code]
import tarvo
made.append(id(tarvo) == module_id)
print(repr(made))
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert eval(result.stdout) == ["Pair", True, "TradeKind.Future", True, "ETHUSDT", True]


def test_only_the_init_function_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip(skip_reasons.NM)
    output = subprocess.run(
        [nm, "-D", "--defined-only", tarvo.__file__], check=True, capture_output=True, text=True
    ).stdout
    symbols = [line.split()[-1] for line in output.splitlines() if line.strip()]
    assert symbols == ["PyInit_tarvo"]
