# The start-up pair: the editor's real start path against an empty Qt main window of
# the same size. scripts/bench runs them alternately and compares medians.
varek_add_bench(bench_startup_editor
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/startup_editor.cpp ${CMAKE_CURRENT_SOURCE_DIR}/first_paint.h
  LIBS varek_ui)
varek_add_bench(bench_startup_baseline
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/startup_baseline.cpp ${CMAKE_CURRENT_SOURCE_DIR}/first_paint.h
  LIBS Qt6::Widgets)
