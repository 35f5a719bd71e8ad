# Type stubs of ruzadeze._basics, checked against the built module by
# scripts/check-stubs.py.

__capi__: dict = ...
