# The workflow chart: elements, models, documents and their database rows.
if(TARGET tarnwick-charts)
    kelm_test(workflow_elements_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/workflow_elements_test.cpp
              LIBS kelm_charttest LABELS unit)
    kelm_test(workflow_db_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/workflow_db_test.cpp
              LIBS kelm_charttest LABELS sqlite pg)
    kelm_test(workflow_draw_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/workflow_draw_test.cpp
              LIBS kelm_charttest LABELS gui)
endif()
