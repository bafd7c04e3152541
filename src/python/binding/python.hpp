#pragma once

// The one place that includes the interpreter's header: one stable-ABI module for 3.10 and later.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030A0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>
