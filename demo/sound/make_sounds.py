#!/usr/bin/env python3
"""Draws the demo game's sounds with sox and speaks its voice lines with espeak-ng.

Writes into OUT (flat, no sub-folders):
  bgm01..bgm03   music pieces, 44.1 kHz stereo, loopable
  sys0..sys7     the eight system sounds, in the order the program numbers them
  se01..se10     sound effects
  voice01..      Japanese voice lines, 44.1 kHz mono
  silent         one second of silence, played in a loop to keep the device busy
each as .wav, and as .ogg too when sox can write Ogg Vorbis; and manifest.tsv, which says
which pack and entry every sound becomes, its length in sample frames and its loop points.

Everything is deterministic: sox runs with its repeatable random numbers and without dither,
so the same tools give the same bytes on every machine.
"""
import concurrent.futures
import os
import threading
import subprocess
import sys
import tempfile
import wave

RATE = 44100
SOX = ["sox", "-D", "-R", "-V1"]


def sox(*args):
    subprocess.run(SOX + [str(a) for a in args], check=True)


def note(name):
    """Frequency of a note name such as "C4", "F#3" or "Bb5" (A4 = 440 Hz)."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    n = steps[name[0]]
    rest = name[1:]
    if rest[0] == "#":
        n, rest = n + 1, rest[1:]
    elif rest[0] == "b":
        n, rest = n - 1, rest[1:]
    n += (int(rest) - 4) * 12
    return round(440.0 * 2 ** (n / 12.0), 2)


class Work:
    """A folder of intermediate pieces with numbered names."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    def path(self):
        with self.lock:
            self.count += 1
            return os.path.join(self.folder, "p%05d.wav" % self.count)


def tone(work, seconds, wave_kind, freqs, volume, fade_in=0.01, fade_out=0.05):
    """Mono tone of one or more frequencies (mixed), with short fades against clicks."""
    out = work.path()
    synth = []
    for f in freqs:
        synth += [wave_kind, f]
    channels = len(freqs)
    remix = ["remix", "-m", "1-%d" % channels] if channels > 1 else []
    sox("-n", "-r", RATE, "-c", channels, "-b", 16, out, "synth", seconds, *synth, "vol", volume / channels,
        *remix, "fade", "t", fade_in, seconds, fade_out)
    return out


def silence(work, seconds):
    out = work.path()
    sox("-n", "-r", RATE, "-c", 1, "-b", 16, out, "trim", 0, seconds)
    return out


def join(work, parts):
    out = work.path()
    sox(*parts, out)
    return out


def mix(work, parts):
    """Sums the parts as they are (each already at its own level)."""
    if len(parts) == 1:
        return parts[0]
    out = work.path()
    args = []
    for p in parts:
        args += ["-v", 1, p]
    sox("-m", *args, out)
    return out


def frames(path):
    with wave.open(path, "rb") as w:
        return w.getnframes()


# ---- Music ----
# A piece is a list of bars; each bar has a chord (pad of sine tones), a melody of eighth
# notes (triangle) and the piece's pedal tone, which sounds without a break through the piece
# so that a listener (or a test) can find the piece at that frequency.

def piece(work, bars, bar_seconds, pedal, melody_volume=0.22, pad_volume=0.30, pedal_volume=0.16):
    pad_jobs, melody_jobs = [], []
    for chord, melody in bars:
        pad_jobs.append((tone, work, bar_seconds, "sine", [note(n) for n in chord], pad_volume, 0.05, 0.05))
        step = bar_seconds / len(melody)
        for n in melody:
            if n == "-":
                melody_jobs.append((silence, work, step))
            else:
                melody_jobs.append((tone, work, step, "triangle", [note(n)], melody_volume, 0.01, step * 0.4))
    # The notes are independent: drawn side by side, joined in order.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        pad_parts = list(pool.map(lambda job: job[0](*job[1:]), pad_jobs))
        melody_parts = list(pool.map(lambda job: job[0](*job[1:]), melody_jobs))
    seconds = bar_seconds * len(bars)
    pedal_part = tone(work, seconds, "sine", [pedal], pedal_volume, 0.0, 0.0)
    return mix(work, [join(work, pad_parts), join(work, melody_parts), pedal_part])


def music(work):
    """(name, mono piece, loop start frame, pedal frequency, what it is)."""
    pieces = []
    # "Morning": C major, eight bars of four seconds, looped whole.
    morning = [
        (["C3", "E3", "G3"], ["C5", "E5", "G5", "E5", "C5", "D5", "E5", "G5"]),
        (["A2", "C3", "E3"], ["A4", "C5", "E5", "C5", "A4", "B4", "C5", "E5"]),
        (["F2", "A2", "C3"], ["F5", "E5", "C5", "A4", "C5", "F5", "A5", "F5"]),
        (["G2", "B2", "D3"], ["G5", "F5", "D5", "B4", "D5", "G5", "F5", "D5"]),
        (["C3", "E3", "G3"], ["E5", "G5", "C6", "G5", "E5", "G5", "E5", "D5"]),
        (["A2", "C3", "E3"], ["C5", "E5", "A5", "E5", "C5", "E5", "C5", "B4"]),
        (["D3", "F3", "A3"], ["A4", "D5", "F5", "A5", "F5", "D5", "C5", "D5"]),
        (["G2", "B2", "D3"], ["B4", "D5", "G5", "F5", "D5", "B4", "G4", "B4"]),
    ]
    pieces.append(("bgm01", piece(work, morning, 4.0, note("C3")), 0, note("C3"),
                   "Morning: C major, 8 bars of 4 s, pedal C3"))
    # "Evening": A minor in three, an intro bar of the pad alone, then a looped body.
    evening_intro = [(["A2", "C3", "E3"], ["-", "-", "-", "-", "-", "-"])]
    evening = [
        (["A2", "C3", "E3"], ["A4", "C5", "E5", "-", "D5", "C5"]),
        (["F2", "A2", "C3"], ["C5", "A4", "F4", "-", "A4", "C5"]),
        (["D2", "F2", "A2"], ["D5", "F5", "A5", "-", "G5", "F5"]),
        (["E2", "G#2", "B2"], ["E5", "D5", "B4", "-", "G#4", "B4"]),
        (["A2", "C3", "E3"], ["E5", "A5", "E5", "C5", "-", "A4"]),
        (["D2", "F2", "A2"], ["F5", "D5", "A4", "D5", "-", "F5"]),
        (["E2", "G#2", "B2"], ["G#5", "E5", "B4", "E5", "-", "D5"]),
        (["A2", "C3", "E3"], ["C5", "B4", "A4", "-", "-", "-"]),
    ]
    bar = 4.5
    pieces.append(("bgm02", piece(work, evening_intro + evening, bar, note("A2")),
                   round(bar * RATE), note("A2"), "Evening: A minor in 3, intro bar of 4.5 s then 8 looped bars, pedal A2"))
    # "Night": a slow drone on A3 with a few high bell notes, looped whole.
    night = [(["D3", "A3"], ["A5", "-", "-", "E5", "-", "-", "-", "-"]),
             (["C3", "G3"], ["G5", "-", "-", "D5", "-", "-", "-", "-"]),
             (["Bb2", "F3"], ["F5", "-", "-", "C6", "-", "-", "A5", "-"]),
             (["C3", "G3"], ["E5", "-", "-", "-", "G5", "-", "-", "-"])]
    pieces.append(("bgm03", piece(work, night * 2, 4.0, note("A3"), melody_volume=0.18, pedal_volume=0.20), 0,
                   note("A3"), "Night: drone, 8 bars of 4 s, pedal A3"))
    return pieces


# ---- System sounds and effects ----

def sweep(work, seconds, kind, start, end, volume, fade_out):
    out = work.path()
    sox("-n", "-r", RATE, "-c", 1, "-b", 16, out, "synth", seconds, kind, "%g-%g" % (start, end),
        "vol", volume, "fade", "t", 0.005, seconds, fade_out)
    return out


def noise(work, seconds, kind, volume, effects, fade_in=0.005, fade_out=0.05):
    out = work.path()
    sox("-n", "-r", RATE, "-c", 1, "-b", 16, out, "synth", seconds, kind, *effects,
        "vol", volume, "fade", "t", fade_in, seconds, fade_out)
    return out


def notes(work, names, each, volume, kind="sine"):
    return join(work, [tone(work, each, kind, [note(n)], volume, 0.003, each * 0.6) for n in names])


def system_sounds(work):
    """The eight system sounds in the program's order."""
    return [
        ("sys0", tone(work, 0.05, "sine", [1320], 0.5, 0.002, 0.04), "cursor: a short tick when the focus moves"),
        ("sys1", notes(work, ["A5", "E6"], 0.08, 0.5), "decide: two rising notes"),
        ("sys2", notes(work, ["E5", "A4"], 0.08, 0.5), "cancel: two falling notes"),
        ("sys3", sweep(work, 0.18, "sine", 500, 1000, 0.45, 0.06), "open: a rising sweep when a window or menu opens"),
        ("sys4", sweep(work, 0.18, "sine", 1000, 500, 0.45, 0.06), "close: a falling sweep when it closes"),
        ("sys5", tone(work, 0.25, "square", [110], 0.25, 0.005, 0.05), "buzzer: refused"),
        ("sys6", notes(work, ["C6", "E6", "G6"], 0.08, 0.45), "save: a rising arpeggio after a save"),
        ("sys7", notes(work, ["G5", "C6", "E6", "G6"], 0.07, 0.45), "load: a rising arpeggio before a load"),
    ]


def effects(work):
    """(name, sound, loops, what it is)."""
    thump = lambda seconds, f: tone(work, seconds, "sine", [f], 0.7, 0.002, seconds * 0.9)
    knock = join(work, [thump(0.09, 180), silence(work, 0.16)] * 3)
    door_creak = sweep(work, 0.7, "sawtooth", 220, 330, 0.12, 0.2)
    door = join(work, [mix(work, [door_creak, noise(work, 0.7, "brownnoise", 0.15, ["lowpass", 800])]),
                       thump(0.25, 70)])
    bell = mix(work, [tone(work, 2.5, "sine", [523.25], 0.45, 0.002, 2.4),
                      tone(work, 2.5, "sine", [1308.1], 0.15, 0.002, 1.6),
                      tone(work, 2.5, "sine", [2093.0], 0.08, 0.002, 0.9)])
    chime = join(work, [tone(work, 0.5, "sine", [note(n)], 0.4, 0.002, 0.45) for n in ["E6", "C6", "D6", "G5"]]
                 + [tone(work, 1.0, "sine", [note("G5")], 0.4, 0.002, 0.9)])
    wind = noise(work, 6.0, "pinknoise", 0.35, ["bandpass", 500, "2q", "tremolo", 0.5, 60], 0.0, 0.0)
    rain = noise(work, 6.0, "whitenoise", 0.2, ["lowpass", 3000, "highpass", 400], 0.0, 0.0)
    step = lambda: noise(work, 0.12, "brownnoise", 0.6, ["lowpass", 600], 0.002, 0.1)
    steps = join(work, [step(), silence(work, 0.38)] * 4)
    heart = join(work, [thump(0.12, 55), silence(work, 0.1), thump(0.12, 50), silence(work, 0.66)] * 2)
    drip = sweep(work, 0.12, "sine", 1600, 700, 0.5, 0.1)
    thunder = noise(work, 3.0, "brownnoise", 0.9, ["lowpass", 200], 0.05, 2.5)
    return [
        ("se01", door, False, "door: a creak and a thud"),
        ("se02", knock, False, "knock: three knocks"),
        ("se03", bell, False, "bell: one struck bell"),
        ("se04", chime, False, "chime: four-note school chime"),
        ("se05", wind, True, "wind: band-passed noise, loopable"),
        ("se06", rain, True, "rain: filtered noise, loopable"),
        ("se07", steps, False, "footsteps: four steps"),
        ("se08", heart, False, "heartbeat: two beats"),
        ("se09", drip, False, "drip: one water drop"),
        ("se10", thunder, False, "thunder: a long rumble"),
    ]


# Written in kana: espeak-ng's Japanese voice reads kana, not kanji.
VOICES = [
    (1, "おはようございます。きょうも いい てんきですね。"),
    (1, "ちょっと まって、わすれものを しちゃった。"),
    (2, "ここから さきは、ひとりで いくしかない。"),
    (2, "ありがとう。また あした、あおうね。"),
    (3, "しずかに。だれかが くるみたいだ。"),
    (3, "この とびらの むこうに、こたえが あるはずです。"),
    (1, "もう いちど、さいしょから かんがえてみよう。"),
    (2, "さようなら。げんきでね。"),
]


def voices(work):
    out = []
    pitches = {1: 60, 2: 40, 3: 25}
    for i, (character, text) in enumerate(VOICES, 1):
        raw = work.path()
        subprocess.run(["espeak-ng", "-v", "ja", "-p", str(pitches[character]), "-s", "150", "-w", raw, text],
                       check=True)
        line = work.path()
        sox(raw, "-r", RATE, "-c", 1, "-b", 16, line, "rate", "-h", "vol", 0.9)
        out.append(("voice%02d" % i, line, character, text))
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        work = Work(tmp)
        can_ogg = subprocess.run(SOX + ["-n", "-r", str(RATE), os.path.join(tmp, "probe.ogg"), "trim", "0", "0.01"],
                                 stderr=subprocess.DEVNULL).returncode == 0
        manifest = ["# pack\tentry\tfile\tframes\tloop start\tloop end\tlooped\twhat",
                    "# frames and loop points in sample frames at 44100 Hz; loop end 0 = the end of the sound"]

        def emit(name, mono, stereo, pack, entry, looped, loop_start, what):
            wav = os.path.join(out_dir, name + ".wav")
            sox(mono, "-c", 2 if stereo else 1, wav)
            if can_ogg:
                sox(wav, "-C", 5, os.path.join(out_dir, name + ".ogg"))
            manifest.append("%s\t%d\t%s\t%d\t%d\t0\t%s\t%s" % (pack, entry, name, frames(wav), loop_start,
                                                              "loop" if looped else "once", what))

        for i, (name, mono, loop_start, pedal, what) in enumerate(music(work)):
            emit(name, mono, True, "bgm0000.bin", i, True, loop_start, "%s (%.2f Hz)" % (what, pedal))
        for i, (name, mono, what) in enumerate(system_sounds(work)):
            emit(name, mono, True, "se0000.bin", i, False, 0, "system sound %d, %s" % (i, what))
        # Sound effects follow the system sounds in the same pack: sound effect numbers 9 to 18.
        for i, (name, mono, looped, what) in enumerate(effects(work)):
            emit(name, mono, True, "se0000.bin", 8 + i, looped, 0, "sound effect %d, %s" % (9 + i, what))
        # Voices of pack v0000 in the voice folder: voice numbers 1 to 8 (entries 0 to 7).
        for i, (name, line, character, text) in enumerate(voices(work)):
            emit(name, line, False, "v0000", i, False, 0, "voice %d, character %d: %s" % (i + 1, character, text))
        emit("silent", silence(work, 1.0), True, "silent.bin", 0, True, 0, "silence kept playing in a loop")

    with open(os.path.join(out_dir, "manifest.tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
