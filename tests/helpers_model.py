"""Fixtures shared by the Model tests."""

import pytest

from ruzadeze._model import Model


@pytest.fixture
def md():
    """A fresh Model, disposed after the test."""
    m = Model()
    yield m
    m.dispose()
