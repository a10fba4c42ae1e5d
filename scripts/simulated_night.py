#!/usr/bin/env python3
"""Writes the log of a plausible night of `frg9600 scan` on a channel list to standard output.

Made up, not recorded: twelve channels of a listener's list, each with its own traffic by the
hour (Poisson arrivals, lengths spread around each channel's own), scanned as the scan does it:
one channel a visit, a busy one kept until it has been quiet for the resume time, only the held
channel while held, a locked-out channel no more. Two runs, 22:00 to 23:40 and 23:55 to 06:30 at
UTC+01:00, with a hold, a lockout and a stop from the page in them, so that the report and its
picture have quiet, busy and not-scanned time to show. The same seed gives the same night:
docs/report/night.log is its output.
"""
import datetime
import math
import random

OFFSET = datetime.timezone(datetime.timedelta(hours=1))
NIGHT = datetime.datetime(2026, 12, 20, 22, 0, 0, tzinfo=OFFSET)
VISIT = 0.065  # seconds a channel's visit takes: the command on the line and the settle time
RESUME = 2.0   # the scan's --resume

# MHz, mode, name, transmissions an hour by the hour of the day (missing hours: the default),
# and the mean seconds of one.
CHANNELS = [
    (145.5000, "fm-narrow", "2 m calling", {22: 4, 23: 3, 6: 3}, 0.4, 12),
    (145.6250, "fm-narrow", "Repeater R2", {22: 40, 23: 20, 6: 6}, 1.5, 30),
    (144.8000, "fm-narrow", "APRS", {}, 90, 0.6),
    (433.5000, "fm-narrow", "70 cm calling", {}, 1, 8),
    (446.0063, "fm-narrow", "PMR 1", {22: 6, 23: 2}, 0.1, 4),
    (118.7000, "am-wide", "Tower", {5: 20, 6: 30}, 0.5, 4),
    (127.8250, "am-wide", "Area control", {5: 10, 6: 14}, 6, 5),
    (121.5000, "am-wide", "Guard", {}, 0.12, 8),
    (156.8000, "fm-narrow", "Marine 16", {}, 2, 10),
    (156.6500, "fm-narrow", "Marine 13", {}, 0.5, 15),
    (169.4250, "fm-narrow", "Taxi dispatch", {22: 25, 23: 25, 0: 20, 5: 15, 6: 15}, 6, 5),
    (150.0500, "fm-narrow", "Rail yard", {5: 8, 6: 8}, 0.3, 6),
]

# Seconds from 22:00.
RUNS = [
    {"start": 0, "end": 100 * 60, "ending": "run-end",
     "holds": [(60 * 60 + 10, 72 * 60, 1)], "lockouts": [(31 * 60 + 7, 2)]},
    {"start": 115 * 60, "end": 8.5 * 3600, "ending": "stopped-by page 192.168.1.20:51234",
     "holds": [(7 * 3600 + 40 * 60, 7 * 3600 + 48 * 60, 5)], "lockouts": [(115 * 60, 2)]},
]


def transmissions(rng, rates, default, mean, until):
    """(start, end) seconds from 22:00 of one channel's signals."""
    signals = []
    t = 0.0
    while True:
        hour = (NIGHT + datetime.timedelta(seconds=t)).hour
        rate = rates.get(hour, default) / 3600
        # Waits drawn at the hour's rate; a wait into the next hour is drawn again there.
        wait = rng.expovariate(rate) if rate > 0 else 3600
        next_hour = 3600 - (t % 3600)
        if wait >= next_hour:
            t += next_hour
            if t >= until:
                return signals
            continue
        t += wait
        if t >= until:
            return signals
        length = max(0.2, rng.lognormvariate(math.log(mean), 0.6))
        signals.append((t, t + length))
        t += length


def stamp(seconds):
    return (NIGHT + datetime.timedelta(seconds=math.floor(seconds))).isoformat()


def name_of(index):
    mhz, mode, name = CHANNELS[index][:3]
    return f"{mhz:.4f} {mode} {name}"


def busy_at(signals, t):
    for s, e in signals:
        if s <= t < e:
            return e
        if s > t:
            return None
    return None


def next_start(signals, t, before):
    for s, _ in signals:
        if t <= s < before:
            return s
    return None


def scan_run(run, signals, records):
    """The records of one run: (when written, line)."""
    locked = set()
    lockouts = sorted(run["lockouts"])
    holds = sorted(run["holds"])
    records.append((run["start"], f"# run-start {stamp(run['start'])} channels={len(CHANNELS)} "
                    "squelch=dcd settle=30 resume=2000 dwell=200 list=night.txt"))
    t = run["start"]
    index = 0

    def period(channel, opened, closed):
        mhz, mode, name = CHANNELS[channel][:3]
        records.append((closed, f"{stamp(opened)}\t{mhz:.4f}\t{mode}\t{name}\t"
                        f"{closed - opened:.1f}"))

    def stay(channel, opened, closed, until):
        """Busy from `opened` to `closed`, then the resume time, reopening within it; the end."""
        while True:
            period(channel, opened, min(closed, until))
            if closed >= until:
                return until
            reopened = next_start(signals[channel], closed, min(closed + RESUME, until))
            if reopened is None:
                return min(closed + RESUME, until)
            opened, closed = reopened, busy_at(signals[channel], reopened)

    while t < run["end"]:
        while lockouts and lockouts[0][0] <= t:
            at, channel = lockouts.pop(0)
            locked.add(channel)
            records.append((at, f"# lockout {stamp(at)} {name_of(channel)}"))
        if holds and holds[0][0] <= t:
            start, end, channel = holds.pop(0)
            records.append((start, f"# hold {stamp(start)} on {name_of(channel)}"))
            h = start
            while h < end:
                s = next_start(signals[channel], h, end)
                ongoing = busy_at(signals[channel], h)
                if ongoing is not None:
                    h = stay(channel, h, ongoing, end)
                elif s is not None:
                    h = stay(channel, s, busy_at(signals[channel], s), end)
                else:
                    h = end
            records.append((end, f"# hold {stamp(end)} off"))
            t = end
            continue
        channel = index % len(CHANNELS)
        index += 1
        if channel in locked:
            continue
        t += VISIT
        closed = busy_at(signals[channel], t)
        if closed is not None:
            t = stay(channel, t, closed, run["end"])
    end = run["end"]
    records.append((end, f"# {run['ending'].split()[0]} {stamp(end)}"
                    + "".join(" " + w for w in run["ending"].split()[1:])))


def main():
    rng = random.Random(9600)
    until = RUNS[-1]["end"]
    signals = [transmissions(rng, rates, default, mean, until)
               for _, _, _, rates, default, mean in CHANNELS]
    records = []
    for run in RUNS:
        scan_run(run, signals, records)
    records.sort(key=lambda r: r[0])
    for _, line in records:
        print(line)


main()
