"""ctypes access to the solver library of the built package, for tests.

`lib` is the loaded library with argument and result types declared for the
functions below; helpers wrap the common patterns (new env, new model,
error texts)."""

import ctypes as C
import importlib.util
import os

# The package folder, found without running the package's start-up.
_PKGDIR = importlib.util.find_spec("ruzadeze").submodule_search_locations[0]
LIBPATH = os.path.join(_PKGDIR, ".libs", "libvazerevar140.so")
# Lazy binding: a symbol is resolved at its first call.
lib = C.CDLL(LIBPATH, mode=os.RTLD_LAZY)

P = C.c_void_p
I = C.c_int
D = C.c_double
S = C.c_char_p
IP = C.POINTER(C.c_int)
DP = C.POINTER(C.c_double)
SZP = C.POINTER(C.c_size_t)
CP = C.c_char_p  # char arrays (senses, types) as bytes
LOGCB = C.CFUNCTYPE(C.c_int, C.c_char_p, C.c_void_p)

_SIGS = {
    "ZTRemptyenv": (I, [C.POINTER(P)]),
    "ZTRstartenv": (I, [P]),
    "ZTRloadenv": (I, [C.POINTER(P), S]),
    "ZTRfreeenv": (None, [P]),
    "ZTRgeterrormsg": (S, [P]),
    "ZTRsetlogcallbackfuncenv": (I, [P, LOGCB, P]),
    "ZTRmsg": (I, [P, S]),
    "ZTRgetparamtype": (I, [P, S]),
    "ZTRgetintparam": (I, [P, S, IP]),
    "ZTRgetdblparam": (I, [P, S, DP]),
    "ZTRgetstrparam": (I, [P, S, C.c_char_p]),
    "ZTRsetintparam": (I, [P, S, I]),
    "ZTRsetdblparam": (I, [P, S, D]),
    "ZTRsetstrparam": (I, [P, S, S]),
    "ZTRsetparam": (I, [P, S, S]),
    "ZTRgetintparaminfo": (I, [P, S, IP, IP, IP, IP]),
    "ZTRgetdblparaminfo": (I, [P, S, DP, DP, DP, DP]),
    "ZTRgetstrparaminfo": (I, [P, S, C.c_char_p, C.c_char_p]),
    "ZTRresetparams": (I, [P]),
    "ZTRgetnumparams": (I, [P]),
    "ZTRgetparamname": (I, [P, I, C.POINTER(C.c_char_p)]),
    "ZTRreadparams": (I, [P, S]),
    "ZTRwriteparams": (I, [P, S]),
    "ZTRnewmodel": (I, [P, C.POINTER(P), S, I, DP, DP, DP, CP, C.POINTER(C.c_char_p)]),
    "ZTRXloadmodel": (I, [P, C.POINTER(P), S, I, I, I, D, DP, CP, DP, SZP, IP, IP, DP,
                          DP, DP, CP, C.POINTER(C.c_char_p), C.POINTER(C.c_char_p)]),
    "ZTRfreemodel": (I, [P]),
    "ZTRgetenv": (P, [P]),
    "ZTRgetmerrormsg": (S, [P]),
    "ZTRupdatemodel": (I, [P]),
    "ZTRcopymodeltoenv": (I, [P, P, C.POINTER(P)]),
    "ZTRreset": (I, [P, I]),
    "ZTRsetlogcallbackfunc": (I, [P, LOGCB, P]),
    "ZTRaddvar": (I, [P, I, IP, DP, D, D, D, C.c_char, S]),
    "ZTRaddvars": (I, [P, I, I, IP, IP, DP, DP, DP, DP, CP, C.POINTER(C.c_char_p)]),
    "ZTRaddconstr": (I, [P, I, IP, DP, C.c_char, D, S]),
    "ZTRaddconstrs": (I, [P, I, I, IP, IP, DP, CP, DP, C.POINTER(C.c_char_p)]),
    "ZTRaddrangeconstr": (I, [P, I, IP, DP, D, D, S]),
    "ZTRaddqconstr": (I, [P, I, IP, DP, I, IP, IP, DP, C.c_char, D, S]),
    "ZTRaddsos": (I, [P, I, I, IP, IP, IP, DP]),
    "ZTRdelvars": (I, [P, I, IP]),
    "ZTRdelconstrs": (I, [P, I, IP]),
    "ZTRundoadds": (I, [P, I, I]),
    "ZTRdelsos": (I, [P, I, IP]),
    "ZTRdelqconstrs": (I, [P, I, IP]),
    "ZTRdelgenconstrs": (I, [P, I, IP]),
    "ZTRdelnlconstrs": (I, [P, I, IP]),
    "ZTRchgcoeffs": (I, [P, I, IP, IP, DP]),
    "ZTRgetcoeff": (I, [P, I, I, DP]),
    "ZTRaddqpterms": (I, [P, I, IP, IP, DP]),
    "ZTRdelq": (I, [P]),
    "ZTRgetq": (I, [P, IP, IP, IP, DP]),
    "ZTRsetobjective": (I, [P, I, D, I, IP, DP, I, IP, IP, DP]),
    "ZTRsetobjectiven": (I, [P, I, I, D, D, D, S, D, I, IP, DP]),
    "ZTRsetpwlobj": (I, [P, I, I, DP, DP]),
    "ZTRgetpwlobj": (I, [P, I, IP, DP, DP]),
    "ZTRsetnlobj": (I, [P, I, IP, DP, IP]),
    "ZTRgetnlobj": (I, [P, IP, IP, DP, IP]),
    "ZTRdelnlobj": (I, [P]),
    "ZTRXgetvars": (I, [P, SZP, SZP, IP, DP, I, I]),
    "ZTRXgetconstrs": (I, [P, SZP, SZP, IP, DP, I, I]),
    "ZTRgetvars": (I, [P, IP, IP, IP, DP, I, I]),
    "ZTRgetconstrs": (I, [P, IP, IP, IP, DP, I, I]),
    "ZTRgetqconstr": (I, [P, I, IP, IP, DP, IP, IP, IP, DP]),
    "ZTRgetsos": (I, [P, IP, IP, IP, IP, DP, I, I]),
    "ZTRgetvarbyname": (I, [P, S, IP]),
    "ZTRgetconstrbyname": (I, [P, S, IP]),
    "ZTRclean2": (I, [IP, IP, DP]),
    "ZTRclean3": (I, [IP, IP, IP, DP]),
    "ZTRclean2nan": (I, [IP, IP, DP]),
    "ZTRclean3nan": (I, [IP, IP, IP, DP]),
    "ZTRread": (I, [P, S]),
    "ZTRwrite": (I, [P, S]),
    "ZTRreadmodel": (I, [P, S, C.POINTER(P)]),
    "ZTRismodelfile": (I, [S]),
    "ZTRisattrfile": (I, [S]),
    "ZTRgetbatch": (I, [P, S, C.POINTER(P)]),
    "ZTRgetbatchenv": (P, [P]),
    "ZTRfreebatch": (I, [P]),
    "ZTRupdatebatch": (I, [P]),
    "ZTRgetbatchattrflags": (I, [P, S, IP]),
    "ZTRgetbatchintattr": (I, [P, S, IP]),
    "ZTRgetbatchstrattr": (I, [P, S, C.POINTER(C.c_char_p)]),
    "ZTRgetnumbatchattributes": (I, [P]),
    "ZTRgetbatchattrname": (I, [P, I, C.POINTER(C.c_char_p)]),
    "ZTRgethandlecounts": (None, [I, C.POINTER(C.c_longlong), C.POINTER(C.c_longlong),
                                  C.POINTER(C.c_longlong)]),
    "ZTRfree": (None, [P]),
}

for _name, (_res, _args) in _SIGS.items():
    _f = getattr(lib, _name, None)
    if _f is None:
        continue  # not built yet
    _f.restype = _res
    _f.argtypes = _args


def ints(values):
    values = list(values)
    return (C.c_int * max(len(values), 1))(*values)


def dbls(values):
    values = list(values)
    return (C.c_double * max(len(values), 1))(*values)


def names(values):
    values = [v.encode() if isinstance(v, str) else v for v in values]
    return (C.c_char_p * max(len(values), 1))(*values)


def new_env(**params):
    env = P()
    assert lib.ZTRemptyenv(C.byref(env)) == 0
    for k, v in params.items():
        assert set_param(env, k, v) == 0, errmsg(env)
    assert lib.ZTRstartenv(env) == 0
    return env


def set_param(env, name, value):
    name = name.encode()
    if isinstance(value, str):
        return lib.ZTRsetstrparam(env, name, value.encode())
    if isinstance(value, float):
        return lib.ZTRsetdblparam(env, name, value)
    return lib.ZTRsetintparam(env, name, value)


def new_model(env, name=b"m"):
    model = P()
    rc = lib.ZTRnewmodel(env, C.byref(model), name, 0, None, None, None, None, None)
    assert rc == 0, errmsg(env)
    return model


def errmsg(env):
    return lib.ZTRgeterrormsg(env).decode()


def merrmsg(model):
    return lib.ZTRgetmerrormsg(model).decode()


def handle_counts(kind):
    c, f, b = C.c_longlong(), C.c_longlong(), C.c_longlong()
    lib.ZTRgethandlecounts(kind, C.byref(c), C.byref(f), C.byref(b))
    return c.value, f.value, b.value

# ---- attribute catalogue, solving and callbacks --------------------------------

CBFUNC = C.CFUNCTYPE(C.c_int, C.c_void_p, C.c_void_p, C.c_int, C.c_void_p)

_SOLVE_SIGS = {
    "ZTRgetattrinfo": (I, [P, S, IP, IP, IP]),
    "ZTRgetnumattributes": (I, [P]),
    "ZTRgetattrname": (I, [P, I, C.POINTER(C.c_char_p)]),
    "ZTRprefetchattr": (I, [P, S]),
    "ZTRgetintattr": (I, [P, S, IP]),
    "ZTRgetdblattr": (I, [P, S, DP]),
    "ZTRgetstrattr": (I, [P, S, C.POINTER(C.c_char_p)]),
    "ZTRsetintattr": (I, [P, S, I]),
    "ZTRsetdblattr": (I, [P, S, D]),
    "ZTRsetstrattr": (I, [P, S, S]),
    "ZTRgetcharattrelement": (I, [P, S, I, C.POINTER(C.c_char)]),
    "ZTRgetintattrelement": (I, [P, S, I, IP]),
    "ZTRgetdblattrelement": (I, [P, S, I, DP]),
    "ZTRgetstrattrelement": (I, [P, S, I, C.POINTER(C.c_char_p)]),
    "ZTRsetcharattrelement": (I, [P, S, I, C.c_char]),
    "ZTRsetintattrelement": (I, [P, S, I, I]),
    "ZTRsetdblattrelement": (I, [P, S, I, D]),
    "ZTRsetstrattrelement": (I, [P, S, I, S]),
    "ZTRgetcharattrlist": (I, [P, S, I, IP, C.c_char_p]),
    "ZTRgetintattrlist": (I, [P, S, I, IP, IP]),
    "ZTRgetdblattrlist": (I, [P, S, I, IP, DP]),
    "ZTRgetstrattrlist": (I, [P, S, I, IP, C.POINTER(C.c_char_p)]),
    "ZTRsetcharattrlist": (I, [P, S, I, IP, C.c_char_p]),
    "ZTRsetintattrlist": (I, [P, S, I, IP, IP]),
    "ZTRsetdblattrlist": (I, [P, S, I, IP, DP]),
    "ZTRsetstrattrlist": (I, [P, S, I, IP, C.POINTER(C.c_char_p)]),
    "ZTRoptimize": (I, [P]),
    "ZTRoptimizeasync": (I, [P]),
    "ZTRsync": (I, [P]),
    "ZTRterminate": (None, [P]),
    "ZTRcomputeIIS": (I, [P]),
    "ZTRgetjsonsolution": (I, [P, C.POINTER(C.c_void_p)]),
    "ZTRsetcallbackfunc": (I, [P, CBFUNC, P]),
    "ZTRsetcallbackfuncadv": (I, [P, CBFUNC, P, C.c_uint]),
    "ZTRgetcbwhatinfo": (I, [P, I, IP, IP]),
    "ZTRcbget": (I, [P, I, I, P]),
    "ZTRcbsolution": (I, [P, DP, DP]),
    "ZTRcbcut": (I, [P, I, IP, DP, C.c_char, D]),
    "ZTRcblazy": (I, [P, I, IP, DP, C.c_char, D]),
    "ZTRcbproceed": (I, [P]),
    "ZTRcbstoponemultiobj": (I, [P, P, I]),
    "ZTRcbsetintparam": (I, [P, S, I]),
    "ZTRcbsetdblparam": (I, [P, S, D]),
    "ZTRcbsetstrparam": (I, [P, S, S]),
    "ZTRgetBasisHead": (I, [P, IP]),
}

for _name, (_res, _args) in _SOLVE_SIGS.items():
    _f = getattr(lib, _name, None)
    if _f is None:
        continue
    _f.restype = _res
    _f.argtypes = _args


def get_int(model, name):
    v = C.c_int()
    rc = lib.ZTRgetintattr(model, name.encode(), C.byref(v))
    return rc, v.value


def get_dbl(model, name):
    v = C.c_double()
    rc = lib.ZTRgetdblattr(model, name.encode(), C.byref(v))
    return rc, v.value


def get_dbl_list(model, name, indices):
    ind = list(indices)
    out = (C.c_double * max(len(ind), 1))()
    rc = lib.ZTRgetdblattrlist(model, name.encode(), len(ind), ints(ind), out)
    return rc, list(out)[: len(ind)]

for _name, _sig in {"ZTRoptimizebatch": (I, [P, C.c_char_p]),
                    "ZTRcbseterror": (I, [P, S]),
                    "ZTRsingularvectors": (I, [P, DP, DP])}.items():
    _f = getattr(lib, _name, None)
    if _f is not None:
        _f.restype, _f.argtypes = _sig

for _name, _sig in {"ZTRtunemodel": (I, [P]),
                    "ZTRgettuneresult": (I, [P, I]),
                    "ZTRwritetunelog": (I, [P, I, S]),
                    "ZTRgetconcurrentenv": (P, [P, I]),
                    "ZTRdiscardconcurrentenvs": (None, [P]),
                    "ZTRgetmultiobjenv": (P, [P, I]),
                    "ZTRdiscardmultiobjenvs": (None, [P])}.items():
    _f = getattr(lib, _name, None)
    if _f is not None:
        _f.restype, _f.argtypes = _sig
