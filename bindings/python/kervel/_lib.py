"""Finding and loading the Kervel shared library, and the prototypes of its entry points (from
_abi, the package's copy of kervel.h)."""

import ctypes
import os
import sys
from pathlib import Path

from . import _abi

_PACKAGE_DIR = Path(__file__).resolve().parent
_REPOSITORY = _PACKAGE_DIR.parents[2]

if sys.platform == "win32":
    _NAMES = ("Kervel.dll", "libKervel.dll")
elif sys.platform == "darwin":
    _NAMES = ("libKervel.dylib",)
else:
    _NAMES = ("libKervel.so",)

# Names under which the system's loader finds an installed library (the Debian package's).
if sys.platform == "win32":
    _SYSTEM_NAMES = ("Kervel.dll",)
elif sys.platform == "darwin":
    _SYSTEM_NAMES = ("libKervel.1.dylib",)
else:
    _SYSTEM_NAMES = ("libKervel.so.1",)

# The 32-bit Windows library exports its callee-cleans entry points under decorated names.
if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
    _EXPORTED = dict(_abi.DECORATED)
else:
    _EXPORTED = {}

_loaded = None


def candidates():
    """The places searched for the library when KERVEL_LIBRARY is not set, in order."""
    places = [_PACKAGE_DIR / name for name in _NAMES]
    # The build tree, when the package is used from a checkout of the repository.
    if (_REPOSITORY / "include" / "kervel.h").is_file():
        for sub in ("build/src", "build/src/Release", "build/src/Debug", "build"):
            places.extend(_REPOSITORY / sub / name for name in _NAMES)
    return places


def _open(path):
    # The 32-bit Windows build uses the callee-cleans convention.
    if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
        return ctypes.WinDLL(str(path))
    return ctypes.CDLL(str(path))


_DOUBLE_POINTER = ctypes.POINTER(ctypes.c_double)
_INT32_POINTER = ctypes.POINTER(ctypes.c_int32)
# The header's types as ctypes declares them.
_CTYPES = {"int32_t": ctypes.c_int32, "double": ctypes.c_double, "double*": _DOUBLE_POINTER,
           "const double*": _DOUBLE_POINTER, "int32_t*": _INT32_POINTER,
           "char*": ctypes.c_char_p}
_PROTOTYPES = {name: (_CTYPES[result], [_CTYPES[kind] for kind, _ in parameters])
               for name, (result, parameters) in _abi.PROTOTYPES.items()}
# The entry points of the loaded library, with their prototypes declared, by name.
_functions = {}


def _declare(lib):
    # An entry point missing from the file is reported when it is called, not at loading.
    functions = {}
    for name, (restype, argtypes) in _PROTOTYPES.items():
        try:
            function = getattr(lib, _EXPORTED.get(name, name))
        except AttributeError:
            continue
        function.restype = restype
        function.argtypes = argtypes
        functions[name] = function
    _functions.clear()
    _functions.update(functions)
    _by_address.clear()
    _untyped.clear()
    return lib


def entry(name):
    """The entry point name of the loaded library, with its prototype declared."""
    try:
        return _functions[name]
    except KeyError:
        pass
    lib = library()
    try:
        return getattr(lib, _EXPORTED.get(name, name))
    except AttributeError:
        raise OSError("kervel: the loaded library %s has no entry point %s"
                      % (lib._name, name)) from None


_by_address = {}


def address_entry(name):
    """The entry point name with every pointer parameter declared c_void_p, for loops that pass
    the addresses of places inside large arrays as integers (an address costs an addition,
    where a pointer object costs an allocation); the same function and prototype otherwise."""
    try:
        return _by_address[name]
    except KeyError:
        pass
    entry(name)  # the library, and an OSError for a missing entry point
    restype = _PROTOTYPES[name][0]
    function = library()[_EXPORTED.get(name, name)]  # a new object, apart from entry's
    function.restype = restype
    function.argtypes = [ctypes.c_void_p if kind.endswith("*") else _CTYPES[kind]
                         for kind, _ in _abi.PROTOTYPES[name][1]]
    _by_address[name] = function
    return function


# The entry points of untyped_entry, by name (which graduate's short calls read directly).
UNTYPED = _untyped = {}


def untyped_entry(name):
    """The entry point name with its result type declared and no parameters, so that ctypes
    converts no argument (converting twelve costs as much as a short series's graduation). The
    caller passes each argument as the C parameter takes it: an int32_t as a Python int within
    its range (passed as a C int), a double as a c_double, an input array as bytes (passed as
    the address of their contents, see BYTES_ALIGNED), an output as a ctypes array, NULL as
    None. The same function otherwise."""
    try:
        return _untyped[name]
    except KeyError:
        pass
    entry(name)  # the library, and an OSError for a missing entry point
    function = library()[_EXPORTED.get(name, name)]  # a new object, apart from entry's
    function.restype = _PROTOTYPES[name][0]
    _untyped[name] = function
    return function


def _bytes_aligned():
    # The address of a bytes object's contents against the object's: the contents of every
    # bytes object lie at one offset from its start, whose allocation is aligned at least as a
    # double is.
    if sys.implementation.name != "cpython" or ctypes.sizeof(ctypes.c_int) != 4:
        return False
    probe = bytes(16)
    start = ctypes.cast(ctypes.c_char_p(probe), ctypes.c_void_p).value
    return (start - id(probe)) % 8 == 0 and start % 8 == 0


# True where the contents of a bytes object are aligned as doubles (CPython), so that the bytes
# of an array can be passed for a const double* parameter.
BYTES_ALIGNED = _bytes_aligned()


def address(array):
    """The address of a contiguous array's first element, as an integer."""
    return array.__array_interface__["data"][0]


def library():
    """The loaded library: KERVEL_LIBRARY if set, else next to the package, else the build tree,
    else an installed library that the system's loader finds by name.

    Raises OSError naming every place looked at when no library can be loaded.
    """
    global _loaded
    if _loaded is not None:
        return _loaded
    explicit = os.environ.get("KERVEL_LIBRARY")
    if explicit:
        path = Path(explicit)
        if not path.is_file():
            raise OSError("kervel: KERVEL_LIBRARY names %s, which is not a file" % path)
        try:
            _loaded = _declare(_open(path))
        except OSError as exc:
            raise OSError("kervel: cannot load the library %s named by KERVEL_LIBRARY: %s"
                          % (path, exc)) from exc
        return _loaded
    tried = []
    for path in candidates():
        if not path.is_file():
            tried.append(str(path))
            continue
        try:
            _loaded = _declare(_open(path))
            return _loaded
        except OSError as exc:
            tried.append("%s (%s)" % (path, exc))
    for name in _SYSTEM_NAMES:
        try:
            _loaded = _declare(_open(name))
            return _loaded
        except OSError:
            tried.append("%s through the system's library search path" % name)
    raise OSError("kervel: the Kervel library was not found. Set KERVEL_LIBRARY to its path, "
                  "place it next to the package, or (in a checkout) build it with CMake into "
                  "build/. Looked at: " + "; ".join(tried))


_double_at = ctypes.c_double.from_buffer
_int32_at = ctypes.c_int32.from_buffer


def pointer(array):
    """A double pointer to a contiguous float64 array, or NULL for None.

    The usual argument is a c_double laid over the array's first element, which a parameter
    declared POINTER(c_double) takes by reference: a fraction of the cost of array.ctypes. An
    array that cannot lend its buffer so (read-only, or empty) goes through array.ctypes. Either
    object keeps the array alive while the call holds it."""
    if array is None:
        return None
    try:
        return _double_at(array)
    except (TypeError, ValueError):
        return array.ctypes.data_as(_DOUBLE_POINTER)


def int_pointer(array):
    """An int32 pointer to a contiguous int32 array."""
    try:
        return _int32_at(array)
    except (TypeError, ValueError):
        return array.ctypes.data_as(_INT32_POINTER)


def table_threads(rows, cols):
    """The threads that the library's call on a table of rows x cols may share: the environment
    variable KERVEL_THREADS when it is set (1 keeps every call on the calling thread), otherwise,
    for a table of at least 10000 values, the processors this process may run on (at most 8),
    else 1. The results are the same bits whatever the number."""
    chosen = os.environ.get("KERVEL_THREADS")
    if chosen:
        try:
            return max(1, int(chosen))
        except ValueError:
            raise ValueError("kervel: KERVEL_THREADS is %r, not a whole number of threads"
                             % chosen) from None
    if rows * cols < 10000:
        return 1
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    return max(1, min(cores, 8))
