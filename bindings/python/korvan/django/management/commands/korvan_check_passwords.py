"""manage.py korvan_check_passwords: lists the users whose korvan_getpass$ value is malformed."""
from django.core.management.base import BaseCommand, CommandError
from django.db import DEFAULT_DB_ALIAS

from ...hashers import PREFIX, getpass_value_problem
from ._users import describe, legacy_batches


class Command(BaseCommand):
    help = ("Lists the users whose korvan_getpass$ password value is not a GetPass value (32 hexadecimal "
            "digits, white space around them allowed), which no password can log in with. Exits with 1 "
            "when there is any.")

    def add_arguments(self, parser):
        parser.add_argument("--database", default=DEFAULT_DB_ALIAS, help="The database (default: %(default)s).")

    def handle(self, *args, **options):
        sound = malformed = 0
        for batch in legacy_batches(options["database"], 1000):
            for pk, username, encoded in batch:
                problem = getpass_value_problem(encoded[len(PREFIX):])
                if problem is None:
                    sound += 1
                else:
                    malformed += 1
                    self.stdout.write(describe(pk, username, problem))
        self.stdout.write(f"{sound} sound and {malformed} malformed {PREFIX} values")
        if malformed:
            raise CommandError(f"{malformed} {PREFIX} values are malformed", returncode=1)
