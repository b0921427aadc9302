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
from django.test.utils import override_settings  # noqa: E402

from korvan.django import GetPassHasher  # noqa: E402


@pytest.fixture(scope="module", autouse=True)
def database():
    call_command("migrate", verbosity=0)


def legacy_user(name, password, codepage=None):
    # What an import of the old table does: the stored value with the hasher's prefix.
    return User.objects.create(username=name, password="korvan_getpass$" + korvan.getpass(password, codepage))


def test_a_legacy_user_logs_in_and_is_upgraded():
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


def test_decode_and_summary():
    hasher = GetPassHasher()
    encoded = "korvan_getpass$474D81672214616C54497CB60DFF1F76"
    assert hasher.decode(encoded) == {"algorithm": "korvan_getpass", "hash": encoded[15:], "salt": None}
    summary = hasher.safe_summary(encoded)
    assert list(summary.values()) == ["korvan_getpass", "474" + "*" * 29]


FIRST = "put Django's own hasher .*PBKDF2PasswordHasher.* first in PASSWORD_HASHERS"


def test_no_new_getpass_values():
    # Listed first by mistake, the hasher would make every new password an unsalted value that is
    # never upgraded: it refuses instead, and says how to list the hashers.
    with pytest.raises(ValueError, match=FIRST):
        make_password("abc", hasher="korvan_getpass")
    with pytest.raises(ValueError, match=FIRST):
        GetPassHasher().encode("abc", "salt")
    with override_settings(PASSWORD_HASHERS=settings.PASSWORD_HASHERS[::-1]):
        with pytest.raises(ValueError, match=FIRST + ".*korvan.django.GetPassHasher after it"):
            User.objects.create_user("new", password="abc")
        assert not User.objects.filter(username="new").exists()
        # A value stored already is still checked.
        legacy_user("wang", "abc")
        assert authenticate(username="wang", password="abc") is not None
        assert authenticate(username="wang", password="abd") is None
    assert make_password("abc").startswith("pbkdf2_sha256$")

