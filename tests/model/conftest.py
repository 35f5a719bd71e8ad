"""Fixtures shared by the Model tests."""

import pytest

from ruzadeze._model import Model


@pytest.fixture
def md():
    """A fresh Model, disposed after the test."""
    m = Model()
    yield m
    m.dispose()


@pytest.fixture
def foreign_and_pending(md):
    """A variable of another model, and a variable of `md` that is not
    numbered yet (update mode 0, added after the last update)."""
    other = Model()
    z = other.addVar()
    other.update()
    md.params.updatemode = 0
    pending = md.addVar()  # not numbered before the next update
    yield z, pending
    other.dispose()


@pytest.fixture
def model():
    m = Model()
    yield m
    m.dispose()


@pytest.fixture
def other():
    m = Model()
    yield m
    m.dispose()
