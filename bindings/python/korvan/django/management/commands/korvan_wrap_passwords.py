"""manage.py korvan_wrap_passwords: every stored GetPass value wrapped in a slow salted hash now,
instead of at each user's next login, which may never come."""
from __future__ import annotations

import multiprocessing
import os
import signal
import threading
import time
from concurrent.futures import ProcessPoolExecutor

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
                            help="Processes that hash at once (default: %(default)s, the command's own); "
                                 "up to one a processor helps. The writes stay in the command's process.")
        parser.add_argument("--dask", metavar="ADDRESS",
                            help="Hash on the Dask cluster whose scheduler is at ADDRESS (e.g. "
                                 "tcp://scheduler:8786) instead; the writes stay in the command's process. "
                                 "Its workers need korvan and the site's hasher importable.")
        parser.add_argument("--database", default=DEFAULT_DB_ALIAS, help="The database (default: %(default)s).")

    def handle(self, *args, **options):
        hasher = self.site_hasher(HASHERS[options["hasher"]])
        database, size = options["database"], options["batch_size"]
        self.users = get_user_model()._default_manager.db_manager(database)
        self.database = database
        self.bar = Progress(self.stdout, count_legacy(database))
        self.done = self.wrapped = 0
        malformed = []
        pool = DaskWorkers(hasher, options["dask"]) if options["dask"] else Workers(hasher, options["workers"])
        try:
            # A batch is hashed while the one before it is written, so that the workers never wait
            # for the database; each is written in a transaction of its own, which only writes.
            pending = None
            for batch in legacy_batches(database, size):
                sound = []
                for pk, username, encoded in batch:
                    problem = getpass_value_problem(encoded[len(PREFIX):])
                    if problem is None:
                        sound.append((pk, encoded))
                    else:
                        malformed.append(describe(pk, username, problem))
                hashing = (batch, sound, pool.wrap([encoded[len(PREFIX):] for _pk, encoded in sound]))
                if pending is not None:
                    self.write(*pending)
                pending = hashing
            if pending is not None:
                self.write(*pending)
        finally:
            # Interrupted, the values being hashed are thrown away, not waited for.
            pool.shutdown()
        self.bar.end()
        self.stdout.write(f"Wrapped {self.wrapped} {PREFIX} values with {hasher.algorithm}; "
                          f"{len(malformed)} malformed left as they are")
        for line in malformed:
            self.stdout.write(line)
        if malformed:
            raise CommandError(f"{len(malformed)} {PREFIX} values are malformed (listed above); "
                               "manage.py korvan_check_passwords lists them again", returncode=1)

    def write(self, batch, sound, values) -> None:
        # Hashed before the transaction, which then only writes: it holds its locks for
        # milliseconds, not for a batch's hashing.
        new = list(values)
        with transaction.atomic(using=self.database):
            for (pk, encoded), value in zip(sound, new):
                # Only where the value is still the one read: a user who logged in meanwhile has
                # the site's own hash, which stays.
                self.wrapped += self.users.filter(pk=pk, password=encoded).update(password=value)
        self.done += len(batch)
        self.bar.show(self.done)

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


def wrap_value(hasher, value: str) -> str:
    return hasher.encode_getpass_hash(value, hasher.salt())


# A worker process's hasher, the command's own instance, which the process has from the fork.
_worker_hasher = None


def _start_worker(hasher, command: int) -> None:
    global _worker_hasher
    _worker_hasher = hasher
    # Ctrl-C reaches the whole process group: the command stops the workers itself, without a
    # traceback from each.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    threading.Thread(target=_leave_with, args=(command,), daemon=True).start()


def _leave_with(command: int) -> None:
    # A command killed outright leaves its workers waiting on pipes that the other workers hold
    # open: each leaves by itself once the command's process is gone.
    while os.getppid() == command:
        time.sleep(0.2)
    os._exit(1)


def _worker_wrap(value: str) -> str:
    return wrap_value(_worker_hasher, value)


class Workers:
    """The hashing of the values, in the command's process (one worker) or in N processes forked
    from it, which thus hold the site's hasher instance as it is (a subclass, its settings)."""

    def __init__(self, hasher, workers: int) -> None:
        self.hasher = hasher
        self.pool = None
        if workers > 1:
            self.pool = ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("fork"),
                                            initializer=_start_worker, initargs=(hasher, os.getpid()))

    def wrap(self, values: list[str]):
        """The wrapped values, in order: started in the workers now, or, in the command's own
        process, hashed as they are taken, when their batch is written."""
        if self.pool is None:
            return (wrap_value(self.hasher, v) for v in values)
        return self.pool.map(_worker_wrap, values)

    def shutdown(self) -> None:
        if self.pool is not None:
            self.pool.shutdown(cancel_futures=True)


class DaskWorkers:
    """The hashing on a Dask cluster: a task a value, so that the scheduler spreads a batch over
    every worker thread of the cluster."""

    def __init__(self, hasher, address: str) -> None:
        try:
            from distributed import Client
        except ImportError as e:
            raise CommandError(f"--dask needs the distributed package (Debian: python3-distributed): {e}") from e
        self.client = Client(address)
        self.hasher = hasher

    def wrap(self, values: list[str]):
        # Not pure: each task draws its own salt, and two equal values are two tasks.
        futures = self.client.map(wrap_value, [self.hasher] * len(values), values, pure=False)
        return self._gathered(futures)

    def _gathered(self, futures):
        # Taken when the batch is written, while the cluster hashes the next one.
        yield from self.client.gather(futures)

    def shutdown(self) -> None:
        self.client.close()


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
