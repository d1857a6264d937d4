# Helpers shared by the subsystem and test directories.
#
# quarvel_library(NAME DIRS dir... LIBS lib...)
#   One static library from every .cpp/.h under the given folders (non-recursive per folder), so
#   adding a class never needs an edit here. A library without sources is a configure error, never
#   a target that quietly goes missing from the links.
function(quarvel_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
    set(srcs)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc ${dir}/*.ui)
        list(APPEND srcs ${found})
    endforeach()
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    if(NOT srcs)
        message(FATAL_ERROR "library ${name}: no sources in ${ARG_DIRS}")
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# quarvel_tests(DIR dir LIBS lib... [GUI])
#   One QtTest executable per tst_*.cpp in dir, registered with CTest. Helper sources in the folder
#   (any other .cpp/.h) are compiled into every test of that folder.
function(quarvel_tests)
    cmake_parse_arguments(ARG "GUI" "DIR" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${ARG_DIR}/tst_*.cpp)
    if(NOT tests)
        message(FATAL_ERROR "${ARG_DIR} holds no tst_*.cpp")
    endif()
    file(GLOB helpers CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
    list(FILTER helpers EXCLUDE REGEX "/tst_[^/]*\\.cpp$")
    # Each test process gets a home and settings folders of its own.
    list(APPEND helpers ${CMAKE_SOURCE_DIR}/tests/common/PrivateHome.cpp)
    if(QUARVEL_SANITIZE)
        # A test started by hand gets the suppressions ctest passes in LSAN_OPTIONS.
        set(supp ${CMAKE_SOURCE_DIR}/tests/lsan.supp)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${supp})
        file(READ ${supp} QUARVEL_LSAN_SUPPRESSIONS)
        set(lsanDefaults ${CMAKE_BINARY_DIR}/tests/LsanDefaults.cpp)
        configure_file(${CMAKE_SOURCE_DIR}/cmake/LsanDefaults.cpp.in ${lsanDefaults} @ONLY)
        list(APPEND helpers ${lsanDefaults})
    endif()
    foreach(test IN LISTS tests)
        get_filename_component(tname ${test} NAME_WE)
        add_executable(${tname} ${test} ${helpers})
        target_link_libraries(${tname} PRIVATE ${ARG_LIBS} Qt6::Test)
        target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/src ${ARG_DIR} ${CMAKE_SOURCE_DIR}/tests)
        target_compile_definitions(${tname} PRIVATE
            QUARVEL_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
            QUARVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            QUARVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
        add_test(NAME ${tname} COMMAND ${tname})
        set_tests_properties(${tname} PROPERTIES
            TIMEOUT 600
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
    endforeach()
endfunction()

# quarvel_subsystems(dir...)
#   Adds each subsystem folder; every folder must carry its own CMakeLists.txt, so a folder that
#   lost it fails the configure step instead of silently dropping its library.
function(quarvel_subsystems)
    foreach(dir IN LISTS ARGN)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
        endif()
        add_subdirectory(${dir})
    endforeach()
endfunction()
