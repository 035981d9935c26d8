# Shared build rules for every Quintara library, program and test binary.

option(QUINTARA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUINTARA_TSAN "Build with ThreadSanitizer" OFF)

# Measured values must not depend on the compiler's mood.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)

if(QUINTARA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUINTARA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The main application and the installer keep their text as CP932 bytes:
# Japanese literals in the (UTF-8) sources must become CP932 bytes.
function(quintara_cp932 target)
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP932)
endfunction()

# quintara_library(NAME <target> [CP932] [DEPS <targets...>] [SUBDIRS <folders...>] [EXCLUDE <files...>])
# Every .cpp in the calling folder and in the listed sub-folders belongs to the library.
function(quintara_library)
  cmake_parse_arguments(Q "CP932" "NAME" "DEPS;EXCLUDE;SUBDIRS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${Q_SUBDIRS})
    file(GLOB sub_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    list(APPEND srcs ${sub_srcs})
  endforeach()
  foreach(ex ${Q_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${Q_NAME} STATIC ${srcs})
  target_include_directories(${Q_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${Q_NAME} PUBLIC ${Q_DEPS} Threads::Threads)
  if(Q_CP932)
    quintara_cp932(${Q_NAME})
  endif()
endfunction()

# quintara_test(FOLDER <name> [CP932] LIBS <targets...>)
# One GoogleTest binary per folder of tests/, labelled with the folder name.
function(quintara_test)
  cmake_parse_arguments(Q "CP932" "FOLDER" "LIBS" ${ARGN})
  string(REPLACE "/" "_" tname "test_${Q_FOLDER}")
  # Sub-folders mirror the library's own; they belong to the same binary.
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${tname} ${srcs})
  target_link_libraries(${tname} PRIVATE ${Q_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${tname} PRIVATE
    QUINTARA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUINTARA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(Q_CP932)
    quintara_cp932(${tname})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${tname}
    PROPERTIES LABELS ${Q_FOLDER}
    DISCOVERY_TIMEOUT 60)
endfunction()
