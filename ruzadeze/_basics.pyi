# Type stubs of ruzadeze._basics, checked against the built module by
# scripts/check-stubs.py.

from typing import Any

__capi__: dict[str, Any]
