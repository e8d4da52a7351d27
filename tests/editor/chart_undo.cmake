# Undo on a chart window with real input: the keys of text fields, and a
# property edit taken back with the chart still asking to be saved.
kelm_test(chart_undo_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_undo_window_test.cpp
          LIBS tarnwick-ui kelm_adotest LABELS gui sqlite)
