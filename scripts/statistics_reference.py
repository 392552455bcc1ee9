#!/usr/bin/env python3
"""Reference values for the statistics tests: the library-0 quantile
approximations evaluated independently in Python double precision.

Sources of the formulas: Abramowitz & Stegun 26.2.23 (normal quantile,
c0..d3), 26.7.5 (Cornish-Fisher expansion of the t quantile), the
Cornish-Fisher expansion of the chi-square quantile in powers of n^(-1/2),
and Paulson's cube-root approximation of the F quantile.

Usage: scripts/statistics_reference.py  (prints C++ table rows)
"""
import math


def krit_normal(p):
    q = p if p >= 0.5 else 1.0 - p
    t = math.sqrt(math.log(1.0 / (1.0 - q) ** 2))
    c0, c1, c2 = 2.515517, 0.802853, 0.010328
    d1, d2, d3 = 1.432788, 0.189269, 0.001308
    x = t - (c0 + c1 * t + c2 * t * t) / (1 + d1 * t + d2 * t * t + d3 * t ** 3)
    return x if p >= 0.5 else -x


def krit_t(n, p):
    x = krit_normal(p)
    g1 = (x ** 3 + x) / 4
    g2 = (5 * x ** 5 + 16 * x ** 3 + 3 * x) / 96
    g3 = (3 * x ** 7 + 19 * x ** 5 + 17 * x ** 3 - 15 * x) / 384
    g4 = (79 * x ** 9 + 776 * x ** 7 + 1482 * x ** 5 - 1920 * x ** 3 - 945 * x) / 92160
    return x + g1 / n + g2 / n ** 2 + g3 / n ** 3 + g4 / n ** 4


def krit_chi2(n, p):
    x = krit_normal(p)
    terms = [
        1.414213562 * x,
        0.666666667 * (x * x - 1),
        0.07856742013 * x * (x * x - 7),
        -0.002469135803 * (6 * x ** 4 + 14 * x * x - 32),
        0.0001454952225 * x * (9 * x ** 4 + 256 * x * x - 433),
    ]
    return n + sum(n ** ((2 - i) / 2) * terms[i - 1] for i in range(1, 6))


def krit_f(a, b, p):
    z = krit_normal(p)
    e, d = 2 / (9 * a), 2 / (9 * b)
    A = z * z * d - (1 - d) ** 2
    B = 2 * (1 - e) * (1 - d)
    C = z * z * e - (1 - e) ** 2
    root = math.sqrt(max(0.0, B * B - 4 * A * C))
    # Paulson's formula: the root follows the sign of z (lower tail below 0.5)
    y = (-B - math.copysign(root, z)) / (2 * A)
    return y ** 3


def main():
    rows = [
        ("V0_Krit_Normal(0.975)", krit_normal(0.975)),
        ("V0_Krit_Normal(0.05)", krit_normal(0.05)),
        ("V0_Krit_t(5, 0.975)", krit_t(5, 0.975)),
        ("V0_Krit_t(30, 0.1)", krit_t(30, 0.1)),
        ("V0_Krit_chi2(10, 0.95)", krit_chi2(10, 0.95)),
        ("V0_Krit_chi2(3, 0.05)", krit_chi2(3, 0.05)),
        ("V0_Krit_F(3, 10, 0.95)", krit_f(3, 10, 0.95)),
        ("V0_Krit_F(8, 20, 0.1)", krit_f(8, 20, 0.1)),
    ]
    for name, value in rows:
        print(f'{{"{name}", {value:.15g}L}},')


if __name__ == "__main__":
    main()
