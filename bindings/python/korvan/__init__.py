"""EnText, DeText and GetPass with the exact values of the KORVAN.URL automation component.

Stored values made by the component on Windows decode and check here bit for bit: the code
page tables are Windows' own, quirks included, where Python's codecs differ for some
characters. Texts are str; each UTF-16 code unit is one character of the component's, so a
character above U+FFFF counts as two and a lone surrogate as one.

A code page argument is a Windows ANSI code page number (codepages() lists them); None, or 0,
is the process default, the KORVAN_CODEPAGE environment variable, else 936. The variable is
read once, when korvan is imported: a later change has no effect.

The bulk forms (getpass_many, entext_many, detext_many) compute on every processor this thread
may use; threads=N computes on at most N threads, the calling one among them, threads=1 on the
calling thread alone, as a worker process among others on one machine should.

library_version is the library's full version; simd_versions() names the version of each step
with vector instructions that this processor runs.

    >>> import korvan
    >>> korvan.getpass("abc")
    '474D81672214616C54497CB60DFF1F76'
    >>> korvan.entext("a\u554a"), korvan.detext("YbCh")
    ('YbCh', 'a啊')
"""
from __future__ import annotations

from . import _korvan
from ._korvan import (
    __version__,
    check_password,
    codepages,
    detext,
    detext_many,
    entext,
    entext_many,
    getpass,
    getpass_many,
    library_version,
    simd_versions,
    version,
)

__all__ = [
    "URL",
    "__version__",
    "check_password",
    "codepages",
    "detext",
    "detext_many",
    "entext",
    "entext_many",
    "getpass",
    "getpass_many",
    "library_version",
    "simd_versions",
    "version",
]


class URL:
    """The component's class, so that code ported from ASP reads the same::

        url = korvan.URL()          # Server.CreateObject("KORVAN.URL")
        url.EnText("a\u554a")       # 'YbCh'

    A URL fixes its code page when it is made: None or 0 takes the process default's number
    then. It pickles with that number, so it gives the same values in another process.
    """

    __slots__ = ("_codepage",)

    def __init__(self, codepage: int | None = None) -> None:
        self._codepage: int = _korvan.resolve_codepage(codepage)

    @property
    def codepage(self) -> int:
        """The ANSI code page number this object converts with."""
        return self._codepage

    def EnText(self, strText: str) -> str:  # noqa: N802, N803: the component's names
        """entext() on this object's code page."""
        return entext(strText, self._codepage)

    def DeText(self, strText: str, *, strict: bool = False) -> str:  # noqa: N802, N803
        """detext() on this object's code page; strict=True as detext() takes it."""
        return detext(strText, self._codepage, strict=strict)

    def GetPass(self, strText: str) -> str:  # noqa: N802, N803
        """getpass() on this object's code page."""
        return getpass(strText, self._codepage)

    def Version(self) -> str:  # noqa: N802
        """The component's version, "1.0"."""
        return version()

    def __reduce__(self) -> tuple[type[URL], tuple[int]]:
        return URL, (self._codepage,)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, URL) and other._codepage == self._codepage

    def __hash__(self) -> int:
        return hash((URL, self._codepage))

    def __repr__(self) -> str:
        return f"korvan.URL({self._codepage})"
