# Type stubs of ruzadeze._batch, checked against the built module by
# scripts/check-stubs.py.

from typing import Any, ClassVar
from ruzadeze._core import Env
import os


class Batch:
    """
    A handle on one job of the remote batch manager.

    Batch(batchID, env=None) opens the job whose identifier Model.optimizeBatch()
    returned, in env or in the default environment.

    Commonly used methods: abort(), discard(), dispose(), getJSONSolution(),
    update().

    Attributes of a job: BatchErrorCode (its last error code), BatchErrorMessage
    (its last error text), BatchID (the identifier of the request) and
    BatchStatus (the status of the job).
    """

    def __new__(cls, batchID: Any, env: Env | None = None) -> Batch: ...

    def __init__(self, batchID: Any, env: Env | None = None) -> None:
        """
        A handle on the batch job `batchID`, through `env` or the default environment.

        Parameters:
            batchID (Any): the job's identifier, as optimizeBatch returned it
            env (Env | None, default None): the environment of the batch manager; the default environment when None
        """

    def dispose(self) -> None:
        """Frees the handle on the job."""

    def close(self) -> None:
        """Frees the handle on the job (the same as dispose)."""

    def __del__(self) -> None: ...

    def __enter__(self) -> Batch:
        """
        The handle itself, freed at the end of the with block.

        Returns:
            Batch: this handle
        """

    def __exit__(self, exc_type: Any, exc_value: Any, traceback: Any) -> None:
        """
        Frees the handle at the end of a with block; an exception raised in the block goes on.

        Parameters:
            exc_type (Any): the type of the exception raised in the block, or None
            exc_value (Any): the exception, or None
            traceback (Any): its traceback, or None
        """

    @property
    def BatchErrorCode(self) -> int: ...
    @property
    def BatchErrorMessage(self) -> str: ...
    @property
    def BatchID(self) -> str: ...
    @property
    def BatchStatus(self) -> int: ...

    def __dir__(self) -> Any: ...

    def __eq__(self, other: Any) -> Any: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

    def __repr__(self) -> Any: ...

    def abort(self) -> None:
        """Stops the job."""

    def retry(self) -> None:
        """Submits the job again."""

    def discard(self) -> None:
        """Removes the job and its results from the batch manager."""

    def update(self) -> None:
        """Brings the job's attributes up to date."""

    def getJSONSolution(self) -> str:
        """
        The job's solution as a JSON text.

        Returns:
            str: the solution, its attributes and values, in JSON
        """

    def writeJSONSolution(self, filename: str | bytes | os.PathLike[str]) -> None:
        """
        Writes the job's solution to a JSON file.

        Parameters:
            filename (str | bytes | os.PathLike[str]): the file to write
        """
