"""What the korvan commands share: the users whose password field holds a legacy GetPass value."""
from __future__ import annotations

from collections.abc import Iterator

from django.contrib.auth import get_user_model

from ...hashers import PREFIX


def legacy_batches(database: str, size: int) -> Iterator[list[tuple[object, str, str]]]:
    """(pk, username, stored password) of every user whose password holds a ``korvan_getpass$``
    value, ``size`` at a time in the order of the primary key. Each batch is read when the one
    before it has been dealt with, after the last key of it: a value left as it is (a malformed
    one) is not read again, and one changed meanwhile is read as it is now."""
    user = get_user_model()
    users = user._default_manager.db_manager(database).filter(password__startswith=PREFIX).order_by("pk")
    last = None
    while True:
        batch = list((users if last is None else users.filter(pk__gt=last))
                     .values_list("pk", user.USERNAME_FIELD, "password")[:size])
        if not batch:
            return
        yield batch
        last = batch[-1][0]


def count_legacy(database: str) -> int:
    return get_user_model()._default_manager.db_manager(database).filter(password__startswith=PREFIX).count()


def describe(pk: object, username: str, problem: str) -> str:
    return f"user {pk} ({username}): {problem}"
