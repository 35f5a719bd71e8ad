"""Helpers the tests share: ctypes access to the solver library and to the
modules' C-function tables, and small objects and models made through them."""
