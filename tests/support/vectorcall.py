"""Calls through PyObject_Vectorcall, as C code makes them: the keyword names
are any tuple the caller likes, and only the callee can refuse one that is
not a str."""

import ctypes

_vectorcall = ctypes.pythonapi.PyObject_Vectorcall
_vectorcall.restype = ctypes.py_object
_vectorcall.argtypes = [
    ctypes.py_object,
    ctypes.POINTER(ctypes.py_object),
    ctypes.c_size_t,
    ctypes.py_object,
]


def call_with_names(function, positional, names, values):
    """function(*positional, **dict(zip(names, values))), without the dict."""
    arguments = (ctypes.py_object * (len(positional) + len(values)))(*positional, *values)
    return _vectorcall(function, arguments, len(positional), tuple(names))
