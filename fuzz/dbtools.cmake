# Table-file readers: dBase, Paradox and delimited text.
foreach(format dbase paradox text)
  xylor_add_fuzzer(dbtools_${format}_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/fuzz/dbtools_fuzz.cpp
    LIBS xylor_dbtools_files)
  string(TOUPPER ${format} upper)
  target_compile_definitions(dbtools_${format}_fuzz PRIVATE XYLOR_FUZZ_${upper})
endforeach()
