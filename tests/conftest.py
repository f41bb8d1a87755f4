import pytest
import tarvo


@pytest.fixture(scope="session")
def module():
    return tarvo
