#!/usr/bin/python3
"""The spread of biogas and pH in a Monte Carlo table of `adm1 sweep`.

    plot_monte_carlo.py TABLE.csv OUT.png

Left: each run's mean biogas over the year and its biogas at the end
against k_dis, coloured by k_m_ac. Right: each run's lowest and mean pH
against k_m_ac, coloured by k_dis. Failed runs (status other than ok) are counted in the
title and left out.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402


def main(table_file, out_file):
    # The second line holds the units and starts with '#'.
    table = pd.read_csv(table_file, comment="#")
    failed = (table["status"] != "ok").sum()
    ok = table[table["status"] == "ok"]
    k_dis = ok["parameters.k_dis"]
    k_m_ac = ok["parameters.k_m_ac"]

    fig, (gas, ph) = plt.subplots(1, 2, figsize=(11, 4.5))
    spread = gas.scatter(k_dis, ok["mean.q_gas_norm"], c=k_m_ac, s=12, cmap="plasma",
                         label="mean over the year")
    gas.scatter(k_dis, ok["end.q_gas_norm"], c=k_m_ac, s=12, cmap="plasma", marker="x",
                label="at the end of the year")
    gas.set_xscale("log")
    gas.set_xlabel("k_dis (1/d)")
    gas.set_ylabel("biogas q_gas_norm (m3/d)")
    gas.legend(loc="lower right", fontsize=8)
    fig.colorbar(spread, ax=gas, label="k_m_ac (1/d)")

    low = ph.scatter(k_m_ac, ok["min.pH"], c=k_dis, s=12, cmap="viridis", marker="v",
                     label="lowest pH of the year")
    ph.scatter(k_m_ac, ok["mean.pH"], c=k_dis, s=12, cmap="viridis", marker="o",
               label="mean pH")
    ph.set_xlabel("k_m_ac (1/d)")
    ph.set_ylabel("pH")
    ph.legend(loc="lower right", fontsize=8)
    fig.colorbar(low, ax=ph, label="k_dis (1/d)")

    fig.suptitle("Monte Carlo over k_dis and k_m_ac: %d runs%s"
                 % (len(table), ", %d failed" % failed if failed else ""))
    fig.tight_layout()
    fig.savefig(out_file, dpi=110)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
