find_package(GTest REQUIRED)

# morvenix_add_test(<name> SOURCES <files...> LIBS <libraries...> [QT])
# Builds one test program and registers it with CTest. QT tests run on the offscreen
# platform and use Qt Test's own main; the others use GoogleTest's.
function(morvenix_add_test name)
    cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    if(T_QT)
        target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
    else()
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MORVENIX_SIM=$<TARGET_FILE_DIR:${name}>/morvenix-sim")
endfunction()
