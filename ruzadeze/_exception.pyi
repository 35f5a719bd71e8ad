# Type stubs of ruzadeze._exception, checked against the built module by
# scripts/check-stubs.py.

from typing import Any

__capi__: dict[str, Any]

class ZoltraError(Exception):
    """Zoltra exception class"""

    errno: int

    def __init__(self, errno: int, argument: Any) -> None: ...
    @property
    def message(self) -> str: ...
    @message.setter
    def message(self, value: str) -> None: ...
    def __str__(self) -> str: ...
