#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Checks the Ardour test's exports and what the reloaded session read back.

Usage: check.py FORMAT EXPORT_DIR RELOAD_LOG [PRESET_NAMES_FILE]
"""
import math
import struct
import sys

RATE = 48000


# Mix 0 leaves the dry signal times min(40 / distance, 1); the distance knob at 0.5 is 43 m.
def dry_gain(distance_knob):
    return min(40.0 / (distance_knob * 85.4 + 0.3), 1.0)


DRY_GAIN = dry_gain(0.5)


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path} is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            samples = struct.unpack(f"<{len(body) // 4}f", body[:len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[1] != 2 or fmt[2] != RATE or fmt[5] != 32:
        raise SystemExit(f"{path}: expected 32-bit stereo at {RATE} Hz, found {fmt}")
    return samples[0::2], samples[1::2]


def test_signal(i):
    t = i / RATE
    if t >= 0.5:
        return 0.0, 0.0
    return 0.5 * math.sin(2 * math.pi * 440 * t), 0.25 * math.sin(2 * math.pi * 660 * t)


def energy_db(channels, start):
    total = sum(x * x for ch in channels for x in ch[start:])
    return 10 * math.log10(total) if total > 0 else -math.inf


failures = []


def expect(condition, message):
    print(("ok: " if condition else "FAIL: ") + message)
    if not condition:
        failures.append(message)


def main():
    fmt, folder, log = sys.argv[1], sys.argv[2], sys.argv[3]

    left, right = read_float_wav(f"{folder}/mix0.wav")
    worst = max(max(abs(left[i] - test_signal(i)[0] * DRY_GAIN), abs(right[i] - test_signal(i)[1] * DRY_GAIN))
                for i in range(len(left)))
    expect(len(left) == RATE and worst < 1e-6,
           f"{fmt} mix 0: the dry signal times {DRY_GAIN:.5f} ({20 * math.log10(DRY_GAIN):.2f} dB), worst error {worst:.2e}")

    automated = read_float_wav(f"{folder}/automated.wav")
    # Before the reverb arrives (125 ms), the output is the dry signal, turned down as Mix rises.
    def dry_share(i):
        return automated[0][i] / (test_signal(i)[0] * DRY_GAIN)
    early, later = dry_share(int(0.0105 * RATE)), dry_share(int(0.1005 * RATE))
    tail = energy_db(automated, int(0.6 * RATE))
    expect(early > later and later < 0.999 and tail > 0,
           f"{fmt} automation: Mix moves during the export (dry share {early:.5f} at 10 ms, {later:.5f} at 100 ms) and the reverb rings after the signal ({tail:.1f} dB)")

    reloaded = read_float_wav(f"{folder}/reloaded.wav")
    peak = max(abs(x) for ch in automated for x in ch)
    difference = max(abs(a - b) for ch_a, ch_b in zip(automated, reloaded) for a, b in zip(ch_a, ch_b))
    reloaded_tail = energy_db(reloaded, int(0.6 * RATE))
    if fmt == "VST3":
        # The reverb's delay reads depend, about 85 dB down, on how long it has run since it was
        # prepared, which a DAW never repeats exactly; anything else would show far above that.
        limit = peak * 10 ** (-70 / 20)
    else:
        # Ardour writes LV2 control ports once per cycle, so the automation lands up to a cycle apart.
        limit = peak * 10 ** (-40 / 20)
    expect(len(reloaded[0]) == len(automated[0]) and difference < limit and abs(reloaded_tail - tail) < 0.5,
           f"{fmt} reloaded in a new process: the same audio (worst difference {20 * math.log10(max(difference, 1e-12) / peak):.1f} dB below the peak, tail {reloaded_tail:.2f} against {tail:.2f} dB)")

    lines = open(log).read().splitlines()
    # What Ardour's own controls show for the pedal's knobs after the session is reloaded.
    values = dict(line.split()[1:3] for line in lines if line.startswith("value "))
    wanted = {"mass": 0.75, "gravity": 0.25, "orbit": 0.0, "distance": 0.5, "mode": 0.0, "active": 1.0}
    read_back = all(abs(float(values.get(k, "nan")) - v) < 1e-4 for k, v in wanted.items())
    expect(read_back, f"{fmt} Ardour's controls read the knobs back: {values}")
    expect("mix automation play" in lines, f"{fmt} the Mix automation lane is still in Play after reloading")

    presets = open(sys.argv[4]).read().split("\n") if len(sys.argv) > 4 else []
    presets = [p for p in presets if p]
    listed = [p for p in presets if f"preset {p} listed" in lines]
    expect(len(presets) >= 12 and listed == presets, f"{fmt} Ardour lists the factory presets by name: {len(listed)} of {len(presets)}")
    # Loading Far Canyon moved Distance to 0.95 and Mix to 0.45 (an equal-power dry gain of
    # cos(0.45 pi / 2)), in the sound and in Ardour's controls.
    loaded = read_float_wav(f"{folder}/preset.wav")
    share = loaded[0][int(0.0105 * RATE)] / (test_signal(int(0.0105 * RATE))[0] * DRY_GAIN)
    wanted = dry_gain(0.95) / DRY_GAIN * math.cos(0.45 * math.pi / 2)
    shown = {line.split()[2]: float(line.split()[3]) for line in lines if line.startswith("preset value ")}
    expect(abs(share - wanted) < 0.01 * wanted and abs(shown.get("distance", -1) - 0.95) < 1e-4 and abs(shown.get("mix", -1) - 0.45) < 1e-4,
           f"{fmt} a preset loaded from Ardour's list sets the knobs: dry share {share:.4f}, Far Canyon's distance and mix give {wanted:.4f}; Ardour's controls show {shown}")

    if failures:
        raise SystemExit(1)


main()
