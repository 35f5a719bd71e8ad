# Type stubs of ruzadeze._exception, checked against the built module by
# scripts/check-stubs.py.

from typing import Any

__capi__: dict[str, Any]

class ZoltraError(Exception):
    """Zoltra exception class"""

    errno: int

    def __init__(self, errno: int, argument: Any) -> None:
        """An error of the solver library with its code and message.

        Parameters:
            errno (int): the error code (the attribute `errno`; the ZTR.Error constants)
            argument (Any): the message, or an environment or model whose last error gives it (the attribute `message`)"""

    @property
    def message(self) -> str:
        """The error's message (the text str(error) gives); settable.

        Returns:
            str: the message"""

    @message.setter
    def message(self, value: str) -> None: ...
    def __str__(self) -> str: ...
