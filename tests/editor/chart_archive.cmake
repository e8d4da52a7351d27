# Reading a chart's archived drawing from the chart window's menu with real
# keys, and a save that cannot run.
kelm_test(chart_archive_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_archive_window_test.cpp
          LIBS tarnwick-ui kelm_adotest LABELS gui sqlite)
