"""The build backend of the tonarium Python package (pyproject.toml).

`pip install .` and `pip wheel .` call it: it configures the project with
CMake for the interpreter that runs pip, builds the extension and its
package, and packs them with the beets plugin into a wheel. It needs CMake,
a C++ compiler and the scanner's libraries (tools/install_packages.sh), and
nothing from the network: it imports only the standard library, so pip's
isolated build environment needs no package at all.

Settings (`pip install . -C NAME=VALUE`, pip's --config-settings):
    build-dir   the CMake build folder; default build/pip-<interpreter>, kept
                from run to run so that a second install rebuilds only what
                changed. An existing tree configured for the same
                interpreter (CI's) is built in as it is.
    jobs        compile jobs; default the number of cores.
"""

import base64
import csv
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAME = "tonarium"
SUMMARY = "Tells genuine lossless CD audio from audio decoded from lossy streams"
PACKAGE_FILES = ["__init__.py", "__init__.pyi", "dask.py", "dask.pyi", "py.typed"]
# What a source archive leaves out: build trees, the repository, fuzzing's work.
SDIST_SKIPPED = re.compile(r"^(build[^/]*|\.git|fuzz/corpus-work|fuzz/artifacts)(/|$)|(^|/)__pycache__(/|$)")


def _version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as lists:
        found = re.search(r"project\(tonarium VERSION ([0-9.]+)", lists.read())
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found[1]


def _metadata():
    return "\n".join([
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {_version()}",
        f"Summary: {SUMMARY}",
        "Requires-Python: >=3.8",
        "Provides-Extra: arrays",
        'Requires-Dist: numpy; extra == "arrays"',
        "Provides-Extra: dask",
        'Requires-Dist: distributed; extra == "dask"',
        "",
    ])


def _dist_info():
    return f"{NAME}-{_version()}.dist-info"


def _tag():
    # CPython only: the extension is built against its C API.
    if sys.implementation.name != "cpython":
        raise RuntimeError(f"the extension is built for CPython, not {sys.implementation.name}")
    python = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    platform = re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())
    return f"{python}-{python}{sys.abiflags}-{platform}"


def _setting(config_settings, name, default):
    value = (config_settings or {}).get(name)
    return value if value else default


def _build(config_settings):
    """Builds the package with CMake; returns the staging folder."""
    if shutil.which("cmake") is None:
        raise RuntimeError("CMake is needed to build tonarium (apt-get install cmake)")
    build_dir = os.path.abspath(_setting(config_settings, "build-dir",
                                         os.path.join(ROOT, "build", "pip-" + _tag())))
    jobs = str(_setting(config_settings, "jobs", os.cpu_count() or 1))
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        _run(["cmake", "-S", ROOT, "-B", build_dir, *generator, "-DCMAKE_BUILD_TYPE=Release",
              "-DCMAKE_UNITY_BUILD=ON", "-DTONARIUM_BUILD_TESTS=OFF", "-DTONARIUM_BUILD_TOOLS=OFF",
              f"-DPython3_EXECUTABLE={sys.executable}"])
    _run(["cmake", "--build", build_dir, "--target", "tonarium_python", "-j", jobs])
    staging = os.path.join(build_dir, "python")
    extension = "_tonarium" + sysconfig.get_config_var("EXT_SUFFIX")
    if not os.path.exists(os.path.join(staging, "tonarium", extension)):
        raise RuntimeError(f"{build_dir} builds the extension for another Python than "
                           f"{sys.executable} (no {extension}): give another build-dir")
    return staging, extension


def _run(command):
    print("+", " ".join(command), flush=True)
    subprocess.run(command, check=True)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return [name, f"sha256={digest}", str(len(data))]


def _write_dist_info(write, tag):
    info = _dist_info()
    write(f"{info}/METADATA", _metadata().encode())
    write(f"{info}/WHEEL", (f"Wheel-Version: 1.0\nGenerator: {NAME} build backend\n"
                            f"Root-Is-Purelib: false\nTag: {tag}\n").encode())
    write(f"{info}/top_level.txt", b"beetsplug\ntonarium\n")


# The PEP 517 hooks.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    def write(name, data):
        path = os.path.join(metadata_directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    _write_dist_info(write, _tag())
    return _dist_info()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    staging, extension = _build(config_settings)
    tag = _tag()
    wheel_name = f"{NAME}-{_version()}-{tag}.whl"
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        def write(name, data):
            wheel.writestr(name, data)
            records.append(_record_line(name, data))
        for name in [*PACKAGE_FILES, extension]:
            with open(os.path.join(staging, "tonarium", name), "rb") as source:
                write(f"tonarium/{name}", source.read())
        # No beetsplug/__init__.py: beets' own takes in every beetsplug folder.
        with open(os.path.join(staging, "beetsplug", "tonarium.py"), "rb") as source:
            write("beetsplug/tonarium.py", source.read())
        _write_dist_info(write, tag)
        listing = io.StringIO()
        rows = csv.writer(listing, lineterminator="\n")
        rows.writerows(records)
        rows.writerow([f"{_dist_info()}/RECORD", "", ""])
        wheel.writestr(f"{_dist_info()}/RECORD", listing.getvalue())
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{_version()}"
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as archive:
        for folder, folders, files in os.walk(ROOT):
            relative = os.path.relpath(folder, ROOT)
            relative = "" if relative == "." else relative + "/"
            folders[:] = sorted(f for f in folders if not SDIST_SKIPPED.search(relative + f))
            for file in sorted(files):
                if not SDIST_SKIPPED.search(relative + file):
                    archive.add(os.path.join(folder, file), f"{base}/{relative}{file}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        archive.addfile(info, io.BytesIO(data))
    return name
