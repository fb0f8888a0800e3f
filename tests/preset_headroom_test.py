#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Every factory preset leaves headroom on ordinary material: the demo's guitar-and-drums phrase
(as the demo makes it, peak about -3.4 dBFS) and plucked phrases in A, E and C at -6 dBFS, each
rendered through ossick-render with the preset and its whole tail, must peak below -1 dBFS.
The resonators ring strongly at their pitches (A and E at noon), so these keys are the hard ones.

Usage: tests/preset_headroom_test.py BUILD_DIR [WORK_DIR]
Needs fluidsynth, fluid-soundfont-gm and python3-numpy (the test command installs them).
"""
import math
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools" / "demo"))
import demo  # noqa: E402

RATE = 48000
CEILING_DB = -1.0
PLUCK_PEAK_DB = -6.0
KEYS = {"A": 45, "E": 40, "C": 48}  # the lowest root of each phrase: A2, E2, C3


def pluck(midi_note, seconds):
    """A plucked string: harmonics that die away faster the higher they are, after a 2 ms attack."""
    frequency = 440.0 * 2.0 ** ((midi_note - 69) / 12.0)
    t = np.arange(int(seconds * RATE)) / RATE
    note = np.zeros_like(t)
    harmonic = 1
    while harmonic * frequency < 9000.0:
        decay = 1.0 + 1.6 * harmonic * frequency / 1000.0
        note += np.sin(2.0 * math.pi * harmonic * frequency * t) * np.exp(-decay * t) / harmonic
        harmonic += 1
    return note * np.minimum(t / 0.002, 1.0)


def plucked_phrase(root):
    """The major triad over two and a half octaves, up and down at four notes a second, then a strum."""
    up = [0, 7, 12, 16, 19, 24, 28, 31, 36]
    steps = up + up[-2:0:-1]
    strum_at = 0.25 * len(steps) + 0.25
    audio = np.zeros(int((strum_at + 4.5) * RATE))
    for i, step in enumerate(steps):
        start = int(0.25 * i * RATE)
        note = pluck(root + step, 2.0)
        audio[start:start + len(note)] += note
    for i, step in enumerate([0, 7, 12, 16, 19, 24]):
        start = int((strum_at + 0.03 * i) * RATE)
        note = pluck(root + step, 4.0)
        audio[start:start + len(note)] += note
    audio *= 10.0 ** (PLUCK_PEAK_DB / 20.0) / np.max(np.abs(audio))
    return [audio, audio.copy()]


def float_wav_peak(path):
    """The largest magnitude in a 32-bit float WAV that ossick-render wrote."""
    data = Path(path).read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        if data[at:at + 4] == b"data":
            samples = np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4")
            return float(np.max(np.abs(samples)))
        at += 8 + size + (size & 1)
    raise SystemExit(f"{path}: no data chunk")


def preset_names(render):
    listed = subprocess.run([render, "--list-presets"], capture_output=True, text=True, check=True).stdout
    return [line.split(" (", 1)[0] for line in listed.splitlines() if line.strip()]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    render = str(Path(sys.argv[1]) / "ossick-render")
    if shutil.which("fluidsynth") is None:
        sys.exit("FAIL: fluidsynth is missing (Debian's fluidsynth)")
    if not demo.SOUNDFONT.exists():
        sys.exit(f"FAIL: {demo.SOUNDFONT} is missing (Debian's fluid-soundfont-gm)")

    with tempfile.TemporaryDirectory() as scratch:
        work = Path(sys.argv[2]) if len(sys.argv) == 3 else Path(scratch)
        work.mkdir(parents=True, exist_ok=True)
        phrases = {"demo phrase": work / "dry-phrase.wav"}
        demo.make_phrase(phrases["demo phrase"], work)
        for key, root in KEYS.items():
            phrases[f"{key} plucks"] = work / f"plucks-{key}.wav"
            demo.write_wav(phrases[f"{key} plucks"], plucked_phrase(root), RATE)

        names = preset_names(render)
        if len(names) < 2:
            sys.exit(f"FAIL: ossick-render --list-presets listed {names}")
        failures = []
        print(f"{'preset':<18}" + "".join(f"{name:>14}" for name in phrases))
        for name in names:
            row = f"{name:<18}"
            for phrase, path in phrases.items():
                out = work / "out.wav"
                done = subprocess.run([render, str(path), str(out), "--preset", name, "--float", "--force", "--quiet"],
                                      capture_output=True, text=True)
                if done.returncode != 0:
                    sys.exit(f"FAIL: ossick-render with {name} on the {phrase}: {done.stderr.strip()}")
                peak_db = 20.0 * math.log10(max(float_wav_peak(out), 1e-9))
                row += f"{peak_db:>10.1f} dBFS"
                if not peak_db < CEILING_DB:
                    failures.append(f"{name} on the {phrase}: peak {peak_db:.1f} dBFS")
            print(row)
        for failure in failures:
            print(f"FAIL: {failure}, not below {CEILING_DB:.0f} dBFS")
        sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
