"""A Django password hasher for stored GetPass values, so that legacy users log in and upgrade.

Put it after Django's own hasher in the settings; the first in the list makes new hashes::

    PASSWORD_HASHERS = [
        "django.contrib.auth.hashers.PBKDF2PasswordHasher",
        "korvan.django.GetPassHasher",
    ]

Import each legacy value as ``"korvan_getpass$" + value`` in the user's password field. At
the user's first login with the right password, Django checks it here and stores a PBKDF2
hash in its place. GetPass is unsalted and fast, so the hasher only checks old values: asked
for a new one (listed first, or named to make_password), it raises ValueError. Code that
needs a GetPass value calls korvan.getpass.

The code page is the process default (KORVAN_CODEPAGE when korvan was imported, else 936);
for another one, subclass and set ``codepage``.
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

    def encode(self, password: str, salt: str) -> str:
        # Django encodes every new password with the first hasher listed: a GetPass value made
        # here would be stored unsalted and, its hasher being the preferred one, never upgraded.
        raise ValueError(
            f"{self.algorithm} checks stored GetPass values and makes no new ones: put Django's own "
            "hasher (e.g. django.contrib.auth.hashers.PBKDF2PasswordHasher) first in PASSWORD_HASHERS "
            f"and {type(self).__module__}.{type(self).__qualname__} after it; korvan.getpass() gives "
            "a GetPass value where code needs one")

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
