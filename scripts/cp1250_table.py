#!/usr/bin/env python3
"""Prints the upper half of Windows-1250 as Unicode code points, the table in
charttools/chart_files/ansi_text.cpp. Bytes the code page leaves undefined
map to the C1 control of the same value, as Windows converts them."""
rows = []
for b in range(0x80, 0x100):
    try:
        rows.append(ord(bytes([b]).decode("cp1250")))
    except UnicodeDecodeError:
        rows.append(b)
for i in range(0, 128, 8):
    print("    " + ", ".join("0x%04X" % c for c in rows[i:i + 8]) + ",")
