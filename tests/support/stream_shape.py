"""The shape of the stream orvane opens, as the build wrote it from
passthrough/stream_shape.hpp into its stream_shape.json: the tests find that
file through ORVANE_STREAM_SHAPE, which ctest sets, and bench/run.py sets it
to the file of the build directory it is given."""

import dataclasses
import functools
import json
import os
from pathlib import Path

VARIABLE = "ORVANE_STREAM_SHAPE"


@dataclasses.dataclass(frozen=True)
class StreamShape:
    chunk: int  # frames per block: CHUNK
    format: str  # PortAudio's name of the sample format: FORMAT
    sample_bytes: int
    alsa_format: str  # the format's name to ALSA's tools, as `arecord -f` takes it


@functools.cache
def stream_shape():
    path = os.environ.get(VARIABLE)
    if not path:
        raise RuntimeError(f"{VARIABLE} is not set: run the tests through ctest, "
                           "the benchmark as bench/run.py BUILD_DIR")
    fields = json.loads(Path(path).read_text())
    return StreamShape(chunk=fields["CHUNK"], format=fields["FORMAT"],
                       sample_bytes=fields["sample_bytes"], alsa_format=fields["alsa_format"])
