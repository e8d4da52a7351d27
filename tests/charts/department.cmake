# The department chart: model, rows and arrangement.
if(TARGET tarnwick-charts AND TARGET tarnwick-views)
    kelm_test(department_model_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/department_model_test.cpp
              LIBS tarnwick-views kelm_charttest LABELS sqlite pg)
endif()
