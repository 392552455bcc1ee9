# The chart file readers (".gsf" and ".chr" files come from colleagues and
# older installations).
xylor_add_fuzzer(chart_settings_fuzzer SOURCES chart_settings_fuzzer.cpp LIBS xylor_chart_files)
xylor_add_fuzzer(chart_file_fuzzer SOURCES chart_file_fuzzer.cpp LIBS xylor_chart_files)
# The JSON side of `xylor chart write` (documents come from scripts and users).
xylor_add_fuzzer(chart_json_fuzzer SOURCES chart_json_fuzzer.cpp LIBS xylor_chart_files)
