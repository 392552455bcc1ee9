SELECT dy, dat, maxT, avgT, E_Wh_m2, Sun_h FROM weather WHERE yr = :y AND dy >= :dy ORDER BY dat
