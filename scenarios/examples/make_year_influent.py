#!/usr/bin/env python3
"""Writes year_influent.csv: a year of daily influent for the 3400 m3
digester of the default scenario, around its constant influent
(Q_D = 170 m3/d, X_ch 5, X_pr 20, X_li 5 kg COD/m3 ...).

What varies:
  * a weekly rhythm of the feed: less sludge is pumped at the weekend;
  * day-to-day scatter of flow and of sludge thickness (autocorrelated, so
    that a thick day tends to follow a thick day);
  * a seasonal swing of the sludge thickness (thicker in winter);
  * four shocks:
      day  90-92  organic overload: X_ch, X_pr and X_li doubled for two days;
      day 180-181 hydraulic shock: twice the flow of a diluted feed
                  (concentrations at 60 %), so 1.2 times the load in half
                  the residence time;
      day 240     feed stop: the pump is out for a day;
      day 300-301 grease: X_li tripled for two days.

Rows are daily (time in d from 0 to 365); the reader interpolates linearly
between them, so a shock ramps up within the day before it. The random
numbers come from a fixed-seed generator written out here, so the file is the
same on every machine and every Python version.

    python3 scenarios/examples/make_year_influent.py [OUTPUT.csv]
"""

import math
import os
import sys

DAYS = 365
SEED = 20240605

# The default scenario's constant influent, for the columns the file carries.
BASE = {
    "Q_D": 170.0,   # m3/d
    "S_su": 0.01,   # kg COD/m3
    "S_aa": 0.001,
    "S_fa": 0.001,
    "X_xc": 2.0,
    "X_ch": 5.0,
    "X_pr": 20.0,
    "X_li": 5.0,
    "X_I": 25.0,
}
COLUMNS = ["Q_D", "S_su", "S_aa", "S_fa", "X_xc", "X_ch", "X_pr", "X_li", "X_I"]
CONCENTRATIONS = COLUMNS[1:]

# Feed per weekday relative to the mean, Monday first; the mean is 1.
WEEK = [1.05, 1.06, 1.05, 1.04, 1.03, 0.92, 0.85]


class Random:
    """xorshift64*, with Box-Muller normals: small, exact, portable."""

    def __init__(self, seed):
        self.state = seed or 1

    def uniform(self):
        x = self.state
        x ^= (x >> 12)
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= (x >> 27)
        self.state = x
        return (((x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF) >> 11) / float(1 << 53)

    def normal(self):
        u1 = 1.0 - self.uniform()  # (0, 1]
        u2 = self.uniform()
        return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)


def autocorrelated(rng, n, memory, spread):
    """n values of an AR(1) series with the given lag-1 correlation and
    stationary standard deviation."""
    innovation = spread * math.sqrt(1.0 - memory * memory)
    value = 0.0
    series = []
    for _ in range(n):
        value = memory * value + innovation * rng.normal()
        series.append(value)
    return series


def rows():
    rng = Random(SEED)
    n = DAYS + 1
    flow_scatter = autocorrelated(rng, n, memory=0.5, spread=0.05)
    thickness_scatter = autocorrelated(rng, n, memory=0.7, spread=0.04)
    # Small shifts of the sludge's make-up, one series per particulate.
    make_up = {name: autocorrelated(rng, n, memory=0.8, spread=0.03)
               for name in ("X_ch", "X_pr", "X_li")}
    for day in range(n):
        season = 0.06 * math.cos(2.0 * math.pi * (day - 15) / 365.0)  # thickest mid-January
        flow = BASE["Q_D"] * WEEK[day % 7] * (1.0 + flow_scatter[day])
        thickness = (1.0 + season) * (1.0 + thickness_scatter[day])
        values = {"Q_D": flow}
        for name in CONCENTRATIONS:
            values[name] = BASE[name] * thickness * (1.0 + make_up.get(name, [0.0] * n)[day])

        if 90 <= day <= 92:            # organic overload
            for name in ("X_ch", "X_pr", "X_li"):
                values[name] *= 2.0
        if 180 <= day <= 181:          # hydraulic shock: storm-diluted feed
            values["Q_D"] *= 2.0
            for name in CONCENTRATIONS:
                values[name] *= 0.6
        if day == 240:                 # feed stop
            values["Q_D"] = 0.0
        if 300 <= day <= 301:          # grease
            values["X_li"] *= 3.0
        yield day, values


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "year_influent.csv")
    with open(output, "w", newline="") as out:
        out.write(",".join(["time"] + COLUMNS) + "\n")
        for day, values in rows():
            out.write(",".join([str(day)] + ["%.6g" % values[name] for name in COLUMNS]) + "\n")


if __name__ == "__main__":
    main()
