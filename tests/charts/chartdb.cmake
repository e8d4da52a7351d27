# Saving, checking and loading a workflow chart; the stores' other reads and
# writes, and the department tables'.
if(TARGET tarnwick-charts)
    kelm_test(chartdb_check_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chartdb_check_test.cpp
              LIBS kelm_charttest LABELS unit)
    kelm_test(chartdb_cycle_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chartdb_cycle_test.cpp
              LIBS kelm_charttest LABELS sqlite pg)
    kelm_test(chartdb_store_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chartdb_store_test.cpp
              LIBS kelm_charttest LABELS sqlite pg)
    kelm_test(chartdb_concurrent_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/chartdb_concurrent_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chartdb_support.cpp
              LIBS kelm_charttest LABELS sqlite pg)
endif()

if(TARGET tarnwick-views)
    kelm_test(chart_commands_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_commands_test.cpp
              LIBS tarnwick-views kelm_charttest LABELS sqlite pg)
endif()

if(TARGET tarnwick-views AND TARGET tarnwick-pages-core)
    kelm_test(chart_history_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_history_test.cpp
              LIBS tarnwick-views tarnwick-pages-core kelm_charttest LABELS sqlite pg)
endif()
