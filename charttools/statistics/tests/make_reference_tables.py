#!/usr/bin/env python3
"""Writes reference_tables.inc: expected values for the chart statistics tests.

Every value is computed here independently of the C++ code: sums, fits and
quantiles in exact rational arithmetic (fractions), square roots and
logarithms with 40 decimal digits (decimal), the normal distribution function
from math.erf and the F distribution function from the regularised incomplete
beta function (continued fraction). Run it from this directory:
    python3 make_reference_tables.py > reference_tables.inc
"""
from decimal import Decimal, getcontext
from fractions import Fraction as Q
import math

getcontext().prec = 40
MARKER = "-9999.9999L"


def dec(q):
    return Decimal(q.numerator) / Decimal(q.denominator)


def lit(v):
    if isinstance(v, Q):
        v = dec(v)
    if isinstance(v, Decimal):
        return format(v, ".25g") + "L"
    return repr(float(v)) + "L"


def fit_line(pts):
    n = len(pts)
    mx = sum(x for x, _ in pts) / n
    my = sum(y for _, y in pts) / n
    sxx = sum((x - mx) ** 2 for x, _ in pts)
    syy = sum((y - my) ** 2 for _, y in pts)
    sxy = sum((x - mx) * (y - my) for x, y in pts)
    b = sxy / sxx
    a = my - b * mx
    rss = sum((y - a - b * x) ** 2 for x, y in pts)
    r = (dec(sxy) / (dec(sxx) * dec(syy)).sqrt()) if sxx > 0 and syy > 0 else Decimal(0)
    return a, b, r, rss


def z(n, r):
    if 1 - r < Decimal("1e-7"):
        return Decimal(0)
    return ((1 + r) / (1 - r)).ln() * Decimal(n - 3).sqrt() / 2


def normal_cdf(u):
    return 0.5 * (1 + math.erf(float(u) / math.sqrt(2)))


def betacf(a, b, x):
    tiny = 1e-300
    c, d = 1.0, 1 - (a + b) * x / (a + 1)
    d = 1 / (d if abs(d) > tiny else tiny)
    h = d
    for m in range(1, 10000):
        m2 = 2 * m
        aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2))
        d = 1 + aa * d
        d = 1 / (d if abs(d) > tiny else tiny)
        c = 1 + aa / c
        c = c if abs(c) > tiny else tiny
        h *= d * c
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1))
        d = 1 + aa * d
        d = 1 / (d if abs(d) > tiny else tiny)
        c = 1 + aa / c
        c = c if abs(c) > tiny else tiny
        de = d * c
        h *= de
        if abs(de - 1) < 1e-16:
            break
    return h


def inc_beta(a, b, x):
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    lbt = math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b) + a * math.log(x) + b * math.log(1 - x)
    if x < (a + 1) / (a + b + 2):
        return math.exp(lbt) * betacf(a, b, x) / a
    return 1 - math.exp(lbt) * betacf(b, a, 1 - x) / b


def f_cdf(f, d1, d2):
    f = float(f)
    return inc_beta(d1 / 2, d2 / 2, d1 * f / (d1 * f + d2))


# ---- Broken line: a bend at x = 7, small disturbances, x = 7 twice.
BL_X = [1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15]
BL_NOISE = [Q(1, 10), Q(-2, 10), Q(3, 10), Q(-1, 10), 0, Q(2, 10), Q(-3, 10), Q(1, 10),
            Q(-1, 10), Q(2, 10), Q(-2, 10), Q(1, 10), 0, Q(-1, 10), Q(3, 10), Q(-2, 10)]
BL_PTS = [(Q(x), (Q(x) if x <= 7 else Q(7) + 3 * (x - 7)) + e) for x, e in zip(BL_X, BL_NOISE)]


def broken_line(candidates, variant):
    a0, b0, r0, s0 = fit_line(BL_PTS)
    n0 = len(BL_PTS)
    rows = []
    for c in candidates:
        p1 = [p for p in BL_PTS if p[0] <= c]
        p2 = [p for p in BL_PTS if p[0] > c]
        a1, b1, r1, s1 = fit_line(p1)
        a2, b2, r2, s2 = fit_line(p2)
        n1, n2 = len(p1), len(p2)
        bp = (max(x for x, _ in p1) + min(x for x, _ in p2)) / 2
        d = (a2 + b2 * bp) - (a1 + b1 * bp)
        cp = lit((a2 - a1) / (b1 - b2)) if b1 != b2 else MARKER
        u = (z(n2, r2) - z(n1, r1)) / (Decimal(1) / (n1 - 3) + Decimal(1) / (n2 - 3)).sqrt()
        if variant == "desktop":
            f = (s1 + s2) / (s0 - s1 - s2)
            pf = f_cdf(f, n0 - 1, 1)
        else:
            f = s0 / (s1 + s2)
            pf = f_cdf(f, n0 - 1, n0 - 1)
        rmsd = (dec(s1 + s2) / (n1 + n2)).sqrt()
        rows.append("  {%s, %s, %d, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s},"
                    % (lit(c), lit(bp), n1, n2, lit(a1), lit(b1), lit(r1), lit(s1), lit(a2), lit(b2),
                       lit(r2), lit(s2), lit(d), cp, lit(u), lit(normal_cdf(u)), lit(f), lit(pf),
                       lit(rmsd), lit(s0), lit(Q(0) if False else Q(n0))))
    return rows


def quantile(v, p):
    m = len(v) - 1
    if len(v) < 2 or p < 0 or p > 1:
        return None
    if p == 0:
        return v[0]
    if p == 1:
        return v[m]
    h = p * m
    d = math.floor(h)
    return (d + 1 - h) * v[d] + (h - d) * v[d + 1]


def basic(values, q):
    v = sorted(values)
    n = len(v)
    s = sum(v)
    mean = s / n
    var = sum(x * x for x in v) / n - mean * mean
    qs = [quantile(v, p) for p in (Q(0), q, Q(1, 2), 1 - q, Q(1))]
    return [n, lit(s), lit(mean), lit(dec(var).sqrt())] + [lit(x) if x is not None else MARKER for x in qs]


def histogram(pts, q):
    w = sum(y for _, y in pts)
    mean = sum(x * y for x, y in pts) / w
    var = sum(x * x * y for x, y in pts) / w - mean * mean
    lo = hi = None
    acc = 0
    for x, y in pts:
        acc += y
        if lo is None and acc >= q * w:
            lo = x
        if lo is not None and hi is None and acc >= (1 - q) * w:
            hi = x
    if hi is None:
        hi = pts[-1][0]
    xs = [x for x, _ in pts]
    return [len(pts), lit(w), lit(mean), lit(dec(var).sqrt()), lit(min(xs)), lit(lo), lit(hi), lit(max(xs))]


def solve(m):
    n = len(m)
    for i in range(n):
        piv = next(k for k in range(i, n) if m[k][i] != 0)
        m[i], m[piv] = m[piv], m[i]
        for j in range(n):
            if j != i:
                f = m[j][i] / m[i][i]
                m[j] = [a - f * b for a, b in zip(m[j], m[i])]
    return [m[i][n] / m[i][i] for i in range(n)]


def poly_fit(pts, degree):
    rows = [[sum(x ** (j + w) for x, _ in pts) for w in range(degree + 1)] + [sum(y * x ** j for x, y in pts)]
            for j in range(degree + 1)]
    return solve(rows)


def main():
    print("// Generated by make_reference_tables.py; do not edit.")
    print("// clang-format off")
    step = Q(14, 15)
    cands = [4 + k * step for k in range(8)]
    print("inline const std::vector<long double> kBrokenLineX = {%s};" % ", ".join(lit(Q(x)) for x, _ in BL_PTS))
    print("inline const std::vector<long double> kBrokenLineY = {%s};" % ", ".join(lit(y) for _, y in BL_PTS))
    for name, variant in (("kBrokenLineDesktop", "desktop"), ("kBrokenLineSumOfSquares", "squares")):
        print("inline const BrokenLineRow %s[] = {" % name)
        print("\n".join(broken_line(cands, variant)))
        print("};")
    q = Q(5, 100)
    print("inline const BasicRow kBasicRows[] = {")
    for name, vals in (("Seven", [Q(7, 2), Q(-5, 4), Q(7), Q(2), Q(2), Q(43, 4), Q(1, 2)]),
                       ("OneToFour", [Q(1), Q(2), Q(3), Q(4)]),
                       ("Single", [Q(5)])):
        r = basic(vals, q)
        print('  {"%s", {%s}, %d, %s},' % (name, ", ".join(lit(v) for v in vals), r[0], ", ".join(r[1:])))
    print("};")
    print("inline const HistogramRow kHistogramRows[] = {")
    for name, pts in (("Ten", [(Q(x), Q(w)) for x, w in ((1, 1), (2, 3), (3, 6), (4, 10), (5, 12),
                                                     (6, 9), (7, 5), (8, 2), (9, 1), (10, 1))]),
                      ("LowAndHighOnOnePoint", [(Q(1), Q(1, 100)), (Q(2), Q(98, 100)), (Q(3), Q(1, 100))]),
                      ("TwentyEqual", [(Q(x), Q(1)) for x in range(1, 21)]),
                      ("Fractional", [(Q(1, 2), Q(1)), (Q(3, 2), Q(19)), (Q(5, 2), Q(1, 4))])):
        r = histogram(pts, q)
        xs = ", ".join(lit(x) for x, _ in pts)
        ws = ", ".join(lit(w) for _, w in pts)
        print('  {"%s", {%s}, {%s}, %d, %s},' % (name, xs, ws, r[0], ", ".join(r[1:])))
    print("};")
    # A parabola with disturbances; the fit over x in [2, 9] of degree 2.
    pts = [(Q(x), Q(x * x, 2) - 3 * x + 1 + Q((-1) ** x, 4)) for x in range(0, 12)]
    print("inline const std::vector<long double> kParabolaX = {%s};" % ", ".join(lit(x) for x, _ in pts))
    print("inline const std::vector<long double> kParabolaY = {%s};" % ", ".join(lit(y) for _, y in pts))
    kept = [p for p in pts if 2 <= p[0] <= 9]
    c = poly_fit(kept, 2)
    print("inline const long double kParabolaCoefficients[] = {%s};" % ", ".join(lit(v) for v in c))
    a, b, r, _ = fit_line(kept)
    print("inline const long double kParabolaR = %s;" % lit(r))
    print("// clang-format on")


main()
