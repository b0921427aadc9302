"""The hashers of korvan.django and the rule for a stored GetPass value (see the package)."""
from __future__ import annotations

import logging
from typing import Any

from django.contrib.auth.hashers import (
    Argon2PasswordHasher,
    BasePasswordHasher,
    PBKDF2PasswordHasher,
    get_hasher,
    mask_hash,
)
from django.utils.translation import gettext_noop as _

from .. import _korvan

__all__ = [
    "PREFIX",
    "Argon2WrappedGetPassHasher",
    "GetPassHasher",
    "PBKDF2WrappedGetPassHasher",
    "getpass_value_problem",
    "legacy_password",
]

logger = logging.getLogger("korvan.django")

#: What a legacy value is stored after in the password field.
PREFIX = "korvan_getpass$"
# Around a value, as a CHAR column pads it or a text export ends its lines; nothing else.
_SPACE = " \t\n\r\v\f"
_HEX = frozenset("0123456789abcdefABCDEF")


def getpass_value_problem(value: str) -> str | None:
    """None when value, white space and line breaks around it left out, is 32 hexadecimal digits
    in either case; else what is wrong with it, in English."""
    if not isinstance(value, str):
        return f"not a str but {type(value).__name__}"
    digits = value.strip(_SPACE)
    if not digits:
        return "an empty value" if not value else "only white space"
    start = len(value) - len(value.lstrip(_SPACE))
    for i, c in enumerate(digits):
        if c not in _HEX:
            return f"character {start + i + 1}, {c!r}, is not a hexadecimal digit"
    if len(digits) != 32:
        return f"{len(digits)} hexadecimal digits, not the 32 of a GetPass value"
    return None


def _digits(value: str) -> str:
    """The value's 32 digits in upper case, as GetPass gives them; ValueError naming what is wrong."""
    problem = getpass_value_problem(value)
    if problem is not None:
        raise ValueError(f"not a GetPass value: {problem}")
    return value.strip(_SPACE).upper()


def legacy_password(value: str) -> str:
    """The Django password field's form of a stored GetPass value: ``"korvan_getpass$"`` and its
    32 digits in upper case. Either case of the digits is accepted, and white space and line
    breaks around them (a CHAR column's padding) are left out; anything else raises ValueError
    naming what is wrong."""
    return PREFIX + _digits(value)


class GetPassHasher(BasePasswordHasher):
    """Checks ``korvan_getpass$<32 hexadecimal digits>`` values, in either case of the digits."""

    algorithm = "korvan_getpass"
    #: The ANSI code page the values were made on; None is the process default.
    codepage: int | None = None

    def encode(self, password: str, salt: str) -> str:
        # Django encodes every new password with the first hasher listed: a GetPass value made
        # here would be stored unsalted and, its hasher being the preferred one, never upgraded.
        # Named as the settings name it: the package, not this module of it.
        module = type(self).__module__.replace(__name__, __package__)
        raise ValueError(
            f"{self.algorithm} checks stored GetPass values and makes no new ones: put Django's own "
            "hasher (e.g. django.contrib.auth.hashers.PBKDF2PasswordHasher) first in PASSWORD_HASHERS "
            f"and {module}.{type(self).__qualname__} after it; korvan.getpass() gives "
            "a GetPass value where code needs one")

    def decode(self, encoded: str) -> dict[str, Any]:
        algorithm, _sep, value = encoded.partition("$")
        if algorithm != self.algorithm:
            raise ValueError(f"not a {self.algorithm} value")
        return {"algorithm": algorithm, "hash": value, "salt": None}

    def verify(self, password: str, encoded: str) -> bool:
        algorithm, _sep, value = encoded.partition("$")
        problem = getpass_value_problem(value)
        if problem is not None:
            # Every login of this user fails: said where the site's operators look, without the value.
            logger.warning("a stored %s value is malformed (%s): manage.py korvan_check_passwords lists them",
                           self.algorithm, problem)
        matches = (algorithm == self.algorithm and problem is None
                   and _korvan.check_password(password, value.strip(_SPACE), self.codepage))
        self._spend_the_preferred_cost(password)
        return matches

    def _spend_the_preferred_cost(self, password: str) -> None:
        # A GetPass check takes microseconds, a check of the site's own hash tens of milliseconds,
        # and Django evens out the time of a wrong password only for values of its first hasher:
        # the time of a failed login would tell an attacker which accounts still hold a plain
        # GetPass value. One hash of the first hasher, thrown away, gives every login its time.
        preferred = get_hasher("default")
        if not isinstance(preferred, GetPassHasher):
            preferred.encode(password, preferred.salt())

    def safe_summary(self, encoded: str) -> dict[str, str]:
        decoded = self.decode(encoded)
        return {_("algorithm"): decoded["algorithm"], _("hash"): mask_hash(decoded["hash"], show=3)}

    def harden_runtime(self, password: str, encoded: str) -> None:
        # Django calls it only for values of the first hasher, which this one never is: verify
        # spends that time itself.
        pass


class PBKDF2WrappedGetPassHasher(PBKDF2PasswordHasher):
    """PBKDF2 of a GetPass value: ``pbkdf2_wrapped_korvan_getpass$<iterations>$<salt>$<hash>``,
    Django's PBKDF2 of the value's 32 upper-case digits, with Django's iteration count. A login
    computes GetPass of the typed password and checks it against the PBKDF2 hash."""

    algorithm = "pbkdf2_wrapped_korvan_getpass"
    #: The ANSI code page the values were made on; None is the process default.
    codepage: int | None = None

    def encode_getpass_hash(self, value: str, salt: str, iterations: int | None = None) -> str:
        """The wrapped form of a stored GetPass value (the rule of legacy_password)."""
        return super().encode(_digits(value), salt, iterations)

    def encode(self, password: str, salt: str, iterations: int | None = None) -> str:
        return self.encode_getpass_hash(_korvan.getpass(password, self.codepage), salt, iterations)


class Argon2WrappedGetPassHasher(Argon2PasswordHasher):
    """Argon2 of a GetPass value, ``argon2_wrapped_korvan_getpass$argon2id$...`` with Django's
    Argon2 parameters; needs argon2-cffi (Debian: python3-argon2)."""

    algorithm = "argon2_wrapped_korvan_getpass"
    #: The ANSI code page the values were made on; None is the process default.
    codepage: int | None = None

    def _load_library(self):
        try:
            return super()._load_library()
        except ValueError as e:
            raise ValueError(f"{type(self).__qualname__} needs the argon2-cffi package (Debian: "
                             f"python3-argon2), which this Python cannot import: {e.__cause__ or e}") from e

    def encode_getpass_hash(self, value: str, salt: str) -> str:
        """The wrapped form of a stored GetPass value (the rule of legacy_password)."""
        return super().encode(_digits(value), salt)

    def encode(self, password: str, salt: str) -> str:
        return self.encode_getpass_hash(_korvan.getpass(password, self.codepage), salt)

    def verify(self, password: str, encoded: str) -> bool:
        # Django's Argon2 verify reads the password itself, not through encode.
        return super().verify(_korvan.getpass(password, self.codepage), encoded)
