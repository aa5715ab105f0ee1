from importlib import metadata
from pathlib import Path

import pytest


@pytest.fixture(scope="session")
def installed_velumox():
    """The installed distribution that velumox was imported from. Skips when
    the module came from elsewhere, such as a build directory on PYTHONPATH
    (the sanitizer run), where there is no wheel and so no stub package."""
    import velumox

    here = Path(velumox.__file__).resolve()
    try:
        dist = metadata.distribution("velumox")
    except metadata.PackageNotFoundError:
        pytest.skip("velumox is not installed here")
    if not any(Path(dist.locate_file(f)).resolve() == here for f in dist.files or ()):
        pytest.skip(f"velumox is imported from {here}, not from its installed wheel")
    return dist
