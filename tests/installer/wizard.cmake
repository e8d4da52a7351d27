# The wizard's pages and dialogs: their rules with fakes, the login and the
# patch page against the test cluster, and the sheet walked under Xvfb.
kelm_test(installer_wizardpages_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizardpages_test.cpp
    LIBS dorvik-core kelm_testsupport
    LABELS unit)
if(TARGET installer_wizardpages_test)
    target_compile_definitions(installer_wizardpages_test PRIVATE KELM_DEMO_KIT_SOURCE="${CMAKE_SOURCE_DIR}/kits/demo")
endif()
kelm_test(installer_wizard_gui_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_gui_test.cpp
    TIMEOUT 300
    LIBS dorvik-ui kelm_testsupport
    LABELS gui pg)
kelm_test(installer_wizard_pg_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_pg_test.cpp
    LIBS dorvik-core kelm_testsupport
    LABELS pg)
