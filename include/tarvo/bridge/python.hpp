// The one way tarvo's code includes the interpreter's headers: the bridge headers that native
// code includes, and the module itself. Python.h comes before any standard header, as the
// interpreter asks, and a definition the includer made already is kept.
#pragma once

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>
