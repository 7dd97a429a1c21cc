# Writing a library file against writing the same bytes through the same file API.
varek_add_bench(bench_library
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_library.cpp ${CMAKE_CURRENT_SOURCE_DIR}/full_fixture.h
  LIBS varek_library)
