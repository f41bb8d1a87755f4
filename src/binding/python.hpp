// The one way this module includes the interpreter's headers: Python.h must
// come before any standard header, and every source file agrees on the macros.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
