"""The Django flow: a user imported with a legacy GetPass value logs in and is upgraded."""
import django
import pytest
from django.conf import settings

import korvan

settings.configure(
    INSTALLED_APPS=["django.contrib.auth", "django.contrib.contenttypes"],
    DATABASES={"default": {"ENGINE": "django.db.backends.sqlite3", "NAME": ":memory:"}},
    PASSWORD_HASHERS=["django.contrib.auth.hashers.PBKDF2PasswordHasher", "korvan.django.GetPassHasher"],
    USE_TZ=True,
)
django.setup()

from django.contrib.auth import authenticate  # noqa: E402
from django.contrib.auth.hashers import check_password, identify_hasher, make_password  # noqa: E402
from django.contrib.auth.models import User  # noqa: E402
from django.core.management import call_command  # noqa: E402

from korvan.django import GetPassHasher  # noqa: E402


@pytest.fixture(scope="module", autouse=True)
def database():
    call_command("migrate", verbosity=0)


def legacy_user(name, password, codepage=None):
    # What an import of the old table does: the stored value with the hasher's prefix.
    return User.objects.create(username=name, password="korvan_getpass$" + korvan.getpass(password, codepage))


def test_a_legacy_user_logs_in_and_is_upgraded(monkeypatch):
    monkeypatch.delenv("KORVAN_CODEPAGE", raising=False)
    legacy_user("li", "\u5bc6\u7801abc")
    assert authenticate(username="li", password="wrong") is None
    assert authenticate(username="li", password="\u5bc6\u7801ab") is None
    assert User.objects.get(username="li").password.startswith("korvan_getpass$")

    user = authenticate(username="li", password="\u5bc6\u7801abc")
    assert user is not None and user.username == "li"
    stored = User.objects.get(username="li").password
    assert stored.startswith("pbkdf2_sha256$")
    assert authenticate(username="li", password="\u5bc6\u7801abc") is not None
    assert authenticate(username="li", password="wrong") is None


@pytest.mark.parametrize(
    "encoded,matches",
    [
        ("korvan_getpass$474D81672214616C54497CB60DFF1F76", True),
        ("korvan_getpass$474d81672214616c54497cb60dff1f76", True),
        ("korvan_getpass$474D81672214616C54497CB60DFF1F7", False),
        ("korvan_getpass$", False),
        ("korvan_getpass$474D81672214616C54497CB60DFF1F76$", False),
    ],
)
def test_verify(encoded, matches):
    assert identify_hasher(encoded).algorithm == "korvan_getpass"
    assert check_password("abc", encoded) is matches


def test_code_page_of_a_subclass():
    class Hasher1252(GetPassHasher):
        codepage = 1252

    value = korvan.getpass("\u00e9", 1252)
    assert value != korvan.getpass("\u00e9", 936)
    assert Hasher1252().verify("\u00e9", "korvan_getpass$" + value)
    assert not GetPassHasher().verify("\u00e9", "korvan_getpass$" + value)
    assert Hasher1252().encode("\u00e9", "") == "korvan_getpass$" + value


def test_encode_and_summary():
    hasher = GetPassHasher()
    encoded = make_password("abc", hasher="korvan_getpass")
    assert encoded == "korvan_getpass$474D81672214616C54497CB60DFF1F76"
    assert hasher.decode(encoded) == {"algorithm": "korvan_getpass", "hash": encoded[15:], "salt": None}
    summary = hasher.safe_summary(encoded)
    assert list(summary.values()) == ["korvan_getpass", "474" + "*" * 29]
    with pytest.raises(ValueError):
        hasher.encode("abc", "salt")

