include_guard(GLOBAL)

# zprov_add_test_dir(NAME LIBS...): one GoogleTest executable from every *.cpp of the calling
# folder, its cases registered with CTest one by one.
function(zprov_add_test_dir name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    ZPROV_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    ZPROV_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    ZPROV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# zprov_glob(OUT DIRS...): the .cpp files of the given source folders, recursively.
function(zprov_glob out)
  set(_all)
  foreach(d ${ARGN})
    file(GLOB_RECURSE _f CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${d}/*.cpp)
    list(APPEND _all ${_f})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()
