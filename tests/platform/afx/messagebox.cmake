# The message box of every program on the test display, answered from the
# keyboard under the window manager.
if(TARGET platform-afx-ui AND NOT KELM_FUZZ)
    kelm_test(afx_messagebox_gui_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/messagebox_gui_test.cpp
        LIBS platform-afx-ui kelm_testsupport
        LABELS gui)
endif()
