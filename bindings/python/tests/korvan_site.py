"""The settings of the Django site that the Django tests run: a real settings module, its SQLite
database at $KORVAN_TEST_DATABASE, shared by the test process and the manage.py commands it runs."""
import os

SECRET_KEY = "korvan tests, not a secret"
INSTALLED_APPS = ["django.contrib.auth", "django.contrib.contenttypes", "django.contrib.sessions", "korvan.django"]
DATABASES = {"default": {"ENGINE": "django.db.backends.sqlite3", "NAME": os.environ["KORVAN_TEST_DATABASE"]}}
# As the README lists them: Django's own first, then the wrapped values, then the legacy ones.
PASSWORD_HASHERS = [
    "django.contrib.auth.hashers.PBKDF2PasswordHasher",
    "korvan.django.PBKDF2WrappedGetPassHasher",
    "korvan.django.Argon2WrappedGetPassHasher",
    "korvan.django.GetPassHasher",
]
DEFAULT_AUTO_FIELD = "django.db.models.AutoField"
USE_TZ = True
