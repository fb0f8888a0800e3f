#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Renders the demo: a dry guitar-and-drums phrase through Ossick Veltrane in each mode, a table of
what came out, and the pictures in the README (impulse responses with their decay, spectrograms of
the tails, the orbit).

Usage: tools/demo/demo.py BUILD_DIR OUT_DIR [--docs DOCS_DIR]
Needs Debian's fluidsynth, fluid-soundfont-gm, python3-numpy and python3-matplotlib; the main
set-up command installs them.
"""
import argparse
import math
import os
import struct
import subprocess
import sys
import wave
from pathlib import Path

SOUNDFONT = Path("/usr/share/sounds/sf2/FluidR3_GM.sf2")
RATE = 48000
MODES = ["Apple", "Orbital", "Principia"]


def fail(message):
    sys.exit(f"demo: {message}")


# ---------------------------------------------------------------------------------------------
# The dry phrase: a small MIDI file written here, played by fluidsynth with a General MIDI font.

def midi_file(tracks, ticks_per_beat=480):
    def var_len(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, (n & 0x7F) | 0x80)
            n >>= 7
        return bytes(out)

    chunks = [b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), ticks_per_beat)]
    for events in tracks:
        events = sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80))
        data, now = bytearray(), 0
        for tick, message in events:
            data += var_len(tick - now) + bytes(message)
            now = tick
        data += var_len(0) + b"\xff\x2f\x00"
        chunks.append(b"MTrk" + struct.pack(">I", len(data)) + bytes(data))
    return b"".join(chunks)


def phrase_midi():
    beat = 480
    tempo = [(0, [0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0])]  # 100 bpm
    guitar = [(0, [0xC0, 27])]  # clean electric guitar
    # Arpeggiated Em9 - Cmaj7 - G/B - Dsus2, then a held chord and silence for the tail.
    chords = [[52, 59, 62, 66, 71], [48, 55, 59, 64, 67], [47, 55, 59, 62, 67], [50, 57, 62, 64, 69]]
    t = 0
    for chord in chords:
        for i, note in enumerate(chord + chord[-2::-1][:3]):
            start = t + i * beat // 2
            guitar.append((start, [0x90, note, 88 if i == 0 else 72]))
            guitar.append((start + beat // 2 + 60, [0x80, note, 0]))
        t += 4 * beat
    for note in [52, 59, 64, 67, 71]:
        guitar.append((t, [0x90, note, 80]))
        guitar.append((t + 4 * beat, [0x80, note, 0]))

    drums = []
    for bar in range(4):
        base = bar * 4 * beat
        for step in range(8):
            tick = base + step * beat // 2
            drums.append((tick, [0x99, 42, 60 if step % 2 else 75]))  # closed hi-hat
            drums.append((tick + 60, [0x89, 42, 0]))
        for b in (0, 2):
            drums.append((base + b * beat, [0x99, 36, 100]))  # kick
            drums.append((base + b * beat + 100, [0x89, 36, 0]))
        for b in (1, 3):
            drums.append((base + b * beat, [0x99, 38, 90]))  # snare
            drums.append((base + b * beat + 100, [0x89, 38, 0]))
    return midi_file([tempo, guitar, drums])


def make_phrase(out_wav, work):
    mid = work / "phrase.mid"
    mid.write_bytes(phrase_midi())
    raw = work / "phrase_raw.wav"
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.7", "-r", str(RATE), "-F", str(raw), str(SOUNDFONT), str(mid)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    audio, rate = read_wav(raw)
    # Dry: cut fluidsynth's own reverb tail to the held chord's natural end.
    end = min(len(audio[0]), int(12.2 * rate))
    audio = [ch[:end] for ch in audio]
    fade = int(0.05 * rate)
    for ch in audio:
        for i in range(fade):
            ch[end - fade + i] *= 1.0 - i / fade
    write_wav(out_wav, audio, rate)


# ---------------------------------------------------------------------------------------------
# Audio files and measurements.

def read_wav(path):
    import numpy as np

    with wave.open(str(path)) as w:
        channels, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        data = w.readframes(frames)
    if width == 2:
        samples = np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0
    elif width == 3:
        b = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        samples = np.where(v >= 1 << 23, v - (1 << 24), v).astype(np.float64) / float(1 << 23)
    else:
        fail(f"{path}: {8 * width}-bit samples are not handled")
    samples = samples.reshape(-1, channels).T
    return [samples[c].copy() for c in range(channels)], rate


def write_wav(path, channels, rate):
    import numpy as np

    data = np.clip(np.stack(channels, axis=1), -1.0, 1.0)
    pcm = (data * 32767.0).round().astype("<i2")
    tmp = Path(str(path) + ".tmp")
    with wave.open(str(tmp), "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    os.replace(tmp, path)


def energy_decay_db(signal):
    """Schroeder backward integration, in dB relative to the total energy."""
    import numpy as np

    energy = np.cumsum((signal ** 2)[::-1])[::-1]
    return 10.0 * np.log10(np.maximum(energy / max(energy[0], 1e-30), 1e-30))


def t30_seconds(edc_db, rate):
    """Time from -5 dB to -35 dB of the decay curve, doubled: the usual T30 estimate of T60."""
    import numpy as np

    below5 = np.argmax(edc_db <= -5.0)
    below35 = np.argmax(edc_db <= -35.0)
    if edc_db[-1] > -35.0 or below35 <= below5:
        return float("nan")
    return 2.0 * (below35 - below5) / rate


def render(build, args, out):
    cmd = [str(build / "ossick-render"), *map(str, args[:1]), str(out), *map(str, args[1:]), "--force", "--quiet"]
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"ossick-render failed: {result.stderr.strip()}")


def set_decay_seconds(mode, mass=0.5, gravity=0.5):
    """The decay time the knobs ask for (the engine's own law), shown beside the measurement."""
    factor = [mass ** 1.5 * 3.7 + 0.3, mass * 10.5 + 1.5, mass * 36 + 4][mode]
    return (gravity * 0.5 + 0.85) * factor


# ---------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--docs", type=Path, help="also copy the README's pictures here")
    args = parser.parse_args()

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import numpy as np
    except ImportError:
        fail("needs python3-numpy and python3-matplotlib")
    if not SOUNDFONT.exists():
        fail(f"needs the General MIDI sound font {SOUNDFONT} (package fluid-soundfont-gm)")
    for tool in ("ossick-render", "ossick-orbit"):
        if not (args.build / tool).exists():
            fail(f"{args.build / tool} is missing: build the project first")

    out = args.out
    plots = out / "plots"
    work = out / "work"
    for folder in (out, plots, work):
        folder.mkdir(parents=True, exist_ok=True)

    print("[demo] writing the dry phrase (guitar and drums, fluidsynth)")
    dry = out / "dry-phrase.wav"
    make_phrase(dry, work)
    dry_audio, _ = read_wav(dry)
    dry_seconds = len(dry_audio[0]) / RATE

    print("[demo] rendering through the plug-in")
    renders = []
    for mode in range(3):
        name = f"phrase-{MODES[mode].lower()}.wav"
        settings = [f"mode={mode}", "mix=0.45"]
        render(args.build, [dry, *settings, "--tail", "8"], out / name)
        renders.append((name, MODES[mode], " ".join(settings), mode))
    footswitch = ["mode=Orbital", "mix=0.45", "--automate", f"active:0=on,{dry_seconds / 2:.2f}=off"]
    render(args.build, [dry, *footswitch, "--tail", "8"], out / "phrase-footswitch-off.wav")
    renders.append(("phrase-footswitch-off.wav", "Orbital", f"mix=0.45, active off at {dry_seconds / 2:.1f} s", None))

    # The table goes to the terminal and, to be read again later, into the demo's folder.
    table = [f"{'file':<28} {'mode':<10} {'settings':<36} {'peak dBFS':>9} {'RMS dBFS':>9} {'decay s':>8}"]
    for name, mode_name, settings, mode in renders:
        audio, rate = read_wav(out / name)
        both = np.concatenate(audio)
        peak = 20 * math.log10(max(np.max(np.abs(both)), 1e-12))
        rms = 20 * math.log10(max(math.sqrt(np.mean(both ** 2)), 1e-12))
        tail = (audio[0][int(dry_seconds * rate):] + audio[1][int(dry_seconds * rate):]) * 0.5
        decay = t30_seconds(energy_decay_db(tail), rate)
        decay_text = f"{decay:8.2f}" if not math.isnan(decay) else "   > 8 s"
        table.append(f"{name:<28} {mode_name:<10} {settings:<36} {peak:9.1f} {rms:9.1f} {decay_text}")
    (out / "table.txt").write_text("\n".join(table) + "\n")
    print()
    print("\n".join(table))
    print()

    print("[demo] impulse responses")
    impulse = work / "impulse.wav"
    silence = [np.zeros(RATE), np.zeros(RATE)]
    silence[0][0] = silence[1][0] = 0.5
    write_wav(impulse, silence, RATE)
    fig, axes = plt.subplots(3, 2, figsize=(11, 9), constrained_layout=True)
    for mode in range(3):
        seconds = 36 if mode == 2 else 14
        ir_file = work / f"ir-{mode}.wav"
        render(args.build, [impulse, f"mode={mode}", "mix=1", "--tail", str(seconds)], ir_file)
        (left, right), rate = read_wav(ir_file)
        t = np.arange(len(left)) / rate
        ax = axes[mode][0]
        ax.plot(t[: int(1.5 * rate)], left[: int(1.5 * rate)], lw=0.5, label="left")
        ax.plot(t[: int(1.5 * rate)], right[: int(1.5 * rate)], lw=0.5, alpha=0.7, label="right")
        ax.set_title(f"{MODES[mode]}: impulse response, first 1.5 s")
        ax.set_xlabel("seconds")
        ax.legend(loc="upper right")
        edc = energy_decay_db((left ** 2 + right ** 2) ** 0.5)
        measured = t30_seconds(edc, rate)
        asked = set_decay_seconds(mode)
        ax = axes[mode][1]
        ax.plot(t, edc, color="#b5651d")
        ax.axhline(-60, color="grey", lw=0.5, ls="--")
        ax.set_ylim(-80, 2)
        ax.set_xlim(0, t[-1])
        ax.set_title(f"{MODES[mode]}: energy decay, T30 {measured:.1f} s (knobs ask {asked:.1f} s)")
        ax.set_xlabel("seconds")
        ax.set_ylabel("dB")
    fig.suptitle("Ossick Veltrane, all knobs at noon: impulse responses and Schroeder decay curves")
    fig.savefig(plots / "impulse-responses.png", dpi=90)
    plt.close(fig)

    print("[demo] spectrograms of the tails")
    fig, axes = plt.subplots(1, 3, figsize=(13, 4), constrained_layout=True, sharey=True)
    for mode in range(3):
        audio, rate = read_wav(out / f"phrase-{MODES[mode].lower()}.wav")
        start = int((dry_seconds - 2) * rate)
        mono = (audio[0][start:] + audio[1][start:]) * 0.5
        axes[mode].specgram(mono, NFFT=2048, Fs=rate, noverlap=1536, cmap="magma", vmin=-140, vmax=-30)
        axes[mode].set_ylim(0, 8000)
        axes[mode].set_title(f"{MODES[mode]}: the tail after the phrase")
        axes[mode].set_xlabel("seconds from 2 s before the end of the input")
    axes[0].set_ylabel("Hz")
    fig.savefig(plots / "tail-spectrograms.png", dpi=90)
    plt.close(fig)

    print("[demo] the orbit")
    fig, axes = plt.subplots(1, 3, figsize=(14, 4.3), constrained_layout=True)
    colours = {1: "#c8963c", 2: "#6a8caf"}
    for mode in (1, 2):
        trace = subprocess.run([str(args.build / "ossick-orbit"), str(mode), "30"], capture_output=True, text=True, check=True).stdout
        rows = np.array([[float(v) for v in line.split(",")] for line in trace.splitlines()[1:]])
        t, offset, _, sine, x, y = rows.T
        axes[0].plot(x, y, color=colours[mode], lw=0.8, label=MODES[mode])
        axes[1].plot(t, offset, color=colours[mode], lw=0.8, label=MODES[mode])
        axes[2].plot(t, sine, color=colours[mode], lw=0.8, label=MODES[mode])
    axes[0].plot([0], [0], "o", color="black", label="listener")
    axes[0].set_aspect("equal")
    axes[0].set_title("the source's path over 30 s (metres)")
    axes[1].set_title("radial offset: extra distance, metres")
    axes[2].set_title("orbit sine: turns the stereo image")
    for ax in axes:
        ax.legend(loc="upper right", fontsize=8)
    axes[1].set_xlabel("seconds")
    axes[2].set_xlabel("seconds")
    fig.savefig(plots / "orbit.png", dpi=90)
    plt.close(fig)

    if args.docs:
        args.docs.mkdir(parents=True, exist_ok=True)
        for name in ("impulse-responses.png", "tail-spectrograms.png", "orbit.png"):
            (args.docs / name).write_bytes((plots / name).read_bytes())
    print(f"[demo] audio in {out}, pictures in {plots}")


if __name__ == "__main__":
    main()
