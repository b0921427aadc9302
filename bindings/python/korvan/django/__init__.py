"""Django password hashers for stored GetPass values: legacy users log in and upgrade, and every
stored value can be wrapped in a slow salted hash at once.

Put Django's own hasher first in the settings, which makes new hashes, then these, and the app
for the management commands (korvan_wrap_passwords, korvan_check_passwords)::

    INSTALLED_APPS = [..., "korvan.django"]
    PASSWORD_HASHERS = [
        "django.contrib.auth.hashers.PBKDF2PasswordHasher",
        "korvan.django.PBKDF2WrappedGetPassHasher",
        "korvan.django.GetPassHasher",
    ]

Import each legacy value as ``legacy_password(value)`` in the user's password field: it gives
``"korvan_getpass$" + value`` and refuses a value that is not one. ``manage.py
korvan_wrap_passwords`` then stores ``pbkdf2_wrapped_korvan_getpass$...``, PBKDF2 of the GetPass
value, in place of each. At a user's next login with the right password, Django checks it through
the hasher of the stored value and stores a hash of the first hasher in its place.

The code page is the process default (KORVAN_CODEPAGE when korvan was imported, else 936); for
another one, subclass a hasher and set ``codepage``.
"""
from . import hashers
from .hashers import *  # noqa: F401,F403: the package's names are the hashers module's

__all__ = hashers.__all__
