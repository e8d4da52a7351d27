# The document-selection dialog: its tree's rules over a scripted source and
# over the process tree on both engines, and the dialog on the test display.
kelm_test(doc_select_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_select_test.cpp
          LIBS tarnwick-core kelm_adotest LABELS sqlite pg)
kelm_test(doc_select_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_select_window_test.cpp
          LIBS tarnwick-ui kelm_charttest LABELS gui sqlite)
