"""bench_speed of two builds taken in turns, for the benches that compare builds."""

import subprocess


def wall_rounds(before, after, rounds, tmp):
    """The rows of bench_speed's before/after table over `rounds` rounds in turns."""
    saved = {"before": [], "after": []}
    for r in range(rounds):
        for side, build in (("before", before), ("after", after)):
            file = tmp / f"{side}-{r}.txt"
            subprocess.run([str(build / "bin" / "bench_speed"), "--save", str(file)],
                           capture_output=True, check=True)
            saved[side].append(str(file))
    table = subprocess.run([str(after / "bin" / "bench_speed"), "--markdown", "--before",
                            *saved["before"], "--after", *saved["after"]],
                           capture_output=True, text=True, check=True).stdout
    return [line for line in table.splitlines() if line.startswith("|")]
