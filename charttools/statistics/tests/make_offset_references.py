#!/usr/bin/env python3
"""Prints the reference values of nonfinite_and_offset_test.cpp.

The data sets are made here with the same double arithmetic as in the test
(Python floats are IEEE doubles), and every statistic is computed from those
exact doubles with mpmath at 50 significant digits: sums of squares about the
means, the two-sided p of r as the regularised incomplete beta function
I(1 - r^2; df / 2, 1 / 2). Run it from this directory:
    python3 make_offset_references.py
"""
import mpmath as mp

mp.mp.dps = 50


def noise(k, mul, mod):
    return float((k * mul) % mod - mod // 2)


def moments(xs, ys):
    n = len(xs)
    X = [mp.mpf(v) for v in xs]
    Y = [mp.mpf(v) for v in ys]
    mx = mp.fsum(X) / n
    my = mp.fsum(Y) / n
    sxx = mp.fsum((x - mx) ** 2 for x in X)
    syy = mp.fsum((y - my) ** 2 for y in Y)
    sxy = mp.fsum((x - mx) * (y - my) for x, y in zip(X, Y))
    return n, mx, my, sxx, syy, sxy


def line(xs, ys):
    n, mx, my, sxx, syy, sxy = moments(xs, ys)
    b = sxy / sxx
    a = my - b * mx
    r = sxy / mp.sqrt(sxx * syy)
    rss = mp.fsum((mp.mpf(y) - a - b * mp.mpf(x)) ** 2 for x, y in zip(xs, ys))
    return a, b, r, rss


def two_sided_p(r, n):
    r = mp.mpf(r)
    return mp.betainc((n - 2) / mp.mpf(2), mp.mpf(1) / 2, 0, 1 - r * r, regularized=True)


def show(name, v):
    print(f"{name} = {mp.nstr(v, 25)}")


# NaN and inf among 20 points (y[4] NaN, y[11] +inf).
xs = [float(k) for k in range(1, 21)]
ys = [0.5 * x + 0.3 * noise(k, 7, 5) for k, x in enumerate(xs)]
fin = [(x, y) for i, (x, y) in enumerate(zip(xs, ys)) if i not in (4, 11)]
a, b, r, rss = line([p[0] for p in fin], [p[1] for p in fin])
show("nan.r", r)
show("nan.p2", two_sided_p(r, len(fin)))
yf = sorted(p[1] for p in fin)
m = len(yf) - 1
h = mp.mpf("0.05") * m
d = int(h)
show("nan.q5y", (d + 1 - h) * yf[d] + (h - d) * yf[d + 1])
show("nan.maxy", yf[-1])
show("nan.sdy", mp.sqrt(moments(yf, yf)[4] / len(yf)))

# 1e8 +- 1e-3 and 1e6 + 1e-6 noise against x = 1 ... 20.
ys = [1e8 + 1e-3 * noise(k, 37, 17) + 1e-4 * x for k, x in enumerate(xs)]
show("big8.r", line(xs, ys)[2])
ys = [1e6 + 1e-6 * noise(k, 37, 17) + 1e-7 * x for k, x in enumerate(xs)]
show("big6.r", line(xs, ys)[2])

# Hourly values at Julian days.
hx = [2460000.5 + k / 24.0 for k in range(48)]
hy = [10 + 0.01 * k + 0.1 * noise(k, 13, 7) for k in range(48)]
show("hourly.r", line(hx, hy)[2])

# Broken line at Julian days, hourly: split between k = 19 and 20.
bx = [2460000.5 + k / 24.0 for k in range(40)]
by = [(5 + 0.1 * k if k < 20 else 7 + 0.5 * (k - 20)) + 0.05 * noise(k, 13, 7) for k in range(40)]
a1, b1, r1, s1 = line(bx[:20], by[:20])
a2, b2, r2, s2 = line(bx[20:], by[20:])
s0 = line(bx, by)[3]
show("bl.r1", r1)
show("bl.r2", r2)
show("bl.b1", b1)
show("bl.b2", b2)
show("bl.S1", s1)
show("bl.S2", s2)
show("bl.S0", s0)
show("bl.F", (s1 + s2) / (s0 - s1 - s2))

for r, n in [(0.99, 10), (0.5, 30), (-0.3, 12), (0.999999, 50), (0.9999, 2000)]:
    show(f"p2({r}, {n})", two_sided_p(r, n))
