# The main frame as the user meets it: its caption, tree bar, toolbars and
# recent files, driven with real input on the test display.
kelm_test(frame_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/catalogue_windows.cpp LIBS tarnwick-ui kelm_adotest
          LABELS gui sqlite)
