# One user action, one step of a chart's history: edits against undo, redo,
# saves and reloads, and the keys and labels they leave.
if(TARGET tarnwick-views)
    kelm_test(chart_steps_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_steps_test.cpp
              LIBS tarnwick-views kelm_charttest LABELS sqlite pg)
endif()
