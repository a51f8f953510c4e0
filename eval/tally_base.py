"""What the evaluation's tallies share: the refusal, the interval, and a track's corpus class."""

import math
from pathlib import PurePath

Z_95 = 1.959963984540054  # two-sided 95% quantile of the standard normal


class TallyError(Exception):
    pass


def wilson_interval(successes, n, z=Z_95):
    """The Wilson score interval for a binomial proportion; None when n is 0.

    Unlike the normal approximation it stays inside [0, 1] and is not empty at
    0 or n successes, which is where a detector's rates on small classes sit."""
    if n == 0:
        return None
    p = successes / n
    z2 = z * z
    denominator = 1.0 + z2 / n
    centre = (p + z2 / (2.0 * n)) / denominator
    half = z / denominator * math.sqrt(p * (1.0 - p) / n + z2 / (4.0 * n * n))
    return (max(0.0, centre - half), min(1.0, centre + half))


def class_of(record, class_names):
    """The corpus class of a track: the nearest folder in its path (or album) named after a class."""
    for field in ("path", "album"):
        value = record.get(field)
        if not isinstance(value, str):
            continue
        for part in reversed(PurePath(value).parts[:-1] if field == "path" else PurePath(value).parts):
            if part in class_names:
                return part
    return None


def rate(successes, n):
    """The share and its 95% Wilson interval, rounded for results.json; (None, None) when n is 0."""
    interval = wilson_interval(successes, n)
    if interval is None:
        return None, None
    return round(successes / n, 4), [round(interval[0], 4), round(interval[1], 4)]
