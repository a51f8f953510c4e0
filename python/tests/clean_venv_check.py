"""The installed package in a clean venv, without NumPy, pytest or beets:
what a new user meets first. Run by .ci/run with the venv's python, from
outside the sources (so that only the installed package can be imported):

    venv/bin/python python/tests/clean_venv_check.py examples

Prints what it checked; a failure is an exception and a status of 1.
"""

import importlib.metadata
import importlib.util
import os
import subprocess
import sys

import tonarium

examples = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
assert not tonarium.__file__.startswith(os.path.dirname(here)), tonarium.__file__

# The version, as the wheel's metadata gives it.
assert tonarium.__version__ == importlib.metadata.version("tonarium"), tonarium.__version__

# check() and scan() need no NumPy; analyse() says that it does.
assert tonarium.check(os.path.join(examples, "noise-mp3.wav"))["assessment"] == "transcode"
assert tonarium.check(os.path.join(examples, "noise-cd.wav"))["assessment"] == "genuine"
# The two WAV examples by name: the folder holds the example album too.
wavs = [os.path.join(examples, name) for name in ("noise-cd.wav", "noise-mp3.wav")]
types = [r["type"] for r in tonarium.scan(wavs, jobs=1)]
assert types == ["track", "track", "album", "summary"], types
assert "numpy" not in sys.modules
try:
    tonarium.analyse([[0, 0]] * 10, 44100)
    raise AssertionError("analyse() without NumPy")
except ImportError as missing:
    assert "needs NumPy" in str(missing), missing

# The beets plugin is installed as part of a beetsplug namespace package.
plugin = importlib.util.find_spec("beetsplug.tonarium")
assert plugin is not None and not os.path.exists(os.path.join(os.path.dirname(plugin.origin),
                                                              "__init__.py")), plugin

# The Dask entry point is there, and says what it needs.
done = subprocess.run([sys.executable, "-m", "tonarium.dask", "--local", "1", examples],
                      capture_output=True, text=True)
assert done.returncode == 2 and "needs Dask's distributed" in done.stderr, done.stderr

print(f"clean venv of Python {sys.version.split()[0]}: tonarium {tonarium.__version__} "
      f"installed at {os.path.dirname(tonarium.__file__)}: checks, scans, no NumPy needed")
