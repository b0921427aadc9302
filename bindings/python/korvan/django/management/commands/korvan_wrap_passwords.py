"""manage.py korvan_wrap_passwords: every stored GetPass value wrapped in a slow salted hash now,
instead of at each user's next login, which may never come."""
from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor

from django.contrib.auth import get_user_model
from django.contrib.auth.hashers import get_hashers
from django.core.management.base import BaseCommand, CommandError
from django.db import DEFAULT_DB_ALIAS, transaction

from ...hashers import PREFIX, Argon2WrappedGetPassHasher, PBKDF2WrappedGetPassHasher, getpass_value_problem
from ._users import count_legacy, describe, legacy_batches

HASHERS = {"pbkdf2": PBKDF2WrappedGetPassHasher, "argon2": Argon2WrappedGetPassHasher}


def positive(text: str) -> int:
    number = int(text)
    if number < 1:
        raise ValueError(text)
    return number


class Command(BaseCommand):
    help = ("Wraps every korvan_getpass$ password value in place in a slow salted hash of its GetPass value, "
            "a batch a transaction: safe to interrupt and run again, as wrapped values are left alone. "
            "Malformed values are listed and left as they are, and the exit status is then 1.")

    def add_arguments(self, parser):
        parser.add_argument("--hasher", choices=sorted(HASHERS), default="pbkdf2",
                            help="The wrapping hash (default: %(default)s); the site lists its hasher in "
                                 "PASSWORD_HASHERS.")
        parser.add_argument("--batch-size", type=positive, default=100, metavar="N",
                            help="Values a transaction (default: %(default)s).")
        parser.add_argument("--workers", type=positive, default=1, metavar="N",
                            help="Threads that hash at once (default: %(default)s); both hashes run "
                                 "without the GIL, so up to one a processor helps.")
        parser.add_argument("--database", default=DEFAULT_DB_ALIAS, help="The database (default: %(default)s).")

    def handle(self, *args, **options):
        hasher = self.site_hasher(HASHERS[options["hasher"]])
        database, size = options["database"], options["batch_size"]
        users = get_user_model()._default_manager.db_manager(database)
        total = count_legacy(database)
        done = wrapped = 0
        malformed = []
        bar = Progress(self.stdout, total)
        with ThreadPoolExecutor(options["workers"]) as pool:
            for batch in legacy_batches(database, size):
                sound = []
                for pk, username, encoded in batch:
                    problem = getpass_value_problem(encoded[len(PREFIX):])
                    if problem is None:
                        sound.append((pk, encoded))
                    else:
                        malformed.append(describe(pk, username, problem))
                # Hashed before the transaction, which then only writes: it holds its locks for
                # milliseconds, not for a batch's hashing.
                new = list(pool.map(lambda row: hasher.encode_getpass_hash(row[1][len(PREFIX):], hasher.salt()),
                                    sound))
                with transaction.atomic(using=database):
                    for (pk, encoded), value in zip(sound, new):
                        # Only where the value is still the one read: a user who logged in
                        # meanwhile has the site's own hash, which stays.
                        wrapped += users.filter(pk=pk, password=encoded).update(password=value)
                done += len(batch)
                bar.show(done)
        bar.end()
        self.stdout.write(f"Wrapped {wrapped} {PREFIX} values with {hasher.algorithm}; "
                          f"{len(malformed)} malformed left as they are")
        for line in malformed:
            self.stdout.write(line)
        if malformed:
            raise CommandError(f"{len(malformed)} {PREFIX} values are malformed (listed above); "
                               "manage.py korvan_check_passwords lists them again", returncode=1)

    @staticmethod
    def site_hasher(kind):
        # The site's own instance (a subclass with its code page or iteration count), as logins
        # will check the values with it; a value wrapped with a hasher the site does not list
        # would log nobody in.
        for hasher in get_hashers():
            if isinstance(hasher, kind):
                if isinstance(hasher, Argon2WrappedGetPassHasher):
                    hasher._load_library()
                return hasher
        raise CommandError(f"PASSWORD_HASHERS lists no {kind.__module__.rpartition('.')[0]}.{kind.__qualname__} "
                           "(or subclass): logins could not check the values it would write")


class Progress:
    """A bar redrawn in place on a terminal; elsewhere (a log, a pipe) a line now and then."""

    def __init__(self, out, total: int) -> None:
        self.out, self.total = out, total
        self.terminal = out.isatty()
        self.shown = 0

    def show(self, done: int) -> None:
        if self.terminal:
            width = 40
            filled = width * done // max(self.total, 1)
            self.out.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{self.total}", ending="")
            self.out.flush()
        elif done == self.total or done - self.shown >= max(self.total // 20, 1):
            self.out.write(f"{done} of {self.total} values done")
            self.out.flush()
            self.shown = done

    def end(self) -> None:
        if self.terminal and self.total:
            self.out.write("")
