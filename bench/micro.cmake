# Micro-benchmarks of the hot paths: conversion, composing, the record codec, building
# and loading the editor.
varek_add_bench(bench_micro
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_micro.cpp ${CMAKE_CURRENT_SOURCE_DIR}/full_fixture.h
  LIBS varek_ui)
