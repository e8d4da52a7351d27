# The property sheet of chart elements: its pages headless on both engines,
# the sheet itself on a chart window.
kelm_test(property_pages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/property_pages_test.cpp
          LIBS tarnwick-core kelm_charttest LABELS sqlite pg)
kelm_test(property_sheet_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/property_sheet_test.cpp LIBS tarnwick-ui kelm_adotest LABELS gui sqlite)
