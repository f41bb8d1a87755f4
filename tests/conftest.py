import tarvo
import pytest


@pytest.fixture(scope="session")
def module():
    return tarvo
