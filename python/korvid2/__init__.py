# SPDX-License-Identifier: MIT
"""Korvid 2, the network runtime, from Python.

Opens a trained feed-forward network from a network file (.def, FANN's
.net, ONNX), fires it on one sample or on many, and closes it again,
through the same library and the same three calls (OPENNET, FIRENET,
CLOSENET) as every other program::

    import korvid2

    with korvid2.open(r"c:\\temp\\tvantor\\netfile1.def") as net:
        net.fire([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])      # array([5.5])
        net.fire(samples)       # one row per sample, on several threads

Every failure the runtime reports is raised as :class:`Error`, which
carries the runtime's result code and its message.

A network pickles by its file: unpickling opens the file again, under the
name it was opened by, so that a network can be handed to other processes
(multiprocessing, Dask's workers) that see the same file.
"""

from __future__ import annotations

import os
import threading
from typing import Optional, Union

import numpy as np
import numpy.typing as npt

from . import _korvid2
from ._version import __version__
from ._korvid2 import *  # noqa: F401,F403  (SLOTS, NET_NOT_OPEN and the result codes OK, E_...)
from ._korvid2 import E_BAD_NAME, NET_NOT_OPEN, OK

__all__ = ["Error", "Network", "open", "message", "__version__"] + list(_korvid2.__all__)

#: What :func:`open` takes: a DOS name or host path as ``str`` (as the
#: runtime reads it), a host path as ``os.PathLike``, or raw bytes.
Name = Union[str, bytes, "os.PathLike[str]"]


def message(code: int) -> str:
    """The runtime's English text for a result code (``korvid2_message``),
    such as ``"file not found"``; ``"unknown result code"`` for a code the
    runtime does not know."""
    return _korvid2.message(code)


class Error(Exception):
    """A failure reported by the runtime.

    Attributes:
        code: the runtime's negative result code (one of the ``E_...``
            constants of this module).
        message: the runtime's text for it (:func:`message`).
        name: the file name given to :func:`open`, when the failure
            concerns a file, else ``None``.
        row: for :meth:`Network.fire` on several samples, the index of the
            first sample that failed, else ``None``.
    """

    def __init__(self, code: int, *, name: Optional[str] = None, row: Optional[int] = None) -> None:
        self.code = code
        self.message = message(code)
        self.name = name
        self.row = row
        super().__init__(code, self.message)

    def __str__(self) -> str:
        where = []
        if self.name is not None:
            where.append(self.name)
        if self.row is not None:
            where.append(f"sample {self.row}")
        prefix = ": ".join(where)
        return f"{prefix}: {self.message} ({self.code})" if prefix else f"{self.message} ({self.code})"


def _runtime_name(name: Name) -> bytes:
    """The bytes handed to OPENNET for `name`."""
    if isinstance(name, bytes):
        return name
    if isinstance(name, str):
        return os.fsencode(name)
    path = os.fsencode(os.path.abspath(os.fspath(name)))
    # The runtime takes a name with "/" and no "\" as a host path; a host
    # file name holding a backslash has no name the runtime would read back.
    if b"\\" in path:
        raise Error(E_BAD_NAME, name=os.fsdecode(path))
    return path


def _portable_name(raw: bytes) -> bytes:
    """`raw` as another process opens it: a relative host path (one with "/"
    and no "\\") made absolute against this process's current directory;
    DOS names and bare file names as they stand."""
    if b"/" in raw and b"\\" not in raw and not raw.startswith(b"/"):
        return os.path.abspath(raw)
    return raw


def _reopen(name: bytes, inputs: int, outputs: int) -> "Network":
    """Unpickles a network: opens its file again and checks that it still
    holds a network of the same shape."""
    network = Network(name)
    if (network.inputs, network.outputs) != (inputs, outputs):
        network.close()
        raise ValueError(
            f"{network.name} now takes {network.inputs} inputs and gives {network.outputs} outputs,"
            f" not {inputs} and {outputs} as when it was pickled"
        )
    return network


def _default_threads() -> int:
    return os.cpu_count() or 1


class Network:
    """An open network. Made by :func:`open`; closed by :meth:`close`, by
    leaving a ``with`` block, or at the latest when garbage-collected.

    Attributes:
        name: the name it was opened by, as text.
        inputs: its number of inputs (1 to 101).
        outputs: its number of outputs (1 to 101).
    """

    def __init__(self, name: Name) -> None:
        raw = _runtime_name(name)
        self._opened_by = raw
        self.name: str = os.fsdecode(raw)
        self._number = NET_NOT_OPEN
        self._lock = threading.Lock()
        code, number, inputs, outputs = _korvid2.open(raw)
        if code != OK:
            raise Error(code, name=self.name)
        self._number = number
        self.inputs: int = inputs
        self.outputs: int = outputs

    @property
    def number(self) -> int:
        """The runtime's network number, or ``NET_NOT_OPEN`` once closed."""
        return self._number

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has been called."""
        return self._number == NET_NOT_OPEN

    def fire(self, samples: npt.ArrayLike, *, threads: Optional[int] = None) -> npt.NDArray[np.float64]:
        """Runs the network.

        Args:
            samples: one sample (a sequence of ``inputs`` numbers) or a 2-D
                array of shape ``(n, inputs)``, one sample per row.
            threads: at most this many threads for a 2-D array (default: the
                number of processors). The runtime times the first row and
                uses no more threads than give each a worthwhile share.

        Returns:
            float64 outputs: shape ``(outputs,)`` for one sample, ``(n,
            outputs)`` for a 2-D array.

        Raises:
            ValueError: `samples` is not 1-D or 2-D, or has not ``inputs``
                numbers per sample.
            Error: the runtime failed, such as ``E_NOT_FINITE`` for a
                sample that is NaN or infinite or an output that
                overflowed (``row`` says which sample), or ``E_NOT_OPEN``
                after :meth:`close`.
        """
        array = np.asarray(samples, dtype=np.float64)
        if array.ndim not in (1, 2):
            raise ValueError(f"samples must be one sample or a 2-D array of samples, not {array.ndim}-D")
        rows = np.ascontiguousarray(array.reshape(1, -1) if array.ndim == 1 else array)
        if rows.shape[1] != self.inputs:
            raise ValueError(f"{self.name} takes {self.inputs} inputs per sample, not {rows.shape[1]}")
        out = np.empty((rows.shape[0], self.outputs), dtype=np.float64)
        most = _default_threads() if threads is None else threads
        if most < 1:
            raise ValueError(f"threads must be at least 1, not {most}")
        code, row, _ = _korvid2.fire(self._number, rows, out, most)
        if code != OK:
            raise Error(code, name=self.name, row=row if array.ndim == 2 else None)
        return out[0] if array.ndim == 1 else out

    def close(self) -> None:
        """Closes the network (CLOSENET). Closing a closed network does
        nothing.

        Raises:
            Error: the runtime refused to close it.
        """
        with self._lock:
            number, self._number = self._number, NET_NOT_OPEN
        if number != NET_NOT_OPEN:
            code = _korvid2.close(number)
            if code != OK:
                raise Error(code, name=self.name)

    def __reduce__(self) -> tuple:
        """Pickles the network by its file (see the module's help): what is
        stored is the name, made absolute if it is a relative host path,
        and the network's shape, which the reopened file must have.

        Raises:
            TypeError: the network is closed.
        """
        if self.closed:
            raise TypeError(f"{self.name} is closed; a closed network cannot be pickled")
        return (_reopen, (_portable_name(self._opened_by), self.inputs, self.outputs))

    def __enter__(self) -> "Network":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A network nobody closed; its number goes back to the runtime.
        if getattr(self, "_number", NET_NOT_OPEN) != NET_NOT_OPEN and _korvid2 is not None:
            _korvid2.close(self._number)

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.inputs} inputs, {self.outputs} outputs"
        return f"<korvid2.Network {self.name!r}: {state}>"


def open(name: Name) -> Network:  # noqa: A001  (as the built-in open, by intent)
    """Opens the network in a network file: a network definition file
    (``.def``), a network saved by FANN (``.net``) or an ONNX model
    (``.onnx``, as ``torch.onnx.export`` writes it).

    Args:
        name: a ``str`` is handed to the runtime as it stands, a DOS name
            (``r"c:\\temp\\tvantor\\netfile1.def"``, ``r"Z:\\home\\me\\net.def"``;
            drive C: is the runtime's own ``drive_c``, Z: the host's root,
            any drive X: the directory in ``KORVID2_DRIVE_X``) or a host path
            with ``/`` (``"/home/me/net.def"``); an ``os.PathLike`` such as
            ``pathlib.Path`` is always a host path, relative to the current
            directory unless absolute.

    Returns:
        The open :class:`Network`, best used as a context manager.

    Raises:
        Error: the runtime could not open it (``E_NOT_FOUND``,
            ``E_SYNTAX``, ...); ``name`` says which file.
    """
    return Network(name)
