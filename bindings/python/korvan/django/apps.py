"""The app that brings the management commands korvan_wrap_passwords and korvan_check_passwords."""
from django.apps import AppConfig


class KorvanConfig(AppConfig):
    name = "korvan.django"
    # Not "django", the last part of the name, which reads as Django's own.
    label = "korvan"
    verbose_name = "korvan"
