"""A Django password hasher for stored GetPass values, so that legacy users log in and upgrade.

Put it after Django's own hasher in the settings; the first in the list makes new hashes::

    PASSWORD_HASHERS = [
        "django.contrib.auth.hashers.PBKDF2PasswordHasher",
        "korvan.django.GetPassHasher",
    ]

Import each legacy value as ``"korvan_getpass$" + value`` in the user's password field. At
the user's first login with the right password, Django checks it here and stores a PBKDF2
hash in its place. GetPass is unsalted and fast: keep it for checking old values only.

The code page is the process default (KORVAN_CODEPAGE, else 936); for another one, subclass
and set ``codepage``.
"""
from __future__ import annotations

from typing import Any

from django.contrib.auth.hashers import BasePasswordHasher, mask_hash
from django.utils.translation import gettext_noop as _

from . import _korvan

__all__ = ["GetPassHasher"]


class GetPassHasher(BasePasswordHasher):
    """Checks ``korvan_getpass$<32 hexadecimal digits>`` values, in either case of the digits."""

    algorithm = "korvan_getpass"
    #: The ANSI code page the values were made on; None is the process default.
    codepage: int | None = None

    def salt(self) -> str:
        return ""

    def encode(self, password: str, salt: str) -> str:
        if salt != "":
            raise ValueError("GetPass values have no salt")
        return f"{self.algorithm}${_korvan.getpass(password, self.codepage)}"

    def decode(self, encoded: str) -> dict[str, Any]:
        algorithm, _sep, value = encoded.partition("$")
        if algorithm != self.algorithm:
            raise ValueError(f"not a {self.algorithm} value")
        return {"algorithm": algorithm, "hash": value, "salt": None}

    def verify(self, password: str, encoded: str) -> bool:
        algorithm, _sep, value = encoded.partition("$")
        return algorithm == self.algorithm and _korvan.check_password(password, value, self.codepage)

    def safe_summary(self, encoded: str) -> dict[str, str]:
        decoded = self.decode(encoded)
        return {_("algorithm"): decoded["algorithm"], _("hash"): mask_hash(decoded["hash"], show=3)}

    def harden_runtime(self, password: str, encoded: str) -> None:
        # One cost for every value: there is no work factor to catch up with.
        pass
